// TNetConnection and RdmContMatPrimClient against the real server, and against no server at all.
#include "rpc_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>

using namespace rpctest;
using ore::host::TNetConnection;

namespace {

// A loopback port on which nothing listens.
int closedPort() {
    return ore::test::freePort();
}

QString unreachable(int port) {
    return QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1.").arg(port);
}

QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ore::Error& e) {
        return e.message();
    }
    return {};
}

TEST(NetConnectionOffline, UnreachableServerGivesThePortugueseError) {
    const int port = closedPort();
    int beforeConnect = 0;
    TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.BeforeConnect = [&](TNetConnection& sender) {
        ++beforeConnect;
        sender.setHost(QStringLiteral("127.0.0.1"));
        sender.setPort(port);
    };

    // ThrowException true: the connect itself reports it.
    EXPECT_EQ(errorOf([&] { net.setConnected(true); }), unreachable(port));
    EXPECT_FALSE(net.connected());

    // ThrowException false: the connect stays closed in silence and the first call reports it.
    net.setThrowException(false);
    EXPECT_EQ(errorOf([&] { net.setConnected(true); }), QString());
    EXPECT_FALSE(net.connected());
    QVariantList args{QStringLiteral("0001")};
    EXPECT_EQ(errorOf([&] { net.call(QStringLiteral("GetOrcaEvento"), args); }), unreachable(port));
    EXPECT_EQ(beforeConnect, 3);  // every connect attempt asks where to go
    EXPECT_EQ(args, QVariantList{QStringLiteral("0001")});
}

TEST(NetConnectionOffline, ServerThatNeverAnswersIsGivenUpOnConnect) {
    // A port that takes connections (the kernel completes them) but where nobody ever answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);

    TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(QStringLiteral("127.0.0.1"));
    net.setPort(port);
    net.setThrowException(false);
    net.setConnected(true);
    EXPECT_FALSE(net.connected());
    QVariantList args;
    EXPECT_EQ(errorOf([&] { net.call(QStringLiteral("GetOrcaEvento"), args); }), unreachable(port));
    ::close(fd);
}

class NetConnectionOnline : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        server = std::make_unique<ore::test::TestServer>();
        server->applyToSession();
    }
    std::unique_ptr<ore::test::TestServer> server;
};

TEST_F(NetConnectionOnline, CallsByNameWriteArgumentsBack) {
    TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setThrowException(false);
    net.BeforeConnect = [this](TNetConnection& sender) {
        sender.setHost(ore::host::WebURL());
        sender.setPort(ore::host::WebPort());
    };
    net.setConnected(true);
    ASSERT_TRUE(net.connected());

    QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
             even = QString(), clie = QString();
    const QVariant answer =
        net.appServer().GetOrcaEvento(QStringLiteral("0001"), de, ate, ini, fim, serv, even, clie);
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    const QVariantList parts = answer.toList();
    ASSERT_EQ(parts.size(), 2);
    const DataPacket quotes = parts[0].value<DataPacket>();
    EXPECT_GT(quotes.rowCount(), 0);
    EXPECT_GE(quotes.fieldIndex(QStringLiteral("NRORCAEVENTO")), 0);
    EXPECT_EQ(ini.typeId(), QMetaType::QDateTime);  // written back in its own kind
    EXPECT_EQ(ini.toDateTime(), day(-30));

    // The same link serves the next call (keep-alive) and a closed one reconnects by itself.
    const QVariant again =
        net.appServer().GetOrcaEvento(QStringLiteral("0001"), de, ate, ini, fim, serv, even, clie);
    EXPECT_TRUE(again.toList().value(0).value<DataPacket>() == quotes);
    net.setConnected(false);
    QVariantList args{
        QStringLiteral("0001"), QString(), QString(), day(-30), day(400), QString(), QString(), QString()};
    EXPECT_FALSE(isFailure(net.call(QStringLiteral("GetOrcaEvento"), args)));
    EXPECT_TRUE(net.connected());
    // The server sends nothing back for a by-value argument: it keeps what was sent.
    EXPECT_EQ(args[0], QVariant(QStringLiteral("0001")));
    EXPECT_EQ(args[4].toDateTime(), day(400));
}

// The client ends of the established connections to a loopback port, by their own port. (Ends in
// TIME_WAIT are left out: loopback reuses their ports for new connections.)
QSet<int> connectionsTo(int port) {
    QSet<int> clients;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        f.readLine();
        while (!f.atEnd()) {
            const QList<QByteArray> cols = f.readLine().simplified().split(' ');
            if (cols.size() < 4 || cols[3] != "01") continue;
            const int local = cols[1].split(':').value(1).toInt(nullptr, 16);
            const int remote = cols[2].split(':').value(1).toInt(nullptr, 16);
            if (remote == port) clients.insert(local);
        }
    }
    return clients;
}

// Bodies between the station and the server: a large answer comes compressed and a large request goes
// compressed once the server has said it takes them; a small one goes as it is.
TEST_F(NetConnectionOnline, LargeBodiesTravelCompressedBothWays) {
    TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(server->host());
    net.setPort(server->port());
    QVariantList args{QStringLiteral("0001"),
                      QString(),
                      QString(),
                      day(-30),
                      day(400),
                      QString(),
                      QString(),
                      QString(),
                      QStringLiteral("DEMO"),
                      QStringLiteral("0001")};
    const QVariant materials = net.call(QStringLiteral("GetMateriaPrima"), args);
    ASSERT_FALSE(isFailure(materials)) << failureOf(materials).message.toStdString();
    TNetConnection::Traffic t = net.lastTraffic();
    EXPECT_EQ(t.sentOnWire, t.sent) << "a small request goes as it is";
    EXPECT_GT(t.received, 4 * 1024);
    EXPECT_LT(t.receivedOnWire * 4, t.received) << t.receivedOnWire << " of " << t.received;

    // The raw materials saved as they came: a request of the answer's size.
    QVariantList save{QStringLiteral("0001"),
                      QString(),
                      QString(),
                      day(-30),
                      day(400),
                      QString(),
                      QString(),
                      QString(),
                      materials};
    const QVariant saved = net.call(QStringLiteral("SetMatPrimReti"), save);
    ASSERT_FALSE(isFailure(saved)) << failureOf(saved).message.toStdString();
    t = net.lastTraffic();
    EXPECT_GT(t.sent, 4 * 1024);
    EXPECT_LT(t.sentOnWire * 4, t.sent) << t.sentOnWire << " of " << t.sent;
}

TEST_F(NetConnectionOnline, OneLinkServesEveryCallOfAScreen) {
    Client client(*server);
    QSet<int> seen;
    int opened = 0;
    for (int i = 0; i < 12; ++i) {
        QVariant de = QString(), ate = QString(), ini = day(0), fim = day(0), serv = QString(),
                 even = QString(), clie = QString();
        ASSERT_FALSE(
            isFailure(client.rdm.GetOrcaEvento(QStringLiteral("0001"), de, ate, ini, fim, serv, even, clie)));
        opened += client.net.lastTraffic().connectionsOpened;
        seen += connectionsTo(server->port());
    }
    EXPECT_EQ(opened, 0) << "the connection made to connect serves every call";
    // /proc/net/tcp is read while thousands of other connections come and go, and may miss a line.
    EXPECT_LE(seen.size(), 1);
}

TEST_F(NetConnectionOnline, ReferenceArgumentsComeBackAsTheServerReadThem) {
    Client client(*server);
    // A null text by reference is read as an empty one; by value it stays as the caller holds it.
    QVariant clients, allClients, allQuotes = QStringLiteral("T");
    const QVariant nrFrom, nrTo;
    const QVariant answer = client.rdm.GetCompProd(clients, nrFrom, nrTo, day(-30), day(400), allClients,
                                                   allQuotes, QStringLiteral("0001"));
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    EXPECT_TRUE(answer.canConvert<DataPacket>());
    EXPECT_EQ(clients.typeId(), QMetaType::QString);
    EXPECT_EQ(allClients.typeId(), QMetaType::QString);
    EXPECT_EQ(allQuotes, QVariant(QStringLiteral("T")));
}

// Each typed method once, in the order of a job (retrieve, save, withdraw, enter, cancel), over HTTP: it
// reaches its own method (the answer has that method's shape), and every text it takes by reference, sent
// null, comes back as the server read it, an empty text, while the arguments it takes by value stay as the
// caller holds them.
TEST_F(NetConnectionOnline, EveryTypedMethodWritesBackItsReferenceArguments) {
    Client client(*server);
    ore::contracts::rdmContMatPrim& rdm = client.rdm;
    const QString branch = QStringLiteral("0001"), op = server->operatorCode();
    struct Refs {
        QVariant de, ate, serv, even, clie;
        QVariant ini = day(-30), fim = day(400);
        void expectWrittenBack() const {
            for (const QVariant* v : {&de, &ate, &serv, &even, &clie})
                EXPECT_EQ(v->typeId(), QMetaType::QString) << "argumento por referência não devolvido";
            EXPECT_EQ(ini.toDateTime(), day(-30));
            EXPECT_EQ(fim.toDateTime(), day(400));
        }
    };
    const auto ok = [](const char* method, const QVariant& answer) {
        EXPECT_FALSE(isFailure(answer)) << method << ": " << failureOf(answer).message.toStdString();
        return answer;
    };

    Refs q;
    const QVariantList quotesAndProducts =
        ok("GetOrcaEvento", rdm.GetOrcaEvento(branch, q.de, q.ate, q.ini, q.fim, q.serv, q.even, q.clie))
            .toList();
    ASSERT_EQ(quotesAndProducts.size(), 2);
    q.expectWrittenBack();

    Refs m;
    const QVariant materialsAnswer =
        ok("GetMateriaPrima",
           rdm.GetMateriaPrima(branch, m.de, m.ate, m.ini, m.fim, m.serv, m.even, m.clie, op, branch));
    ASSERT_TRUE(materialsAnswer.canConvert<DataPacket>());
    m.expectWrittenBack();
    const Retrieval open =
        withoutWithdrawals({quotesAndProducts[0].value<DataPacket>(),
                            quotesAndProducts[1].value<DataPacket>(), materialsAnswer.value<DataPacket>()});
    ASSERT_GT(open.quotes.rowCount(), 0);

    const QVariant quotes = QVariant::fromValue(open.quotes), products = QVariant::fromValue(open.products);
    // The saves: one changed row each, its old values in the change log.
    const auto oneRowChanged = [](const DataPacket& p) {
        DataPacket out(p.fields());
        const int qty = p.fieldIndex(QStringLiteral("QTMOVIITRETIORE"));
        for (int r = 0; r < p.rowCount(); ++r) {
            QVariantList row = p.row(r);
            if (r == 0) row[qty] = row[qty].toDouble() + 1;
            out.appendRow(row);
        }
        out.appendLog({ore::data::LogEntry::Op::Update, 0, p.row(0)});
        return QVariant::fromValue(out);
    };
    Refs s;
    EXPECT_TRUE(ok("SetMatPrimReti", rdm.SetMatPrimReti(branch, s.de, s.ate, s.ini, s.fim, s.serv, s.even,
                                                        s.clie, oneRowChanged(open.materials)))
                    .isNull());
    s.expectWrittenBack();
    Refs p;
    EXPECT_TRUE(
        ok("SetProdReti", rdm.SetProdReti(oneRowChanged(open.products), quotes, day(-30), day(400), branch,
                                          op, QStringLiteral("E"), branch, p.ini, p.fim, p.serv, p.even))
            .isNull());
    EXPECT_EQ(p.serv.typeId(), QMetaType::QString);
    EXPECT_EQ(p.even.typeId(), QMetaType::QString);

    EXPECT_EQ(ok("GetRetEst", rdm.GetRetEst(quotes, QVariant::fromValue(open.materials), branch, op, branch))
                  .toList()
                  .size(),
              6);

    Refs e;
    EXPECT_EQ(
        ok("SetLancEst", rdm.SetLancEst(products, quotes, branch, op, branch, e.ini, e.fim, e.serv, e.even))
            .toList()
            .size(),
        2);
    EXPECT_EQ(e.serv.typeId(), QMetaType::QString);
    EXPECT_EQ(e.even.typeId(), QMetaType::QString);

    const QVariant marked =
        QVariant::fromValue(withValue(open.quotes, QStringLiteral("IDCHECK"), QStringLiteral("S")));
    EXPECT_TRUE(ok("SetCancela", rdm.SetCancela(marked, QStringLiteral("S"), branch)).isNull());
}

TEST_F(NetConnectionOnline, RefusalsComeBackAsServerFailures) {
    Client client(*server);
    QVariantList args;
    const QVariant unknown = client.net.call(QStringLiteral("Inexistente"), args);
    ASSERT_TRUE(isFailure(unknown));
    EXPECT_EQ(failureOf(unknown).code, -32601);
    EXPECT_FALSE(failureOf(unknown).message.isEmpty());

    // A business refusal: another operator's code in the operator argument.
    Retrieval r = client.retrieve("0001", day(-30), day(400));
    const QVariant refused =
        client.rdm.GetRetEst(QVariant::fromValue(r.quotes), QVariant::fromValue(r.materials),
                             QStringLiteral("0001"), QStringLiteral("OUTRO"), QStringLiteral("0001"));
    ASSERT_TRUE(isFailure(refused));
    EXPECT_EQ(failureOf(refused).code, 1);

    ore::host::session().token = QStringLiteral("0123456789abcdef");
    QVariantList again;
    const QVariant denied = client.net.call(QStringLiteral("GetOrcaEvento"), again);
    ASSERT_TRUE(isFailure(denied));
    EXPECT_EQ(failureOf(denied).code, 401);
    EXPECT_EQ(failureOf(denied).message,
              QStringLiteral("Credencial do operador recusada pelo servidor de aplicação."));
}

TEST_F(NetConnectionOnline, ServerGoneAfterConnectIsAnErrorNotAHang) {
    Client client(*server);
    const int port = server->port();
    server.reset();
    QVariantList args{QStringLiteral("0001")};
    EXPECT_EQ(errorOf([&] { client.net.call(QStringLiteral("GetOrcaEvento"), args); }), unreachable(port));
    EXPECT_FALSE(client.net.connected());
}

}  // namespace
