/*
 * Turns a database address into per-thread Qt connections and runs transactions on them. A
 * Transaction takes the connection of the thread that builds it, begins at once, and rolls back on
 * destruction unless commit() succeeded. Failures become DbError carrying the dialect's verdict on
 * whether to retry, which Database::transact uses to run the whole function again after a pause or
 * to give up with conflict().
 */
#include "server/db/database.h"

#include <QAtomicInt>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

namespace ore::server {

namespace {

// Qt keeps connection names process-wide. The instance number separates Database objects and the
// thread number separates threads: the first object and thread number 3 give "ore-db-0-3".
QAtomicInt g_instances;
QAtomicInteger<quint64> g_threads;

// Does not return, so the parser can go on after a call as if the check had passed.
[[noreturn]] void badUrl(const QString& why) {
    throw RpcError(ErrorCode::InvalidParams,
                   QStringLiteral("Endereço de banco de dados inválido: %1").arg(why));
}

}  // namespace

DbUrl DbUrl::parse(const QString& text) {
    DbUrl url;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        url.engine = Dialect::Engine::Sqlite;
        url.path = text.mid(7);
        if (url.path.startsWith(QLatin1String("//"))) url.path = url.path.mid(2);
        if (url.path.isEmpty()) badUrl(QStringLiteral("falta o caminho do arquivo SQLite (sqlite:CAMINHO)."));
        return url;
    }
    if (!text.startsWith(QLatin1String("postgresql://")) && !text.startsWith(QLatin1String("postgres://")))
        badUrl(QStringLiteral("use sqlite:CAMINHO ou postgresql://usuario@servidor:porta/banco."));
    // Read by hand: QUrl refuses a user name without a host ("postgres@/db"), the usual form for a socket.
    url.engine = Dialect::Engine::Postgres;
    QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    QString queryText;
    // The query is cut off first, so that the slashes in "?host=/run/pg" are not taken for the one
    // before the database name.
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        queryText = rest.mid(q + 1);
        rest = rest.left(q);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0) badUrl(QStringLiteral("falta o nome do banco (postgresql://servidor/banco)."));
    QString authority = rest.left(slash);
    url.dbName = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    // The last '@' ends the user part and the first ':' inside it starts the password: "u:a@b:c@h"
    // gives user "u", password "a@b:c" and host "h". Percent-decoding comes after the split, so an
    // encoded separator stays plain data.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        url.user = QUrl::fromPercentEncoding(userInfo.left(colon < 0 ? userInfo.size() : colon).toUtf8());
        if (colon >= 0) url.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    // A closing bracket at the end means an IPv6 address without a port. "[::1]:5433" is cut at
    // its last colon into "[::1]" and 5433, while "[::1]" keeps the default port.
    if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        colon >= 0 && !authority.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        url.port = authority.mid(colon + 1).toInt(&ok);
        if (!ok) badUrl(QStringLiteral("porta inválida."));
        authority = authority.left(colon);
    }
    if (authority.startsWith(QLatin1Char('[')) && authority.endsWith(QLatin1Char(']')))
        authority = authority.mid(1, authority.size() - 2);
    url.host = QUrl::fromPercentEncoding(authority.toUtf8());
    const QUrlQuery query(queryText);
    // Query items are applied after the authority and override it: "postgres@/db?host=/run/pg"
    // ends with host "/run/pg".
    if (query.hasQueryItem(QStringLiteral("host")))
        url.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("port"))) {
        bool ok = false;
        url.port = query.queryItemValue(QStringLiteral("port")).toInt(&ok);
        if (!ok) badUrl(QStringLiteral("porta inválida."));
    }
    // The name is already decoded, so a slash written as %2F is refused too.
    if (url.dbName.isEmpty() || url.dbName.contains(QLatin1Char('/')))
        badUrl(QStringLiteral("falta o nome do banco (postgresql://servidor/banco)."));
    // One range check covers the default, the authority and the query item.
    if (url.port <= 0 || url.port > 65535) badUrl(QStringLiteral("porta inválida."));
    return url;
}

QString DbUrl::redacted() const {
    if (engine == Dialect::Engine::Sqlite) return QStringLiteral("sqlite:") + path;
    QString out = QStringLiteral("postgresql://");
    if (!user.isEmpty()) out += user + (password.isEmpty() ? QStringLiteral("@") : QStringLiteral(":***@"));
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!socket) out += host;
    out += QStringLiteral(":%1/%2").arg(port).arg(dbName);
    if (socket) out += QStringLiteral("?host=") + host;
    return out;
}

// Members are initialised in declaration order, so m_url must stay declared before m_dialect,
// which needs its engine. A bad address throws here, before any connection exists.
Database::Database(const QString& url)
    : m_url(DbUrl::parse(url)),
      m_dialect(Dialect::create(m_url.engine)),
      m_prefix(QStringLiteral("ore-db-%1-").arg(g_instances.fetchAndAddRelaxed(1))) {}

// Worker threads must be done with their connections by now, because Qt queries still using a
// removed connection stop working.
Database::~Database() {
    QMutexLocker lock(&m_mutex);
    // Connections of other threads are only removed, never looked up: Qt refuses to hand them out here.
    for (const QString& name : std::as_const(m_connections)) QSqlDatabase::removeDatabase(name);
}

// Returns the thread's open connection, or registers, configures and opens it. A closed one keeps
// its name and passes through the whole setup again, which Transaction relies on to reconnect.
QSqlDatabase Database::connection() {
    // Numbered per thread rather than by thread id: ids are reused by later threads, connections are not.
    thread_local const quint64 threadNumber = quint64(g_threads.fetchAndAddRelaxed(1));
    const QString name = m_prefix + QString::number(threadNumber);
    if (QSqlDatabase::contains(name)) {
        // The false stops Qt from opening the connection by itself, so options can be set before
        // open().
        QSqlDatabase conn = QSqlDatabase::database(name, false);
        if (conn.isOpen()) return conn;
    }
    const bool sqlite = m_url.engine == Dialect::Engine::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("driver Qt SQL %1 não disponível").arg(driver));
    QSqlDatabase conn = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                     : QSqlDatabase::addDatabase(driver, name);
    {
        // Several threads can register at once, so the mutex guards the list; the test avoids a
        // second entry when a connection is reopened.
        QMutexLocker lock(&m_mutex);
        if (!m_connections.contains(name)) m_connections << name;
    }
    if (sqlite) {
        conn.setDatabaseName(m_url.path);
        // Writers queue behind BEGIN IMMEDIATE for up to this long before the call is answered as a conflict.
        conn.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockTimeoutMs));
    } else {
        conn.setDatabaseName(m_url.dbName);
        // Empty host, user and password are left unset, which lets libpq apply its own defaults.
        if (!m_url.host.isEmpty()) conn.setHostName(m_url.host);
        conn.setPort(m_url.port);
        if (!m_url.user.isEmpty()) conn.setUserName(m_url.user);
        if (!m_url.password.isEmpty()) conn.setPassword(m_url.password);
        conn.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!conn.open()) {
        const QString why = conn.lastError().text();
        throw DbError(
            QStringLiteral("não foi possível abrir o banco de dados %1: %2").arg(m_url.redacted(), why));
    }
    // Settings such as foreign_keys and lock_timeout belong to the session, not to the database,
    // so they are issued after each open.
    QSqlQuery q(conn);
    if (sqlite) {
        // WAL lets readers go on while one writer works, and survives a killed process without losing
        // committed transactions.
        for (const char* pragma :
             {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
            if (!q.exec(QString::fromLatin1(pragma)))
                throw DbError(QStringLiteral("%1: %2").arg(QString::fromLatin1(pragma), q.lastError().text()),
                              m_dialect->isRetryable(q.lastError()));
        }
    } else {
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // A lock held too long ends as a retryable failure (55P03) instead of a call that never returns.
        if (!q.exec(QStringLiteral("SET lock_timeout = %1").arg(m_lockTimeoutMs)))
            throw DbError(QStringLiteral("SET lock_timeout: %1").arg(q.lastError().text()));
    }
    return conn;
}

// The returned handle is dropped, but the connection stays registered and open for this thread's
// next call.
void Database::check() {
    connection();
}

// The wait grows with the attempt and has a random part, so that colliding transactions do not
// retry in step: attempt 1 waits 5 to 14 ms, attempt 5 waits 25 to 74 ms. The attempt must be at
// least 1.
void Database::retryPause(int attempt) const {
    QThread::msleep(quint32(5 * attempt + QRandomGenerator::global()->bounded(10 * attempt)));
}

void Database::conflict() const {
    throw RpcError(
        ErrorCode::Conflict,
        QStringLiteral("Conflito com uma alteração simultânea no banco de dados. Tente novamente."));
}

// Use the object only on the thread that builds it, since its connection is bound to that thread.
// If the constructor throws, the destructor does not run, and no transaction was begun.
Transaction::Transaction(Database& db, Database::Mode mode) : m_db(db), m_conn(db.connection()) {
    const QString begin =
        mode == Database::Mode::Write ? db.dialect().beginWrite() : db.dialect().beginRead();
    // The query lives only inside: a default-made QSqlQuery would look up Qt's default connection, which
    // may belong to another thread.
    auto start = [&] {
        QSqlQuery q(m_conn);
        return q.exec(begin) ? QSqlError() : q.lastError();
    };
    QSqlError err = start();
    // A retryable error says the database is busy, not gone, so it skips the reconnect and is
    // thrown for transact() to handle.
    if (err.isValid() && db.dialect().engine() == Dialect::Engine::Postgres &&
        !db.dialect().isRetryable(err)) {
        // A kept connection whose server went away (restart, fail-over) fails at its first statement:
        // open it again once before giving up.
        m_conn.close();
        // Because the handle was closed, connection() skips its early return and opens it afresh.
        m_conn = db.connection();
        err = start();
    }
    if (err.isValid())
        throw DbError(QStringLiteral("%1: %2").arg(begin, err.text()), db.dialect().isRetryable(err));
    m_open = true;
}

// Cached statements are finished first, since an unfinished read can hinder the end of a
// transaction.
Transaction::~Transaction() {
    for (QSqlQuery& q : m_cache) q.finish();
    if (m_open) {
        QSqlQuery q(m_conn);
        // A rollback that fails means the connection is gone; the next call opens a new one.
        if (!q.exec(QStringLiteral("ROLLBACK"))) m_conn.close();
    }
}

// m_open is cleared only after success, so a failed COMMIT still gets a ROLLBACK from the
// destructor. Only cached queries are finished here; one returned by exec() is for its caller to
// finish.
void Transaction::commit() {
    for (QSqlQuery& q : m_cache) q.finish();
    QSqlQuery q(m_conn);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError err = q.lastError();
        throw DbError(QStringLiteral("COMMIT: %1").arg(err.text()), dialect().isRetryable(err));
    }
    m_open = false;
}

QSqlQuery Transaction::exec(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(m_conn);
    // Rows are not kept for going back, so callers can only step forward with next().
    q.setForwardOnly(true);
    if (binds.isEmpty()) {
        // PostgreSQL cannot PREPARE DDL; a statement without values has nothing to bind anyway.
        if (!q.exec(sql)) {
            const QSqlError err = q.lastError();
            throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()),
                          dialect().isRetryable(err));
        }
        return q;
    }
    if (!q.prepare(sql)) {
        const QSqlError err = q.lastError();
        throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()),
                      dialect().isRetryable(err));
    }
    // Values fill the placeholders from left to right.
    for (const QVariant& v : binds) q.addBindValue(v);
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()),
                      dialect().isRetryable(err));
    }
    return q;
}

// simplified() puts the statement on one line; it shows the placeholders, not the bound values.
void Transaction::fail(const QSqlQuery& q, const QString& sql) const {
    const QSqlError err = q.lastError();
    throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()), dialect().isRetryable(err));
}

// The exact SQL text is the key, so a difference in spacing alone prepares a second statement.
QSqlQuery& Transaction::execCached(const QString& sql, const QVariantList& binds) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        QSqlQuery q(m_conn);
        q.setForwardOnly(true);
        if (!q.prepare(sql)) fail(q, sql);
        it = m_cache.insert(sql, q);
    }
    // This refers to an entry of m_cache, and inserting another text can move the entries. Do not
    // hold the returned reference across a later execCached() call.
    QSqlQuery& q = it.value();
    // Positions count from 0, and each call must supply a value for every placeholder.
    for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
    if (!q.exec()) fail(q, sql);
    return q;
}

void Transaction::execMany(const QString& sql, const QList<QVariantList>& rows) {
    if (rows.isEmpty()) return;
    QSqlQuery q(m_conn);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        const QSqlError err = q.lastError();
        throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()),
                      dialect().isRetryable(err));
    }
    // A failing row throws and leaves the rest unrun; the rows before it are undone when the
    // transaction rolls back.
    for (const QVariantList& binds : rows) {
        for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
        if (!q.exec()) {
            const QSqlError err = q.lastError();
            throw DbError(QStringLiteral("%1 -- %2").arg(err.text(), sql.simplified()),
                          dialect().isRetryable(err));
        }
    }
}

}  // namespace ore::server
