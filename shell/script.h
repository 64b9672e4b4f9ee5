#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ore::shell {

// A demonstration or test drives the shell with --step KIND:VALUE, one after the other. Each step
// waits until what it needs is there (the control visible and enabled, the focus arrived), so a slow
// machine only makes the script slower. A step that cannot be done in time ends the shell with 3.
//   wait:NAME        NAME is there and enabled  wait-focus:NAME  the focus is on NAME
//   focus:NAME       puts the focus on NAME
//   keys:TEXT        types into the focus       click:NAME    clicks the button NAME
//   trigger:NAME     runs the menu item NAME    shot:FILE     saves the main window's picture
//   quit             ends the shell
class Script : public QObject {
public:
    Script(QStringList steps, std::function<void(const QString&)> save, std::function<void()> quit);

    static bool valid(const QString& step);
    void start();

private:
    void tick();
    std::function<void()> ready(const QString& kind, const QString& value);

    QStringList m_steps;
    std::function<void(const QString&)> m_save;
    std::function<void()> m_quit;
    QElapsedTimer m_since;
    int m_next = 0;
};

}  // namespace ore::shell
