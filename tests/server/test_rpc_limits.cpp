// The HTTP layer under hostile and careless clients, over raw sockets: what a request may cost before it is
// refused, and that a slow or idle client never holds back another.
#include "rpc_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <atomic>
#include <thread>

using namespace rpctest;

namespace {

// A cheap valid call; the id comes back in the answer, which lets a test tell which request was
// answered.
QByteArray smallCall(int id = 1) {
    return request("GetOrcaEvento", R"(["9999","","",null,null,"","",""])", id);
}

// The server is not started in SetUp because each test picks its own limits; a test calls start()
// once it has filled in the options.
class RpcLimits : public ::testing::Test {
protected:
    void start(ore::test::TestServer::Options options = {}) {
        // GTEST_SKIP returns from start() only, not from the test that called it. The server
        // pointer then stays null, which is why the tests check it right after start().
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Zero stands for "the test did not choose", and gives a limit of 262144 bytes, small
        // enough to be passed quickly.
        if (options.maxBodyBytes == 0) options.maxBodyBytes = 256 * 1024;
        server = std::make_unique<ore::test::TestServer>(options);
    }
    std::unique_ptr<ore::test::TestServer> server;
};

TEST_F(RpcLimits, NoBodyIsReadBeyondItsLimitNorBeforeTheToken) {
    start();
    if (!server) return;
    const QString token = server->token();
    struct Case {
        const char* name;
        QByteArray head;
        int status;
    };
    // Only the header section is sent: each answer must come without any byte of the body.
    const std::vector<Case> cases = {
        {"Content-Length enorme sem credencial", rpcHead({}, "Content-Length: 1073741824\r\n"), 413},
        {"Content-Length enorme com credencial", rpcHead(token, "Content-Length: 1073741824\r\n"), 413},
        {"corpo em partes sem credencial", rpcHead({}, "Transfer-Encoding: chunked\r\n"), 401},
        {"gzip sem credencial", rpcHead({}, "Content-Encoding: gzip\r\nContent-Length: 1000\r\n"), 401},
        {"zstd sem credencial", rpcHead({}, "Content-Encoding: zstd\r\nContent-Length: 1000\r\n"), 401},
        {"zstd e gzip juntos com credencial",
         rpcHead(token, "Content-Encoding: zstd, gzip\r\nContent-Length: 1000\r\n"), 415},
        {"brotli com credencial", rpcHead(token, "Content-Encoding: br\r\nContent-Length: 1000\r\n"), 415},
        {"credencial errada com 100-continue",
         rpcHead(QStringLiteral("0123"), "Expect: 100-continue\r\nContent-Length: 1000\r\n"), 401},
        {"dois tamanhos diferentes", rpcHead(token, "Content-Length: 10\r\nContent-Length: 20\r\n"), 400},
        {"tamanho e partes juntos", rpcHead(token, "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n"),
         400},
        {"codificação de transferência desconhecida", rpcHead(token, "Transfer-Encoding: gzip\r\n"), 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw link(server->port());
        ASSERT_TRUE(link.send(c.head));
        const Raw::Answer a = link.read();
        EXPECT_EQ(a.status, c.status) << a.head.constData();
        EXPECT_FALSE(a.head.startsWith("HTTP/1.1 100"));
        EXPECT_TRUE(a.closed);
        EXPECT_TRUE(QJsonDocument::fromJson(a.body).object().contains("error")) << a.body.constData();
    }
}

TEST_F(RpcLimits, AChunkedBodyIsCutOffOnceItsChunksPassTheLimit) {
    start();
    if (!server) return;
    Raw link(server->port());
    ASSERT_TRUE(link.send(rpcHead(server->token(), "Transfer-Encoding: chunked\r\n")));
    // Chunk sizes are hexadecimal: 10000 is 65536 bytes of data, and 65545 with the framing. Four
    // chunks reach the 262144-byte limit exactly, so the fifth is the first to pass it.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n";
    qint64 sent = 0;
    // 64 MiB offered against a limit of 256 KiB; the kernel's buffers take a few MiB more before the
    // server's refusal stops the sender.
    while (sent < (qint64(64) << 20) && link.send(chunk, 300)) sent += chunk.size();
    // The sender is expected to be stopped by a failed send; the refusal is still read from the
    // receiving side of the same link.
    const Raw::Answer a = link.read();
    EXPECT_EQ(a.status, 413) << a.head.constData();
    EXPECT_LT(sent, qint64(32) << 20);
}

// Two answers come over one link for one request: the interim 100, which carries no length and so
// reads as an empty body, and then the real answer once the body has been sent.
TEST_F(RpcLimits, ExpectContinueGetsTheGoAheadOnlyWithAToken) {
    start();
    if (!server) return;
    const QByteArray body = smallCall(7);
    Raw link(server->port());
    ASSERT_TRUE(link.send(rpcHead(server->token(), "Expect: 100-continue\r\nContent-Length: " +
                                                       QByteArray::number(body.size()) + "\r\n")));
    const Raw::Answer go = link.read();
    EXPECT_EQ(go.status, 100);
    ASSERT_TRUE(link.send(body));
    const Raw::Answer a = link.read();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(a.body).object().value("id").toInt(), 7);
}

// The two bounds are tested apart: 65 lines of 8 bytes are only 520 bytes and can fail on their
// number alone, while a single line of 20000 bytes can fail on its size alone.
TEST_F(RpcLimits, HeadersAreBoundedByBytesAndByCount) {
    start();
    if (!server) return;
    struct Case {
        const char* name;
        QByteArray header;
        int repeat;
    };
    const std::vector<Case> cases = {
        {"um milhão de cabeçalhos", "X-A: 1\r\n", 1000000},
        {"cabeçalhos demais, mesmo pequenos", "X-A: 1\r\n", 65},
        {"uma linha enorme", "X-A: " + QByteArray(20000, 'a') + "\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw link(server->port());
        ASSERT_TRUE(link.send("GET /health HTTP/1.1\r\n"));
        // Sent in pieces until the server refuses: it must not wait for the whole flood.
        QByteArray piece;
        // One piece holds up to 4096 copies of the header, 32768 bytes for the short one, so a
        // flood takes few calls to send.
        for (int i = 0; i < std::min(c.repeat, 4096); ++i) piece += c.header;
        qint64 sent = 0;
        // Whole pieces are sent each time: 1000000 headers take 245 rounds and come to slightly
        // more, 1003520.
        for (int i = 0; i < c.repeat; i += 4096) {
            if (!link.send(piece, 300)) break;
            sent += piece.size();
        }
        // The blank line ends the header section and is sent only if every piece was taken. The
        // division rounds up: 1000000 / 4096 gives 244 with a rest, so 245 pieces, and 65 gives 0
        // with a rest, so 1.
        if (sent == qint64(c.repeat / 4096 + (c.repeat % 4096 ? 1 : 0)) * piece.size()) link.send("\r\n");
        const Raw::Answer a = link.read();
        EXPECT_EQ(a.status, 431) << a.head.constData();
        EXPECT_TRUE(a.closed);
        EXPECT_LT(sent, qint64(32) << 20);
    }
}

TEST_F(RpcLimits, SlowAndIdleClientsHoldNobodyBack) {
    ore::test::TestServer::Options options;
    options.threads = 2;
    options.headerSeconds = 4;
    options.keepAliveSeconds = 60;
    start(options);
    if (!server) return;

    // Idle keep-alive links, more than there are workers.
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Raw>(server->port()));
        ASSERT_TRUE(idle.back()->send(healthRequest()));
        ASSERT_EQ(idle.back()->read().status, 200);
    }
    // Clients that send a byte now and then, more than there are workers.
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<Raw>(server->port()));
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        const QByteArray head = rpcHead(server->token(), "Content-Length: 2\r\n");
        for (int at = 0; !done && at < head.size(); ++at) {
            for (auto& s : slow) s->send(head.mid(at, 1), 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    Client client(*server);
    for (int i = 0; i < 5; ++i) {
        const Retrieval r = client.retrieve("0001", day(-30), day(400));
        EXPECT_GT(r.quotes.rowCount(), 0);
    }
    // The calls were answered while every slow link was still held, unanswered.
    for (auto& s : slow) EXPECT_TRUE(s->quiet());
    // A dribbled header section gets its refusal once its time is up, and the link is dropped.
    for (auto& s : slow) {
        const Raw::Answer a = s->read(8000);
        EXPECT_EQ(a.status, 408);
        EXPECT_TRUE(a.closed);
    }
    done = true;
    dripper.join();
    // The idle links are still served.
    for (auto& link : idle) {
        ASSERT_TRUE(link->send(healthRequest()));
        EXPECT_EQ(link->read().status, 200);
    }
}

TEST_F(RpcLimits, ABodyThatDoesNotComeInTimeIsRefused) {
    ore::test::TestServer::Options options;
    options.bodySeconds = 1;
    start(options);
    if (!server) return;
    Raw link(server->port());
    // The head is complete and valid, and 10 of the 1000 promised bytes follow, so only the time
    // allowed for the body can end the request.
    ASSERT_TRUE(link.send(rpcHead(server->token(), "Content-Length: 1000\r\n") + "{\"jsonrpc\""));
    QElapsedTimer t;
    t.start();
    const Raw::Answer a = link.read(4000);
    EXPECT_EQ(a.status, 408);
    EXPECT_TRUE(a.closed);
    // Shows that the refusal came from waiting and not at once. The bound is half of the one
    // second set because the clock here starts only after the bytes were sent.
    EXPECT_GE(t.elapsed(), 500);
}

TEST_F(RpcLimits, ManyConnectionsAtOnceAreTakenWithoutRetries) {
    start();
    if (!server) return;
    constexpr int kLinks = 300;
    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(server->port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kLinks; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fds.push_back(fd);
    }
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLOUT, 0});
    int up = 0;
    while (up < kLinks && t.elapsed() < 5000) {
        ::poll(polls.data(), polls.size(), 50);
        up = 0;
        for (auto& p : polls) up += (p.revents & POLLOUT) ? 1 : 0;
    }
    EXPECT_EQ(up, kLinks);
    // No SYN had to be sent again: the server took every connection the first time it was offered.
    int retried = 0;
    for (int fd : fds) {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || info.tcpi_total_retrans > 0)
            ++retried;
    }
    EXPECT_EQ(retried, 0);
    const QByteArray health = healthRequest();
    for (int fd : fds) (void)!::send(fd, health.constData(), size_t(health.size()), MSG_NOSIGNAL);
    int answered = 0;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval tv{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 12 && QByteArray(buf, int(n)).startsWith("HTTP/1.1 200")) ++answered;
        ::close(fd);
    }
    EXPECT_EQ(answered, kLinks);
}

// At the limit newcomers wait in the backlog; a place is made only by a link that has rested between
// requests, never by one still in its first request or not yet started.
TEST_F(RpcLimits, AFullHouseLetsNewcomersWaitAndTakesPlacesOnlyFromRestedLinks) {
    ore::test::TestServer::Options options;
    options.maxConnections = 4;
    options.maxPerClient = 4;
    options.keepAliveSeconds = 60;
    options.fullIdleSeconds = 1;
    start(options);
    if (!server) return;
    std::vector<std::unique_ptr<Raw>> links;
    for (int i = 0; i < 4; ++i) links.push_back(std::make_unique<Raw>(server->port()));
    ASSERT_TRUE(links[0]->send("GET /health HTTP/1.1\r\n"));  // half-sent
    Raw late(server->port());
    ASSERT_TRUE(late.send(healthRequest()));
    // The link that gets its answer rests, and gives its place to the one that waits.
    ASSERT_TRUE(links[1]->send(healthRequest()));
    EXPECT_EQ(links[1]->read().status, 200);
    EXPECT_EQ(late.read(5000).status, 200);
    EXPECT_TRUE(links[1]->waitClosed(2000));
    // The others were kept, and are answered.
    ASSERT_TRUE(links[0]->send("Host: a\r\n\r\n"));
    EXPECT_EQ(links[0]->read().status, 200);
    for (int i : {2, 3}) {
        ASSERT_TRUE(links[i]->send(healthRequest()));
        EXPECT_EQ(links[i]->read().status, 200) << i;
    }
}

// One address cannot take every place: past its cap it is refused at once, and other clients still
// get in.
TEST_F(RpcLimits, OneClientAddressIsCappedWhileOthersGetIn) {
    ore::test::TestServer::Options options;
    options.maxConnections = 16;
    options.maxPerClient = 3;
    start(options);
    if (!server) return;
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Raw>(server->port(), "127.0.0.3"));
    ASSERT_TRUE(held[0]->send("POST /rpc HTTP/1.1\r\n"));  // half-sent requests count, silent ones too
    Raw refused(server->port(), "127.0.0.3");
    const Raw::Answer a = refused.read();
    EXPECT_EQ(a.status, 503);
    EXPECT_TRUE(a.closed);
    Raw other(server->port(), "127.0.0.4");
    ASSERT_TRUE(other.send(healthRequest()));
    EXPECT_EQ(other.read().status, 200);
    // A place given back is taken again.
    held.pop_back();
    const QDeadlineTimer deadline(5000);
    int status = 0;
    while (status != 200 && !deadline.hasExpired()) {
        Raw again(server->port(), "127.0.0.3");
        if (again.send(healthRequest())) status = again.read().status;
    }
    EXPECT_EQ(status, 200);
}

// All four requests go out in one send, before any answer is read. The ids 1 to 3 and then the
// health answer prove the order, and a close in between would lose the rest.
TEST_F(RpcLimits, PipelinedRequestsAreAnsweredInOrderOnOneLink) {
    start();
    if (!server) return;
    QByteArray batch;
    for (int id = 1; id <= 3; ++id) {
        const QByteArray body = smallCall(id);
        batch +=
            rpcHead(server->token(), "Content-Length: " + QByteArray::number(body.size()) + "\r\n") + body;
    }
    batch += healthRequest();
    Raw link(server->port());
    ASSERT_TRUE(link.send(batch));
    for (int id = 1; id <= 3; ++id) {
        const Raw::Answer a = link.read();
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(QJsonDocument::fromJson(a.body).object().value("id").toInt(), id);
        EXPECT_FALSE(a.closed);
    }
    EXPECT_EQ(QJsonDocument::fromJson(link.read().body).object().value("status").toString(), "ok");
}

}  // namespace

namespace {

// Every quantity to withdraw changed by the operator, as the screen sends the list to be saved.
DataPacket everyRowChanged(const DataPacket& p, const QString& field) {
    DataPacket out(p.fields());
    const int column = p.fieldIndex(field);
    for (int r = 0; r < p.rowCount(); ++r) {
        QVariantList row = p.row(r);
        // The old values are copied before the change, because the log entry must pair row r as it
        // was with the new row at the same index. A quantity of 2.5 is sent as 3.5 with 2.5 in the
        // log.
        const QVariantList old = row;
        row[column] = row[column].toDouble() + 1;
        out.appendRow(row);
        out.appendLog({ore::data::LogEntry::Op::Update, r, old});
    }
    return out;
}

qint64 jsonSize(const DataPacket& p) {
    QByteArray out;
    p.appendJson(out);
    return out.size();
}

TEST_F(RpcLimits, WhatARetrievalAnswersTheRestOfTheJobCanSendBack) {
    constexpr int kQuotes = 60;
    ore::test::TestServer::Options options;
    options.database.size = kQuotes;
    options.maxBodyBytes = qint64(64) << 20;
    start(options);
    if (!server) return;
    const Retrieval full = Client(*server).retrieve("0001", day(-30), day(400));
    const qint64 largest =
        std::max({jsonSize(full.quotes), jsonSize(full.products), jsonSize(full.materials)});
    const int rows = std::max({full.quotes.rowCount(), full.products.rowCount(), full.materials.rowCount()});
    server.reset();

    struct Case {
        const char* name;
        qint64 maxBody;
        int maxRows;
        bool fits;
        bool stoppedWhileBuilding;  // refused before the rest of the work was done
    };
    // A later call carries up to two of these packets, one of them with its change log.
    const qint64 margin = 64 * 1024;
    const std::vector<Case> cases = {
        {"bytes com folga", 3 * (largest + 2000) + margin, rows, true, false},
        {"um pacote maior que um terço do corpo aceito", 3 * (largest - 2000) + margin, rows, false, false},
        {"linhas demais", qint64(64) << 20, rows - 1, false, true},
        {"muito além do limite", 3 * (largest / 4) + margin, rows, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.maxBodyBytes = c.maxBody;
        options.maxPacketRows = c.maxRows;
        server = std::make_unique<ore::test::TestServer>(options);
        Client client(*server);
        Retrieval r;
        QString refusal;
        try {
            r = client.retrieve("0001", day(-30), day(400));
        } catch (const ore::Error& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal.isEmpty(), c.fits) << refusal.toStdString();
        if (!c.fits) {
            EXPECT_TRUE(refusal.contains(QStringLiteral("Restrinja o período ou o filtro")))
                << refusal.toStdString();
            if (c.stoppedWhileBuilding) {
                EXPECT_TRUE(refusal.contains(QStringLiteral("um pacote de mais de ")))
                    << refusal.toStdString();
            }
            continue;
        }
        // What came back goes back: every quantity saved, then the withdrawal of all of it.
        QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
                 even = QString(), clie = QString();
        const QVariant saved =
            client.rdm.SetMatPrimReti(QStringLiteral("0001"), de, ate, ini, fim, serv, even, clie,
                                      QVariant::fromValue(everyRowChanged(r.materials, "QTMOVIITRETIORE")));
        EXPECT_FALSE(isFailure(saved)) << failureOf(saved).message.toStdString();
        const QVariant withdrawn = client.withdraw(r, QStringLiteral("0001"));
        EXPECT_FALSE(isFailure(withdrawn)) << failureOf(withdrawn).message.toStdString();
    }
}

}  // namespace

namespace {

// Saves of thousands of rows over many quotes (more than one slice of every look-up), as the screen sends
// them after the operator changed every quantity: each row is written, and the same packet sent again
// writes nothing more.
TEST_F(RpcLimits, LargeSavesWriteEveryRowOnceOverManyQuotes) {
    ore::test::TestServer::Options options;
    options.database.size = 500;
    options.maxBodyBytes = qint64(64) << 20;
    start(options);
    if (!server) return;
    Client client(*server);
    const Retrieval r = client.retrieve("0001", day(-30), day(400));
    ASSERT_GT(r.quotes.rowCount(), 400);  // the look-ups go by 400 quotes
    const DataPacket materials = everyRowChanged(r.materials, "QTMOVIITRETIORE");
    const DataPacket products = everyRowChanged(r.products, "QTMOVIITRETIORE");
    // Sends both saves with the same packets each time it is called; the quotes go along unchanged
    // with the products.
    auto save = [&] {
        QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
                 even = QString(), clie = QString();
        const QVariant m = client.rdm.SetMatPrimReti(QStringLiteral("0001"), de, ate, ini, fim, serv, even,
                                                     clie, QVariant::fromValue(materials));
        EXPECT_FALSE(isFailure(m)) << failureOf(m).message.toStdString();
        QVariant ini2 = day(-30), fim2 = day(400), serv2 = QString(), even2 = QString();
        const QVariant p =
            client.rdm.SetProdReti(QVariant::fromValue(products), QVariant::fromValue(r.quotes), day(-30),
                                   day(400), QStringLiteral("0001"), server->operatorCode(),
                                   QStringLiteral("E"), QStringLiteral("0001"), ini2, fim2, serv2, even2);
        EXPECT_FALSE(isFailure(p)) << failureOf(p).message.toStdString();
    };
    save();
    const Retrieval after = client.retrieve("0001", day(-30), day(400));
    // Compares totals, so the order of the rows does not matter. The tolerance of one millionth
    // allows for rounding in long sums of doubles.
    double sent = 0, stored = 0;
    for (int i = 0; i < materials.rowCount(); ++i) sent += text(materials, i, "QTMOVIITRETIORE").toDouble();
    for (int i = 0; i < after.materials.rowCount(); ++i)
        stored += text(after.materials, i, "QTMOVIITRETIORE").toDouble();
    EXPECT_NEAR(stored, sent, 1e-6 * sent);
    sent = stored = 0;
    for (int i = 0; i < products.rowCount(); ++i) sent += text(products, i, "QTMOVIITRETIORE").toDouble();
    for (int i = 0; i < after.products.rowCount(); ++i)
        stored += text(after.products, i, "QTMOVIITRETIORE").toDouble();
    EXPECT_NEAR(stored, sent, 1e-6 * sent);
    // Taken after the first save, so the comparison below covers only what the second one did.
    const QString before = server->database().fingerprint();
    save();
    EXPECT_EQ(server->database().fingerprint(), before);
}

}  // namespace
