// The server under the standard load tools, as a child process: clients beyond the connection limit
// wait and are served in turn, nobody served is cut off, and one address holding slow or silent
// connections leaves every other client served.
#include "loadrun.h"
#include "loadtools.h"
#include "testca.h"
#include "testserver.h"

#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>

namespace {

using namespace ore::test;

// Another client than the load, which comes from 127.0.0.1.
constexpr const char* kOperator = "127.0.0.2";

class Load : public ::testing::Test {
protected:
    // A server on a database of its own; its limits as given (--max-connections, --max-per-client...).
    void serve(const QStringList& args, qint64 files) {
        for (const QString& tool :
             {QStringLiteral("wrk"), QStringLiteral("h2load"), QStringLiteral("slowhttptest")})
            if (const QString why = missingTool(tool); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        if (const qint64 limit = raiseFileLimit(files); limit < files)
            GTEST_SKIP() << "o limite de arquivos abertos (" << limit << ") não dá para " << files;
        db = std::make_unique<TestDatabase>();
        token = ore::server::newToken();
        ore::server::storeOperator(db->database(), QStringLiteral("CARGA"),
                                   ore::server::tokenHash(token.toLatin1()), {});
        server = std::make_unique<ServeProcess>(
            QStringLiteral(ORE_APPSERVER_PATH),
            QStringList{"--db", db->url(), "--listen", "127.0.0.1:0", "--threads", "4"} + args);
        ASSERT_GT(server->port, 0) << server->err.constData();
    }

    // Health probes and an operator's calls from another address, one after the other for `ms`: how
    // many there were and how many were answered with success.
    std::pair<int, int> operatorMeanwhile(int ms) {
        int tried = 0, answered = 0;
        const QDeadlineTimer until(ms);
        while (!until.hasExpired()) {
            const TimedAnswer health = timedRequest(server->port, kOperator, healthRequestBytes(), 5000);
            const TimedAnswer call =
                timedRequest(server->port, kOperator, orcaEventoRequestBytes(token), 5000);
            tried += 2;
            answered += health.status == 200 ? 1 : 0;
            answered +=
                call.status == 200 && QJsonDocument::fromJson(call.body).object().contains("result") ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {tried, answered};
    }

    std::unique_ptr<TestDatabase> db;
    QString token;
    std::unique_ptr<ServeProcess> server;
};

TEST_F(Load, ClientsBeyondTheLimitWaitAndNobodyServedIsCutOff) {
    serve({"--max-connections", "1000", "--max-per-client", "1200"}, 4000);
    if (!server) return;
    // wrk keeps 1,200 links busy: the 200 beyond the limit wait in the backlog, none of the others is
    // closed to make room for them (that would be read errors).
    const WrkReport wrk = runWrk(server->port, QStringLiteral("/health"), 1200, 3);
    ASSERT_TRUE(wrk.ran) << wrk.output.constData();
    EXPECT_GT(wrk.requests, 1000) << wrk.output.constData();
    EXPECT_EQ(wrk.connectErrors + wrk.readErrors + wrk.writeErrors, 0) << wrk.output.constData();
    EXPECT_EQ(wrk.non2xx, 0) << wrk.output.constData();
    // h2load's clients end after their share: the ones that waited get their turn, and every request
    // is answered.
    const H2loadReport h2 = runH2load(server->port, QStringLiteral("/health"), 1200, 12000);
    ASSERT_TRUE(h2.ran) << h2.output.constData();
    EXPECT_EQ(h2.succeeded, 12000) << h2.output.constData();
    EXPECT_EQ(h2.status2xx, 12000) << h2.output.constData();
    const QByteArray log = server->log();
    EXPECT_TRUE(log.contains("limite de 1000 conexões atingido")) << log.right(2000).constData();
    EXPECT_FALSE(log.contains("encerrada para dar lugar")) << log.right(2000).constData();
}

TEST_F(Load, SlowHeadersFromOneAddressLeaveEveryoneElseServed) {
    serve({"--max-connections", "1000"}, 4000);
    if (!server) return;
    // A reconnecting slowloris: 1,200 connections, each sending a header line now and then.
    const SlowClients slow(server->port, QStringLiteral("-H"), 1200, 12, QStringLiteral("/health"));
    ASSERT_TRUE(slow.started());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every connection opened
    const auto [tried, answered] = operatorMeanwhile(6000);
    EXPECT_EQ(answered, tried);
    EXPECT_TRUE(server->log().contains("recusada: o endereço já tem 500 conexões abertas"));
}

TEST_F(Load, SlowBodiesWithAValidTokenLeaveEveryoneElseServed) {
    serve({"--max-connections", "1000"}, 5000);
    if (!server) return;
    // Bodies past the token check, a byte now and then, from 2,000 connections.
    const SlowClients slow(server->port, QStringLiteral("-B"), 2000, 12,
                           QStringLiteral("/rpc/ore08100.rdmContMatPrim"),
                           QStringLiteral("application/json\r\nAuthorization: Bearer ") + token);
    ASSERT_TRUE(slow.started());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [tried, answered] = operatorMeanwhile(6000);
    EXPECT_EQ(answered, tried);
}

TEST_F(Load, SilentConnectionsOnTheTlsPortLeaveEveryoneElseServed) {
    TestCa ca;
    const TestCa::Issued cert = ca.issue(QStringLiteral("localhost"),
                                         {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")});
    serve({"--max-connections", "1000", "--tls-cert", cert.certificateFile, "--tls-key", cert.keyFile}, 4000);
    if (!server) return;
    // 1,200 TCP connections that never send a byte, not even a TLS hello.
    std::vector<int> silent;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(server->port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 1200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        silent.push_back(fd);
    }
    int tried = 0, answered = 0;
    const QDeadlineTimer until(5000);
    while (!until.hasExpired()) {
        httplib::Client client("https://127.0.0.1:" + std::to_string(server->port));
        client.set_ca_cert_path(ca.certificateFile().toStdString());
        client.enable_server_certificate_verification(true);
        client.set_interface(kOperator);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        const auto health = client.Get("/health");
        const httplib::Headers auth{{"Authorization", "Bearer " + token.toStdString()}};
        const QByteArray body =
            orcaEventoRequestBytes(token).mid(orcaEventoRequestBytes(token).indexOf("\r\n\r\n") + 4);
        const auto call = client.Post("/rpc/ore08100.rdmContMatPrim", auth, body.constData(),
                                      size_t(body.size()), "application/json");
        tried += 2;
        answered += health && health->status == 200 ? 1 : 0;
        answered += call && call->status == 200 && call->body.find("\"result\"") != std::string::npos ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(answered, tried);
}

}  // namespace
