// TLS on both ends, with a throwaway authority made by openssl: the server's certificate, the station's
// check of the authority and of the host name, and an operator's token never sent in clear text to
// another machine.
#include "rpc_support.h"
#include "testca.h"

#include <host/config.h>
#include <host/serverstatus.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace rpctest;
using ore::host::TNetConnection;

namespace {

// Every test has an authority of its own and a certificate signed by it. The session is shared by
// the whole process and the tests change it, so it is kept at the start and put back at the end.
class RpcTls : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ca = std::make_unique<ore::test::TestCa>();
        // Both the name and the address are listed, because stations connect by either and the
        // certificate must prove whichever one was used.
        good = ca->issue(QStringLiteral("localhost"),
                         {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")});
        saved = ore::host::session();
    }
    void TearDown() override { ore::host::setSession(saved); }

    // Starts a TLS server and points the session at it. The tests set serverHttps and serverCaFile
    // after this call, as it writes to the session itself. A counter passed in is raised from the
    // server's threads through beforeAnswer, so it must be atomic and outlive the server.
    std::unique_ptr<ore::test::TestServer> serve(const ore::test::TestCa::Issued& certificate,
                                                 std::atomic<int>* calls = nullptr) {
        ore::test::TestServer::Options options;
        options.tlsCertificateFile = certificate.certificateFile;
        options.tlsKeyFile = certificate.keyFile;
        if (calls) options.beforeAnswer = [calls](const QString&) { ++*calls; };
        auto server = std::make_unique<ore::test::TestServer>(options);
        server->applyToSession();
        return server;
    }

    // What a station's connection says when it connects (empty: connected).
    static QString connectError(TNetConnection& net, const QString& host, int port) {
        net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
        net.setHost(host);
        net.setPort(port);
        try {
            net.setConnected(true);
        } catch (const ore::Error& e) {
            return e.message();
        }
        return {};
    }

    std::unique_ptr<ore::test::TestCa> ca;
    ore::test::TestCa::Issued good;
    ore::host::Session saved;
};

TEST_F(RpcTls, AStationReachesTheServerOverVerifiedTls) {
    const auto server = serve(good);
    auto& s = ore::host::session();
    s.serverHttps = true;
    s.serverCaFile = ca->certificateFile();
    // The address is checked against the certificate's IP entry and the name against its DNS
    // entry, two different ways through the host check.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        TNetConnection net;
        ASSERT_EQ(connectError(net, host, server->port()), QString());
        ore::contracts::rdmContMatPrim& rdm = net.appServer();
        QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
                 even = QString(), clie = QString();
        const QVariant answer =
            rdm.GetOrcaEvento(QStringLiteral("0001"), de, ate, ini, fim, serv, even, clie);
        ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
        EXPECT_GT(answer.toList().value(0).value<DataPacket>().rowCount(), 0);
    }
    // Plain HTTP to the TLS port gets no answer in clear text.
    httplib::Client plain("127.0.0.1", server->port());
    // Keeps the test from hanging if the server stays silent. No answer at all is accepted below,
    // and so is an error; only a 200 would mean that plain HTTP was served.
    plain.set_read_timeout(2, 0);
    const auto res = plain.Get("/health");
    EXPECT_FALSE(res && res->status == 200);
}

// The status line's monitor asks /health as the calls speak: in TLS, trusting the configured
// authority only.
TEST_F(RpcTls, TheStatusMonitorAsksInTheSessionsScheme) {
    const auto server = serve(good);
    auto& s = ore::host::session();
    s.serverHttps = true;
    ore::test::TestCa other(QStringLiteral("Outra autoridade"));
    // The same server is probed twice, first trusting its own authority and then a stranger.
    // Inside the loop ca is the file of the pair and hides the fixture's member.
    for (const auto& [ca, reached] :
         {std::pair{ca->certificateFile(), true}, std::pair{other.certificateFile(), false}}) {
        s.serverCaFile = ca;
        ore::host::ServerMonitor monitor;
        // The spy is connected before the probe starts, so a quick result can't slip by.
        QSignalSpy probed(&monitor, &ore::host::ServerMonitor::probed);
        monitor.probe();
        ASSERT_TRUE(probed.wait(10000));
        EXPECT_EQ(monitor.state() == ore::host::ServerMonitor::State::Reachable, reached)
            << monitor.text().toStdString();
        // The version must be known exactly when the server was reached: an answer from a server
        // that isn't trusted must leave nothing behind.
        EXPECT_EQ(monitor.serverVersion().isEmpty(), !reached);
    }
}

TEST_F(RpcTls, ACertificateThatDoesNotProveTheServerIsRefusedBeforeAnyCall) {
    ore::test::TestCa other(QStringLiteral("Outra autoridade"));
    struct Case {
        const char* name;
        ore::test::TestCa::Issued certificate;
        QString caFile;
    };
    // Each case breaks one link of the proof: the signer, the host name, and the authority the
    // station trusts. The last one uses the good certificate, so only the missing authority file
    // can cause the refusal.
    const std::vector<Case> cases = {
        {"assinado por outra autoridade",
         other.issue(QStringLiteral("localhost"),
                     {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}),
         ca->certificateFile()},
        {"de outro nome", ca->issue(QStringLiteral("outro.exemplo"), {QStringLiteral("DNS:outro.exemplo")}),
         ca->certificateFile()},
        {"autoridade que o sistema não conhece", good, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the server, whose hook keeps a pointer to it, and so destroyed after it.
        std::atomic<int> calls{0};
        const auto server = serve(c.certificate, &calls);
        auto& s = ore::host::session();
        s.serverHttps = true;
        s.serverCaFile = c.caFile;
        TNetConnection net;
        EXPECT_TRUE(connectError(net, QStringLiteral("127.0.0.1"), server->port()).contains(u"certificado"));
        // Even with exceptions turned off for the connection, a call has to throw; otherwise a
        // refused server could be mistaken for one with nothing to say.
        net.setThrowException(false);
        QVariantList args{QStringLiteral("0001")};
        EXPECT_THROW(net.call(QStringLiteral("GetOrcaEvento"), args), ore::Error);
        // Zero shows that the refusal came during the handshake: no request got as far as being
        // answered.
        EXPECT_EQ(calls.load(), 0);
    }
}

// An address of this machine that is not loopback, if it has one.
QString otherAddress() {
    // The list is allocated by getifaddrs and freed once at the end; the address is copied into
    // found before that. An empty result means there is none, or that the list couldn't be read.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    QString found;
    for (ifaddrs* i = list; i && found.isEmpty(); i = i->ifa_next) {
        // Interfaces can come without an address, so the null check has to be first. Only IPv4 is
        // considered, as the listener below is IPv4.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        // The address is in network byte order; once converted, its top byte is the first number,
        // and all of 127.x.x.x is loopback.
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        found = QString::fromLatin1(text);
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(RpcTls, ATokenIsNeverSentInClearTextToAnotherMachine) {
    auto& s = ore::host::session();
    // No TLS and a token to lose: together these are what must make the station refuse any host
    // but its own machine.
    s.serverHttps = false;
    s.token = QStringLiteral("segredo");
    const QString address = otherAddress();

    // Something listening on every address of this machine, to see whether anything comes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Zeroed, the structure asks for every local address and for a port chosen by the system;
    // getsockname then fills in the real port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    QStringList hosts{QStringLiteral("192.0.2.1"), QStringLiteral("servidor.exemplo")};
    // This machine's outside address goes first. It is the one host of the list where the listener
    // would notice an attempt; for the others the refusal text is the evidence.
    if (!address.isEmpty()) hosts.prepend(address);
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        TNetConnection net;
        // The station's own refusal, not a failure to connect: nothing was tried.
        EXPECT_TRUE(connectError(net, host, port).contains(u"https=true"));
        net.setThrowException(false);
        QVariantList args{QStringLiteral("0001")};
        EXPECT_THROW(net.call(QStringLiteral("GetOrcaEvento"), args), ore::Error);
    }
    // With no connection pending, a non-blocking accept gives -1. A client that had connected and
    // left again would still be in the queue, so late checking loses nothing.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody ever connected
    ::close(listener);
}

TEST_F(RpcTls, ServeTakesItsCertificateAndKeyFromTheCommandLine) {
    ore::test::TestDatabase db;
    QTemporaryDir dir;
    const QString openKey = dir.filePath(QStringLiteral("aberta.key"));
    // The permissions are loosened on a copy, because the fixture's own key is needed intact by
    // the other cases.
    QFile::copy(good.keyFile, openKey);
    QFile::setPermissions(openKey, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Same authority and same host name but another key, so the pair fails for that one reason.
    const auto another = ca->issue(QStringLiteral("localhost"), {QStringLiteral("DNS:localhost")});
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 goes with arguments or files refused as they stand, and 1 with a certificate and
    // key that can each be read but don't belong together.
    const std::vector<Case> cases = {
        {"só o certificado", {"--tls-cert", good.certificateFile}, 2, "--tls-key"},
        {"chave que todos leem", {"--tls-cert", good.certificateFile, "--tls-key", openKey}, 2, "chmod 600"},
        {"chave de outro certificado",
         {"--tls-cert", good.certificateFile, "--tls-key", another.keyFile},
         1,
         "não corresponde"},
        {"certificado que não existe",
         {"--tls-cert", dir.filePath("nada.pem"), "--tls-key", good.keyFile},
         2,
         "ilegível"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppServerProcess p(QStringList{"--db", db.url(), "--listen", "127.0.0.1:0"} + c.args);
        // No port means the server never began to listen, so a bad TLS setup doesn't fall back to
        // plain HTTP.
        EXPECT_EQ(p.port, 0);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_TRUE(p.err.contains(c.message)) << p.err.constData();
    }

    // The valid pair has to work with otherwise equal arguments, which shows that the refusals
    // above came from the TLS options.
    AppServerProcess p({"--db", db.url(), "--listen", "127.0.0.1:0", "--tls-cert", good.certificateFile,
                        "--tls-key", good.keyFile});
    ASSERT_GT(p.port, 0) << p.err.constData();
    httplib::Client client("https://localhost:" + std::to_string(p.port));
    client.set_ca_cert_path(ca->certificateFile().toStdString());
    // Verification is on and trusts the test authority, so the 200 also proves that the server
    // presents the certificate it was given.
    client.enable_server_certificate_verification(true);
    const auto res = client.Get("/health");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
}

// Needs neither server nor database, so it stands outside the fixture and runs even where those
// tests are skipped.
TEST(StationTlsConfig, HttpsAndTheAuthorityComeFromTheServerSection) {
    QTemporaryDir dir;
    // Opening for writing empties an existing file, which lets the cases reuse one shell.ini. The
    // file is closed when the lambda returns, before anyone reads it. It returns the full path.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return f.fileName();
    };
    write(QStringLiteral("DEMO.token"), "abc\n");
    // Only the first line of a certificate, and the third case still loads: reading the
    // configuration doesn't need a valid authority, just a file that is there.
    write(QStringLiteral("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    // Each case adds its lines directly after the host, so they still fall in [servidor]; this
    // tail then opens the other sections.
    const QByteArray rest = "[operador]\ncodigo=DEMO\narquivoToken=DEMO.token\n[banco]\nurl=sqlite:x.db\n";
    struct Case {
        const char* name;
        QByteArray server;
        bool https;
        QString ca;
        const char* refusal;
    };
    // A null refusal means the file must load with the given values; otherwise the error has to
    // contain that text. The relative ca.pem is expected back as a path in the folder of the ini
    // file.
    const std::vector<Case> cases = {
        {"sem TLS", "porta=8100\n", false, {}, nullptr},
        {"TLS com as autoridades do sistema", "porta=8100\nhttps=true\n", true, {}, nullptr},
        {"TLS com a autoridade ao lado", "porta=8100\nhttps=true\nca=ca.pem\n", true, dir.filePath("ca.pem"),
         nullptr},
        {"autoridade que não existe", "porta=8100\nhttps=true\nca=nada.pem\n", true, {}, "servidor/ca"},
        {"autoridade sem TLS", "porta=8100\nca=ca.pem\n", false, {}, "https=true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            write(QStringLiteral("shell.ini"), "[servidor]\nhost=ore.exemplo\n" + c.server + rest);
        try {
            const auto config = ore::host::loadShellConfig(file);
            // Reached only when loading succeeded, so a case that expected a refusal fails here;
            // the catch below covers the opposite mistake.
            EXPECT_EQ(c.refusal, nullptr);
            EXPECT_EQ(config.session.serverHttps, c.https);
            EXPECT_EQ(config.session.serverCaFile, c.ca);
        } catch (const ore::Error& e) {
            ASSERT_NE(c.refusal, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.refusal))) << e.message().toStdString();
        }
    }
}

// A TLS client on a blocking socket, driven by hand: what it offers, and how fast it reads.
class TlsLink {
public:
    // ciphers: TLS 1.2 only, offering these suites in this order. receiveBuffer: a small one makes the
    // server wait for room to write.
    explicit TlsLink(int port, const char* ciphers = nullptr, int receiveBuffer = 0) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        // Certificates are not checked by this client: its tests are about suites and the flow of
        // data, and a refusal must not come from anywhere else.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
        if (ciphers) {
            // The cipher list governs TLS 1.2 and older only. Without this ceiling both ends would
            // agree on TLS 1.3 and the list would have no effect.
            SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
            SSL_CTX_set_cipher_list(m_ctx, ciphers);
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Has to be set before connecting, since the receive window is negotiated as the
        // connection opens.
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // A stuck server then makes a read or write fail after 20 seconds instead of blocking the
        // test for good.
        timeval patience{20, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        // The handshake is tried only on a connected socket. Failure is an ordinary result here,
        // reported by ok() and not thrown, because some tests expect it.
        m_ok =
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SSL_connect(m_ssl) == 1;
        // OpenSSL keeps errors in a queue for each thread; one left from an expected refusal could
        // be taken for the failure of a later call.
        ERR_clear_error();
    }
    // SSL_set_fd doesn't hand over the socket, so it is closed here, after the objects that use it
    // are freed.
    ~TlsLink() {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
        ::close(m_fd);
    }
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    bool ok() const { return m_ok; }
    QByteArray cipher() const { return SSL_get_cipher_name(m_ssl); }
    // On a blocking socket SSL_write returns once everything is written or with an error, so one
    // comparison is enough.
    bool send(const QByteArray& bytes) {
        return SSL_write(m_ssl, bytes.constData(), int(bytes.size())) == bytes.size();
    }
    // One whole answer (status and Content-Length body), read in small pieces with a pause after each;
    // status 0 when the connection ended before it was whole.
    std::pair<int, QByteArray> read(std::chrono::microseconds pause) {
        // What was read beyond one answer stays in the member for the next call, as pipelined
        // answers can share a read.
        QByteArray& in = m_in;
        char buf[4096];
        while (true) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = in.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // The 15 is the length of "content-length:"; the head was put in lower case so
                // that any spelling of the name is found. Without the header the body counts as
                // empty.
                const qsizetype length =
                    at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (in.size() >= end + 4 + length) {
                    // In "HTTP/1.1 200 OK" the status starts at position 9 and has three digits.
                    // The body starts 4 bytes after end, past the blank line.
                    std::pair<int, QByteArray> answer{in.mid(9, 3).toInt(), in.mid(end + 4, length)};
                    in.remove(0, end + 4 + length);
                    return answer;
                }
            }
            const int n = SSL_read(m_ssl, buf, sizeof buf);
            // Covers an orderly close, an error and the timeout alike; the bytes received so far
            // are returned to help explain a failure.
            if (n <= 0) return {0, in};
            in.append(buf, n);
            std::this_thread::sleep_for(pause);
        }
    }

private:
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    bool m_ok = false;
    QByteArray m_in;
};

// Clients that never finish a handshake (plain HTTP, a hello cut short, garbage) cost no one else
// anything, however many there are: every large answer in flight meanwhile to other TLS clients, which
// the server writes as room frees up, is delivered whole.
TEST_F(RpcTls, ClientsThatNeverFinishAHandshakeSpoilNoOtherAnswer) {
    ore::test::TestServer::Options options;
    // Many rows make each answer large, so the server can't hand it over in one write.
    options.database.size = 3000;
    options.tlsCertificateFile = good.certificateFile;
    options.tlsKeyFile = good.keyFile;
    // Readers and spoilers all come from the same address, so the limit for one client is set well
    // above what they open.
    options.maxPerClient = 1000;
    const ore::test::TestServer server(options);
    const QByteArray body = request(
        "GetMateriaPrima",
        QStringLiteral(R"(["0001","","","%1","%2","","","","%3","0001"])")
            .arg(day(-30).toString(Qt::ISODate), day(400).toString(Qt::ISODate), server.operatorCode())
            .toUtf8());
    // One complete request, head and body, so that copies of it can be sent back to back on a
    // single link.
    const QByteArray call =
        rpcHead(server.token(), "Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body;

    std::atomic<bool> reading{true};
    std::thread spoilers([&] {
        // The length is given because the bytes include zeros, at which a plain C string would
        // end.
        const QByteArray hello("\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03", 11);
        for (int i = 0; reading; ++i) {
            Raw bad(server.port());
            // The three kinds take turns. With the wait for odd i below, the pattern repeats every
            // six rounds: each kind is waited for once (i = 3, 1 and 5) and abandoned at once the
            // other time.
            switch (i % 3) {
                case 0:
                    bad.send(healthRequest());
                    break;
                case 1:
                    bad.send(hello + QByteArray(20, '\x2a'));
                    break;
                default:
                    bad.send(QByteArray(300, char(i)));
                    break;
            }
            if (i % 2) bad.waitClosed(50);  // now and then, until the server gives up on it
            // Spaced out, so that the server goes on writing to the others between two of them.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Answers pipelined on each link pile up beyond what the socket's buffers hold while it reads slowly.
    constexpr int kReaders = 3, kCalls = 3;
    std::atomic<int> whole{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            // A small receive buffer and the pause in read keep the server waiting for room, so
            // its writes are spread out among the failing handshakes.
            TlsLink link(server.port(), nullptr, 4096);
            // An early return simply leaves the count short, and the comparison at the end fails
            // the test from the main thread.
            if (!link.ok() || !link.send(call.repeated(kCalls))) return;
            for (int i = 0; i < kCalls; ++i) {
                const auto [status, answer] = link.read(std::chrono::microseconds(500));
                // A status of 200 alone doesn't show that the body arrived intact; it must also
                // parse as JSON and hold a result.
                if (status == 200 && QJsonDocument::fromJson(answer).object().contains("result")) ++whole;
            }
        });
    }
    // The order matters: the spoilers must keep going until the last answer is read, and they stop
    // only once the flag is cleared, so joining them first would never return.
    for (std::thread& t : readers) t.join();
    reading = false;
    spoilers.join();
    EXPECT_EQ(whole.load(), kReaders * kCalls);
}

// TLS 1.2 only with suites that authenticate what they encrypt (AEAD), and in the server's order of
// preference, whatever order the client offers them in.
TEST_F(RpcTls, Tls12TakesOnlyAeadSuitesInTheServersOrder) {
    const auto server = serve(good);
    struct Case {
        const char* name;
        const char* offered;
        const char* chosen;  // nullptr: no handshake
    };
    // All suites offered are of the ECDSA kind, and the last two cases succeed with the same
    // certificate, so the first two fail for their CBC mode and not for the key. In the third the
    // client puts AES128-GCM last and still gets it; the fourth shows that ChaCha20 is only less
    // preferred, not forbidden.
    const std::vector<Case> cases = {
        {"CBC com SHA1", "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", nullptr},
        {"CBC com SHA256 e SHA384", "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384", nullptr},
        {"ChaCha20 antes de AES-GCM",
         "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256",
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"só ChaCha20", "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-ECDSA-CHACHA20-POLY1305"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsLink link(server->port(), c.offered);
        // A finished handshake is right only when a suite is expected; with CBC suites alone the
        // two ends must find nothing in common.
        EXPECT_EQ(link.ok(), c.chosen != nullptr);
        if (c.chosen) {
            EXPECT_EQ(link.cipher(), c.chosen);
        }
    }
}

}  // namespace
