/*
 * Learns whether the session's server answers from two sources: the outcomes of real calls, fed in
 * through noteServerCall, and an HTTP GET of /health sent on a timer. Both end in setState, which
 * emits stateChanged when the state differs. A tick sends no probe while the last answered call is
 * younger than one interval. m_pending names the one reply still awaited; answered() drops a reply
 * that is not that one.
 */
#include "serverstatus.h"

#include "session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace ore::host {

namespace {

constexpr int kShortestIntervalMs = 30000;

// The QPointer turns null by itself when the monitor is destroyed, so instance() then gives null
// and noteServerCall does nothing. A newer monitor takes the place over even while an older one
// lives.
QPointer<ServerMonitor> g_instance;

}  // namespace

ServerMonitor::ServerMonitor(QObject* parent) : QObject(parent) {
    m_net = new QNetworkAccessManager(this);
    // The calls go straight to the server (TNetConnection knows no proxy); so does the question.
    m_net->setProxy(QNetworkProxy::NoProxy);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Calls answered since the last tick said it all: no second connection to ask again.
        if (m_lastCall.isValid() && m_lastCall.elapsed() < m_timer->interval()) return;
        probe();
    });
    g_instance = this;
}

ServerMonitor::~ServerMonitor() = default;

ServerMonitor* ServerMonitor::instance() {
    return g_instance.data();
}

QString ServerMonitor::text() const {
    const Session& s = session();
    const QString where = QStringLiteral("Servidor %1:%2").arg(s.serverHost).arg(s.serverPort);
    switch (m_state) {
        case State::Reachable:
            return QStringLiteral("%1: conectado").arg(where);
        case State::CredentialRefused:
            return QStringLiteral("%1: credencial recusada").arg(where);
        case State::Unreachable:
            return QStringLiteral("%1: sem resposta").arg(where);
        case State::Unknown:
            break;
    }
    return where;
}

void ServerMonitor::start(int intervalMs) {
    // Shorter intervals are raised: 5000 becomes 30000, while 60000 stays. The timer first fires
    // after a full interval, hence the probe made here at once.
    m_timer->start(std::max(intervalMs, kShortestIntervalMs));
    probe();
}

void ServerMonitor::probe() {
    // abort() makes the old reply emit finished, which runs answered() for it. m_pending is
    // cleared first so that answered() sees a dropped reply and does not report the server as
    // unreachable.
    if (m_pending) {
        QNetworkReply* old = m_pending;
        m_pending = nullptr;
        old->abort();
        old->deleteLater();
    }
    const Session& s = session();
    QUrl url;
    // The scheme the calls speak: a plain question on a TLS port is noise at best.
    url.setScheme(s.serverHttps ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(s.serverHost);
    url.setPort(s.serverPort);
    url.setPath(QStringLiteral("/health"));
    // A session that was never configured has port 0 and ends here without a request. probed() is
    // still emitted, before probe() returns, so whoever waits for it is not left waiting.
    if (s.serverPort <= 0 || s.serverPort > 65535 || s.serverHost.isEmpty()) {
        setState(State::Unreachable);
        Q_EMIT probed();
        return;
    }
    QNetworkRequest request(url);
    // A transfer that runs out of time finishes with an error, so answered() turns it into
    // Unreachable.
    request.setTransferTimeout(m_timeoutMs);
    if (s.serverHttps && !s.serverCaFile.isEmpty()) {
        // The authority the calls trust, and only it.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(s.serverCaFile));
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_net->get(request);
    m_pending = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { answered(reply); });
}

void ServerMonitor::answered(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != m_pending) return;
    m_pending = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        setState(State::Unreachable);
    } else {
        // A body that is not a JSON object gives an empty object and so an empty version; the
        // server still counts as having answered.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QString version = answer.value(QStringLiteral("version")).toString();
        if (version != m_version) {
            m_version = version;
            Q_EMIT serverVersionChanged(m_version);
        }
        // /health asks for no credential: a refusal seen in a call stands until a call is answered.
        if (m_state != State::CredentialRefused) setState(State::Reachable);
    }
    Q_EMIT probed();
}

void ServerMonitor::noteCall(ServerCallOutcome outcome) {
    // A refused credential restarts the clock too, since the server did answer. After Unreachable
    // the clock is invalid, so the next tick probes and can notice the server's return.
    if (outcome == ServerCallOutcome::Unreachable)
        m_lastCall.invalidate();
    else
        m_lastCall.start();
    switch (outcome) {
        case ServerCallOutcome::Answered:
            setState(State::Reachable);
            break;
        case ServerCallOutcome::CredentialRefused:
            setState(State::CredentialRefused);
            break;
        case ServerCallOutcome::Unreachable:
            setState(State::Unreachable);
            break;
    }
}

void ServerMonitor::setState(State state) {
    if (state == m_state) return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void noteServerCall(ServerCallOutcome outcome) {
    if (ServerMonitor* m = ServerMonitor::instance()) m->noteCall(outcome);
}

}  // namespace ore::host
