#include "loadtools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>

namespace ore::test {

namespace {

QByteArray runToEnd(const QString& program, const QStringList& args, int timeoutMs, bool* ran) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    *ran = p.waitForStarted(10000) && p.waitForFinished(timeoutMs) &&
           p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    return p.readAll();
}

qint64 number(const QByteArray& text, const char* pattern) {
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

}  // namespace

qint64 raiseFileLimit(qint64 wanted) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
    if (r.rlim_cur == RLIM_INFINITY) return wanted;
    if (qint64(r.rlim_cur) < wanted) {
        r.rlim_cur =
            r.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : std::min<rlim_t>(r.rlim_max, rlim_t(wanted));
        ::setrlimit(RLIMIT_NOFILE, &r);
        ::getrlimit(RLIMIT_NOFILE, &r);
    }
    return qint64(r.rlim_cur);
}

QString missingTool(const QString& program) {
    return QStandardPaths::findExecutable(program).isEmpty()
               ? QStringLiteral("%1 não está instalado (./ore test o instala)").arg(program)
               : QString();
}

WrkReport runWrk(int port, const QString& path, int connections, int seconds) {
    WrkReport r;
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    r.output = runToEnd(QStringLiteral("wrk"),
                        {QStringLiteral("-t%1").arg(std::min(4, connections)),
                         QStringLiteral("-c%1").arg(connections), QStringLiteral("-d%1s").arg(seconds),
                         QStringLiteral("--timeout"), QStringLiteral("%1s").arg(seconds + 10), url},
                        (seconds + 30) * 1000, &r.ran);
    r.requests = number(r.output, "(\\d+) requests in");
    r.requestsPerSecond = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)"))
                              .match(QString::fromUtf8(r.output))
                              .captured(1)
                              .toDouble();
    r.connectErrors = number(r.output, "Socket errors: connect (\\d+)");
    r.readErrors = number(r.output, "Socket errors: connect \\d+, read (\\d+)");
    r.writeErrors = number(r.output, "Socket errors: connect \\d+, read \\d+, write (\\d+)");
    r.timeouts = number(r.output, "timeout (\\d+)");
    r.non2xx = number(r.output, "Non-2xx or 3xx responses: (\\d+)");
    return r;
}

H2loadReport runH2load(int port, const QString& path, int clients, int requests) {
    H2loadReport r;
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    r.output = runToEnd(QStringLiteral("h2load"),
                        {QStringLiteral("--h1"), QStringLiteral("-t%1").arg(std::min(4, clients)),
                         QStringLiteral("-c%1").arg(clients), QStringLiteral("-n%1").arg(requests), url},
                        120000, &r.ran);
    r.succeeded = number(r.output, "requests: \\d+ total, \\d+ started, \\d+ done, (\\d+) succeeded");
    r.failed = number(r.output, "succeeded, (\\d+) failed");
    r.errored = number(r.output, "failed, (\\d+) errored");
    r.timedOut = number(r.output, "errored, (\\d+) timeout");
    r.status2xx = number(r.output, "status codes: (\\d+) 2xx");
    return r;
}

SlowClients::SlowClients(int port, const QString& mode, int connections, int seconds, const QString& path,
                         const QString& contentType) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // As many connections a second as it is told to hold: all of them within the first second.
    m_process.start(
        QStringLiteral("slowhttptest"),
        {mode, QStringLiteral("-c"), QString::number(connections), QStringLiteral("-r"),
         QString::number(connections), QStringLiteral("-i"), QStringLiteral("5"), QStringLiteral("-l"),
         QString::number(seconds), QStringLiteral("-s"), QStringLiteral("100000"), QStringLiteral("-p"),
         QStringLiteral("3"), QStringLiteral("-u"),
         QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path), QStringLiteral("-f"), contentType});
    m_process.waitForStarted(10000);
}

SlowClients::~SlowClients() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
}

TimedAnswer timedRequest(int port, const char* source, const QByteArray& request, int timeoutMs) {
    TimedAnswer a;
    QElapsedTimer t;
    t.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    qsizetype sent = 0;
    QByteArray in;
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, short(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) <= 0) break;
        if (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINPROGRESS) break;
            if (n > 0) sent += n;
            continue;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) break;
        if (n > 0) in.append(buf, n);
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) continue;
        const QByteArray head = in.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (in.size() >= end + 4 + length) {
            a.status = in.mid(9, 3).toInt();
            a.body = in.mid(end + 4, length);
            break;
        }
    }
    a.ms = double(t.nsecsElapsed()) / 1e6;
    ::close(fd);
    return a;
}

QByteArray healthRequestBytes() {
    return "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

QByteArray orcaEventoRequestBytes(const QString& token) {
    const QByteArray body = QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"GetOrcaEvento","params":)"
                                           R"(["0001","","","%1","%2","","",""]})")
                                .arg(QDate::currentDate().addDays(-30).startOfDay().toString(Qt::ISODate),
                                     QDate::currentDate().addDays(400).startOfDay().toString(Qt::ISODate))
                                .toUtf8();
    return "POST /rpc/ore08100.rdmContMatPrim HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Authorization: Bearer " +
           token.toLatin1() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace ore::test
