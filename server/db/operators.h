#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ore::server {

class Database;

struct OperatorInfo {
    QString code;
    QStringList branches;  // empty: every branch
};

// What an administrator sees of an operator; the token itself is never stored, only when it was made.
struct OperatorRecord {
    QString code;
    bool active = true;
    QStringList branches;  // empty: every branch
    QString tokenCreated;  // "yyyy-MM-dd HH:mm:ss", empty without a token
};

// Stores (or replaces) an operator with the hash of a new token and the branches it may work on
// (empty: all). The token itself is never stored. Throws RpcError(Refused) for a branch that does not exist.
// An existing operator keeps whether it is enabled.
void storeOperator(Database& db, const QString& code, const QByteArray& tokenHash,
                   const QStringList& branches);
// The enabled operator that holds a token with this hash.
std::optional<OperatorInfo> findOperatorByTokenHash(Database& db, const QByteArray& tokenHash);

// The administration commands. Each throws RpcError(Refused) with a Portuguese text for an operator or
// a branch that does not exist.
QList<OperatorRecord> listOperators(Database& db);
void setOperatorBranches(Database& db, const QString& code, const QStringList& branches);
void setOperatorActive(Database& db, const QString& code, bool active);
// An operator that ever moved stock stays in the ledger's history: it can only be disabled.
void removeOperator(Database& db, const QString& code);

}  // namespace ore::server
