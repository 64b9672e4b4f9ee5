// The scale-out deployment for real: two ore-appserver processes behind HAProxy on one PostgreSQL, 64
// operators at once withdrawing and cancelling over overlapping quotes, slow clients dribbling their
// requests, and one server killed in the middle and started again. The tables then show that nothing
// was oversold, lost or half-written, that a refused call wrote nothing, and every call got an answer.
#include "rpc_support.h"

#include "rpcwire.h"
#include "server/db/database.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace rpctest;
using ore::server::Database;
using ore::server::Transaction;

namespace {

const char* const kHaproxy = "/usr/sbin/haproxy";
constexpr int kOperators = 64;
constexpr int kQuotes = 120;
constexpr int kRunMs = 8000;

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// One call as the client saw it.
struct Call {
    QString op;
    QString method;
    QStringList quotes;
    int status = 0;             // HTTP; 0: no answer at all
    int code = 0;               // JSON-RPC error code; 0: success
    bool nothingShort = false;  // a withdrawal whose lists of materials not (fully) withdrawn are empty
    double ms = 0;
    QVariant value;
    QString trouble;  // what a failed answer said
    qint64 at = 0;    // when it ended, ms into the run
};

QElapsedTimer g_run;

// An operator's own link through the balancer, with its own token.
class Operator {
public:
    Operator(int port, QString code, QString token)
        : m_http("127.0.0.1", port), m_code(std::move(code)), m_token(std::move(token)) {
        m_http.set_keep_alive(true);
        m_http.set_read_timeout(60, 0);
        m_http.set_connection_timeout(5, 0);
    }
    const QString& code() const { return m_code; }

    Call call(const QString& method, const QVariantList& params, const QStringList& quotes = {}) {
        Call c;
        c.op = m_code;
        c.method = method;
        c.quotes = quotes;
        QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":")" + method.toLatin1() + R"(","params":)";
        ore::rpc::appendJsonValue(body, params);
        body += '}';
        const httplib::Headers headers{{"Authorization", "Bearer " + m_token.toStdString()}};
        QElapsedTimer t;
        t.start();
        const auto res =
            m_http.Post(kPath, headers, body.constData(), size_t(body.size()), "application/json");
        c.ms = double(t.nsecsElapsed()) / 1e6;
        c.at = g_run.elapsed();
        if (!res) {
            c.trouble = QString::fromStdString(httplib::to_string(res.error()));
            return c;
        }
        c.status = res->status;
        if (res->status != 200) {
            c.trouble = QString::fromStdString(res->body).left(200);
            return c;
        }
        try {
            ore::rpc::JsonReader reader(QByteArrayView(res->body.data(), qsizetype(res->body.size())));
            reader.readObject([&](const QString& key) {
                if (key == u"result") {
                    reader.readObject([&](const QString& part) {
                        if (part == u"value")
                            c.value = reader.readValue(ore::rpc::Hint::Any);
                        else
                            reader.skipValue();
                    });
                } else if (key == u"error") {
                    reader.readObject([&](const QString& part) {
                        if (part == u"code")
                            c.code = reader.readValue(ore::rpc::Hint::Any).toInt();
                        else
                            reader.skipValue();
                    });
                } else {
                    reader.skipValue();
                }
            });
        } catch (const ore::rpc::WireError&) {
            c.code = -1;
        }
        return c;
    }

private:
    httplib::Client m_http;
    QString m_code;
    QString m_token;
};

QString quoteNumber(int i) {
    return QStringLiteral("9%1").arg(i + 1, 9, 10, QLatin1Char('0'));
}

std::map<QString, qint64> stockRows(Database& db) {
    return db.transact(Database::Mode::Read, [](Transaction& tx) {
        std::map<QString, qint64> out;
        QSqlQuery q =
            tx.exec(QStringLiteral("SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE FROM ESTOQUE"));
        while (q.next())
            out[q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString() + '/' +
                q.value(3).toString()] = q.value(4).toLongLong();
        return out;
    });
}

qint64 count(Database& db, const char* sql) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        QSqlQuery q = tx.exec(QString::fromLatin1(sql));
        return q.next() ? q.value(0).toLongLong() : -1;
    });
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

TEST(ScaleOut, TwoServersBehindABalancerOnOnePostgresKeepEveryRuleUnderLoadAndAKill) {
    if (ore::test::postgresClusterUrl().isEmpty()) GTEST_SKIP() << "só com PostgreSQL (a variante pg.)";
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (!QFile::exists(QString::fromLatin1(kHaproxy)))
        GTEST_SKIP() << "HAProxy não instalado (" << kHaproxy << ")";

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
    const int portA = freePort(), portB = freePort(), front = freePort();
    const auto serve = [&](int port) {
        return std::make_unique<AppServerProcess>(QStringList{
            "--db", db.url(), "--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--threads", "4"});
    };
    auto a = serve(portA);
    auto b = serve(portB);
    ASSERT_EQ(a->port, portA) << a->err.constData();
    ASSERT_EQ(b->port, portB) << b->err.constData();

    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("haproxy.cfg")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global\n"
                                "  maxconn 2000\n"
                                "defaults\n"
                                "  mode http\n"
                                "  timeout connect 1s\n"
                                "  timeout client 30s\n"
                                "  timeout server 60s\n"
                                "  timeout http-request 10s\n"
                                "  option http-buffer-request\n"
                                "  retries 3\n"
                                "  option redispatch\n"
                                // An idle link to a server that dies is dropped towards the client without a
                                // word, for it to try again; here every call must get its answer (502).
                                "  http-reuse never\n"
                                "frontend ore\n"
                                "  bind 127.0.0.1:%1\n"
                                "  default_backend servidores\n"
                                "backend servidores\n"
                                "  balance leastconn\n"
                                "  option httpchk GET /health\n"
                                "  http-check expect status 200\n"
                                "  default-server inter 300ms fall 2 rise 2\n"
                                "  server a 127.0.0.1:%2 check\n"
                                "  server b 127.0.0.1:%3 check\n")
                     .arg(front)
                     .arg(portA)
                     .arg(portB)
                     .toLatin1());
    config.close();
    QProcess haproxy;
    haproxy.setProcessChannelMode(QProcess::MergedChannels);
    haproxy.start(QString::fromLatin1(kHaproxy),
                  {QStringLiteral("-db"), QStringLiteral("-f"), config.fileName()});
    ASSERT_TRUE(haproxy.waitForStarted());
    {
        httplib::Client probe("127.0.0.1", front);
        const QDeadlineTimer ready(10000);
        while (!ready.hasExpired()) {
            const auto res = probe.Get("/health");
            if (res && res->status == 200) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::atomic<bool> running{true};
    const QString period0 = day(-1).toString(Qt::ISODate), period1 = day(90).toString(Qt::ISODate);

    // Operators over overlapping windows of quotes: retrieve, then withdraw what is open or cancel what is
    // not.
    std::vector<std::thread> workers;
    g_run.start();
    for (const auto& [code, token] : operators) {
        workers.emplace_back([&, code = code, token = token] {
            Operator op(front, code, token);
            QRandomGenerator random(quint32(qHash(code)));
            std::vector<Call> mine;
            while (running) {
                const int first = random.bounded(kQuotes - 8);
                const int last = first + 2 + random.bounded(6);
                const QVariantList filter{QStringLiteral("0001"),
                                          quoteNumber(first),
                                          quoteNumber(last),
                                          period0,
                                          period1,
                                          QString(),
                                          QString(),
                                          QString()};
                Call r = op.call(QStringLiteral("GetOrcaEvento"), filter);
                mine.push_back(r);
                if (r.code != 0 || r.status != 200) continue;
                Call m = op.call(QStringLiteral("GetMateriaPrima"),
                                 filter + QVariantList{code, QStringLiteral("0001")});
                mine.push_back(m);
                if (m.code != 0 || m.status != 200) continue;
                const Retrieval got{r.value.toList().value(0).value<DataPacket>(),
                                    r.value.toList().value(1).value<DataPacket>(),
                                    m.value.value<DataPacket>()};
                const Retrieval open = withoutWithdrawals(got);
                if (open.quotes.rowCount() > 0 && open.materials.rowCount() > 0 && random.bounded(10) < 7) {
                    QStringList quotes;
                    for (int i = 0; i < open.quotes.rowCount(); ++i)
                        quotes << text(open.quotes, i, "NRORCAEVENTO");
                    Call w = op.call(QStringLiteral("GetRetEst"),
                                     {QVariant::fromValue(open.quotes), QVariant::fromValue(open.materials),
                                      QStringLiteral("0001"), code, QStringLiteral("0001")},
                                     quotes);
                    if (w.code == 0 && w.status == 200) {
                        const QVariantList lists = w.value.toList();
                        w.nothingShort = lists.value(0).value<DataPacket>().rowCount() == 0 &&
                                         lists.value(1).value<DataPacket>().rowCount() == 0;
                    }
                    mine.push_back(w);
                } else {
                    const DataPacket marked =
                        withValue(got.quotes, QStringLiteral("IDCHECK"), QStringLiteral("S"), [&](int row) {
                            return !got.quotes.value(row, got.quotes.fieldIndex(QStringLiteral("SAI")))
                                        .isNull();
                        });
                    QStringList quotes;
                    for (int i = 0; i < marked.rowCount(); ++i)
                        if (text(marked, i, "IDCHECK") == u"S") quotes << text(marked, i, "NRORCAEVENTO");
                    if (quotes.isEmpty()) continue;
                    mine.push_back(op.call(
                        QStringLiteral("SetCancela"),
                        {QVariant::fromValue(marked), QStringLiteral("S"), QStringLiteral("0001")}, quotes));
                }
            }
            std::lock_guard lock(mutex);
            calls.insert(calls.end(), mine.begin(), mine.end());
        });
    }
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
    const qint64 killedAt = g_run.elapsed();
    ::kill(pid_t(b->process.processId()), SIGKILL);
    b->process.waitForFinished(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs / 3));
    b = serve(portB);
    EXPECT_EQ(b->port, portB) << b->err.constData();
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs / 3));
    running = false;
    for (auto& w : workers) w.join();
    dribbler.join();
    haproxy.terminate();
    if (!haproxy.waitForFinished(10000)) haproxy.kill();
    a.reset();
    b.reset();

    Database& d = db.database();
    // Every call ended in time with an answer: from a server, or from the balancer for a server that was
    // down. Only the calls that the killed server was answering when it died end without one: their
    // connection breaks at once, and the client says the communication failed.
    std::map<int, int> statuses;
    std::vector<double> okMs;
    int withdrawn = 0, cancelled = 0, cut = 0;
    for (const Call& c : calls) {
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
    std::printf("; latência das aceitas p50 %.0f ms, p95 %.0f ms, p99 %.0f ms\n", percentile(okMs, 0.5),
                percentile(okMs, 0.95), percentile(okMs, 0.99));

    // Nothing oversold: every stock row moved by exactly what its ledger says, and none is below zero.
    const auto finalStock = stockRows(d);
    const auto ledger = d.transact(Database::Mode::Read, [](Transaction& tx) {
        std::map<QString, qint64> out;
        QSqlQuery q = tx.exec(QStringLiteral(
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
        QSqlQuery q =
            tx.exec(QStringLiteral("SELECT NRORCAEVENTO, CDOPERADOR, CDOPERCANC FROM MOVIESTQ WHERE IDTPMOVI "
                                   "= 'S' AND CDOPERADOR LIKE 'OP%'"));
        while (q.next()) out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        return out;
    });
    auto seen = [&](const QString& op, const char* method, const QString& quote, bool* answered = nullptr) {
        bool any = false;
        for (const Call& c : calls) {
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
    for (const Call& c : calls) {
        if (c.method != u"GetRetEst" || c.status != 200 || c.code != 0 || !c.nothingShort) continue;
        for (const QString& q : c.quotes)
            EXPECT_TRUE(docsOf.contains(c.op + u'|' + q)) << c.op.toStdString() << " " << q.toStdString();
    }
}

}  // namespace
