// The operator's job from a branch far from the server: the real shell in the station's network
// namespace, the real server in its own, over TLS on a link of 50 and 150 ms round trip that loses
// 1% of the packets each way, while a plain-HTTP client keeps knocking on the TLS port. Every answer
// of the job arrives: quotes retrieved, a quantity saved, the withdrawal and its retrieval.
#include "desktop.h"
#include "wan.h"

#include <testca.h>

#include <QFile>
#include <QRegularExpression>

namespace ore::desktop {
namespace {

struct Link {
    const char* name;
    int rttMs;
};
ORE_DESKTOP_CASE_PRINTS(Link)

const QString kQuote = QStringLiteral("0000000101");
const QString kMaterial = QStringLiteral("M101");

class FarBranch : public DesktopTestOf<std::tuple<Wm, Link>> {
protected:
    void SetUp() override {
        if (const QString why = DelayedLink::unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        link = std::make_unique<DelayedLink>(DelayedLink::Options{std::get<1>(GetParam()).rttMs, 1.0, 0});
        ASSERT_TRUE(link->up()) << link->why().toStdString();
        DesktopTestOf::SetUp();
    }
    void TearDown() override {
        stopKnocking();
        DesktopTestOf::TearDown();
        link.reset();
    }
    void prepare(Desktop& desk) override {
        const QString host = DelayedLink::serverAddress();
        const ore::test::TestCa::Issued cert = ca.issue(host, {QStringLiteral("IP:") + host});
        desk.runServer(
            link->inServer(), host + QStringLiteral(":0"),
            {QStringLiteral("--tls-cert"), cert.certificateFile, QStringLiteral("--tls-key"), cert.keyFile});
        desk.runShell(link->inStation());
        desk.configure(QStringLiteral("servidor"), QStringLiteral("host"), host);
        desk.configure(QStringLiteral("servidor"), QStringLiteral("https"), QStringLiteral("true"));
        desk.configure(QStringLiteral("servidor"), QStringLiteral("ca"), ca.certificateFile());
    }

    // A plain-HTTP client on the TLS port from the station's side, as a load balancer's check or a
    // port scanner would: one knock after another until stopped, each written down.
    void startKnocking() {
        knocks = d->folder() + QStringLiteral("/knocks.txt");
        const QString script =
            QStringLiteral(
                "while :; do "
                "if exec 3<>/dev/tcp/%1/%2; then "
                "printf 'GET /health HTTP/1.1\\r\\nHost: %1\\r\\nConnection: close\\r\\n\\r\\n' >&3; "
                "timeout 2 head -c 200 <&3 >/dev/null; exec 3<&-; fi; "
                "echo knock >> %3; sleep 0.2; done")
                .arg(DelayedLink::serverAddress())
                .arg(d->serverPort())
                .arg(knocks);
        knocker.start(
            link->inStation().first(),
            link->inStation().mid(1) + QStringList{QStringLiteral("bash"), QStringLiteral("-c"), script});
        ASSERT_TRUE(knocker.waitForStarted(5000));
    }
    void stopKnocking() {
        if (knocker.state() == QProcess::NotRunning) return;
        knocker.kill();
        knocker.waitForFinished(3000);
    }
    int knocked() const {
        QFile f(knocks);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("knock")) : 0;
    }
    QString serverLog() const {
        QFile f(d->folder() + QStringLiteral("/ore-appserver.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int withdrawn() {
        return d->count(
            QStringLiteral("SELECT COALESCE(SUM(i.QTMOVIESTQ), 0) FROM ITMOVIESTQ i JOIN MOVIESTQ m "
                           "ON m.NRMOVIESTQ = i.NRMOVIESTQ WHERE m.IDTPMOVI = 'S' AND m.IDCANCELADO = 'N' "
                           "AND m.NRORCAEVENTO = ? AND i.CDPRODORIG = ?"),
            {kQuote, kMaterial});
    }
    static bool back(const State& s) {
        return s.noModal() && !s.busy() && !s.messageBox() && s.mainActive() &&
               s.focus().role != ATSPI_ROLE_INVALID;
    }

    ore::test::TestCa ca;
    std::unique_ptr<DelayedLink> link;
    QProcess knocker;
    QString knocks;
};

TEST_P(FarBranch, TheWholeJobOverTlsWhileAPlainHttpClientKnocks) {
    ASSERT_NO_FATAL_FAILURE(startKnocking());

    // Connected when the screen opened; the quotes, products and raw materials of the period.
    ASSERT_NO_FATAL_FAILURE(retrieve());
    EXPECT_GT(d->last().rows(kMaterials), 0);
    // Over the link, not by some other way to the server.
    const QRegularExpression status(QStringLiteral("^Servidor %1:%2: conectado$")
                                        .arg(QRegularExpression::escape(DelayedLink::serverAddress()))
                                        .arg(d->serverPort()));
    EXPECT_TRUE(d->last().hasLabel(status)) << d->last().dump().toStdString();

    // A quantity typed and saved.
    d->clickTab(1);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página Matéria Prima"), [](const State& s) {
        return s.page() == kMaterialsPage && s.rows(kMaterials) > 0;
    }));
    const int row = materialRow(kMaterial, kQuote);
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(clickQuantity(row));
    d->type(QStringLiteral("9"));
    d->click(kConfirm);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade gravada"), [](const State& s) {
        return s.noModal() && !s.busy() && s.dataState(kMaterials) == QLatin1String("browse") &&
               s.enabled(kWithdraw);
    }));
    EXPECT_EQ(
        d->count(QStringLiteral("SELECT QTRETIRAR FROM MATPRIMORCA WHERE NRORCAEVENTO = ? AND CDPRODUTO = ?"),
                 {kQuote, kMaterial}),
        9000);

    // The withdrawal, its lists answered, and the retrieval after it.
    d->click(kWithdraw);
    answerUntilBack(true);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois da retirada"), back));
    EXPECT_EQ(withdrawn(), 9000);
    EXPECT_GT(d->state().rows(kQuotes), 0);

    stopKnocking();
    EXPECT_GT(knocked(), 0) << "o cliente de HTTP simples não chegou a bater";
    std::printf("%d batidas de HTTP simples na porta TLS durante o trabalho\n", knocked());
    // Every answer of the job went out whole.
    const QString log = serverLog();
    EXPECT_FALSE(log.contains(QStringLiteral("não-entregue"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("method=GetRetEst"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Wan, FarBranch,
                         ::testing::Combine(::testing::Values(Wm::Openbox),
                                            ::testing::Values(Link{"rtt50", 50}, Link{"rtt150", 150})),
                         caseName<Link>);

}  // namespace
}  // namespace ore::desktop
