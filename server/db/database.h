#pragma once

#include "server/db/dialect.h"
#include "server/db/rpcerror.h"
#include "server/db/sql.h"

#include <dburl/dburl.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <unordered_map>

namespace ore::server {

// A database location (the shared reading, see dburl.h); parse() answers RpcError(InvalidParams) with a
// Portuguese text when the URL cannot be read.
struct DbUrl : ore::db::DbUrl {
    DbUrl() = default;
    DbUrl(const ore::db::DbUrl& url) : ore::db::DbUrl(url) {}
    static DbUrl parse(const QString& url);
};

class Transaction;

// One database, reached through one connection per thread, each with its own prepared statements.
// Safe to share between the server's worker threads; a thread's connection closes when the thread ends
// or the Database goes away.
class Database {
public:
    explicit Database(const QString& url);  // opens nothing yet
    explicit Database(const DbUrl& url);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const DbUrl& url() const { return m_url; }
    const Dialect& dialect() const { return *m_dialect; }

    // The calling thread's connection, opened on first use. Throws DbError when it cannot be opened.
    Connection& connection();
    // Opens the calling thread's connection now; throws DbError with a readable reason.
    void check();
    // Closes the calling thread's connection; the next use opens a new one.
    void reconnect();

    // How long a statement waits for a lock held by another transaction before it fails as a conflict
    // (SQLite busy timeout, PostgreSQL lock_timeout). Applies to connections opened afterwards.
    int lockTimeoutMs() const { return m_lockTimeoutMs; }
    void setLockTimeoutMs(int ms) { m_lockTimeoutMs = ms; }

    // Whether a SQLite file that does not exist is created empty (the default, for init and the tests)
    // or refused: a mistyped path must not become a new, empty database.
    bool createsMissing() const { return m_createMissing; }
    void setCreateMissing(bool create) { m_createMissing = create; }

    // How many times a transaction that hit a conflict is run again before error 2 is answered.
    int maxAttempts() const { return m_maxAttempts; }
    void setMaxAttempts(int attempts) { m_maxAttempts = attempts; }

    enum class Mode { Read, Write };

    // Runs fn(Transaction&) in one transaction and commits it; runs it again (up to maxAttempts) when the
    // database reports a conflict, then answers RpcError(Conflict). fn must not keep effects outside the
    // transaction between attempts. Any exception rolls everything back.
    template <class Fn>
    auto transact(Mode mode, Fn&& fn) -> decltype(fn(std::declval<Transaction&>()));

    // Sees every statement the transactions run, with its values (several rows for a batch), before it
    // runs: for the benches that replay the same work on the engine's own API. Set it while no other
    // thread uses the database.
    using Trace = std::function<void(const QString& sql, const QList<Params>& rows, bool batch)>;
    void setTrace(Trace trace) { m_trace = std::move(trace); }
    const Trace& trace() const { return m_trace; }

    struct Registry;

private:
    void retryPause(int attempt) const;
    [[noreturn]] void conflict() const;

    DbUrl m_url;
    std::unique_ptr<Dialect> m_dialect;
    quint64 m_serial;
    std::shared_ptr<Registry> m_registry;
    int m_maxAttempts = 6;
    int m_lockTimeoutMs = 20000;
    bool m_createMissing = true;
    Trace m_trace;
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

    // Runs one statement with positional (?) placeholders, prepared once per connection and kept;
    // throws DbError on failure (retryable when the engine says so). The cursor is positioned before its
    // first row; read it before running the same statement text again.
    Cursor exec(const QString& sql, const Params& binds = {});
    // A statement without values that is run once (DDL, GRANT): not kept.
    void run(const QString& sql);
    // The same statement once per row of values: a pipeline on PostgreSQL, the kept statement on SQLite.
    // Returns the rows each run changed.
    std::vector<qint64> execMany(const QString& sql, const QList<Params>& rows);
    std::vector<qint64> execMany(const QString& sql, const QList<QVariantList>& rows);

    // Bulk insert: `head` is "INSERT INTO T (A, B, C)", each row gives one value per column, and `tail`
    // ("ON CONFLICT ... DO NOTHING", "RETURNING ...") follows the VALUES of every statement. The rows go
    // as multi-row statements of up to a few hundred rows; `returned` sees every row of a RETURNING.
    void insertRows(const QString& head, int columns, const QList<Params>& rows, const QString& tail = {},
                    const std::function<void(const Cursor&)>& returned = {});

private:
    Database& m_db;
    Connection* m_conn;
    bool m_open = false;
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
