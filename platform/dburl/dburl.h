#pragma once

#include <QString>
#include <optional>

namespace ore::db {

enum class Engine { Sqlite, Postgres };

// A database location, as the host and the application server both read it:
//   sqlite:PATH (also sqlite://PATH)
//   postgresql://[user[:password]@][host][:port]/dbname[?host=…&port=…&user=…&password=…]
// The query items win over the authority, as in libpq (host= names a host or a Unix-socket directory).
struct DbUrl {
    Engine engine = Engine::Sqlite;
    QString path;  // SQLite file
    QString user;
    QString password;
    QString host;  // host name, or a Unix-socket directory
    int port = 5432;
    QString dbName;

    // The URL read, or nothing with *why (Portuguese, without the password) when it cannot be.
    static std::optional<DbUrl> read(const QString& url, QString* why);
    // The URL without its password, for logs and messages.
    QString redacted() const;
};

}  // namespace ore::db
