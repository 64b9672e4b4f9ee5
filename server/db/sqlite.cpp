// SQLite through its C API: one sqlite3 handle per connection, statements prepared once and kept.

#include "server/db/database.h"
#include "server/db/sql.h"

#include <sqlite3.h>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <unordered_map>

namespace ore::server {

namespace {

// Statements kept per connection; the least recently used one goes first.
constexpr int kKeptStatements = 256;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // a cursor reads it
    quint64 used = 0;
    bool kept = true;  // false: made for one cursor while the kept one was busy
};

bool retryableCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

class SqliteCursor final : public CursorImpl {
public:
    SqliteCursor(sqlite3* db, Statement* s, const QString& sql) : m_db(db), m_s(s), m_sql(sql) {}
    ~SqliteCursor() override {
        sqlite3_reset(m_s->stmt);
        sqlite3_clear_bindings(m_s->stmt);
        if (m_s->kept) {
            m_s->busy = false;
        } else {
            sqlite3_finalize(m_s->stmt);
            delete m_s;
        }
    }

    // Runs to the first row (or to the end of a statement without rows), so that failures and the
    // changed rows are known when exec() returns.
    void start() { step(); }

    bool next() override {
        if (m_first) {
            m_first = false;
            return m_row;
        }
        if (!m_row) return false;
        step();
        return m_row;
    }
    int columns() const override { return sqlite3_column_count(m_s->stmt); }
    bool isNull(int c) const override { return sqlite3_column_type(m_s->stmt, c) == SQLITE_NULL; }
    std::string_view bytes(int c) const override {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_s->stmt, c));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_s->stmt, c))) : std::string_view();
    }
    qint64 int64(int c) const override { return sqlite3_column_int64(m_s->stmt, c); }
    double real(int c) const override { return sqlite3_column_double(m_s->stmt, c); }
    QVariant value(int c) const override {
        switch (sqlite3_column_type(m_s->stmt, c)) {
            case SQLITE_NULL:
                return {};
            case SQLITE_INTEGER:
                return QVariant(qlonglong(int64(c)));
            case SQLITE_FLOAT:
                return QVariant(real(c));
            case SQLITE_BLOB:
                return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_s->stmt, c)),
                                  sqlite3_column_bytes(m_s->stmt, c));
            default:
                return QVariant(text(c));
        }
    }
    qint64 affected() const override { return m_affected; }

private:
    QString text(int c) const {
        const std::string_view b = bytes(c);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    void step() {
        const int rc = sqlite3_step(m_s->stmt);
        if (rc == SQLITE_ROW) {
            m_row = true;
            return;
        }
        m_row = false;
        if (rc == SQLITE_DONE) {
            m_affected = sqlite3_changes64(m_db);
            return;
        }
        const int code = sqlite3_extended_errcode(m_db);
        throwEngineError({QString::number(code), QString::fromUtf8(sqlite3_errmsg(m_db)), false}, m_sql,
                         retryableCode(code));
    }

    sqlite3* m_db;
    Statement* m_s;
    QString m_sql;
    bool m_first = true;
    bool m_row = false;
    qint64 m_affected = 0;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    ~SqliteConnection() override { close(); }

    bool isOpen() const override { return m_db != nullptr; }

    void close() override {
        if (!m_db) return;
        for (auto& [sql, s] : m_cache) sqlite3_finalize(s->stmt);
        m_cache.clear();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

    void run(const QByteArray& sql) override {
        if (!m_db) throw DbError(QStringLiteral("conexão SQLite fechada"));
        char* why = nullptr;
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &why) != SQLITE_OK) {
            const int code = sqlite3_extended_errcode(m_db);
            const QString message = QString::fromUtf8(why ? why : sqlite3_errmsg(m_db));
            sqlite3_free(why);
            throwEngineError({QString::number(code), message, false}, QString::fromUtf8(sql),
                             retryableCode(code));
        }
    }

    Cursor execSpan(const QString& sql, const ParamSpan& params) override {
        Statement* s = statement(sql);
        bind(s, params, sql);
        auto cursor = std::make_unique<SqliteCursor>(m_db, s, sql);
        cursor->start();
        return Cursor(std::move(cursor));
    }

    std::vector<qint64> execBatch(const QString& sql, const QList<Params>& rows) override {
        std::vector<qint64> out;
        out.reserve(size_t(rows.size()));
        for (const Params& p : rows) {
            ParamSpan span(p);
            span.outlivesCursor = true;  // each cursor is done with before the next row
            out.push_back(execSpan(sql, span).numRowsAffected());
        }
        return out;
    }

private:
    [[noreturn]] void fail(const QString& sql) const {
        const int code = sqlite3_extended_errcode(m_db);
        throwEngineError({QString::number(code), QString::fromUtf8(sqlite3_errmsg(m_db)), false}, sql,
                         retryableCode(code));
    }

    Statement* statement(const QString& sql) {
        if (!m_db) throw DbError(QStringLiteral("conexão SQLite fechada"));
        ++m_clock;
        auto it = m_cache.find(sql);
        if (it != m_cache.end() && !it->second->busy) {
            it->second->used = m_clock;
            it->second->busy = true;
            return it->second.get();
        }
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const bool keep = it == m_cache.end();
        if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                               &stmt, nullptr) != SQLITE_OK)
            fail(sql);
        if (!keep) return new Statement{stmt, true, m_clock, false};
        if (m_cache.size() >= kKeptStatements) evict();
        auto s = std::make_unique<Statement>(Statement{stmt, true, m_clock, true});
        Statement* raw = s.get();
        m_cache.emplace(sql, std::move(s));
        return raw;
    }

    void evict() {
        auto oldest = m_cache.end();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (!it->second->busy && (oldest == m_cache.end() || it->second->used < oldest->second->used))
                oldest = it;
        if (oldest == m_cache.end()) return;
        sqlite3_finalize(oldest->second->stmt);
        m_cache.erase(oldest);
    }

    void bind(Statement* s, const ParamSpan& params, const QString& sql) {
        sqlite3_stmt* st = s->stmt;
        if (sqlite3_bind_parameter_count(st) != params.size()) {
            s->busy = false;
            if (!s->kept) {
                sqlite3_finalize(st);
                delete s;
            }
            throw DbError(QStringLiteral("%1 valores para %2 marcadores -- %3")
                              .arg(params.size())
                              .arg(sqlite3_bind_parameter_count(st))
                              .arg(sql.simplified()));
        }
        // Row by row: indexing the span value by value would divide twice for each one.
        int i = 0;
        for (qsizetype r = 0; r < params.count; ++r) {
            const Params& row = params.rows[r];
            for (qsizetype c = 0; c < params.width; ++c, ++i) {
                const Value& v = row[c];
                switch (v.type()) {
                    case Value::Type::Null:
                        sqlite3_bind_null(st, i + 1);
                        break;
                    case Value::Type::Int:
                        sqlite3_bind_int64(st, i + 1, v.toInt());
                        break;
                    case Value::Type::Real:
                        sqlite3_bind_double(st, i + 1, v.toReal());
                        break;
                    case Value::Type::Text:
                        // Values that may go before the cursor's later steps are copied by SQLite.
                        sqlite3_bind_text(st, i + 1, v.utf8().constData(), int(v.utf8().size()),
                                          params.outlivesCursor ? SQLITE_STATIC : SQLITE_TRANSIENT);
                        break;
                }
            }
        }
    }

    sqlite3* m_db;
    std::unordered_map<QString, std::unique_ptr<Statement>> m_cache;
    quint64 m_clock = 0;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const DbUrl& url, int lockTimeoutMs, bool createMissing) {
    sqlite3* db = nullptr;
    const QByteArray path = url.path.toUtf8();
    if (!createMissing && !QFileInfo::exists(url.path)) {
        const QDir folder = QFileInfo(url.path).absoluteDir();
        throw DbError(folder.exists()
                          ? QStringLiteral("o arquivo não existe (\"ore-appserver init\" cria um banco novo)")
                          : QStringLiteral("a pasta %1 não existe").arg(folder.path()));
    }

    const int rc = sqlite3_open_v2(
        path.constData(), &db,
        SQLITE_OPEN_READWRITE | (createMissing ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        // SQLite says only "unable to open database file" for a folder that is not there.
        if (const QDir folder = QFileInfo(url.path).absoluteDir(); !folder.exists())
            why = QStringLiteral("a pasta %1 não existe").arg(folder.path());
        throw DbError(why);
    }
    sqlite3_extended_result_codes(db, 1);
    // Writers queue behind BEGIN IMMEDIATE for up to this long before the call is answered as a conflict.
    sqlite3_busy_timeout(db, lockTimeoutMs);
    auto conn = std::make_unique<SqliteConnection>(db);
    // WAL lets readers go on while one writer works, and survives a killed process without losing
    // committed transactions.
    conn->run("PRAGMA journal_mode=WAL");
    conn->run("PRAGMA synchronous=NORMAL");
    conn->run("PRAGMA foreign_keys=ON");
    conn->run("PRAGMA temp_store=MEMORY");
    // The page cache holds the whole database as it is when the connection opens, with room to grow:
    // SQLite's default of 2 MB makes a retrieval over a large period read the file again page by page.
    // Pages are only taken as they are read, and the cache stays within 16 MB to 512 MB.
    {
        Cursor pages = conn->exec(QStringLiteral("PRAGMA page_count"), {});
        Cursor size = conn->exec(QStringLiteral("PRAGMA page_size"), {});
        const qint64 bytes = (pages.next() ? pages.int64(0) : 0) * (size.next() ? size.int64(0) : 4096);
        const qint64 kib = std::clamp<qint64>(bytes / 1024 * 5 / 4, 16 * 1024, 512 * 1024);
        conn->run(QByteArray("PRAGMA cache_size=-") + QByteArray::number(kib));
    }
    return conn;
}

}  // namespace ore::server
