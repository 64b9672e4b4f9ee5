#pragma once

#include "hostexport.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;

namespace ore::host {

class ServerMonitor;

// The host's status line: the operator; the branch the active screen works for, as its branch code
// and name (medCdFilial, edtNmFilial) read now, or the session's branch when the screen has none;
// and the application server's state as the monitor learns it.
class ORE_HOST_EXPORT ShellStatus : public QObject {
    Q_OBJECT
public:
    ShellStatus(QStatusBar* bar, QMdiArea* area, ServerMonitor* monitor);

    QLabel* lblOperador = nullptr;
    QLabel* lblFilial = nullptr;
    QLabel* lblServidor = nullptr;

private:
    void follow(QMdiSubWindow* window);
    void showBranch();
    void showServer();

    QPointer<QMdiArea> m_area;
    ServerMonitor* m_monitor;
    QPointer<QLineEdit> m_code;
    QPointer<QLineEdit> m_name;
    QMetaObject::Connection m_codeConn;
    QMetaObject::Connection m_nameConn;
    QMetaObject::Connection m_goneConn;
};

}  // namespace ore::host
