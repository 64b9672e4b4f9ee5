#include "netconnection.h"

#include "rdmcontmatprimclient_p.h"
#include "serverstatus.h"
#include "session.h"

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <data/errors.h>
#include <rpc/envelope.h>
#include <rpc/rpcwire.h>

#include <QFile>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>

namespace ore::host {

namespace {

constexpr int kConnectTimeoutSeconds = 3;

// Only this machine may be sent a token in clear text: a literal loopback address, or "localhost".
bool isLoopback(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h == u"localhost" || h == u"localhost.") return true;
    const QByteArray text = h.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace

struct TNetConnection::Link {
    std::unique_ptr<httplib::Client> client;
};

TNetConnection::TNetConnection(QObject* parent) : QObject(parent) {}

TNetConnection::~TNetConnection() = default;

ore::contracts::rdmContMatPrim& TNetConnection::appServer() {
    if (!m_appServer) m_appServer = std::make_unique<RdmContMatPrimClient>(*this);
    return *m_appServer;
}

void TNetConnection::setHost(const QString& host) {
    if (host == m_host) return;
    m_host = host;
    // A link to the old place must not answer for the new one.
    m_link.reset();
    m_connected = false;
}

void TNetConnection::setPort(int port) {
    if (port == m_port) return;
    m_port = port;
    m_link.reset();
    m_connected = false;
}

QString TNetConnection::unreachableText() const {
    return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1:%2.")
        .arg(m_host)
        .arg(m_port);
}

bool TNetConnection::tryConnect(QString* error) {
    if (BeforeConnect) BeforeConnect(*this);
    m_link.reset();
    m_connected = false;
    if (m_port <= 0 || m_port > 65535 || m_host.isEmpty()) {
        if (error) *error = unreachableText();
        return false;
    }
    const Session& ss = session();
    if (!ss.serverHttps && !isLoopback(m_host)) {
        if (error)
            *error =
                QStringLiteral(
                    "A credencial do operador não é enviada sem criptografia ao servidor de aplicação em "
                    "%1:%2, que não está nesta máquina: configure [servidor] https=true.")
                    .arg(m_host)
                    .arg(m_port);
        return false;
    }
    auto link = std::make_unique<Link>();
    const std::string host = m_host.contains(u':') ? "[" + m_host.toStdString() + "]" : m_host.toStdString();
    link->client = std::make_unique<httplib::Client>((ss.serverHttps ? "https://" : "http://") + host + ":" +
                                                     std::to_string(m_port));
    if (ss.serverHttps) {
        // The certificate must chain to the configured authority (or the system's) and name this host.
        link->client->enable_server_certificate_verification(true);
        if (!ss.serverCaFile.isEmpty())
            link->client->set_ca_cert_path(QFile::encodeName(ss.serverCaFile).toStdString());
    }
    link->client->set_connection_timeout(kConnectTimeoutSeconds, 0);
    link->client->set_read_timeout(kConnectTimeoutSeconds, 0);
    link->client->set_write_timeout(kConnectTimeoutSeconds, 0);
    link->client->set_keep_alive(true);
    // Headers and body leave in separate writes; without this, Nagle and delayed ACKs add 40 ms a call.
    link->client->set_tcp_nodelay(true);
    // Packets travel as they are: compressing them costs more than a local network saves.
    link->client->set_decompress(false);
    const auto res = link->client->Get("/health");
    if (!res || res->status != 200) {
        if (error) {
            const bool certificate = !res && (res.error() == httplib::Error::SSLServerVerification ||
                                              res.error() == httplib::Error::SSLConnection);
            *error = certificate ? QStringLiteral(
                                       "O certificado do servidor de aplicação em %1:%2 não foi aceito: "
                                       "ele não é assinado pela autoridade configurada ou não é "
                                       "deste nome de servidor.")
                                       .arg(m_host)
                                       .arg(m_port)
                                 : unreachableText();
        }
        return false;
    }
    link->client->set_read_timeout(m_readTimeout, 0);
    link->client->set_write_timeout(m_readTimeout, 0);
    m_link = std::move(link);
    m_connected = true;
    return true;
}

void TNetConnection::setConnected(bool on) {
    if (!on) {
        m_link.reset();
        m_connected = false;
        return;
    }
    if (m_connected) return;
    QString error;
    if (!tryConnect(&error) && m_throwException) throw ore::Error(error);
}

QVariant TNetConnection::call(const QString& method, QVariantList& args) {
    if (!m_connected) {
        QString error;
        if (!tryConnect(&error)) {
            if (error == unreachableText()) noteServerCall(ServerCallOutcome::Unreachable);
            throw ore::Error(error);
        }
    }

    const rpc::Method* const entry = rpc::findMethod(method);
    const rpc::OutgoingCall request = rpc::writeRequest(m_nextId++, method, args);
    httplib::Headers headers{{"Authorization", "Bearer " + session().token.toStdString()},
                             {"Accept", "application/json"},
                             {"Accept-Encoding", "identity"}};
    const std::string path = "/rpc/" + m_serverName.toStdString();
    auto res = m_link->client->Post(path, headers, request.body.constData(), size_t(request.body.size()),
                                    "application/json");
    if (!res) {
        const auto err = res.error();
        m_link.reset();
        m_connected = false;
        noteServerCall(ServerCallOutcome::Unreachable);
        if (err == httplib::Error::Connection) throw ore::Error(unreachableText());
        if (err == httplib::Error::Read)
            throw ore::Error(
                QStringLiteral("O servidor de aplicação em %1:%2 não respondeu.").arg(m_host).arg(m_port));
        throw ore::Error(QStringLiteral("A comunicação com o servidor de aplicação em %1:%2 falhou.")
                             .arg(m_host)
                             .arg(m_port));
    }
    if (res->status == 401) {
        noteServerCall(ServerCallOutcome::CredentialRefused);
        return QVariant::fromValue(contracts::ServerFailure{
            401, QStringLiteral("Credencial do operador recusada pelo servidor de aplicação.")});
    }
    noteServerCall(ServerCallOutcome::Answered);
    if (res->status == 413) {
        return QVariant::fromValue(contracts::ServerFailure{
            413, QStringLiteral("A mensagem excede o tamanho aceito pelo servidor de aplicação.")});
    }
    const QByteArrayView answerBody(res->body.data(), qsizetype(res->body.size()));
    if (res->status != 200) {
        // The server explains itself in a JSON-RPC error body (a database that is down, say).
        const QString message = rpc::errorMessageOf(answerBody);
        if (!message.isEmpty()) return QVariant::fromValue(contracts::ServerFailure{res->status, message});
        throw ore::Error(QStringLiteral("O servidor de aplicação em %1:%2 respondeu com o código HTTP %3.")
                             .arg(m_host)
                             .arg(m_port)
                             .arg(res->status));
    }

    rpc::Answer answer;
    try {
        answer = rpc::readAnswer(answerBody, entry, request, args);
    } catch (const rpc::WireError&) {
        throw ore::Error(
            QStringLiteral("Resposta ilegível do servidor de aplicação em %1:%2.").arg(m_host).arg(m_port));
    }
    if (answer.failed) return QVariant::fromValue(contracts::ServerFailure{answer.code, answer.message});
    args = std::move(answer.args);
    return answer.value;
}

}  // namespace ore::host
