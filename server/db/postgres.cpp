// PostgreSQL through libpq, on the extended protocol: every statement is prepared once per connection
// under a name of its own and run with its values as parameters, so no value is ever part of an SQL
// text (nor of what the server logs as the statement). Many runs of one statement go in a pipeline.

#include "server/db/database.h"
#include "server/db/sql.h"

#include <libpq-fe.h>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

namespace ore::server {

namespace {

// Upper bound of a connection's statement cache: preparing one more distinct SQL text first drops
// the one unused for longest.
constexpr int kKeptStatements = 256;
// Statements sent before their results are read back: far below what fills the socket buffers.
constexpr int kPipelineDepth = 256;

// PostgreSQL's fixed type numbers. value() uses them to choose how a result is read, and
// prepared() to declare number parameters.
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;
constexpr Oid kBool = 16;

bool retryableState(const QString& state) {
    // serialization_failure, deadlock_detected, lock_not_available, query_canceled (a statement timeout
    // under contention); and unique_violation, which only a concurrent writer of the same movement causes
    // here: run again, and the business check refuses it.
    return state == QLatin1String("40001") || state == QLatin1String("40P01") ||
           state == QLatin1String("55P03") || state == QLatin1String("57014") ||
           state == QLatin1String("23505");
}

// "?" marks to "$1", "$2"... outside quoted texts and names.
QByteArray numbered(const QString& sql, int* count) {
    // Works on single bytes, which is sound in UTF-8 because quotes and "?" never occur inside a
    // longer character. A doubled quote, as in 'it''s', closes and reopens the text and needs no
    // case of its own. "A = ? AND B = '?' AND C = ?" becomes "A = $1 AND B = '?' AND C = $2", with
    // a count of 2.
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    char quote = 0;
    int n = 0;
    for (char ch : in) {
        if (quote) {
            if (ch == quote) quote = 0;
            out += ch;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
            out += ch;
        } else if (ch == '?') {
            out += '$';
            out += QByteArray::number(++n);
        } else {
            out += ch;
        }
    }
    *count = n;
    return out;
}

// A statement the server holds under `name`. `params` is the number of marks in its text, and
// `used` the connection's clock at its last use, by which evict() picks a victim.
struct Prepared {
    QByteArray name;
    int params = 0;
    quint64 used = 0;
};

// Walks a result that libpq has already read into memory in full. It owns the PGresult, so the
// views from bytes() are valid only while the cursor lives. The row starts at -1: next() has to be
// called once before any value is read.
class PgCursor final : public CursorImpl {
public:
    explicit PgCursor(PGresult* res) : m_res(res), m_rows(PQntuples(res)) {}
    ~PgCursor() override { PQclear(m_res); }

    bool next() override { return ++m_row < m_rows; }
    int columns() const override { return PQnfields(m_res); }
    bool isNull(int c) const override { return PQgetisnull(m_res, m_row, c); }
    std::string_view bytes(int c) const override {
        return {PQgetvalue(m_res, m_row, c), size_t(PQgetlength(m_res, m_row, c))};
    }
    // Values arrive as text. Parsing stops at the first character that does not belong to a whole
    // number, so "12.50" gives 12, and a null or an empty text gives 0. Callers that must tell
    // null from zero ask isNull() first.
    qint64 int64(int c) const override {
        const std::string_view b = bytes(c);
        qint64 v = 0;
        std::from_chars(b.data(), b.data() + b.size(), v);
        return v;
    }
    double real(int c) const override {
        const std::string_view b = bytes(c);
        double v = 0;
        std::from_chars(b.data(), b.data() + b.size(), v);
        return v;
    }
    // Types not named here, dates among them, come back as the text the server wrote.
    QVariant value(int c) const override {
        if (isNull(c)) return {};
        switch (PQftype(m_res, c)) {
            case kInt8:
            case kInt2:
            case kInt4:
                return QVariant(qlonglong(int64(c)));
            case kFloat4:
            case kFloat8:
            case kNumeric:
                return QVariant(real(c));
            case kBool:
                return QVariant(bytes(c) == "t");
            default: {
                const std::string_view b = bytes(c);
                return QVariant(QString::fromUtf8(b.data(), qsizetype(b.size())));
            }
        }
    }
    // libpq gives an empty text for statements that have no row count, which reads as 0.
    qint64 affected() const override { return std::atoll(PQcmdTuples(m_res)); }

private:
    PGresult* m_res;
    int m_rows;
    int m_row = -1;
};

// The values of one run as libpq takes them: texts, NUL-terminated.
struct Texts {
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    // `values` points into `storage`, so the object must live until the libpq call that takes the
    // pointers has returned. A null pointer is SQL NULL, while an empty text still points at a
    // terminator and stays an empty text.
    explicit Texts(const ParamSpan& params) {
        storage.resize(size_t(params.size()));
        values.resize(size_t(params.size()));
        for (qsizetype i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            switch (v.type()) {
                case Value::Type::Null:
                    values[size_t(i)] = nullptr;
                    continue;
                case Value::Type::Int:
                    storage[size_t(i)] = QByteArray::number(v.toInt());
                    break;
                case Value::Type::Real:
                    // 17 significant digits bring any double back to the same value: 0.1 goes out
                    // as 0.10000000000000001.
                    storage[size_t(i)] = QByteArray::number(v.toReal(), 'g', 17);
                    break;
                case Value::Type::Text:
                    storage[size_t(i)] = v.utf8();
                    break;
            }
            values[size_t(i)] = storage[size_t(i)].constData();
        }
    }
};

// Swallows the server's notices, which libpq would otherwise print to stderr.
void quiet(void*, const char*) {}

class PgConnection final : public Connection {
public:
    explicit PgConnection(PGconn* conn) : m_conn(conn) { PQsetNoticeProcessor(m_conn, quiet, nullptr); }
    ~PgConnection() override { close(); }

    bool isOpen() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

    // Prepared statements end with the session, so the cached names are dropped with it. A second
    // close(), as from the destructor, does nothing more.
    void close() override {
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        m_cache.clear();
    }

    // Goes through the simple protocol: no parameters, nothing cached.
    void run(const QByteArray& sql) override {
        PGresult* res = PQexec(live(), sql.constData());
        check(res, QString::fromUtf8(sql));
        PQclear(res);
    }

    // prepared() also checks that the connection is open, so it comes before m_conn is used. On
    // success the result passes to the cursor, which clears it; on failure check() has cleared it
    // before throwing.
    Cursor execSpan(const QString& sql, const ParamSpan& params) override {
        const Prepared& p = prepared(sql, params);
        const Texts texts(params);
        PGresult* res = PQexecPrepared(m_conn, p.name.constData(), int(params.size()), texts.values.data(),
                                       nullptr, nullptr, 0);
        check(res, sql);
        return Cursor(std::make_unique<PgCursor>(res));
    }

    // Returns one affected-row count per entry of `rows`, in the same order. A single row takes
    // the ordinary path, where a pipeline would gain nothing.
    std::vector<qint64> execBatch(const QString& sql, const QList<Params>& rows) override {
        std::vector<qint64> out;
        if (rows.isEmpty()) return out;
        if (rows.size() == 1) {
            out.push_back(exec(sql, rows.first()).numRowsAffected());
            return out;
        }
        // Prepared before the pipeline opens, because PQprepare waits for its answer and libpq
        // refuses such calls in pipeline mode. The first row's values decide the declared
        // parameter types for the whole batch.
        const Prepared p = prepared(sql, ParamSpan(rows.first()));
        out.reserve(size_t(rows.size()));
        if (!PQenterPipelineMode(m_conn)) lost(sql);
        EngineError failure;
        // Sends a group, then reads all its answers before the next: 600 rows go as 256, 256 and
        // 88.
        for (qsizetype start = 0; start < rows.size(); start += kPipelineDepth) {
            const qsizetype end = std::min(rows.size(), start + kPipelineDepth);
            for (qsizetype r = start; r < end; ++r) {
                if (rows[r].size() != p.params) {
                    PQexitPipelineMode(m_conn);
                    throw DbError(QStringLiteral("%1 valores para %2 marcadores -- %3")
                                      .arg(rows[r].size())
                                      .arg(p.params)
                                      .arg(sql.simplified()));
                }
                // libpq copies the values into its send buffer, so the texts may go at the end of
                // each turn.
                const Texts texts{ParamSpan(rows[r])};
                if (!PQsendQueryPrepared(m_conn, p.name.constData(), int(rows[r].size()), texts.values.data(),
                                         nullptr, nullptr, 0))
                    lost(sql);
            }
            // The sync closes the group. After an error the server skips the statements up to it,
            // so it is also the point where both sides agree again.
            if (!PQpipelineSync(m_conn)) lost(sql);
            // Each statement answers with its result and a null; the sync with PGRES_PIPELINE_SYNC.
            for (int nulls = 0;;) {
                PGresult* res = PQgetResult(m_conn);
                if (!res) {
                    // One null ends each statement's results; more in a row means nothing is coming.
                    if (++nulls > 2 || PQstatus(m_conn) == CONNECTION_BAD) lost(sql);
                    continue;
                }
                nulls = 0;
                const ExecStatusType st = PQresultStatus(res);
                if (st == PGRES_PIPELINE_SYNC) {
                    PQclear(res);
                    break;
                }
                // Results come in the order of sending, which keeps the counts in step with the
                // rows.
                if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                    out.push_back(std::atoll(PQcmdTuples(res)));
                } else if (st != PGRES_PIPELINE_ABORTED && failure.code.isEmpty() &&
                           failure.message.isEmpty()) {
                    // Only the first error is kept, since the statements after it merely report
                    // that they were aborted. Reading goes on to the sync, because libpq will not
                    // leave pipeline mode with results pending.
                    failure = errorOf(res);
                }
                PQclear(res);
                if (PQstatus(m_conn) == CONNECTION_BAD) lost(sql);
            }
            if (!failure.code.isEmpty() || !failure.message.isEmpty()) break;
        }
        // Done before the error is thrown: the caller may use the connection again, and PQexec
        // fails in pipeline mode.
        PQexitPipelineMode(m_conn);
        if (!failure.code.isEmpty() || !failure.message.isEmpty())
            throwEngineError(failure, sql, retryableState(failure.code));
        return out;
    }

private:
    PGconn* live() {
        if (!m_conn) throw DbError(QStringLiteral("conexão PostgreSQL fechada"));
        return m_conn;
    }

    // Takes code and text from the result. Without a usable message there, as when no result came
    // at all, the connection's own message is used. It copies what it needs, so the result can be
    // cleared afterwards.
    EngineError errorOf(const PGresult* res) const {
        EngineError e;
        if (res) {
            e.code = QString::fromLatin1(PQresultErrorField(res, PG_DIAG_SQLSTATE));
            // The primary message only: the detail lines quote the values of the rows concerned.
            e.message = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
        }
        if (e.message.isEmpty()) e.message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        e.connectionLost = PQstatus(m_conn) == CONNECTION_BAD;
        return e;
    }

    // For failures to send or receive, where there is no result to take a code from. The
    // connection is reported as lost and the statement as not retryable.
    [[noreturn]] void lost(const QString& sql) {
        EngineError e;
        e.message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        e.connectionLost = true;
        throwEngineError(e, sql, false);
    }

    // On success the result remains the caller's to clear. On failure it is cleared here, after
    // errorOf() has read it. A null result counts as a fatal error.
    void check(PGresult* res, const QString& sql) {
        const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
        const EngineError e = errorOf(res);
        PQclear(res);
        throwEngineError(e, sql, retryableState(e.code));
    }

    // Finds the statement by its SQL text or prepares it. The key is the text alone, so the types
    // declared at its first use hold for later runs too. The reference stays valid while the entry
    // is cached: inserting others does not move it, but a later call may evict it.
    const Prepared& prepared(const QString& sql, const ParamSpan& params) {
        live();
        ++m_clock;
        auto it = m_cache.find(sql);
        if (it != m_cache.end()) {
            it->second.used = m_clock;
            if (it->second.params != params.size())
                throw DbError(QStringLiteral("%1 valores para %2 marcadores -- %3")
                                  .arg(params.size())
                                  .arg(it->second.params)
                                  .arg(sql.simplified()));
            return it->second;
        }
        if (m_cache.size() >= kKeptStatements) evict();
        Prepared p;
        // The counter only grows, so a name is not used twice on a connection, even after its
        // statement was evicted.
        p.name = "ore_" + QByteArray::number(++m_names);
        const QByteArray text = numbered(sql, &p.params);
        if (p.params != params.size())
            throw DbError(QStringLiteral("%1 valores para %2 marcadores -- %3")
                              .arg(params.size())
                              .arg(p.params)
                              .arg(sql.simplified()));
        // Numbers are declared as such; texts and nulls take the type their place in the statement gives.
        std::vector<Oid> types(size_t(params.size()), 0);
        // Type 0 leaves the choice to the server.
        for (qsizetype i = 0; i < params.size(); ++i) {
            if (params[i].type() == Value::Type::Int) types[size_t(i)] = kInt8;
            if (params[i].type() == Value::Type::Real) types[size_t(i)] = kFloat8;
        }
        PGresult* res =
            PQprepare(m_conn, p.name.constData(), text.constData(), int(types.size()), types.data());
        // Throws before the entry is stored, so a statement the server rejected is not cached and
        // is prepared afresh next time.
        check(res, sql);
        PQclear(res);
        p.used = m_clock;
        return m_cache.emplace(sql, std::move(p)).first->second;
    }

    // A linear search for the smallest clock value, run only when a new text meets a full cache.
    void evict() {
        auto oldest = m_cache.begin();
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        // DEALLOCATE takes a name, never a value.
        PGresult* res = PQexec(m_conn, ("DEALLOCATE " + oldest->second.name).constData());
        PQclear(res);
        m_cache.erase(oldest);
    }

    PGconn* m_conn;
    std::unordered_map<QString, Prepared> m_cache;
    quint64 m_clock = 0;
    quint64 m_names = 0;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const DbUrl& url, int lockTimeoutMs) {
    // These byte arrays are named variables because the lists below hold bare pointers into them,
    // which must stay valid until PQconnectdbParams returns.
    const QByteArray host = url.host.toUtf8();
    const QByteArray port = QByteArray::number(url.port);
    const QByteArray db = url.dbName.toUtf8();
    const QByteArray user = url.user.toUtf8();
    const QByteArray password = url.password.toUtf8();
    // A lock held too long ends as a retryable failure (55P03) instead of a call that never returns.
    const QByteArray options =
        "-c lock_timeout=" + QByteArray::number(lockTimeoutMs) + " -c client_min_messages=warning";
    // The two lists run in parallel: each key needs its value at the same position, and both end
    // with a null pointer. The connect timeout is in seconds, the lock timeout above in
    // milliseconds.
    std::vector<const char*> keys{
        "port", "dbname", "connect_timeout", "application_name", "client_encoding", "options"};
    std::vector<const char*> values{port.constData(), db.constData(), "5",
                                    "ore-appserver",  "UTF8",         options.constData()};
    // An empty host, user or password is left out, so that libpq falls back on its own defaults.
    if (!host.isEmpty()) {
        keys.push_back("host");
        values.push_back(host.constData());
    }
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 0 makes libpq take dbname as a plain name and not expand it as a connection
    // string.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
    // libpq returns an object even for a failed connection, and null only when memory ran out. The
    // reason is read before PQfinish, which frees it along with the connection.
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const QString why = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                                 : QStringLiteral("sem memória para a conexão");
        PQfinish(conn);
        throw DbError(why);
    }
    return std::make_unique<PgConnection>(conn);
}

}  // namespace ore::server
