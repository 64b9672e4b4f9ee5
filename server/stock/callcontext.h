#pragma once

#include <QString>
#include <QStringList>

namespace ore::server {

// Who is calling: the authenticated operator and the branches it may work on (empty: every branch).
struct CallContext {
    QString operatorCode;
    QStringList allowedBranches;
};

}  // namespace ore::server
