// The application server over HTTP against the same statements run straight on the engine's own C API
// (SQLite's, and libpq when ORE_TEST_PG_URL names a PostgreSQL cluster), timed in the same run:
// retrieval of 10,000 quotes whose items all have quantities of their own, and a withdrawal that posts
// 5,000 rows. The statements are the ones the server ran, recorded once and replayed with their values,
// prepared once, every column read. Prints "NAME: ratio=R target<=T" lines.
#include "bench_support.h"
#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"
#include "server/seed/seed.h"
#include "server/stock/dispatch.h"

#include <data/datapacket.h>
#include <host/netconnection.h>
#include <host/session.h>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ore::server;
using ore::data::DataPacket;
using namespace ore::bench;

namespace {

// Compares server calls over HTTP with a replay of their own SQL on SQLite and PostgreSQL. bench
// seeds a base database, runs a method in-process while record captures its statements as Steps,
// then alternates replay on a Raw with timed calls through Served. Engine hides how databases are
// named, copied and dropped, and Raw hides the two client APIs. Reads share the base, while
// withdrawals write and so get a new copy per run. Connections to the base must be closed before
// it is copied. purchaseLinearity instead compares two data sizes on SQLite alone.
constexpr int kQuotes = 10000;
constexpr int kPostedRows = 5000;

void report(const QString& name, double http, double direct, double target) {
    std::printf("%s: ratio=%.2f target<=%g  (http %.2f ms, API do motor %.2f ms)\n", qPrintable(name),
                http / direct, target, http, direct);
    // Shows each result as soon as it is known, even when the output goes to a pipe and would be
    // buffered.
    std::fflush(stdout);
}

// One statement as the server ran it: its text and values (several rows for a batch).
struct Step {
    QString sql;
    // One entry per execution, so a statement without parameters needs one empty entry to run at
    // all. RawPg also takes the parameter types from the first entry.
    QList<Params> rows;
    // Lets RawPg send the rows together in pipeline mode; RawSqlite runs them one by one either
    // way.
    bool batch = false;
};

// The work really runs against db, so recording a method that writes changes that database. The
// trace refers to the local steps vector and must be removed before returning.
std::vector<Step> record(Database& db, const std::function<void()>& work) {
    std::vector<Step> steps;
    db.setTrace([&](const QString& sql, const QList<Params>& rows, bool batch) {
        steps.push_back({sql, rows, batch});
    });
    work();
    db.setTrace({});
    return steps;
}

// The engine's own API: statements prepared once, every column of every row read.
class Raw {
public:
    // Engine::raw hands out the subclasses as unique_ptr<Raw>, so closing the connection relies on
    // this destructor being virtual.
    virtual ~Raw() = default;
    virtual void run(const char* sql) = 0;
    virtual void step(const Step& s) = 0;
    // Not reported. Adding something from each value read makes the baseline actually fetch and
    // use the columns.
    size_t bytesRead = 0;
};

// The recorded statements run in one transaction opened by `begin`, as the method ran them: the
// baseline's time.
double replay(Raw& raw, const char* begin, const std::vector<Step>& steps) {
    return millis([&] {
        // The first replay on a Raw also pays for preparing the statements; later ones on the same
        // object reuse them.
        raw.run(begin);
        for (const Step& s : steps) raw.step(s);
        raw.run("COMMIT");
    });
}

class RawSqlite final : public Raw {
public:
    explicit RawSqlite(const QString& path) {
        // Opened without the create flag, so a wrong path fails here instead of yielding an empty
        // database.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open_v2");
        // Waits up to 20 seconds for a lock held by another connection, as the server has the same
        // file open during the read comparisons.
        sqlite3_busy_timeout(m_db, 20000);
        // The journal mode is stored in the file; the three settings after it hold for this
        // connection only. A negative cache size is in KiB, so 262144 means 256 MiB.
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=NORMAL");
        run("PRAGMA foreign_keys=ON");
        run("PRAGMA cache_size=-262144");
    }
    ~RawSqlite() override {
        // Statements are finalized first, because sqlite3_close_v2 keeps the connection alive
        // until its last statement is gone.
        for (auto& [sql, st] : m_stmts) sqlite3_finalize(st);
        sqlite3_close_v2(m_db);
    }
    void run(const char* sql) override {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    void step(const Step& s) override {
        // A new key inserts a null pointer, and the reference lets the prepare call below write
        // the handle straight into the map.
        sqlite3_stmt*& st = m_stmts[s.sql];
        if (!st) {
            const QByteArray text = s.sql.toUtf8();
            if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                   nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        for (const Params& row : s.rows) {
            // SQLite numbers parameters from 1, while the row is indexed from 0.
            for (int i = 0; i < row.size(); ++i) {
                const Value& v = row[i];
                // Bindings survive sqlite3_reset, so a null must be bound explicitly or the
                // previous row's value would be used again.
                if (v.type() == Value::Type::Null) sqlite3_bind_null(st, i + 1);
                if (v.type() == Value::Type::Int) sqlite3_bind_int64(st, i + 1, v.toInt());
                if (v.type() == Value::Type::Real) sqlite3_bind_double(st, i + 1, v.toReal());
                // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must
                // stay in place until this row has been stepped.
                if (v.type() == Value::Type::Text)
                    sqlite3_bind_text(st, i + 1, v.utf8().constData(), int(v.utf8().size()), SQLITE_STATIC);
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                    // Reads each value in the type it is stored as, which avoids conversions that
                    // would add to the baseline's time.
                    switch (sqlite3_column_type(st, c)) {
                        case SQLITE_INTEGER:
                            bytesRead += size_t(sqlite3_column_int64(st, c) & 1);
                            break;
                        case SQLITE_FLOAT:
                            bytesRead += size_t(sqlite3_column_double(st, c) > 0);
                            break;
                        case SQLITE_NULL:
                            break;
                        default:
                            // Asking for the text first makes the byte count below that of the
                            // UTF-8 form.
                            sqlite3_column_text(st, c);
                            bytesRead += size_t(sqlite3_column_bytes(st, c));
                    }
                }
            }
            if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(m_db));
            // A statement has to be reset before new values can be bound for the next row.
            sqlite3_reset(st);
        }
    }

private:
    sqlite3* m_db = nullptr;
    std::map<QString, sqlite3_stmt*> m_stmts;
};

class RawPg final : public Raw {
public:
    explicit RawPg(const DbUrl& url) {
        // These byte arrays own the text that the values array points to, so they must live until
        // the connect call returns.
        const QByteArray host = url.host.toUtf8(), port = QByteArray::number(url.port),
                         db = url.dbName.toUtf8(), user = url.user.toUtf8();
        // libpq reads both arrays in parallel up to the null key. No password is passed, so libpq
        // looks for one in its usual sources, such as PGPASSWORD.
        const char* keys[] = {"host", "port", "dbname", "user", nullptr};
        const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                                nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(m_conn));
    }
    ~RawPg() override { PQfinish(m_conn); }
    void run(const char* sql) override { check(PQexec(m_conn, sql)); }
    void step(const Step& s) override {
        auto it = m_names.find(s.sql);
        if (it == m_names.end()) {
            QByteArray text;
            int n = 0;
            // Turns each question mark into a numbered parameter: "a=? AND b=?" becomes "a=$1 AND
            // b=$2". Quotes are not recognised, so the recorded SQL may use the character only as
            // a placeholder.
            for (QChar ch : s.sql) {
                if (ch == u'?')
                    text += "$" + QByteArray::number(++n);
                else
                    text += QString(ch).toUtf8();
            }
            std::vector<Oid> types;
            // 20 and 701 are PostgreSQL's type identifiers for int8 and float8; 0 leaves the type
            // to the server, for text and for a null in the first row. The choice is fixed when
            // preparing and holds for later rows.
            for (const Value& v : s.rows.first())
                types.push_back(v.type() == Value::Type::Int ? 20 : v.type() == Value::Type::Real ? 701 : 0);
            // Entries are never removed from the map, so its size gives a new name each time:
            // raw0, raw1 and so on.
            const QByteArray name = "raw" + QByteArray::number(m_names.size());
            check(PQprepare(m_conn, name.constData(), text.constData(), int(types.size()), types.data()));
            it = m_names.emplace(s.sql, name).first;
        }
        // Pipelining saves a round trip per row, which a single row would not gain from. It starts
        // after the prepare above, because PQprepare is not allowed in pipeline mode.
        const bool pipeline = s.batch && s.rows.size() > 1;
        if (pipeline) PQenterPipelineMode(m_conn);
        for (const Params& row : s.rows) {
            // texts owns the bytes and values points into them. Both have their full size from the
            // start, so no reallocation moves the strings.
            std::vector<QByteArray> texts(size_t(row.size()));
            std::vector<const char*> values(size_t(row.size()));
            for (qsizetype i = 0; i < row.size(); ++i) {
                const Value& v = row[i];
                if (v.type() == Value::Type::Int) texts[size_t(i)] = QByteArray::number(v.toInt());
                // 17 significant digits are enough to restore any double exactly from its text.
                if (v.type() == Value::Type::Real) texts[size_t(i)] = QByteArray::number(v.toReal(), 'g', 17);
                if (v.type() == Value::Type::Text) texts[size_t(i)] = v.utf8();
                // A null pointer is how libpq is told of an SQL NULL; an empty string would be a
                // value.
                values[size_t(i)] = v.isNull() ? nullptr : texts[size_t(i)].constData();
            }
            if (pipeline)
                PQsendQueryPrepared(m_conn, it->second.constData(), int(row.size()), values.data(), nullptr,
                                    nullptr, 0);
            else
                read(PQexecPrepared(m_conn, it->second.constData(), int(row.size()), values.data(), nullptr,
                                    nullptr, 0));
        }
        if (!pipeline) return;
        PQpipelineSync(m_conn);
        // In pipeline mode a null result only marks the end of one query's results. Three rows
        // give three results, each followed by a null, and only the sync result ends the loop.
        for (;;) {
            PGresult* res = PQgetResult(m_conn);
            if (!res) continue;
            if (PQresultStatus(res) == PGRES_PIPELINE_SYNC) {
                PQclear(res);
                break;
            }
            read(res);
        }
        // Returns to normal mode, which the synchronous calls of the next step and the COMMIT
        // need.
        PQexitPipelineMode(m_conn);
    }

private:
    // The status is taken before the result is freed; the error text belongs to the connection and
    // is still readable afterwards.
    void check(PGresult* res) {
        const auto st = PQresultStatus(res);
        PQclear(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(m_conn));
    }
    // Takes ownership of the result and frees it on both the error path and the normal one.
    void read(PGresult* res) {
        const auto st = PQresultStatus(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            PQclear(res);
            throw std::runtime_error(PQerrorMessage(m_conn));
        }
        for (int r = 0, rows = PQntuples(res), cols = PQnfields(res); r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (!PQgetisnull(res, r, c))
                    bytesRead += size_t(PQgetlength(res, r, c)) + (*PQgetvalue(res, r, c) & 1);
        PQclear(res);
    }
    PGconn* m_conn = nullptr;
    std::map<QString, QByteArray> m_names;
};

// One engine's databases: a seeded base and throw-away copies of it.
struct Engine {
    QString prefix;  // "" or "pg_"
    bool postgres = false;
    // Used for SQLite only and not owned; it must outlive the Engine and the connections to its
    // files.
    QTemporaryDir* dir = nullptr;
    QString cluster;  // maintenance database URL
    // PostgreSQL databases to drop at the end. SQLite files are not listed, since they go with the
    // temporary directory. A name created several times appears several times, which DROP IF
    // EXISTS tolerates.
    QStringList made;

    QString urlOf(const QString& name) const {
        if (!postgres) return QStringLiteral("sqlite:") + dir->filePath(name + QStringLiteral(".db"));
        const DbUrl c = DbUrl::parse(cluster);
        return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(c.user, name, c.host).arg(c.port);
    }
    // Connects to the maintenance database, because PostgreSQL cannot drop the database a session
    // is connected to.
    void admin(const QString& sql) {
        Database m(cluster);
        m.connection().run(sql.toUtf8());
    }
    // An empty database, or a copy of `from`.
    QString create(const QString& name, const QString& from = {}) {
        if (!postgres) {
            // QFile::copy refuses to overwrite, so an earlier copy of that name is removed first.
            // Only the main file is copied, so changes still in the source's write-ahead log would
            // be lost.
            QFile::remove(dir->filePath(name + QStringLiteral(".db")));
            if (!from.isEmpty())
                QFile::copy(dir->filePath(from + QStringLiteral(".db")),
                            dir->filePath(name + QStringLiteral(".db")));
            return urlOf(name);
        }
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        // PostgreSQL refuses to use a template that has other sessions connected, so callers must
        // close theirs on the source first.
        admin(from.isEmpty() ? QStringLiteral("CREATE DATABASE %1").arg(name)
                             : QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(name, from));
        made << name;
        return urlOf(name);
    }
    std::unique_ptr<Raw> raw(const QString& url) const {
        const DbUrl u = DbUrl::parse(url);
        if (!postgres) return std::make_unique<RawSqlite>(u.path);
        return std::make_unique<RawPg>(u);
    }
    const char* beginRead() const {
        // REPEATABLE READ gives all replayed statements one snapshot, as a SQLite read transaction
        // does from its first read on.
        return postgres ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN DEFERRED";
    }
    const char* beginWrite() const {
        // IMMEDIATE takes SQLite's write lock at the start, so the replay cannot fail midway when
        // trying to turn a read lock into a write lock.
        return postgres ? "BEGIN ISOLATION LEVEL READ COMMITTED" : "BEGIN IMMEDIATE";
    }
    ~Engine() {
        for (const QString& name : std::as_const(made)) {
            try {
                // FORCE ends sessions that are still connected. Exceptions are swallowed because
                // one leaving a destructor would terminate the program; a failed drop does not
                // stop the others.
                admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
            } catch (const std::exception&) {
            }
        }
    }
};

// The whole period of branch 0001, the covered materials too.
QVariantList purchaseArgs() {
    QVariantList a = retrievalArgs();
    a << QStringLiteral("T");
    return a;
}

// What to buy for ten times the quotes, over HTTP: the plan must grow with the period, not faster.
void purchaseLinearity(QTemporaryDir& dir) {
    const QString token = newToken();
    std::vector<double> times[2];
    const int counts[2] = {kQuotes, 10 * kQuotes};
    for (int k = 0; k < 2; ++k) {
        const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("compra%1.db").arg(k));
        Database db(url);
        migrate(db);
        seedDemo(db, QDate::currentDate());
        seedVaried(db, counts[k], QDate::currentDate());
        storeOperator(db, QStringLiteral("DEMO"), tokenHash(token.toLatin1()), {});
        // Moves the seeded pages from the write-ahead log into the main file, so the timed reads
        // do not have to go through the log.
        db.connection().run("PRAGMA wal_checkpoint(TRUNCATE)");
        Served served(db, token);
        for (int i = 0; i < 3; ++i)
            times[k].push_back(millis([&] {
                QVariantList a = purchaseArgs();
                served.net.call(QStringLiteral("GetNecCompra"), a);
            }));
    }
    // Strictly linear growth would give 10, so the target of 12 leaves a fifth on top: 100 ms
    // against 1,100 ms gives 11 and passes.
    std::printf("purchase_needs_100000_vs_10000: ratio=%.2f target<=12  (%.0f ms e %.0f ms)\n",
                best(times[1]) / best(times[0]), best(times[1]), best(times[0]));
    std::fflush(stdout);
}

void bench(Engine& e) {
    // One token serves all of bench: its hash is stored in the base, so every copy accepts it too.
    const QString token = newToken();
    const CallContext ctx{QStringLiteral("DEMO"), {}};
    const QString base = QStringLiteral("ore_bench_base");
    const QString baseUrl = e.create(base);
    {
        Database db(baseUrl);
        migrate(db);
        seedDemo(db, QDate::currentDate());
        seedVaried(db, kQuotes, QDate::currentDate());
        storeOperator(db, QStringLiteral("DEMO"), tokenHash(token.toLatin1()), {});
        // The checkpoint matters for the later copies, which take only the SQLite main file.
        // ANALYZE gives PostgreSQL's planner statistics on the freshly loaded tables.
        if (!e.postgres)
            db.connection().run("PRAGMA wal_checkpoint(TRUNCATE)");
        else
            db.connection().run("ANALYZE");
    }

    // Retrieval: the screen's pair of calls against their statements on the engine's API.
    {
        Database db(baseUrl);
        Served served(db, token);
        const std::vector<Step> steps = record(db, [&] {
            QVariantList a = retrievalArgs(), m = materialArgs();
            callMethod(db, ctx, QStringLiteral("GetOrcaEvento"), a);
            callMethod(db, ctx, QStringLiteral("GetMateriaPrima"), m);
        });
        const auto raw = e.raw(baseUrl);
        std::vector<double> http, direct;
        // Both sides are timed in turn, so a slow spell of the machine is likely to touch both.
        for (int i = 0; i < 5; ++i) {
            direct.push_back(replay(*raw, e.beginRead(), steps));
            http.push_back(millis([&] {
                QVariantList a = retrievalArgs(), m = materialArgs();
                served.net.call(QStringLiteral("GetOrcaEvento"), a);
                served.net.call(QStringLiteral("GetMateriaPrima"), m);
            }));
        }
        report(e.prefix + QStringLiteral("engine_retrieval_varied_10000"), best(http), best(direct), 2);
    }

    // What to buy for the whole period, every material listed: one call against its statements.
    {
        Database db(baseUrl);
        Served served(db, token);
        const std::vector<Step> steps = record(db, [&] {
            QVariantList a = purchaseArgs();
            callMethod(db, ctx, QStringLiteral("GetNecCompra"), a);
        });
        const auto raw = e.raw(baseUrl);
        std::vector<double> http, direct, inProcess;
        for (int i = 0; i < 5; ++i) {
            direct.push_back(replay(*raw, e.beginRead(), steps));
            http.push_back(millis([&] {
                QVariantList a = purchaseArgs();
                served.net.call(QStringLiteral("GetNecCompra"), a);
            }));
            // Runs the same method without HTTP, to show how much of the time is the method's own
            // work and how much is transport.
            inProcess.push_back(millis([&] {
                QVariantList a = purchaseArgs();
                callMethod(db, ctx, QStringLiteral("GetNecCompra"), a);
            }));
        }
        std::printf("  (necessidade de compra%s: %.1f ms no próprio processo, sem HTTP)\n",
                    e.postgres ? " no PostgreSQL" : "", best(inProcess));
        report(e.prefix + QStringLiteral("purchase_needs_10000"), best(http), best(direct), 2);
    }

    // Withdrawal: each run on a fresh copy of the base, so every run posts the same rows.
    {
        // Built once from the untouched base and reused by the recording and all timed runs. The
        // inner block closes the connection before the base is copied.
        std::pair<DataPacket, DataPacket> packets;
        {
            Database db(baseUrl);
            packets = withdrawalPackets(db, ctx, kPostedRows);
        }
        auto args = [&] {
            return QVariantList{QVariant::fromValue(packets.first), QVariant::fromValue(packets.second),
                                QStringLiteral("0001"), QStringLiteral("DEMO"), QStringLiteral("0001")};
        };
        std::vector<Step> steps;
        {
            // Recorded on a copy of its own, because the withdrawal writes and the base must stay
            // as seeded.
            const QString url = e.create(QStringLiteral("ore_bench_rec"), base);
            Database db(url);
            steps = record(db, [&] {
                QVariantList a = args();
                callMethod(db, ctx, QStringLiteral("GetRetEst"), a);
            });
        }
        std::vector<double> http, direct;
        qint64 posted = 0;
        for (int i = 0; i < 5; ++i) {
            {
                // The block closes this connection before the next round drops and recreates the
                // database of the same name. As the Raw is new each time, the timed replay
                // includes preparing the statements.
                const QString url = e.create(QStringLiteral("ore_bench_raw"), base);
                const auto raw = e.raw(url);
                direct.push_back(replay(*raw, e.beginWrite(), steps));
            }
            // Declared outside the block, because postedRows opens the database after the server
            // and its connection are gone.
            const QString url = e.create(QStringLiteral("ore_bench_http"), base);
            {
                Database db(url);
                db.check();
                // One worker, left as the screen's own retrieval leaves it before a withdrawal: its
                // connection open, its statements prepared, the pages read.
                Served served(db, token, 1);
                QVariantList r = retrievalArgs(), m = materialArgs();
                served.net.call(QStringLiteral("GetOrcaEvento"), r);
                served.net.call(QStringLiteral("GetMateriaPrima"), m);
                QVariantList a = args();
                // Only the withdrawal is timed; the copy, the server's start and the two
                // retrievals before it stay outside.
                http.push_back(millis([&] { served.net.call(QStringLiteral("GetRetEst"), a); }));
            }
            posted = postedRows(url);
        }
        std::printf("  (retirada%s: %d orçamentos, %lld linhas lançadas)\n",
                    e.postgres ? " no PostgreSQL" : "", packets.first.rowCount(),
                    static_cast<long long>(posted));
        report(e.prefix + QStringLiteral("engine_withdrawal_5000"), best(http), best(direct), 1.5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Declared before the engines, so it is destroyed after them and after their open files.
    QTemporaryDir dir;
    {
        Engine sqlite;
        sqlite.dir = &dir;
        bench(sqlite);
    }
    purchaseLinearity(dir);
    // Without a cluster the PostgreSQL half is skipped and the run still counts as a success.
    const QString cluster = qEnvironmentVariable("ORE_TEST_PG_URL");
    if (cluster.isEmpty()) {
        std::printf("pg_engine_*: PostgreSQL indisponível; ignorado\n");
        return 0;
    }
    Engine pg;
    pg.prefix = QStringLiteral("pg_");
    pg.postgres = true;
    pg.cluster = cluster;
    bench(pg);
    return 0;
}
