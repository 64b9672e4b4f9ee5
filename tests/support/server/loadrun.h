#pragma once

// Many operators at once over real HTTP, ore-appserver as child processes and HAProxy in front of them:
// shared by the scale-out test and its benchmark.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariant>
#include <atomic>
#include <utility>
#include <vector>

namespace ore::test {

// A loopback port that was free a moment ago.
int freePort();

// `ore-appserver serve` as a child process, told to stop (SIGTERM) by the destructor. port is 0 when it
// did not come up; then err says why. Its standard error goes to a file: a pipe nobody reads would fill
// up with the request log and hold the server back.
class ServeProcess {
public:
    ServeProcess(const QString& program, const QStringList& serveArgs, const QStringList& env = {});
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int exitCode() const { return process.state() == QProcess::NotRunning ? process.exitCode() : -1; }
    QByteArray log() const;  // its standard error so far
    void kill();             // SIGKILL, as a crash would

    QTemporaryFile errors;
    QProcess process;
    QByteArray out;
    QByteArray err;
    int port = 0;
};

// HAProxy in front of application servers on loopback ports, checking GET /health. ready() once it
// answers on its own port.
class Balancer {
public:
    static QString program();  // empty when HAProxy is not installed
    Balancer(int port, const std::vector<int>& servers);
    ~Balancer();
    bool ready() const { return m_ready; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

// One call as an operator's client saw it.
struct LoadCall {
    QString op;
    QString method;
    QStringList quotes;
    int status = 0;             // HTTP; 0: no answer at all
    int code = 0;               // JSON-RPC error code; 0: success
    bool nothingShort = false;  // a withdrawal whose lists of materials not (fully) withdrawn are empty
    double ms = 0;
    qint64 at = 0;    // when it ended, on the run's clock
    QString trouble;  // what a failed answer said
};

// The benchmark quotes of `init --size` (branch 0001), by index from 0.
QString benchmarkQuote(int i);

// Operators (code, token) at once against 127.0.0.1:port until `running` turns false, each on its own
// keep-alive link: retrieve a window of the first `quotes` benchmark quotes (overlapping the others'),
// then withdraw what is open, or now and then cancel what is withdrawn. Returns every call.
std::vector<LoadCall> playOperators(int port, const std::vector<std::pair<QString, QString>>& operators,
                                    int quotes, const std::atomic<bool>& running, const QElapsedTimer& clock);

// The p-quantile (0..1) of the values, 0 for none.
double percentile(std::vector<double> values, double p);

}  // namespace ore::test
