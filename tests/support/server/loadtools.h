#pragma once

// The standard load tools (wrk, h2load, slowhttptest) against an application server, for the `load`
// tests and the benchmarks of admission: run to their end, and their reports read.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ore::test {

// Raises this process's limit of open files toward `wanted` (children inherit it); the limit now.
qint64 raiseFileLimit(qint64 wanted);
// Empty when the program is on PATH; otherwise why a test cannot run.
QString missingTool(const QString& program);

struct WrkReport {
    bool ran = false;
    QByteArray output;
    qint64 requests = 0;
    double requestsPerSecond = 0;
    qint64 connectErrors = 0, readErrors = 0, writeErrors = 0, timeouts = 0, non2xx = 0;
};
// wrk with `connections` keep-alive clients on http://127.0.0.1:port`path` for `seconds`.
WrkReport runWrk(int port, const QString& path, int connections, int seconds);

struct H2loadReport {
    bool ran = false;
    QByteArray output;
    qint64 succeeded = 0, failed = 0, errored = 0, timedOut = 0;
    qint64 status2xx = 0;
};
// h2load over HTTP/1.1: `clients` keep-alive clients making `requests` requests in all.
H2loadReport runH2load(int port, const QString& path, int clients, int requests);

// slowhttptest in the background for `seconds`, from 127.0.0.1; stopped by the destructor.
// `mode` is "-H" (slow header sections, slowloris) or "-B" (slow bodies); `contentType` may carry
// further header lines after a CR LF (a token, for bodies past the token check).
class SlowClients {
public:
    SlowClients(int port, const QString& mode, int connections, int seconds, const QString& path,
                const QString& contentType = QStringLiteral("application/json"));
    ~SlowClients();
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;
    bool started() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// One request on a connection of its own from `source` (a loopback address other than 127.0.0.1
// stands for another client), answered within timeoutMs. status 0: no whole answer came.
struct TimedAnswer {
    int status = 0;
    double ms = 0;
    QByteArray body;
};
TimedAnswer timedRequest(int port, const char* source, const QByteArray& request, int timeoutMs = 10000);

// GET /health, and an operator's GetOrcaEvento of branch 0001 with its token, as raw requests.
QByteArray healthRequestBytes();
QByteArray orcaEventoRequestBytes(const QString& token);

}  // namespace ore::test
