#pragma once

#include <QString>
#include <QStringList>

namespace ore::server {

class Database;

// The tables that the stations read directly, for their look-ups (branches, clients with their
// addresses, service and event types); everything else goes through the application server.
QStringList stationLookupTables();

// Leaves a PostgreSQL role exactly SELECT on the station's look-up tables: whatever else it held on the
// tables and sequences of the schema is revoked. The role must exist (its password is the
// administrator's business). Throws RpcError(Refused) with a Portuguese text on SQLite, for a name that
// is not a plain identifier, or for a role that does not exist.
void grantReadOnly(Database& db, const QString& role);

}  // namespace ore::server
