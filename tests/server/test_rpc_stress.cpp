// Withdrawals racing each other for short stock, and a server killed in the middle of one.
#include "rpc_support.h"

#include "server/db/database.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <csignal>
#include <latch>
#include <thread>

using namespace rpctest;
using ore::server::Database;
using ore::server::Transaction;

namespace {

using StockMap = QHash<QString, qint64>;  // "ALMOX/LOCAL/PRODUTO" -> thousandths on hand

// Reads the branch in a single transaction, so the map is one consistent picture. A key met twice
// would keep only its last quantity: the map counts on one row for each place and product.
StockMap stockOf(Database& db, const QString& branch) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        StockMap out;
        auto q = tx.exec(
            QStringLiteral("SELECT CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ?"),
            {branch});
        while (q.next())
            out.insert(q.value(0).toString() + u'/' + q.value(1).toString() + u'/' + q.value(2).toString(),
                       q.value(3).toLongLong());
        return out;
    });
}

// Serves as a mark: rows numbered above it were posted later. An empty ledger gives 0, and then
// ledgerSince takes in every row.
qint64 lastLedgerRow(Database& db) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        auto q = tx.exec(QStringLiteral("SELECT COALESCE(MAX(NRLANCESTQ), 0) FROM LANCESTQ"));
        q.next();
        return q.value(0).toLongLong();
    });
}

// Net movement for each place and product after the mark, with withdrawals negative. The keys are
// built exactly as in stockOf so that the two maps can be compared; a place without movement has
// no key, and value() reads it as 0.
StockMap ledgerSince(Database& db, const QString& branch, qint64 after) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        StockMap out;
        auto q = tx.exec(
            QStringLiteral("SELECT CDALMOX, CDLOCAL, CDPRODUTO, SUM(QTLANCESTQ) FROM LANCESTQ"
                           " WHERE CDFILIAL = ? AND NRLANCESTQ > ? GROUP BY CDALMOX, CDLOCAL, CDPRODUTO"),
            {branch, after});
        while (q.next())
            out.insert(q.value(0).toString() + u'/' + q.value(1).toString() + u'/' + q.value(2).toString(),
                       q.value(3).toLongLong());
        return out;
    });
}

// Counts withdrawal documents of one quote that are not cancelled, the test's evidence of whether
// a withdrawal was really written.
int documentsOf(Database& db, const QString& quote) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        auto q =
            tx.exec(QStringLiteral("SELECT COUNT(*) FROM MOVIESTQ WHERE CDFILIAL = '0001' AND IDTPMOVI = 'S'"
                                   " AND IDCANCELADO = 'N' AND NRORCAEVENTO = ?"),
                    {quote});
        q.next();
        return q.value(0).toInt();
    });
}

// Counts Qt's complaints about a connection used outside the thread that opened it, from the guard's
// creation until its end (declared before the server, it also covers the server's shutdown).
class ForeignConnectionGuard {
public:
    // Qt takes a plain function as message handler, so the state has to be static. Only one guard
    // may exist at a time: a second would store handle itself as the previous handler, and handle
    // would then call itself without end.
    ForeignConnectionGuard() { s_previous = qInstallMessageHandler(&ForeignConnectionGuard::handle); }
    // The old handler goes back first, then the count is judged. A destructor can still report
    // with EXPECT, which doesn't throw or return.
    ~ForeignConnectionGuard() {
        qInstallMessageHandler(s_previous);
        EXPECT_EQ(s_seen.load(), 0) << "conexão de banco usada fora da thread que a abriu";
    }

private:
    // Messages can arrive from any thread, hence the atomic counter. Every one is passed on to the
    // previous handler, so the guard hides nothing from the log.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("does not belong to the calling thread"))) ++s_seen;
        if (s_previous) s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::atomic<int> s_seen{0};
};

TEST(RpcConcurrency, ParallelWithdrawalsNeverTakeMoreThanThereIs) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const ForeignConnectionGuard connectionsStayInTheirThreads;
    ore::test::TestServer::Options options;
    // More threads than the eight calls made below, so that they meet in the database and don't
    // queue for a free worker.
    options.threads = 16;
    ore::test::TestServer server(options);
    Database& db = server.database().database();

    // Four quotes that still await their withdrawal, each retrieved alone as the screen would.
    Client probe(server);
    const Retrieval all = withoutWithdrawals(probe.retrieve("0001", day(-30), day(400)));
    std::vector<Retrieval> quotes;
    for (int i = 0; i < all.quotes.rowCount() && quotes.size() < 4; ++i) {
        const QString nr = text(all.quotes, i, "NRORCAEVENTO");
        Retrieval r = probe.retrieve("0001", day(-30), day(400), nr, nr);
        // Only quotes whose every material has a warehouse: a withdrawal of those always writes.
        bool stored = r.materials.rowCount() > 0;
        for (int m = 0; m < r.materials.rowCount(); ++m)
            stored = stored && !r.materials.value(m, r.materials.fieldIndex("CDALMOX")).isNull() &&
                     r.materials.value(m, r.materials.fieldIndex("QTMOVIITRETIORE")).toDouble() > 0;
        if (r.quotes.rowCount() == 1 && stored) quotes.push_back(r);
    }
    ASSERT_EQ(quotes.size(), 4u) << "os dados de demonstração precisam de quatro orçamentos sem retirada";

    // Short stock: every material of those quotes gets 60% of what the four need together.
    QHash<QString, double> demand;
    for (const Retrieval& r : quotes)
        for (int i = 0; i < r.materials.rowCount(); ++i)
            demand[text(r.materials, i, "CDPRODUTO")] +=
                r.materials.value(i, r.materials.fieldIndex("QTMOVIITRETIORE")).toDouble();
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        // Quantities are stored in thousandths: a joint demand of 2.5 becomes 2.5 * 1000 * 0.6 =
        // 1500. The cast drops any fraction. The update goes by product, so each stock row of it
        // in the branch receives this figure.
        for (auto it = demand.cbegin(); it != demand.cend(); ++it)
            tx.exec(
                QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = ? WHERE CDFILIAL = '0001' AND CDPRODUTO = ?"),
                {qint64(it.value() * 1000 * 0.6), it.key()});
    });
    // Both marks must follow the update above. It changes stock without a ledger row, so a
    // snapshot taken earlier would never balance against the ledger.
    const StockMap before = stockOf(db, "0001");
    const qint64 ledgerMark = lastLedgerRow(db);

    // Eight withdrawals at once, each quote asked for twice, over eight separate connections.
    constexpr int kCalls = 8;
    std::vector<std::unique_ptr<Client>> clients;
    // Built before the threads start, so that the time this takes doesn't spread out the calls.
    // Each thread then uses its own client only.
    for (int i = 0; i < kCalls; ++i) clients.push_back(std::make_unique<Client>(server));
    // Sized beforehand: every thread writes its own element and the vector never grows, so no lock
    // is needed. The answers are read after the joins.
    std::vector<QVariant> answers(kCalls);
    // Holds each thread until all eight have arrived, which makes the calls start together instead
    // of one by one as the threads are created.
    std::latch start(kCalls);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCalls; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // With i % 4, calls 0 and 4 ask for quote 0, and calls 3 and 7 for quote 3; the checks
            // below find twins by the same distance of four.
            answers[i] = clients[i]->withdraw(quotes[i % 4], QStringLiteral("0001"));
        });
    }
    for (auto& t : threads) t.join();

    // A quote is withdrawn at most once: when a document exists, its twin call was refused; when the
    // stock was gone before either call came, both answered with everything not withdrawn.
    int withdrawn = 0;
    for (int q = 0; q < 4; ++q) {
        const QString nr = text(quotes[q].quotes, 0, "NRORCAEVENTO");
        SCOPED_TRACE(nr.toStdString());
        const int docs = documentsOf(db, nr);
        const QVariant& a = answers[q];
        const QVariant& b = answers[q + 4];
        ASSERT_LE(docs, 1);
        if (docs == 1) {
            ++withdrawn;
            // Comparing the two flags for inequality demands one failure and one success; two of
            // either kind fail.
            EXPECT_NE(isFailure(a), isFailure(b))
                << "exatamente uma das duas retiradas do mesmo orçamento passa";
            const QVariant& refused = isFailure(a) ? a : b;
            const QVariant& done = isFailure(a) ? b : a;
            EXPECT_EQ(failureOf(refused).code, 1) << failureOf(refused).message.toStdString();
            EXPECT_EQ(done.toList().size(), 6);
        } else {
            // Without a document neither twin may have been refused: running out of stock is a
            // normal answer, with the materials listed in element 0.
            for (const QVariant* v : {&a, &b}) {
                ASSERT_FALSE(isFailure(*v)) << failureOf(*v).message.toStdString();
                EXPECT_GT(v->toList().value(0).value<DataPacket>().rowCount(), 0);
            }
        }
    }
    // Were nothing withdrawn at all, the checks on each quote would pass without having tested the
    // race.
    EXPECT_GT(withdrawn, 0);

    const StockMap after = stockOf(db, "0001");
    const StockMap ledger = ledgerSince(db, "0001", ledgerMark);
    qint64 taken = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_GE(after.value(it.key()), 0);
        // Stock and ledger must tell the same story: from 1500 down to 300, the ledger rows since
        // the mark have to add up to -1200. A stock change without its posting fails here, and so
        // does a posting without its change.
        EXPECT_EQ(after.value(it.key()) - it.value(), ledger.value(it.key()));
        taken += it.value() - after.value(it.key());
    }
    // The loop above walks only the places known before, so a posting to some other place is
    // looked for separately.
    for (auto it = ledger.cbegin(); it != ledger.cend(); ++it)
        EXPECT_TRUE(before.contains(it.key())) << it.key().toStdString();
    EXPECT_GT(taken, 0);
}

// True while another connection holds the database's write transaction.
class WriterProbe {
public:
    // Opens a connection under its own name, apart from the one the test database uses. For SQLite
    // the busy timeout is 0, so that a held lock is reported immediately and not waited for.
    explicit WriterProbe(const QString& url) : m_url(ore::server::DbUrl::parse(url)) {
        const bool sqlite = m_url.engine == ore::server::Dialect::Engine::Sqlite;
        m_db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", "ore-crash-probe");
        if (sqlite) {
            m_db.setDatabaseName(m_url.path);
            m_db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        } else {
            m_db.setHostName(m_url.host);
            m_db.setPort(m_url.port);
            m_db.setUserName(m_url.user);
            m_db.setDatabaseName(m_url.dbName);
        }
        m_db.open();
    }
    // The member has to let go of the connection before removeDatabase, which otherwise warns that
    // it is still in use.
    ~WriterProbe() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("ore-crash-probe");
    }

    // SQLite is asked by trying to take the write lock, which must be rolled back at once or the
    // probe itself would block the server. PostgreSQL is asked through its lock table: a
    // transaction keeps RowExclusiveLock on a table it writes to until it ends, and the probe
    // leaves out its own process.
    bool writerActive() {
        QSqlQuery q(m_db);
        if (m_url.engine == ore::server::Dialect::Engine::Sqlite) {
            // BEGIN IMMEDIATE fails at once while another connection is between its own and its commit.
            if (!q.exec("BEGIN IMMEDIATE")) return true;
            q.exec("ROLLBACK");
            return false;
        }
        // The server's transaction has written rows that nobody else can see yet.
        q.exec(
            "SELECT 1 FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE l.pid <> pg_backend_pid()"
            " AND l.mode = 'RowExclusiveLock' AND c.relname IN ('lancestq', 'estoque', 'itmoviestq')");
        return q.next();
    }

private:
    ore::server::DbUrl m_url;
    QSqlDatabase m_db;
};

TEST(RpcCrash, KilledInTheMiddleOfAWithdrawalLeavesTheDatabaseAsItWas) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestDatabase::Options dbOptions;
    // Size matters here: the withdrawal has to last long enough for the polling below to catch it
    // in the middle.
    dbOptions.size = 3000;
    ore::test::TestDatabase database(dbOptions);
    const QString token = ore::server::newToken();
    // The database receives only the hash; the token itself stays here for the session and the
    // direct request.
    ore::server::storeOperator(database.database(), "DEMO", ore::server::tokenHash(token.toLatin1()), {});

    // A process of its own, since SIGKILL on a server inside the test would end the test too.
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system choose a free one; the number is then read from what the server
    // prints.
    server.start(ORE_APPSERVER_PATH,
                 {"serve", "--db", database.url(), "--listen", "127.0.0.1:0", "--threads", "2"});
    ASSERT_TRUE(server.waitForStarted(10000));
    int port = 0;
    const QDeadlineTimer ready(30000);
    QByteArray out;
    while (port == 0 && !ready.hasExpired() && server.state() == QProcess::Running) {
        server.waitForReadyRead(int(ready.remainingTime()));
        out += server.readAllStandardOutput();
        if (const qsizetype at = out.indexOf("listening on 127.0.0.1:");
            at >= 0 && out.indexOf('\n', at) > at)
            port = out.mid(at + 23, out.indexOf('\n', at) - at - 23).toInt();
    }
    ASSERT_GT(port, 0) << out.toStdString() << server.readAllStandardError().toStdString();

    ore::host::session().token = token;
    ore::host::session().operatorCode = "DEMO";
    ore::host::TNetConnection net;
    net.setServerName("ore08100.rdmContMatPrim");
    net.setHost("127.0.0.1");
    net.setPort(port);
    ore::contracts::rdmContMatPrim& rdm = net.appServer();
    QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(800), none = QString();
    QVariant serv = none, even = none, clie = none;
    const QVariantList parts = rdm.GetOrcaEvento("0001", de, ate, ini, fim, serv, even, clie).toList();
    ASSERT_EQ(parts.size(), 2);
    // Quotes and products come from the first call and the materials from the second, with the
    // same filters, so that they belong together.
    Retrieval r{
        parts[0].value<DataPacket>(), parts[1].value<DataPacket>(),
        rdm.GetMateriaPrima("0001", de, ate, ini, fim, serv, even, clie, "DEMO", "0001").value<DataPacket>()};
    r = withoutWithdrawals(r);
    // A shorter list could be withdrawn between two looks of the probe, and the test would then
    // prove nothing.
    ASSERT_GT(r.materials.rowCount(), 1000);
    net.setConnected(false);

    const QString before = database.fingerprint();
    // The parameters are joined by hand in the order of the call: quotes, materials, then three
    // strings, all in one JSON array.
    QByteArray params = "[";
    r.quotes.appendJson(params);
    params += ',';
    r.materials.appendJson(params);
    params += R"(,"0001","DEMO","0001"])";
    HttpAnswer answer;
    // The request blocks until it is answered or the connection breaks, so it runs apart while
    // this thread watches the database. Its answer may be read only after the join.
    std::thread call([&] { answer = post(port, request("GetRetEst", params), token); });

    WriterProbe probe(database.url());
    bool caught = false;
    const QDeadlineTimer deadline(60000);
    // No pause between looks, because the moment to catch is short. The loop also gives up when
    // the server ends by itself or time runs out.
    while (!deadline.hasExpired() && server.state() == QProcess::Running) {
        // SIGKILL can't be handled, so the server gets no chance to roll back; undoing the open
        // transaction is left to the database.
        if (probe.writerActive()) {
            ::kill(pid_t(server.processId()), SIGKILL);
            caught = true;
            break;
        }
    }
    // The death of the process closes its socket, which is what releases the waiting request and
    // lets the join return.
    server.waitForFinished(10000);
    call.join();
    ASSERT_TRUE(caught) << "a retirada terminou antes de ser interrompida: " << answer.status;
    EXPECT_EQ(answer.status, 0);  // no answer ever came
    // Equal fingerprints mean that none of the half-done withdrawal remains.
    EXPECT_EQ(database.fingerprint(), before);
}

}  // namespace
