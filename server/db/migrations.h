#pragma once

#include <QString>

namespace ore::server {

class Database;

// Brings the schema to the newest version; each step runs in its own transaction and is recorded in
// SCHEMA_VERSION. Safe to run on an up-to-date database. Returns the version reached.
int migrate(Database& db);
int schemaVersion(Database& db);  // 0 for an empty database
int latestSchemaVersion();

// An upgrade's migration: when the schema is behind (and not empty), a copy of the whole database is
// written into backupFolder first (SQLite's VACUUM INTO; pg_dump's own format for PostgreSQL), and the
// schema is migrated only once the copy is complete. A database newer than this program is refused.
// Throws DbError with the reason, the database untouched.
struct UpgradeResult {
    int from = 0;
    int reached = 0;
    QString backup;  // the copy's path; empty when nothing had to change
};
UpgradeResult upgradeSchema(Database& db, const QString& backupFolder);

}  // namespace ore::server
