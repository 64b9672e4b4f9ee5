/*
 * Keeps one database connection per thread and runs transactions over it. A Database looks up the
 * calling thread's connection in a thread-local map by serial number, opens one when none is there
 * or the old one has closed, and lists it in a registry under a mutex, so that a thread and the
 * Database may end in either order. A Transaction borrows that connection: it begins in the
 * constructor and rolls back in the destructor unless commit() succeeded. It must therefore stay
 * on the thread that made it and end before its Database does.
 */
#include "server/db/database.h"

#include <QAtomicInt>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

namespace ore::server {

namespace {

QAtomicInteger<quint64> g_serials;

[[noreturn]] void badUrl(const QString& why) {
    throw RpcError(ErrorCode::InvalidParams,
                   QStringLiteral("Endereço de banco de dados inválido: %1").arg(why));
}

}  // namespace

DbUrl DbUrl::parse(const QString& text) {
    QString why;
    const std::optional<ore::db::DbUrl> url = ore::db::DbUrl::read(text, &why);
    if (!url) badUrl(why);
    return *url;
}

// Every connection a Database opened, whichever thread holds it.
struct Database::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Connection>> connections;
};

namespace {

// The calling thread's connections, per Database (by serial number: never reused, unlike addresses).
struct ThreadConnections {
    // The registry is held weakly, so a thread that outlives the Database does not keep it alive;
    // drop() then finds it gone and removes just the slot.
    struct Slot {
        std::weak_ptr<Database::Registry> registry;
        std::shared_ptr<Connection> connection;
    };
    std::unordered_map<quint64, Slot> byDatabase;

    void drop(quint64 serial) {
        auto it = byDatabase.find(serial);
        if (it == byDatabase.end()) return;
        if (auto registry = it->second.registry.lock()) {
            std::lock_guard lock(registry->mutex);
            auto& all = registry->connections;
            all.erase(std::remove(all.begin(), all.end(), it->second.connection), all.end());
        }
        byDatabase.erase(it);
    }
    ~ThreadConnections() {
        while (!byDatabase.empty()) drop(byDatabase.begin()->first);
    }
};

thread_local ThreadConnections t_connections;

}  // namespace

Database::Database(const QString& url) : Database(DbUrl::parse(url)) {}

// m_dialect is built from m_url, so m_url must stay declared before it. Relaxed ordering is enough
// for the serial, which has to be unique but orders no other memory.
Database::Database(const DbUrl& url)
    : m_url(url),
      m_dialect(Dialect::create(m_url.engine)),
      m_serial(g_serials.fetchAndAddRelaxed(1)),
      m_registry(std::make_shared<Registry>()) {}

Database::~Database() {
    // Must come before the lock below: drop() takes the same mutex, which is not recursive, and
    // would deadlock.
    t_connections.drop(m_serial);
    // Connections of other threads are closed here; their threads only let go of the objects.
    std::lock_guard lock(m_registry->mutex);
    for (const auto& c : m_registry->connections) c->close();
    m_registry->connections.clear();
}

Connection& Database::connection() {
    auto it = t_connections.byDatabase.find(m_serial);
    if (it != t_connections.byDatabase.end()) {
        // A closed connection is dropped and replaced below. If opening fails, nothing has been
        // registered yet, so the next call simply tries again.
        if (it->second.connection->isOpen()) return *it->second.connection;
        t_connections.drop(m_serial);
    }
    std::shared_ptr<Connection> conn;
    try {
        conn = m_url.engine == Dialect::Engine::Sqlite ? openSqlite(m_url, m_lockTimeoutMs, m_createMissing)
                                                       : openPostgres(m_url, m_lockTimeoutMs);
    } catch (const DbError& e) {
        // The retryable flag is carried over, because transact() decides by it whether to run
        // another attempt.
        throw DbError(
            QStringLiteral("não foi possível abrir o banco de dados %1: %2").arg(m_url.redacted(), e.detail),
            e.retryable);
    }
    {
        // Locked just for the insertion, so that a slow open does not hold up other threads.
        std::lock_guard lock(m_registry->mutex);
        m_registry->connections.push_back(conn);
    }
    t_connections.byDatabase[m_serial] = {m_registry, conn};
    return *conn;
}

void Database::check() {
    connection();
}

// Pointers and references obtained from connection() on this thread must be fetched again
// afterwards.
void Database::reconnect() {
    auto it = t_connections.byDatabase.find(m_serial);
    if (it != t_connections.byDatabase.end()) it->second.connection->close();
    t_connections.drop(m_serial);
}

void Database::retryPause(int attempt) const {
    // Attempt 1 waits 5 to 14 ms, attempt 3 waits 15 to 44 ms. The random part keeps transactions
    // that collided from meeting again in step. attempt starts at 1.
    QThread::msleep(quint32(5 * attempt + QRandomGenerator::global()->bounded(10 * attempt)));
}

void Database::conflict() const {
    throw RpcError(
        ErrorCode::Conflict,
        QStringLiteral("Conflito com uma alteração simultânea no banco de dados. Tente novamente."));
}

Transaction::Transaction(Database& db, Database::Mode mode) : m_db(db), m_conn(&db.connection()) {
    const QByteArray begin =
        (mode == Database::Mode::Write ? db.dialect().beginWrite() : db.dialect().beginRead()).toUtf8();
    try {
        m_conn->run(begin);
    } catch (const DbError& e) {
        // A retryable error is left to transact(), which starts over with a new Transaction.
        if (e.retryable || db.dialect().engine() != Dialect::Engine::Postgres) throw;
        // A kept connection whose server went away (restart, fail-over) fails at its first statement:
        // open it again once before giving up.
        db.reconnect();
        m_conn = &db.connection();
        m_conn->run(begin);
    }
    m_open = true;
}

// Errors of the rollback are caught because this may run while another exception unwinds, where a
// second one would end the program.
Transaction::~Transaction() {
    if (m_open) {
        // A rollback that fails means the connection is gone; the next call opens a new one.
        try {
            m_conn->run("ROLLBACK");
        } catch (const DbError&) {
            m_db.reconnect();
        }
    }
}

void Transaction::commit() {
    m_conn->run("COMMIT");
    // Cleared after COMMIT has succeeded, so a commit that throws still leads to the rollback in
    // the destructor.
    m_open = false;
}

Cursor Transaction::exec(const QString& sql, const Params& binds) {
    if (m_db.trace()) m_db.trace()(sql, {binds}, false);
    return m_conn->exec(sql, binds);
}

void Transaction::run(const QString& sql) {
    m_conn->run(sql.toUtf8());
}

std::vector<qint64> Transaction::execMany(const QString& sql, const QList<Params>& rows) {
    if (rows.isEmpty()) return {};
    if (m_db.trace()) m_db.trace()(sql, rows, true);
    return m_conn->execBatch(sql, rows);
}

std::vector<qint64> Transaction::execMany(const QString& sql, const QList<QVariantList>& rows) {
    QList<Params> converted;
    converted.reserve(rows.size());
    for (const QVariantList& r : rows) converted.append(Params(r));
    return execMany(sql, converted);
}

void Transaction::insertRows(const QString& head, int columns, const QList<Params>& rows, const QString& tail,
                             const std::function<void(const Cursor&)>& returned) {
    if (rows.isEmpty()) return;
    // Full statements of kMaxRows rows, the rest in statements of 256, 128, ... 1 rows (powers of two): a
    // handful of texts that every call shares, so each is prepared once per connection.
    const qsizetype kMaxRows = std::max<qsizetype>(1, std::min<qsizetype>(512, 30000 / std::max(columns, 1)));
    QString one = QStringLiteral("(");
    for (int c = 0; c < columns; ++c) one += c ? QStringLiteral(", ?") : QStringLiteral("?");
    one += u')';
    qsizetype at = 0;
    while (at < rows.size()) {
        qsizetype n = kMaxRows;
        // With 7 columns the limit is 512, so 700 rows go as 512, 128, 32, 16, 8 and 4. With 100
        // columns it is 300, and the first step down is to 256. At least one row is left here, so
        // n never falls below 1.
        while (n > rows.size() - at)
            n = n == kMaxRows ? qsizetype(std::bit_floor(size_t(kMaxRows - 1))) : n / 2;
        QString sql = head + QStringLiteral(" VALUES ") + (one + QStringLiteral(", ")).repeated(n - 1) + one;
        // A row of the wrong length stops its statement before it runs; statements already run for
        // earlier rows are undone with the transaction.
        for (qsizetype r = 0; r < n; ++r)
            if (rows[at + r].size() != columns)
                throw DbError(QStringLiteral("linha com %1 valores para %2 colunas -- %3")
                                  .arg(rows[at + r].size())
                                  .arg(columns)
                                  .arg(head));
        if (!tail.isEmpty()) sql += u' ' + tail;
        if (m_db.trace()) {
            // Traced as one row, since the text is a single statement: 2 rows of 3 columns give 6
            // values.
            Params flat;
            for (qsizetype r = 0; r < n; ++r) flat += rows[at + r];
            m_db.trace()(sql, {flat}, false);
        }
        ParamSpan span(rows.constData() + at, n, columns);
        span.outlivesCursor = true;  // the rows are the caller's until this call returns, the cursor is not
        // The cursor is read and gone before the next turn, which may run the same statement text
        // again.
        Cursor c = m_conn->execSpan(sql, span);
        if (returned)
            while (c.next()) returned(c);
        at += n;
    }
}

}  // namespace ore::server
