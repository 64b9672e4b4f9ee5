// ore-shell as a person starts it, on the offscreen platform.
#include <gtest/gtest.h>
#include <testserver.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Shell : ::testing::Test {
    QTemporaryDir dir;
    QString config;

    void SetUp() override {
        // The file name must equal arquivoToken in the configuration below, which gives it without
        // a directory. Both files therefore sit in the same folder.
        QFile token(dir.filePath(QStringLiteral("DEMO.token")));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("token-de-teste\n");
        token.close();
        token.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        config = dir.filePath(QStringLiteral("ore-shell.ini"));
        // Left open here: the destructor closes and flushes it at the end of SetUp, before a test
        // starts the shell.
        QFile ini(config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[servidor]\nhost=127.0.0.1\nporta=9\n[operador]\ncodigo=DEMO\narquivoToken=DEMO.token\n"
            "[filial]\ncodigo=0001\nnome=Matriz\n[banco]\nurl=sqlite:demo.db\n");
    }

    // Runs the shell to its end; returns its exit code (-1 when it did not finish in time).
    int run(const QStringList& args, QByteArray* err = nullptr, int timeoutMs = 60000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Sends configuration that follows the XDG location into the temporary folder, so the
        // person's own settings neither affect the run nor get changed.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        // The shell is looked for beside the test program, so both must be built into the same
        // directory.
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ore-shell"), args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            // Waits for the killed process to end before p is destroyed. In this case err is left
            // as the caller passed it.
            p.waitForFinished();
            return -1;
        }
        if (err) *err = p.readAllStandardError();
        // A crash gives -2, which keeps it apart from the -1 of a timeout and from the exit codes
        // the shell itself chooses.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

}  // namespace

TEST_F(Shell, StartsWithItsConfigurationAndSavesTheMainScreen) {
    const QString shot = dir.filePath(QStringLiteral("principal.png"));
    ASSERT_EQ(run({QStringLiteral("--config"), config, QStringLiteral("--screenshot"), shot,
                   QStringLiteral("--quit-after-ms"), QStringLiteral("300")}),
              0);
    // QImage is null when the file is missing or cannot be decoded, so this covers both the saving
    // and the format.
    QImage img(shot);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 800);
}

TEST_F(Shell, AMissingModuleIsReportedAndTheShellStillRuns) {
    QByteArray err;
    // The exit code must still be 0: the missing module is only named on standard error, and the
    // shell goes on until its timer ends it.
    EXPECT_EQ(run({QStringLiteral("--config"), config, QStringLiteral("--open"), QStringLiteral("ORE99999"),
                   QStringLiteral("--quit-after-ms"), QStringLiteral("500")},
                  &err),
              0);
    EXPECT_TRUE(err.contains("ORE99999")) << err.constData();
}

TEST_F(Shell, ABadConfigurationEndsWithItsReason) {
    QByteArray err;
    // No step creates nenhum.ini, so the shell has to stop with code 1 and not wait for the quit
    // timer.
    EXPECT_EQ(run({QStringLiteral("--config"), dir.filePath(QStringLiteral("nenhum.ini")),
                   QStringLiteral("--quit-after-ms"), QStringLiteral("300")},
                  &err),
              1);
    EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("configuração"))) << err.constData();
}

TEST_F(Shell, OpensTheModuleAgainstTheRealServerAndRetrieves) {
    // Declared first and kept until the test ends, because the shell process talks to it during
    // the whole run. Its port, token, operator and database replace the values SetUp wrote.
    ore::test::TestServer server;
    QFile token(dir.filePath(QStringLiteral("DEMO.token")));
    ASSERT_TRUE(token.open(QIODevice::WriteOnly | QIODevice::Truncate));
    token.write(server.token().toUtf8());
    // Closed at once so that the bytes are on disk before the other process reads them. The same
    // holds for the configuration file.
    token.close();
    QFile ini(config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first arg fills %1 with the port. The two remaining texts go in through one call, so a
    // percent sign inside the operator code is not taken for another placeholder.
    ini.write(QStringLiteral(
                  "[servidor]\nhost=127.0.0.1\nporta=%1\n[operador]\ncodigo=%2\narquivoToken=DEMO.token\n"
                  "[filial]\ncodigo=0001\nnome=Matriz\n[banco]\nurl=%3\n")
                  .arg(server.port())
                  .arg(server.operatorCode(), server.database().url())
                  .toUtf8());
    ini.close();
    // Digits only, as they are typed into the date field: the fifth of March gives 0503 followed
    // by the year. The period runs from today to thirty days ahead.
    const QString start = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    const QString end = QDate::currentDate().addDays(30).toString(QStringLiteral("ddMMyyyy"));
    const QString shot = dir.filePath(QStringLiteral("produtos.png"));
    // Each step waits for what it needs, so a loaded machine only makes the run slower: the focus
    // reaches the branch code at the first activation; typing the period and leaving the panel opens
    // the filter; its confirmation retrieves; the product page can be chosen only once products came.
    QByteArray err;
    // The steps depend on their order. In the keys step the first Tab moves from the start date to
    // the end date and the second leaves the panel. The limit is three minutes instead of the
    // usual one, since this run waits on a server.
    const int rc = run({QStringLiteral("--config"), config,
                        QStringLiteral("--open"),   QStringLiteral("ORE08100"),
                        QStringLiteral("--step"),   QStringLiteral("wait-focus:medCdFilial"),
                        QStringLiteral("--step"),   QStringLiteral("focus:depDtInicial"),
                        QStringLiteral("--step"),   QStringLiteral("wait-focus:depDtInicial"),
                        QStringLiteral("--step"),   QStringLiteral("keys:%1{Tab}%2{Tab}").arg(start, end),
                        QStringLiteral("--step"),   QStringLiteral("click:sbtConfirma"),
                        QStringLiteral("--step"),   QStringLiteral("trigger:mnuProduto"),
                        QStringLiteral("--step"),   QStringLiteral("shot:%1").arg(shot),
                        QStringLiteral("--step"),   QStringLiteral("quit")},
                       &err, 180000);
    ASSERT_EQ(rc, 0) << err.constData();
    EXPECT_FALSE(err.contains("não")) << err.constData();  // every step found its control, the module opened
    // A readable picture shows that the run got as far as the shot step, after the product page
    // was chosen.
    EXPECT_FALSE(QImage(shot).isNull());
}
