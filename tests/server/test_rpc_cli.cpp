// The ore-appserver executable: its commands, and how it ends when it cannot work.
#include "rpc_support.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace rpctest;

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome appserver(const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& v : env) e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(ORE_APPSERVER_PATH, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST(AppServerCli, RefusesWhatItCannotDoWithAPortugueseMessage) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestServer busy;  // holds a port
    QTemporaryDir dir;
    const QString empty = "sqlite:" + dir.filePath("vazio.db");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
        QStringList env = {};
    };
    const std::vector<Case> cases = {
        {"sem comando", {}, 2, "Informe um comando"},
        {"comando desconhecido", {"start"}, 2, "Comando desconhecido"},
        {"sem banco", {"serve"}, 2, "Informe o banco de dados"},
        {"opção desconhecida",
         {"serve", "--db", busy.database().url(), "--port", "1"},
         2,
         "Opção desconhecida"},
        {"endereço sem porta",
         {"serve", "--db", busy.database().url(), "--listen", "localhost"},
         2,
         "Endereço inválido"},
        {"threads inválidas",
         {"serve", "--db", busy.database().url(), "--threads", "zero"},
         2,
         "Valor inválido"},
        {"URL de banco ilegível", {"serve", "--db", "mysql://x/y"}, 2, "Endereço de banco de dados inválido"},
        {"banco inalcançável",
         {"serve", "--db", "sqlite:/inexistente/pasta/ore.db"},
         1,
         "Não foi possível abrir o banco de dados"},
        {"PostgreSQL inalcançável",
         {"serve", "--db", "postgresql://postgres@/ore?host=/inexistente"},
         1,
         "Não foi possível abrir o banco de dados"},
        {"banco sem esquema", {"add-operator", "--db", empty, "--operator", "X"}, 1, "ore-appserver init"},
        {"porta em uso",
         {"serve", "--db", busy.database().url(), "--listen",
          QStringLiteral("127.0.0.1:%1").arg(busy.port())},
         1,
         "Não foi possível escutar"},
        {"operador sem código",
         {"add-operator", "--db", busy.database().url(), "--operator", "a b"},
         2,
         "código do operador"},
        {"atraso de teste malformado",
         {"serve", "--db", busy.database().url(), "--listen", "127.0.0.1:0"},
         2,
         "ORE_TEST_DELAY inválida",
         {"ORE_TEST_DELAY=GetOrcaEvento"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = appserver(c.args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

TEST(AppServerCli, InitAddOperatorServe) {
    QTemporaryDir dir;
    const QString url = "sqlite:" + dir.filePath("demo.db");
    const Outcome init = appserver({"init", "--db", url, "--demo"});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    EXPECT_EQ(appserver({"init", "--db", url, "--demo"}).exitCode, 0);  // upgrading a current one is harmless

    // The token goes into a file only its owner reads, and never to the screen.
    const QString tokenFile = dir.filePath("token");
    const Outcome add =
        appserver({"add-operator", "--db", url, "--operator", "DEMO", "--token-file", tokenFile});
    ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
    EXPECT_EQ(QFileInfo(tokenFile).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    QFile file(tokenFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString token = QString::fromLatin1(file.readAll()).trimmed();
    EXPECT_EQ(token.size(), 64);
    EXPECT_FALSE(add.out.contains(token));

    const Outcome printed =
        appserver({"add-operator", "--db", url, "--operator", "OUTRO", "--branches", "0002"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out.trimmed().size(), 64);

    // Served slowly, as the tests of the screens while they wait want it.
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORE_TEST_DELAY", "GetOrcaEvento=300");
    server.setProcessEnvironment(env);
    server.start(ORE_APPSERVER_PATH, {"serve", "--db", url, "--listen", "127.0.0.1:0", "--threads", "2"});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray out;
    int port = 0;
    const QDeadlineTimer ready(30000);
    while (port == 0 && !ready.hasExpired() && server.state() == QProcess::Running) {
        server.waitForReadyRead(int(ready.remainingTime()));
        out += server.readAllStandardOutput();
        if (out.startsWith("listening on 127.0.0.1:") && out.contains('\n'))
            port = out.mid(23, out.indexOf('\n') - 23).toInt();
    }
    ASSERT_GT(port, 0) << out.toStdString();

    const QString from = day(-30).toString(Qt::ISODate), to = day(400).toString(Qt::ISODate);
    const QByteArray call = request(
        "GetOrcaEvento", QStringLiteral(R"(["0001","","","%1","%2","","",""])").arg(from, to).toUtf8());
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(post(port, call, token).status, 200);
    EXPECT_GE(waited.elapsed(), 300);
    const HttpAnswer limited = post(port, call, printed.out.trimmed());  // OUTRO works for branch 0002 only
    EXPECT_EQ(limited.errorCode(), 1) << limited.body;

    // SIGTERM ends it cleanly; the log has one line per request, without the token.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QString log = QString::fromUtf8(server.readAllStandardError());
    EXPECT_EQ(log.count("method=GetOrcaEvento"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("op=DEMO"));
    EXPECT_FALSE(log.contains(token));
    EXPECT_TRUE(log.contains("ORE_TEST_DELAY ativa")) << log.toStdString();
}

}  // namespace
