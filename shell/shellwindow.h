#pragma once

#include <QMainWindow>
#include <QString>

class QMdiArea;

namespace ore::host {
class ServerMonitor;
class ShellStatus;
}  // namespace ore::host

namespace ore::shell {

// The host's main window: the module menu, the MDI area where module screens open, the help and
// the About box, and a status line with the operator, the active screen's branch and the server's
// state.
class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    ShellWindow();
    ~ShellWindow() override;

    QMdiArea* mdi() const { return m_mdi; }
    // Loads lib<code>.so and runs its IniProc; errors are shown.
    bool openModule(const QString& code);
    // The window with every other visible window of the application drawn where it stands.
    QPixmap screenshot() const;

    ore::host::ServerMonitor* serverMonitor() const { return m_server; }
    ore::host::ShellStatus* status() const { return m_status; }
    // F1: the Ajuda of the screen in front, or the guide's start.
    void helpForActiveScreen();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openHelp(const QString& page, const QString& section = {});

    QMdiArea* m_mdi = nullptr;
    ore::host::ServerMonitor* m_server = nullptr;
    ore::host::ShellStatus* m_status = nullptr;
};

}  // namespace ore::shell
