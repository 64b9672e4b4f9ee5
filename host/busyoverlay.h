#pragma once

// The busy animation's overlay: a shade over the window with the text of the kind of wait, a ring
// that turns while a call runs, how far the call has come and, for a read, its Cancel; for assistive
// technology an alert that says it is busy. Not exported: QtHostUi shows it.

#include <QString>
#include <QWidget>

class QPushButton;
class QTimer;

namespace ore::host {

struct CallProgress;

class BusyOverlay : public QWidget {
public:
    BusyOverlay(QWidget* over, int kind);
    ~BusyOverlay() override;

    const QString& text() const { return m_text; }
    // The call now waited for (null: none); the overlay reads it until told otherwise.
    void follow(CallProgress* progress);
    // "Entrada ignorada durante a operação", shown and announced.
    void sayInputDropped();
    // What the overlay says now, after the kind of wait: progress, cancelling, input dropped.
    QString detail() const;
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void tick();
    void cancel();
    void placeCancel();
    QRect box() const;

    QString m_text;
    QString m_progressText;
    bool m_inputDropped = false;
    int m_angle = 0;
    CallProgress* m_progress = nullptr;
    QTimer* m_timer = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ore::host
