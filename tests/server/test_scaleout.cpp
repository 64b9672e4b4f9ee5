// The scale-out deployment for real: two ore-appserver processes behind HAProxy on one PostgreSQL, 64
// operators at once withdrawing and cancelling over overlapping quotes, slow clients dribbling their
// requests, and one server killed in the middle and started again. The tables then show that nothing
// was oversold, lost or half-written, that a refused call wrote nothing, and every call got an answer.
#include "rpc_support.h"

#include "server/db/database.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSqlQuery>
#include <atomic>
#include <map>
#include <thread>

using namespace rpctest;
using ore::server::Database;
using ore::server::Transaction;
using ore::test::LoadCall;

namespace {

constexpr int kOperators = 64;
constexpr int kQuotes = 120;
constexpr int kRunMs = 8000;

std::map<QString, qint64> stockRows(Database& db) {
    return db.transact(Database::Mode::Read, [](Transaction& tx) {
        std::map<QString, qint64> out;
        auto q =
            tx.exec(QStringLiteral("SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE FROM ESTOQUE"));
        while (q.next())
            out[q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString() + '/' +
                q.value(3).toString()] = q.value(4).toLongLong();
        return out;
    });
}

qint64 count(Database& db, const char* sql) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        auto q = tx.exec(QString::fromLatin1(sql));
        return q.next() ? q.value(0).toLongLong() : -1;
    });
}

TEST(ScaleOut, TwoServersBehindABalancerOnOnePostgresKeepEveryRuleUnderLoadAndAKill) {
    if (ore::test::postgresClusterUrl().isEmpty()) GTEST_SKIP() << "só com PostgreSQL (a variante pg.)";
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (ore::test::Balancer::program().isEmpty()) GTEST_SKIP() << "HAProxy não instalado (/usr/sbin/haproxy)";

    ore::test::TestDatabase::Options dbOptions;
    dbOptions.size = kQuotes;
    ore::test::TestDatabase db(dbOptions);
    std::vector<std::pair<QString, QString>> operators;  // code, token
    for (int i = 0; i < kOperators; ++i) {
        const QString code = QStringLiteral("OP%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString token = ore::server::newToken();
        ore::server::storeOperator(db.database(), code, ore::server::tokenHash(token.toLatin1()), {});
        operators.emplace_back(code, token);
    }
    const auto initialStock = stockRows(db.database());

    // Two servers on ports of their own, so that the one killed comes back where the balancer looks.
    const int portA = ore::test::freePort(), portB = ore::test::freePort(), front = ore::test::freePort();
    const auto serve = [&](int port) {
        return std::make_unique<AppServerProcess>(QStringList{
            "--db", db.url(), "--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--threads", "4"});
    };
    auto a = serve(portA);
    auto b = serve(portB);
    ASSERT_EQ(a->port, portA) << a->err.constData();
    ASSERT_EQ(b->port, portB) << b->err.constData();
    auto balancer = std::make_unique<ore::test::Balancer>(front, std::vector<int>{portA, portB});
    ASSERT_TRUE(balancer->ready());

    std::atomic<bool> running{true};
    QElapsedTimer clock;
    clock.start();
    std::vector<LoadCall> calls;
    std::thread load([&] { calls = ore::test::playOperators(front, operators, kQuotes, running, clock); });
    // Slow clients, at the balancer and at a server directly: a byte now and then, never a whole request.
    std::thread dribbler([&] {
        std::vector<int> fds;
        for (int port : {front, front, portA, portA}) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(quint16(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) fds.push_back(fd);
        }
        const QByteArray head = "POST " + QByteArray::fromStdString(kPath) + " HTTP/1.1\r\nX-Lento: ";
        for (int at = 0; running; ++at) {
            for (int fd : fds)
                (void)!::send(fd, head.constData() + at % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        for (int fd : fds) ::close(fd);
    });

    // One server dies in the middle of the traffic and comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs / 3));
    const qint64 killedAt = clock.elapsed();
    b->kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs / 3));
    b = serve(portB);
    EXPECT_EQ(b->port, portB) << b->err.constData();
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs / 3));
    running = false;
    load.join();
    dribbler.join();
    balancer.reset();
    a.reset();
    b.reset();

    Database& d = db.database();
    // Every call ended in time with an answer: from a server, or from the balancer for a server that was
    // down. Only the calls that the killed server was answering when it died end without one: their
    // connection breaks at once, and the client says the communication failed.
    std::map<int, int> statuses;
    std::vector<double> okMs;
    int withdrawn = 0, cancelled = 0, cut = 0;
    for (const LoadCall& c : calls) {
        ++statuses[c.status];
        EXPECT_LT(c.ms, 30000) << qPrintable(c.method);
        if (c.status == 0) {
            ++cut;
            EXPECT_GE(c.at, killedAt) << qPrintable(c.method) << " " << qPrintable(c.trouble);
            EXPECT_LT(c.at, killedAt + 1000) << qPrintable(c.method) << " " << qPrintable(c.trouble);
        } else {
            EXPECT_TRUE(c.status == 200 || c.status == 502 || c.status == 503)
                << c.status << " " << qPrintable(c.trouble);
        }
        if (c.status == 200 && c.code == 0) okMs.push_back(c.ms);
        if (c.method == u"GetRetEst" && c.status == 200 && c.code == 0) ++withdrawn;
        if (c.method == u"SetCancela" && c.status == 200 && c.code == 0) ++cancelled;
    }
    EXPECT_LE(cut, kOperators);
    EXPECT_GT(withdrawn, 0);
    EXPECT_GT(cancelled, 0);
    std::printf("  %zu chamadas (%d retiradas e %d cancelamentos aceitos); respostas HTTP:", calls.size(),
                withdrawn, cancelled);
    for (const auto& [status, n] : statuses) std::printf(" %d×%d", n, status);
    std::printf("; latência das aceitas p50 %.0f ms, p95 %.0f ms, p99 %.0f ms\n",
                ore::test::percentile(okMs, 0.5), ore::test::percentile(okMs, 0.95),
                ore::test::percentile(okMs, 0.99));

    // Nothing oversold: every stock row moved by exactly what its ledger says, and none is below zero.
    const auto finalStock = stockRows(d);
    const auto ledger = d.transact(Database::Mode::Read, [](Transaction& tx) {
        std::map<QString, qint64> out;
        auto q = tx.exec(QStringLiteral(
            "SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, SUM(QTLANCESTQ) FROM LANCESTQ GROUP BY CDFILIAL, "
            "CDALMOX, CDLOCAL, CDPRODUTO"));
        while (q.next())
            out[q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString() + '/' +
                q.value(3).toString()] = q.value(4).toLongLong();
        return out;
    });
    for (const auto& [key, qty] : finalStock) {
        const qint64 before = initialStock.count(key) ? initialStock.at(key) : 0;
        EXPECT_EQ(qty - before, ledger.count(key) ? ledger.at(key) : 0) << key.toStdString();
        EXPECT_GE(qty, 0) << key.toStdString();
    }
    // Nothing half-written: every document has its items, every item its ledger row of the same quantity,
    // and a document is cancelled exactly when its rows are reversed.
    EXPECT_EQ(count(d,
                    "SELECT COUNT(*) FROM MOVIESTQ M WHERE NOT EXISTS (SELECT 1 FROM ITMOVIESTQ I WHERE "
                    "I.NRMOVIESTQ = M.NRMOVIESTQ)"),
              0);
    EXPECT_EQ(count(d,
                    "SELECT COUNT(*) FROM ITMOVIESTQ I WHERE NOT EXISTS (SELECT 1 FROM LANCESTQ L WHERE "
                    "L.NRMOVIESTQ = I.NRMOVIESTQ AND L.NRITMOVIESTQ = I.NRITMOVIESTQ AND L.NRLANCESTORNO IS "
                    "NULL AND L.QTLANCESTQ = -I.QTMOVIESTQ)"),
              0);
    EXPECT_EQ(
        count(d,
              "SELECT COUNT(*) FROM LANCESTQ L JOIN MOVIESTQ M ON M.NRMOVIESTQ = L.NRMOVIESTQ WHERE "
              "L.NRLANCESTORNO IS NULL AND (CASE WHEN M.IDCANCELADO = 'S' THEN 1 ELSE 0 END) <> (CASE WHEN "
              "EXISTS (SELECT 1 FROM LANCESTQ R WHERE R.NRLANCESTORNO = L.NRLANCESTQ) THEN 1 ELSE 0 END)"),
        0);

    // A refused call wrote nothing, and nothing accepted was lost: each document and each cancellation
    // is one that its operator saw accepted, or one whose answer the kill took away.
    struct Doc {
        QString quote, op, cancelledBy;
    };
    const auto docs = d.transact(Database::Mode::Read, [](Transaction& tx) {
        std::vector<Doc> out;
        auto q =
            tx.exec(QStringLiteral("SELECT NRORCAEVENTO, CDOPERADOR, CDOPERCANC FROM MOVIESTQ WHERE IDTPMOVI "
                                   "= 'S' AND CDOPERADOR LIKE 'OP%'"));
        while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        return out;
    });
    auto seen = [&](const QString& op, const char* method, const QString& quote, bool* answered = nullptr) {
        bool any = false;
        for (const LoadCall& c : calls) {
            if (c.op != op || c.method != QLatin1String(method) || !c.quotes.contains(quote)) continue;
            if (c.status == 200 && c.code == 0) {
                if (answered) *answered = true;
                return true;
            }
            any = any || c.status != 200;  // 502/503: taken away by the kill
        }
        return any;
    };
    QSet<QString> docsOf;
    for (const Doc& doc : docs) {
        docsOf.insert(doc.op + u'|' + doc.quote);
        EXPECT_TRUE(seen(doc.op, "GetRetEst", doc.quote))
            << doc.op.toStdString() << " " << doc.quote.toStdString();
        if (!doc.cancelledBy.isEmpty()) {
            EXPECT_TRUE(seen(doc.cancelledBy, "SetCancela", doc.quote))
                << doc.cancelledBy.toStdString() << " " << doc.quote.toStdString();
        }
    }
    for (const LoadCall& c : calls) {
        if (c.method != u"GetRetEst" || c.status != 200 || c.code != 0 || !c.nothingShort) continue;
        for (const QString& q : c.quotes)
            EXPECT_TRUE(docsOf.contains(c.op + u'|' + q)) << c.op.toStdString() << " " << q.toStdString();
    }
}

}  // namespace
