#include "serverstatus.h"

#include "session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace ore::host {

namespace {

constexpr int kShortestIntervalMs = 30000;

QPointer<ServerMonitor> g_instance;

}  // namespace

ServerMonitor::ServerMonitor(QObject* parent) : QObject(parent) {
    m_net = new QNetworkAccessManager(this);
    // The calls go straight to the server (TNetConnection knows no proxy); so does the question.
    m_net->setProxy(QNetworkProxy::NoProxy);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ServerMonitor::probe);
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
    m_timer->start(std::max(intervalMs, kShortestIntervalMs));
    probe();
}

void ServerMonitor::probe() {
    if (m_pending) {
        QNetworkReply* old = m_pending;
        m_pending = nullptr;
        old->abort();
        old->deleteLater();
    }
    const Session& s = session();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(s.serverHost);
    url.setPort(s.serverPort);
    url.setPath(QStringLiteral("/health"));
    if (s.serverPort <= 0 || s.serverPort > 65535 || s.serverHost.isEmpty()) {
        setState(State::Unreachable);
        Q_EMIT probed();
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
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

// --- ServerCallWatch ----------------------------------------------------------------------------

namespace {

// The texts TNetConnection gives its failures (netconnection.cpp); the tests of the status line run
// real calls into each, so a change there shows.
std::optional<ServerCallOutcome> failureOf(const QString& text) {
    if (text == QStringLiteral("Credencial do operador recusada pelo servidor de aplicação."))
        return ServerCallOutcome::CredentialRefused;
    if (text.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em")) ||
        text.startsWith(QStringLiteral("A comunicação com o servidor de aplicação em")) ||
        (text.startsWith(QStringLiteral("O servidor de aplicação em")) &&
         text.endsWith(QStringLiteral("não respondeu."))))
        return ServerCallOutcome::Unreachable;
    return std::nullopt;
}

}  // namespace

ServerCallWatch::ServerCallWatch() : m_inner(&hostUi()) {
    setHostUi(this);
}

ServerCallWatch::~ServerCallWatch() {
    if (&hostUi() == this) setHostUi(m_inner);
}

void ServerCallWatch::showError(const QString& text) {
    if (const auto failure = failureOf(text)) {
        ++*m_failuresSeen;
        noteServerCall(*failure);
    }
    m_inner->showError(text);
}

void ServerCallWatch::busyStart(QWidget* over, int kind) {
    if (!m_inner->busyRunning()) m_failuresAtStart = *m_failuresSeen;
    m_inner->busyStart(over, kind);
}

// The calls under the animation have ended. Their failure is shown either inside them (an answer
// that carries it) or once the error has unwound to the event loop's guard, which is before the
// event loop runs again.
void ServerCallWatch::busyStop() {
    const bool wasRunning = m_inner->busyRunning();
    m_inner->busyStop();
    if (!wasRunning) return;
    // The count outlives this watch, should the program end first.
    QTimer::singleShot(0, qApp, [seen = m_failuresSeen, before = m_failuresAtStart]() {
        if (*seen == before) noteServerCall(ServerCallOutcome::Answered);
    });
}

void ServerCallWatch::showInformation(const QString& text) {
    m_inner->showInformation(text);
}
int ServerCallWatch::messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) {
    return m_inner->messageDialog(text, type, buttons, helpContext);
}
void ServerCallWatch::showProblemList(ore::data::ClientDataSet& rows, const QString& message) {
    m_inner->showProblemList(rows, message);
}
bool ServerCallWatch::listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                                 QString& list) {
    return m_inner->listSearch(source, keyField, title, list);
}
bool ServerCallWatch::pickRow(ore::data::DataSource& source, const QString& title) {
    return m_inner->pickRow(source, title);
}
void ServerCallWatch::findDialog(ore::data::ClientDataSet& dataSet) {
    m_inner->findDialog(dataSet);
}
QString ServerCallWatch::exportFileName(const QString& title, const QString& suggested,
                                        const QStringList& filters, int& filter) {
    return m_inner->exportFileName(title, suggested, filters, filter);
}
int ServerCallWatch::runModal(QWidget& screen) {
    return m_inner->runModal(screen);
}
bool ServerCallWatch::busyRunning() const {
    return m_inner->busyRunning();
}
void ServerCallWatch::progressStart(const QString& text, int maximum) {
    m_inner->progressStart(text, maximum);
}
bool ServerCallWatch::progressStep(int value) {
    return m_inner->progressStep(value);
}
void ServerCallWatch::progressStop() {
    m_inner->progressStop();
}
QString ServerCallWatch::saveFileName(const QString& title, const QString& suggested, const QString& filter) {
    return m_inner->saveFileName(title, suggested, filter);
}

}  // namespace ore::host
