#pragma once

#include "hostexport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ore::host {

// What a server call taught about the application server.
enum class ServerCallOutcome {
    Answered,           // the server answered (a business refusal too)
    CredentialRefused,  // HTTP 401: the operator's token is not accepted
    Unreachable,        // no connection, or no answer in time
};

// Whether the application server of the session answers and takes the operator's credential, from
// the calls themselves (noteServerCall) and from a light GET /health now and then, in the scheme the
// calls use and only when no call has answered since the last one, which never holds the screen: it
// runs in the event loop with a short time-out. /health also tells the server's version.
class ORE_HOST_EXPORT ServerMonitor : public QObject {
    Q_OBJECT
public:
    enum class State { Unknown, Reachable, CredentialRefused, Unreachable };

    explicit ServerMonitor(QObject* parent = nullptr);
    ~ServerMonitor() override;

    State state() const { return m_state; }
    // The version /health gave, empty until it answered with one.
    QString serverVersion() const { return m_version; }
    // "Servidor 127.0.0.1:8080: conectado", and so on.
    QString text() const;

    // Asks /health now, then every interval (no more often than every 30 seconds).
    void start(int intervalMs = 30000);
    // Asks /health once now; the answer comes with probed(). An answer still awaited is dropped.
    void probe();
    void setProbeTimeout(int ms) { m_timeoutMs = ms; }

    void noteCall(ServerCallOutcome outcome);

    // The monitor that noteServerCall feeds: the last one made that still lives.
    static ServerMonitor* instance();

Q_SIGNALS:
    void stateChanged(ore::host::ServerMonitor::State state);
    void serverVersionChanged(const QString& version);
    void probed();

private:
    void setState(State state);
    void answered(QNetworkReply* reply);

    State m_state = State::Unknown;
    QString m_version;
    int m_timeoutMs = 3000;
    QNetworkAccessManager* m_net = nullptr;
    QNetworkReply* m_pending = nullptr;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_lastCall;  // since the last call the server answered
};

// Tells the program's monitor what a server call taught; harmless when none runs. TNetConnection
// calls it at every call's outcome.
ORE_HOST_EXPORT void noteServerCall(ServerCallOutcome outcome);

}  // namespace ore::host
