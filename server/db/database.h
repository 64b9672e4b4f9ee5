#pragma once

#include "server/db/dialect.h"
#include "server/db/rpcerror.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace ore::server {

// A database location: "sqlite:PATH" or
// "postgresql://[user[:password]@][host][:port]/dbname[?host=/socket/dir]".
struct DbUrl {
    Dialect::Engine engine = Dialect::Engine::Sqlite;
    QString path;  // SQLite file
    QString user;
    QString password;
    QString host;  // host name, or a Unix-socket directory
    int port = 5432;
    QString dbName;

    // Throws RpcError(InvalidParams) with a Portuguese text when the URL cannot be read.
    static DbUrl parse(const QString& url);
    // The URL without its password, for logs and messages.
    QString redacted() const;
};

class Transaction;

// One database, reached through one connection per thread (Qt SQL connections are bound to the thread
// that made them). Safe to share between the server's worker threads.
class Database {
public:
    explicit Database(const QString& url);  // opens nothing yet
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DbUrl& url() const { return m_url; }
    const Dialect& dialect() const { return *m_dialect; }

    // The calling thread's connection, opened on first use. Throws DbError when it cannot be opened.
    QSqlDatabase connection();
    // Opens the calling thread's connection now; throws DbError with a readable reason.
    void check();

    // How long a statement waits for a lock held by another transaction before it fails as a conflict
    // (SQLite busy timeout, PostgreSQL lock_timeout). Applies to connections opened afterwards.
    int lockTimeoutMs() const { return m_lockTimeoutMs; }
    void setLockTimeoutMs(int ms) { m_lockTimeoutMs = ms; }

    // How many times a transaction that hit a conflict is run again before error 2 is answered.
    int maxAttempts() const { return m_maxAttempts; }
    void setMaxAttempts(int attempts) { m_maxAttempts = attempts; }

    enum class Mode { Read, Write };

    // Runs fn(Transaction&) in one transaction and commits it; runs it again (up to maxAttempts) when the
    // database reports a conflict, then answers RpcError(Conflict). fn must not keep effects outside the
    // transaction between attempts. Any exception rolls everything back.
    template <class Fn>
    auto transact(Mode mode, Fn&& fn) -> decltype(fn(std::declval<Transaction&>()));

private:
    void retryPause(int attempt) const;
    [[noreturn]] void conflict() const;

    DbUrl m_url;
    std::unique_ptr<Dialect> m_dialect;
    QString m_prefix;
    QMutex m_mutex;
    QStringList m_connections;
    int m_maxAttempts = 6;
    int m_lockTimeoutMs = 20000;
};

// RAII transaction: begun in the constructor, rolled back in the destructor unless committed.
class Transaction {
public:
    Transaction(Database& db, Database::Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

    Database& database() { return m_db; }
    const Dialect& dialect() const { return m_db.dialect(); }
    QSqlDatabase& connection() { return m_conn; }

    // Prepares and runs one statement with positional (?) placeholders; throws DbError on failure
    // (retryable when the dialect says so). The query is positioned before its first row.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {});
    // Runs a prepared statement once per row of binds.
    void execMany(const QString& sql, const QList<QVariantList>& rows);
    // Like exec, for a statement run many times in this transaction: prepared once and kept. The returned
    // query is reused by the next call with the same text, so read it (and finish() it) before that.
    QSqlQuery& execCached(const QString& sql, const QVariantList& binds);

private:
    [[noreturn]] void fail(const QSqlQuery& q, const QString& sql) const;

    Database& m_db;
    QSqlDatabase m_conn;
    bool m_open = false;
    QHash<QString, QSqlQuery> m_cache;
};

template <class Fn>
auto Database::transact(Mode mode, Fn&& fn) -> decltype(fn(std::declval<Transaction&>())) {
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction tx(*this, mode);
            if constexpr (std::is_void_v<decltype(fn(tx))>) {
                fn(tx);
                tx.commit();
                return;
            } else {
                auto result = fn(tx);
                tx.commit();
                return result;
            }
        } catch (const DbError& e) {
            if (!e.retryable) throw;
            if (attempt >= m_maxAttempts) conflict();
            retryPause(attempt);
        }
    }
}

}  // namespace ore::server
