#pragma once

namespace ore::server {

class Database;

// Brings the schema to the newest version; each step runs in its own transaction and is recorded in
// SCHEMA_VERSION. Safe to run on an up-to-date database. Returns the version reached.
int migrate(Database& db);
int schemaVersion(Database& db);  // 0 for an empty database
int latestSchemaVersion();

}  // namespace ore::server
