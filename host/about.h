#pragma once

#include "hostexport.h"

#include <QDialog>
#include <QString>

class QLabel;

namespace ore::host {

class ServerMonitor;

// The build this program is: the project's version, and the commit it was built from with that
// commit's date; a build from sources without their history has no commit and the day it was built.
struct BuildInfo {
    QString version;
    QString commit;
    QString date;  // yyyy-MM-dd
};
ORE_HOST_EXPORT BuildInfo buildInfo();

// "Sobre": the program, its version and build, and the application server with the version its
// /health tells, asked again when the box opens; it fills in as the answer comes, so a server that
// does not answer never holds the box.
class ORE_HOST_EXPORT AboutBox : public QDialog {
    Q_OBJECT
public:
    AboutBox(ServerMonitor* monitor, QWidget* parent = nullptr);

    QLabel* lblPrograma = nullptr;
    QLabel* lblVersao = nullptr;
    QLabel* lblServidor = nullptr;

private:
    void showServer();
    ServerMonitor* m_monitor;
    bool m_answered = false;
};

}  // namespace ore::host
