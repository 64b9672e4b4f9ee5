#pragma once

// The busy animation's overlay: a shade over the window with the text of the kind of wait, drawn
// once, and for assistive technology an alert that says it is busy. Not exported: QtHostUi shows it.

#include <QString>
#include <QWidget>

namespace ore::host {

class BusyOverlay : public QWidget {
public:
    BusyOverlay(QWidget* over, int kind);

    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QString m_text;
};

}  // namespace ore::host
