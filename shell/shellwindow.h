#pragma once

#include <QMainWindow>
#include <QString>

class QMdiArea;
class QLabel;

namespace ore::shell {

// The host's main window: the module menu, the MDI area where module screens open, and a status
// line with the operator, the branch and the server.
class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    ShellWindow();

    QMdiArea* mdi() const { return m_mdi; }
    // Loads lib<code>.so and runs its IniProc; errors are shown.
    bool openModule(const QString& code);
    // The window with every other visible window of the application drawn where it stands.
    QPixmap screenshot() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMdiArea* m_mdi = nullptr;
};

}  // namespace ore::shell
