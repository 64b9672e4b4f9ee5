#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace ore::server {

class Database;

struct OperatorInfo {
    QString code;
    QStringList branches;  // empty: every branch
};

// Stores (or replaces) an operator with the hash of a new token and the branches it may work on
// (empty: all). The token itself is never stored. Throws RpcError(Refused) for a branch that does not exist.
void storeOperator(Database& db, const QString& code, const QByteArray& tokenHash,
                   const QStringList& branches);
// The operator that holds a token with this hash.
std::optional<OperatorInfo> findOperatorByTokenHash(Database& db, const QByteArray& tokenHash);

}  // namespace ore::server
