/*
 * Puts a server under load from several operators at once and measures how it answers.
 * ServeProcess starts the server program and learns its port from its output; Balancer can put
 * haproxy in front of several servers. playOperators then runs one thread per operator against a
 * port, each repeating rounds of JSON-RPC calls until the shared running flag turns false. Calls
 * leave a LoadCall with time, status and trouble, failed ones included, and percentile condenses
 * such times into one figure.
 */
#include "loadrun.h"

#include <rpc/rpcwire.h>
#include "packetedit.h"

#include <data/datapacket.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <mutex>
#include <thread>

namespace ore::test {

namespace {

const std::string kPath = "/rpc/ore08100.rdmContMatPrim";

// One operator's HTTP connection and token. Each thread has its own, so no client is shared. The
// clock is held by reference and must outlive the object.
class Operator {
public:
    Operator(int port, QString code, QString token, const QElapsedTimer& clock)
        : m_http("127.0.0.1", port), m_code(std::move(code)), m_token(std::move(token)), m_clock(clock) {
        // Asks to reuse the connection, so that the times measure calls rather than a new
        // connection for each.
        m_http.set_keep_alive(true);
        m_http.set_read_timeout(60, 0);
        m_http.set_connection_timeout(5, 0);
    }

    LoadCall call(const QString& method, const QVariantList& params, QVariant* value,
                  const QStringList& quotes = {}) {
        LoadCall c;
        c.op = m_code;
        c.method = method;
        c.quotes = quotes;
        // The envelope is put together by hand and method goes in unescaped, so it must be a plain
        // name; only params pass through the JSON writer.
        QByteArray body = R"({"jsonrpc":"2.0","id":1,"method":")" + method.toLatin1() + R"(","params":)";
        ore::rpc::appendJsonValue(body, params);
        body += '}';
        const httplib::Headers headers{{"Authorization", "Bearer " + m_token.toStdString()}};
        QElapsedTimer t;
        t.start();
        const auto res =
            m_http.Post(kPath, headers, body.constData(), size_t(body.size()), "application/json");
        // Taken before the body is parsed, so ms covers the exchange and not the decoding here. at
        // places the end of the call on the clock common to all operators.
        c.ms = double(t.nsecsElapsed()) / 1e6;
        c.at = m_clock.elapsed();
        // No HTTP answer at all, such as a refused connection or a timeout: trouble says why and
        // status is not set.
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
            // The reader moves forward through the body, so each part not wanted must be skipped
            // explicitly before the next key can be read.
            ore::rpc::JsonReader reader(QByteArrayView(res->body.data(), qsizetype(res->body.size())));
            reader.readObject([&](const QString& key) {
                if (key == u"result") {
                    reader.readObject([&](const QString& part) {
                        if (part == u"value" && value)
                            *value = reader.readValue(ore::rpc::Hint::Any);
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
            // An unreadable body arrives with status 200; the code -1 keeps accepted() from taking
            // it for a success.
            c.code = -1;
        }
        return c;
    }

private:
    httplib::Client m_http;
    QString m_code;
    QString m_token;
    const QElapsedTimer& m_clock;
};

// Both are needed: a JSON-RPC error comes inside an HTTP 200 answer and shows only in code.
bool accepted(const LoadCall& c) {
    return c.status == 200 && c.code == 0;
}

// One operator's rounds: list quotes, fetch their materials, then either withdraw with GetRetEst
// or cancel with SetCancela. running is read only between rounds, so a round under way is finished
// first.
void play(int port, const QString& code, const QString& token, int quotes, const std::atomic<bool>& running,
          const QElapsedTimer& clock, std::vector<LoadCall>& calls) {
    Operator op(port, code, token, clock);
    // Seeded from the operator's code and owned by the thread, so its draws do not depend on the
    // other threads.
    QRandomGenerator random(quint32(qHash(code)));
    const QString from = QDate::currentDate().addDays(-1).startOfDay().toString(Qt::ISODate);
    const QString to = QDate::currentDate().addDays(90).startOfDay().toString(Qt::ISODate);
    const QString branch = QStringLiteral("0001");
    while (running) {
        // quotes must be above 8, as bounded() needs a positive limit. With 100 quotes, first is 0
        // to 91 and last lies 2 to 7 further on, at most 98, so a round asks for 3 to 8 quotes.
        const int first = random.bounded(quotes - 8);
        const int last = first + 2 + random.bounded(6);
        const QVariantList filter{
            branch, benchmarkQuote(first), benchmarkQuote(last), from, to, QString(), QString(), QString()};
        QVariant answer, materials;
        calls.push_back(op.call(QStringLiteral("GetOrcaEvento"), filter, &answer));
        // A failed call ends the round but stays in calls; the next round starts with new draws.
        if (!accepted(calls.back())) continue;
        calls.push_back(
            op.call(QStringLiteral("GetMateriaPrima"), filter + QVariantList{code, branch}, &materials));
        if (!accepted(calls.back())) continue;
        const Retrieval got{answer.toList().value(0).value<DataPacket>(),
                            answer.toList().value(1).value<DataPacket>(), materials.value<DataPacket>()};
        const Retrieval open = withoutWithdrawals(got);
        // About seven rounds in ten (0 to 6 out of 0 to 9) withdraw when there is something open.
        // With no open quotes or materials the round always goes to the cancelling branch.
        if (open.quotes.rowCount() > 0 && open.materials.rowCount() > 0 && random.bounded(10) < 7) {
            QStringList list;
            for (int i = 0; i < open.quotes.rowCount(); ++i)
                list << text(open.quotes, i, QStringLiteral("NRORCAEVENTO"));
            QVariant lists;
            LoadCall w = op.call(
                QStringLiteral("GetRetEst"),
                {QVariant::fromValue(open.quotes), QVariant::fromValue(open.materials), branch, code, branch},
                &lists, list);
            // True only for an accepted call whose first two answer packets are both empty; a
            // failed call must not count as nothing short.
            w.nothingShort = accepted(w) && lists.toList().value(0).value<DataPacket>().rowCount() == 0 &&
                             lists.toList().value(1).value<DataPacket>().rowCount() == 0;
            calls.push_back(w);
        } else {
            const int sai = got.quotes.fieldIndex(QStringLiteral("SAI"));
            const DataPacket marked =
                withValue(got.quotes, QStringLiteral("IDCHECK"), QStringLiteral("S"),
                          [&](int row) { return !got.quotes.value(row, sai).isNull(); });
            // Lists the same rows as the test above, those with a value in SAI, so that the
            // LoadCall names the quotes the call is about.
            QStringList list;
            for (int i = 0; i < marked.rowCount(); ++i)
                if (!marked.value(i, sai).isNull()) list << text(marked, i, QStringLiteral("NRORCAEVENTO"));
            // Nothing to cancel, so no call is sent and the round ends.
            if (list.isEmpty()) continue;
            calls.push_back(op.call(QStringLiteral("SetCancela"),
                                    {QVariant::fromValue(marked), QStringLiteral("S"), branch}, nullptr,
                                    list));
        }
    }
}

}  // namespace

// Port 0 in the zeroed address lets the kernel choose; getsockname reads the choice back, and the
// socket is closed so that a server can bind the port.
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

ServeProcess::ServeProcess(const QString& program, const QStringList& serveArgs, const QStringList& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Cut at the first equals sign only, so A=b=c sets A to b=c. Entries override the inherited
    // environment.
    for (const QString& v : env) e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    process.setProcessEnvironment(e);
    // Opened once to create the file and get its name. Errors go to a file rather than a pipe, so
    // log() can read them at any time, even after the process has died.
    errors.open();
    errors.close();
    process.setStandardErrorFile(errors.fileName());
    process.start(program, QStringList{QStringLiteral("serve")} + serveArgs);
    if (!process.waitForStarted()) return;
    const QDeadlineTimer ready(30000);
    while (port == 0 && !ready.hasExpired() && process.state() == QProcess::Running) {
        // Waits at most 200 ms at a time, so an early exit of the process or the 30 s limit is
        // noticed soon.
        process.waitForReadyRead(int(std::min<qint64>(ready.remainingTime(), 200)));
        out += process.readAllStandardOutput();
        const qsizetype at = out.indexOf("listening on ");
        // Read only once the newline has come, so a port number split over two reads is not taken
        // half. The last colon before the newline precedes the port.
        if (at >= 0 && out.indexOf('\n', at) > 0)
            port = out.mid(out.lastIndexOf(':', out.indexOf('\n', at)) + 1).trimmed().toInt();
    }
    // A port of 0 marks a failed start. Waiting for the exit first lets the process finish writing
    // its errors before they are copied to err.
    if (port == 0) {
        process.waitForFinished(10000);
        err = log();
    }
}

ServeProcess::~ServeProcess() {
    process.terminate();
    if (!process.waitForFinished(30000)) process.kill();
}

QByteArray ServeProcess::log() const {
    QFile f(errors.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// SIGKILL cannot be handled, so the server stops without finishing its calls, unlike the orderly
// terminate() in the destructor. Returns once the exit is seen, or after 10 s.
void ServeProcess::kill() {
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}

// An empty path tells the caller that haproxy is not installed here.
QString Balancer::program() {
    const QString path = QStringLiteral("/usr/sbin/haproxy");
    return QFile::exists(path) ? path : QString();
}

// Servers are named by position: ports 8101 and 8102 become s0 and s1. With checks every 300 ms
// and fall 2, a dead server is dropped after about 0.6 s.
Balancer::Balancer(int port, const std::vector<int>& servers) {
    QString backends;
    for (size_t i = 0; i < servers.size(); ++i)
        backends += QStringLiteral("  server s%1 127.0.0.1:%2 check\n").arg(i).arg(servers[i]);
    QFile config(m_dir.filePath(QStringLiteral("haproxy.cfg")));
    if (!config.open(QIODevice::WriteOnly)) return;
    // As docs/server.md recommends, with shorter checks so that a dead server is left out at once.
    config.write(QStringLiteral("global\n"
                                "  maxconn 2000\n"
                                "defaults\n"
                                "  mode http\n"
                                "  timeout connect 1s\n"
                                "  timeout client 30s\n"
                                "  timeout server 130s\n"
                                "  timeout http-request 10s\n"
                                "  timeout queue 30s\n"
                                "  option http-buffer-request\n"
                                "  retries 3\n"
                                "  option redispatch\n"
                                "frontend ore\n"
                                "  bind 127.0.0.1:%1\n"
                                "  default_backend servidores\n"
                                "backend servidores\n"
                                "  balance leastconn\n"
                                "  option httpchk GET /health\n"
                                "  http-check expect status 200\n"
                                "  default-server inter 300ms fall 2 rise 2 maxconn 400\n")
                     .arg(port)
                     .toLatin1() +
                 backends.toLatin1());
    // Closing flushes the file, which must be complete before haproxy reads it.
    config.close();
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // -db keeps haproxy in the foreground, so that m_process is the balancer itself and
    // terminate() reaches it.
    m_process.start(program(), {QStringLiteral("-db"), QStringLiteral("-f"), config.fileName()});
    if (!m_process.waitForStarted()) return;
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1, 0);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        const auto res = probe.Get("/health");
        // Asked through the balancer, so a 200 proves that it listens and has found at least one
        // server fit. After 10 s or an early exit m_ready is left as it was.
        if (res && res->status == 200) {
            m_ready = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Balancer::~Balancer() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) m_process.kill();
}

// The fixed width makes text order equal number order, which a first-to-last filter needs: 0 gives
// 9000000001 and 99 gives 9000000100.
QString benchmarkQuote(int i) {
    return QStringLiteral("9%1").arg(i + 1, 9, 10, QLatin1Char('0'));
}

std::vector<LoadCall> playOperators(int port, const std::vector<std::pair<QString, QString>>& operators,
                                    int quotes, const std::atomic<bool>& running,
                                    const QElapsedTimer& clock) {
    // Sized before any thread starts and not resized after, so each thread can fill its own
    // element without a lock.
    std::vector<std::vector<LoadCall>> each(operators.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < operators.size(); ++i)
        threads.emplace_back(
            [&, i] { play(port, operators[i].first, operators[i].second, quotes, running, clock, each[i]); });
    // The threads use this function's locals by reference, so all must end before it returns. That
    // happens only after the caller clears running.
    for (std::thread& t : threads) t.join();
    std::vector<LoadCall> all;
    // The result is grouped by operator and not ordered by time; use at for that.
    for (auto& v : each) all.insert(all.end(), v.begin(), v.end());
    return all;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is cut down to a whole number: for 4 values, p 0.5 gives index 2, the third
    // smallest. p 1 would give 4, so it is held to the last, 3.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace ore::test
