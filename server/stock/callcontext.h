#pragma once

#include <QString>
#include <QStringList>

namespace ore::server {

// Who is calling: the authenticated operator and the branches it may work on (empty: every branch).
struct CallContext {
    QString operatorCode;
    QStringList allowedBranches;
    // What a packet of the answer may hold when the job sends it back in a later call (0: no bound). The
    // answer is refused as soon as a packet being built passes it, not after the whole work.
    int maxAnswerRows = 0;
    qint64 maxAnswerBytes = 0;
};

}  // namespace ore::server
