// The ore-appserver executable: its commands, and how it ends when it cannot work.
#include "rpc_support.h"
#include "servedprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace rpctest;

namespace {

// Runs the ore-appserver executable as a child process and judges it from outside: by exit code,
// by what it prints, by the files it leaves and by how a running server then answers. appserver()
// carries one command to its end and returns an Outcome, while Served keeps a server up, so that
// commands and requests can meet on one database. Exit code 2 goes with arguments, settings or
// password files that the program will not accept, and 1 with work that it could not do. The
// sqlite() helper changes or reads database files directly, between runs of the program.
struct Outcome {
    // Stays -1 for a child that was ended by a signal. A Unix exit status lies between 0 and 255,
    // so no expected code can be mistaken for it.
    int exitCode = -1;
    QString out;
    QString err;
};

// program: ore-appserver, or its build with the tests' hooks (ORE_APPSERVER_TESTING_PATH).
Outcome appserver(const QStringList& args, const QStringList& env = {},
                  const QString& program = QStringLiteral(ORE_APPSERVER_PATH)) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Entries are added to the inherited environment and replace variables of the same name. The
    // text is cut at the first '=' and keeps later ones: "ORE_TEST_DELAY=GetOrcaEvento=300" sets
    // ORE_TEST_DELAY to "GetOrcaEvento=300".
    for (const QString& v : env) e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    // There is no event loop here, so this wait is also what drains the child's output pipes. The
    // limit of 120 seconds keeps a stuck command from holding up the whole run.
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// ore-appserver serve as a child on a free port; the port is 0 when it did not come up.
struct Served : ore::test::ServedProcess {
    // The argument order differs from the base class, which takes the program first. extra holds
    // further options for the server, such as --migrate, and program can name the tests' build
    // when a delay is wanted.
    explicit Served(const QString& url, const QStringList& env = {},
                    const QString& program = QStringLiteral(ORE_APPSERVER_PATH),
                    const QStringList& extra = {})
        : ServedProcess(program, url, env, extra) {}
};

// Each row runs one command to its end and checks three things: the exit code, a piece of the
// message on standard error, and that a password given in the URL is not echoed.
TEST(AppServerCli, RefusesWhatItCannotDoWithAPortugueseMessage) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestServer busy;  // holds a port
    QTemporaryDir dir;
    // Nothing creates this file beforehand, so add-operator finds no schema there and has to point
    // the administrator to ore-appserver init.
    const QString empty = "sqlite:" + dir.filePath("vazio.db");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        // A fragment that standard error must contain, not the whole text, so the wording around
        // it may change without breaking the row.
        const char* message;
        // The defaults let a row stop after its message. The malformed delay is the one row that
        // sets both, because ORE_TEST_DELAY is read by the tests' build.
        QStringList env = {};
        QString program = QStringLiteral(ORE_APPSERVER_PATH);
    };
    // Rows that test one bad argument use the database of the running busy server, so the database
    // cannot be the reason for the refusal. The row for a port in use asks for the very port that
    // busy is holding.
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
         "Não foi possível abrir o banco de dados sqlite:/inexistente/pasta/ore.db: a pasta "
         "/inexistente/pasta "
         "não existe"},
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
        {"senha dentro de --db",
         {"list-operators", "--db", "postgresql://ore:segredo-visivel@/ore?host=/inexistente"},
         2,
         "--db-password-file"},
        {"arquivo de senha com SQLite",
         {"list-operators", "--db", empty, "--db-password-file", "/dev/null"},
         2,
         "só para PostgreSQL"},
        {"filiais e todas ao mesmo tempo",
         {"set-branches", "--db", busy.database().url(), "--operator", "DEMO", "--branches", "0001",
          "--all-branches"},
         2,
         "--all-branches"},
        {"operador inexistente",
         {"disable-operator", "--db", busy.database().url(), "--operator", "NINGUEM"},
         1,
         "Operador NINGUEM não cadastrado"},
        {"filial inexistente",
         {"set-branches", "--db", busy.database().url(), "--operator", "DEMO", "--branches", "0099"},
         1,
         "Filial 0099 não cadastrada"},
        {"opção de outro comando",
         {"list-operators", "--db", busy.database().url(), "--operator", "DEMO"},
         2,
         "Opção desconhecida"},
        {"atraso de teste malformado",
         {"serve", "--db", busy.database().url(), "--listen", "127.0.0.1:0"},
         2,
         "ORE_TEST_DELAY inválida",
         {"ORE_TEST_DELAY=GetOrcaEvento"},
         QStringLiteral(ORE_APPSERVER_TESTING_PATH)},
        {"limite de conexões zero",
         {"serve", "--db", busy.database().url(), "--listen", "127.0.0.1:0", "--max-connections", "0"},
         2,
         "--max-connections"},
        {"limite por cliente que não é número",
         {"serve", "--db", busy.database().url(), "--listen", "127.0.0.1:0", "--max-per-client", "muitas"},
         2,
         "--max-per-client"},
    };
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so the trace is what tells which case went
        // wrong.
        SCOPED_TRACE(c.name);
        const Outcome r = appserver(c.args, c.env, c.program);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // One row puts this password inside --db. The program has to refuse it without quoting the
        // URL, as standard error often ends up in a log.
        EXPECT_FALSE(r.err.contains("segredo-visivel")) << r.err.toStdString();
        // The reason for a failed open must not be wrapped in a second copy of the same sentence.
        // Ignoring case also catches a copy that starts with a capital letter.
        EXPECT_LE(r.err.count("abrir o banco de dados", Qt::CaseInsensitive), 1) << r.err.toStdString();
    }
}

TEST(AppServerCli, HelpAndVersionAnswerOnStandardOutput) {
    // The last form names a database in a folder that does not exist: --help has to win over the
    // rest of the command line and end with 0, without trying to open anything.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"help"},
                                    QStringList{"serve", "--db", "sqlite:/inexistente/x.db", "--help"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome r = appserver(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("uso:")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("disable-operator"));
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    const Outcome v = appserver({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    // Anchored at the start only, so further text may follow the first two numbers: "ore-appserver
    // 1.4.2" matches through its "1.4".
    EXPECT_TRUE(QRegularExpression("^ore-appserver [0-9]+\\.[0-9]+").match(v.out).hasMatch())
        << v.out.toStdString();
}

// The administrator's commands, run as their own processes against the database that a running server
// uses: every change holds from the server's next call.
TEST(AppServerCli, OperatorsAreListedDisabledEnabledLimitedAndRemoved) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestServer inProcess;  // the demo operator's withdrawal, below
    const QString url = inProcess.database().url();
    // A second server, in a process of its own, on the same database as inProcess. The commands
    // below run as a third process, so a change can reach this server through the database alone.
    Served server(url);
    ASSERT_GT(server.port, 0) << server.out.toStdString();
    // Puts the database right after the command's name: {"list-operators"} becomes list-operators
    // --db url. args must therefore start with the command. Success is expected here, so a command
    // that should be refused has to call appserver() directly.
    const auto admin = [&](QStringList args) {
        args.insert(1, "--db");
        args.insert(2, url);
        const Outcome r = appserver(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        return r;
    };
    const QString from = day(-30).toString(Qt::ISODate), to = day(400).toString(Qt::ISODate);
    const auto retrieve = [&](const QString& token, const char* branch) {
        return post(server.port,
                    request("GetOrcaEvento", QStringLiteral(R"(["%1","","","%2","%3","","",""])")
                                                 .arg(QLatin1String(branch), from, to)
                                                 .toUtf8()),
                    token);
    };
    // Status 200 is not enough: a JSON-RPC refusal can travel in a 200 answer, with its reason in
    // the "error" member.
    const auto works = [&](const QString& token, const char* branch) {
        const HttpAnswer a = retrieve(token, branch);
        return a.status == 200 && !a.json.contains("error");
    };

    // The code is given in lower case and the branch without its zeros, yet the later commands say
    // ANA and the server is asked for 0001: both are brought to their stored form. Standard output
    // holds the credential and nothing else but surrounding blanks.
    const QString ana = admin({"add-operator", "--operator", "ana", "--branches", "1"}).out.trimmed();
    ASSERT_EQ(ana.size(), 64);
    EXPECT_TRUE(works(ana, "0001"));
    // A branch outside the operator's list gives error code 1 in the answer, whereas a credential
    // that is not accepted gives HTTP status 401. The checks below rely on that difference.
    EXPECT_EQ(retrieve(ana, "0002").errorCode(), 1);

    // The new list replaces the old one instead of adding to it, so 0001, allowed until now, is
    // refused at the next call.
    admin({"set-branches", "--operator", "ANA", "--branches", "0002,0003"});
    EXPECT_EQ(retrieve(ana, "0001").errorCode(), 1);
    EXPECT_TRUE(works(ana, "0003"));
    admin({"set-branches", "--operator", "ANA", "--all-branches"});
    EXPECT_TRUE(works(ana, "0001"));

    admin({"disable-operator", "--operator", "ANA"});
    EXPECT_EQ(retrieve(ana, "0001").status, 401);
    const QString listed = admin({"list-operators"}).out;
    // The row must read code, state, branches and a date, in that order. The leading line break
    // ties the match to the start of a line that is not the first one.
    EXPECT_TRUE(
        QRegularExpression("\\nANA +desativado +todas +\\d{4}-\\d\\d-\\d\\d").match(listed).hasMatch())
        << listed.toStdString();
    EXPECT_TRUE(QRegularExpression("\\nDEMO +ativo +todas").match(listed).hasMatch()) << listed.toStdString();
    // The list is meant to be read on a screen, so it must not show a credential.
    EXPECT_FALSE(listed.contains(ana));

    // Enabling gives back the same credential; a new one while disabled is said to wait for it.
    admin({"enable-operator", "--operator", "ANA"});
    EXPECT_TRUE(works(ana, "0001"));
    admin({"disable-operator", "--operator", "ANA"});
    // For an operator that already exists, add-operator issues a new credential. The warning goes
    // to standard error, which leaves the token alone on standard output for a script to pick up.
    const Outcome rotated = admin({"add-operator", "--operator", "ANA"});
    EXPECT_TRUE(rotated.err.contains("desativado")) << rotated.err.toStdString();
    EXPECT_EQ(retrieve(rotated.out.trimmed(), "0001").status, 401);
    admin({"enable-operator", "--operator", "ANA"});
    EXPECT_TRUE(works(rotated.out.trimmed(), "0001"));
    // Issuing the second credential ended the first for good: enabling the operator again brings
    // back the current one, not every one it ever had.
    EXPECT_EQ(retrieve(ana, "0001").status, 401);

    admin({"remove-operator", "--operator", "ANA"});
    EXPECT_EQ(retrieve(rotated.out.trimmed(), "0001").status, 401);
    EXPECT_FALSE(admin({"list-operators"}).out.contains("ANA"));

    // Whoever moved stock stays in the ledger: such an operator can only be disabled.
    Client client(inProcess);
    const QVariant moved =
        client.withdraw(withoutWithdrawals(client.retrieve("0001", day(-30), day(400))), "0001");
    // Without a recorded movement the removal below would have no reason to be refused, so the
    // test stops here if the withdrawal failed.
    ASSERT_FALSE(isFailure(moved)) << failureOf(moved).message.toStdString();
    // Called without admin() because exit code 1 is what is wanted. The message has to name
    // disable-operator, the way that remains open to the administrator.
    const Outcome kept = appserver({"remove-operator", "--db", url, "--operator", "DEMO"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(kept.err.contains("disable-operator")) << kept.err.toStdString();
    // The refused removal must leave the operator untouched, with a credential that still works.
    EXPECT_TRUE(works(inProcess.token(), "0001"));
}

// A link planted where the credential goes must not carry it elsewhere, dangling or not.
TEST(AppServerCli, TokenFileIsNeverWrittenThroughALink) {
    QTemporaryDir dir;
    const QString url = "sqlite:" + dir.filePath("ore.db");
    ASSERT_EQ(appserver({"init", "--db", url, "--demo"}).exitCode, 0);
    const QString target = dir.filePath("alvo");
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("conteúdo de outro\n");
    existing.close();
    const QString dangling = dir.filePath("nao-existe");
    // Two links are planted: "link" leads to a file with someone else's content, and "solto" to a
    // name where nothing exists. Writing through the first would overwrite that file, and through
    // the second would create a new one.
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), dir.filePath("link").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(dangling.toLocal8Bit().constData(), dir.filePath("solto").toLocal8Bit().constData()),
              0);
    for (const char* name : {"link", "solto"}) {
        SCOPED_TRACE(name);
        const Outcome r =
            appserver({"add-operator", "--db", url, "--operator", "ANA", "--token-file", dir.filePath(name)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("link simbólico")) << r.err.toStdString();
        // The link itself must also survive: the command refuses it rather than putting a plain
        // file in its place.
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).isSymLink());
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "conteúdo de outro\n");
    EXPECT_FALSE(QFileInfo::exists(dangling));

    // A plain file that others could read is replaced by one that only its owner reads.
    ASSERT_TRUE(existing.setPermissions(existing.permissions() | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(appserver({"add-operator", "--db", url, "--operator", "ANA", "--token-file", target}).exitCode,
              0);
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
    // Opened anew by its path, since existing still holds the file as it was before the command,
    // which need not be the one now found under that name.
    QFile replaced(target);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll().trimmed().size(), 64);
    // No helper file named after the target may stay behind, as it could hold the credential too.
    // The target does not match the pattern, having no dot in its name.
    EXPECT_EQ(QDir(dir.path()).entryList({"alvo.*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The database password reaches PostgreSQL from an owner-only file, the environment or libpq's own
// password file, and is never shown. Needs a role that has to give one: the test cluster asks the
// members of ore_com_senha for a password.
TEST(AppServerCli, DatabasePasswordComesFromAFileTheEnvironmentOrPgpass) {
    const QString cluster = ore::test::postgresClusterUrl();
    if (cluster.isEmpty()) GTEST_SKIP() << "só no PostgreSQL";
    // Roles belong to the whole cluster and not to one database, so a random number below
    // 1000000000 keeps runs that share the cluster from meeting each other's names.
    const QString suffix = QString::number(QRandomGenerator::global()->generate64() % 1000000000);
    // The password contains '@', ':' and '/', which separate the parts of a URL, and ':' also
    // separates the fields of a pgpass line. Carelessly joined text would therefore break it.
    const QString role = "ore_pw_" + suffix, dbName = "ore_pw_" + suffix, password = "s3nh@:/" + suffix;
    // Takes everything after "host=", whose length is the 5 added here. The cluster's URL must
    // therefore end with that parameter.
    QString socketDir = cluster.mid(cluster.indexOf("host=") + 5);
    {
        QSqlDatabase pg = QSqlDatabase::addDatabase("QPSQL", "pw-admin");
        pg.setDatabaseName("postgres");
        pg.setHostName(socketDir);
        pg.setUserName("postgres");
        ASSERT_TRUE(pg.open()) << pg.lastError().text().toStdString();
        QSqlQuery q(pg);
        q.exec("CREATE ROLE ore_com_senha NOLOGIN");  // already there when another test made it
        // Membership of ore_com_senha is what makes the cluster ask this role for its password.
        // Without it, the rows that expect a failure could connect.
        ASSERT_TRUE(q.exec(
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE ore_com_senha").arg(role, password)))
            << q.lastError().text().toStdString();
        // The role owns the database, so that init, which connects as that role, may create its
        // tables there.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(dbName, role)))
            << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("pw-admin");
    // Runs on every way out from here on, including an ASSERT that returns early, so the role and
    // the database do not pile up in the cluster. It captures by reference and must stay below the
    // variables it uses.
    const auto cleanup = qScopeGuard([&] {
        {
            QSqlDatabase pg = QSqlDatabase::addDatabase("QPSQL", "pw-drop");
            pg.setDatabaseName("postgres");
            pg.setHostName(socketDir);
            pg.setUserName("postgres");
            if (pg.open()) {
                QSqlQuery q(pg);
                // The database goes first because PostgreSQL will not drop a role that still owns
                // one. FORCE ends sessions that are still connected, which would otherwise block
                // the drop.
                q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
                // The shared role ore_com_senha is left in place, since other tests may be using
                // it.
                q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
            }
        }
        QSqlDatabase::removeDatabase("pw-drop");
    });
    // Carries the user but no password, so that a row succeeds only through the source of the
    // password that it sets up. The host is a socket folder and therefore goes in the query part.
    const QString url = QStringLiteral("postgresql://%1@/%2?host=%3").arg(role, dbName, socketDir);
    QTemporaryDir dir;
    // Writes a file in the temporary folder and returns its path. The permissions are set
    // explicitly at the end, so the umask of the test run has no say in them.
    const auto secret = [&](const QString& name, const QByteArray& text, QFile::Permissions perms) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        f.setPermissions(perms);
        return f.fileName();
    };
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    // Ends with a line break, as an editor would leave it, and the program must not take that for
    // part of the password.
    const QString good = secret("senha", password.toUtf8() + "\n", owner);
    const QString wrong = secret("errada", "nao-e-esta\n", owner);
    // Holds the right password, so the group's read permission is the one thing that can get it
    // refused.
    const QString open = secret("aberta", password.toUtf8() + "\n", owner | QFile::ReadGroup);
    // The fields are host, port, database, user and password, with '*' accepting any host and
    // port. The ':' inside the password needs a backslash: s3nh@:/42 is written as s3nh@\:/42.
    const QString pgpass = secret(
        "pgpass",
        QStringLiteral("*:*:%1:%2:%3\n").arg(dbName, role, QString(password).replace(":", "\\:")).toUtf8(),
        owner);
    // HOME points where no ~/.pgpass can answer for the cases that must fail.
    const QStringList noPgpass{"HOME=" + dir.path(), "PGPASSFILE=" + dir.filePath("nenhum")};

    struct Case {
        const char* name;
        QStringList extra;
        QStringList env;
        int exitCode;
        const char* message;
    };
    // The failing rows come first, while the database is still without a schema. The successful
    // ones then run init again on the same database, which accepts one that is already current.
    const std::vector<Case> cases = {
        {"sem senha", {}, noPgpass, 1, "Não foi possível abrir o banco de dados"},
        {"senha errada",
         {"--db-password-file", wrong},
         noPgpass,
         1,
         "Não foi possível abrir o banco de dados"},
        {"arquivo que outros leem", {"--db-password-file", open}, noPgpass, 2, "chmod 600"},
        {"arquivo do dono", {"--db-password-file", good}, noPgpass, 0, ""},
        {"variável de ambiente", {}, noPgpass + QStringList{"ORE_DB_PASSWORD=" + password}, 0, ""},
        {"arquivo de senhas do PostgreSQL", {}, {"HOME=" + dir.path(), "PGPASSFILE=" + pgpass}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = appserver(QStringList{"init", "--db", url} + c.extra, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        // Checked for the successful rows as well: the password must not show up on either
        // channel, whatever the outcome.
        EXPECT_FALSE(r.err.contains(password) || r.out.contains(password));
    }
}

// SQL on a SQLite file beside the program under test, as another tool would run it; the first
// column of the last statement's first row.
QString sqlite(const QString& path, const QStringList& statements) {
    QString answer;
    {
        // The inner block makes the connection object go away before removeDatabase(), which Qt
        // requires. The name "cli" is used by every call, so it has to be free again at the end.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Statements run one at a time, because Qt's SQLite driver does not execute several in one
        // exec().
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
            if (q.next()) answer = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("cli"));
    return answer;
}

// The database as the previous version left it: one schema behind (the operators' IDATIVO came in
// version 2).
void oneSchemaBehind(const QString& path) {
    // The column and its version row must go together. If the column stayed, the migration would
    // try to add one that exists; if the row stayed, the database would pass for current.
    sqlite(path,
           {"ALTER TABLE OPERADOR DROP COLUMN IDATIVO", "DELETE FROM SCHEMA_VERSION WHERE VERSION = 2"});
}

TEST(AppServerCli, ADatabaseBehindIsCopiedBeforeItsMigrationOrMigratedByServeWhenTold) {
    QTemporaryDir dir;
    // The folder for the copies is not created here, so migrate has to make it.
    const QString path = dir.filePath("ore.db"), url = "sqlite:" + path, copies = dir.filePath("copias");

    // A mistyped path is refused, and no empty database is left there.
    const Outcome typo = appserver({"list-operators", "--db", "sqlite:" + dir.filePath("oer.db")});
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_TRUE(typo.err.contains("o arquivo não existe")) << typo.err.toStdString();
    // SQLite creates a missing file when it opens one for writing, so the refusal has to come
    // before that.
    EXPECT_FALSE(QFile::exists(dir.filePath("oer.db")));

    ASSERT_EQ(appserver({"init", "--db", url}).exitCode, 0);
    // This operator is the data that has to come through the migration.
    ASSERT_EQ(appserver({"add-operator", "--db", url, "--operator", "ANA"}).exitCode, 0);
    oneSchemaBehind(path);
    // Port 0 asks for any free port, which leaves the old schema as the one reason not to start.
    // Without --migrate, serve must point to the migrate command instead of changing the database.
    const Outcome refused = appserver({"serve", "--db", url, "--listen", "127.0.0.1:0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("versão 1 do esquema") && refused.err.contains("ore-appserver migrate"))
        << refused.err.toStdString();

    const Outcome migrated = appserver({"migrate", "--db", url, "--backup-dir", copies});
    ASSERT_EQ(migrated.exitCode, 0) << migrated.err.toStdString();
    EXPECT_TRUE(migrated.out.contains("da versão 1 para a 2")) << migrated.out.toStdString();
    const QFileInfoList copy = QDir(copies).entryInfoList(QDir::Files);
    ASSERT_EQ(copy.size(), 1);
    // The copy still being at version 1 proves that it was taken before the step ran, and that it
    // can be opened as a database.
    EXPECT_EQ(sqlite(copy[0].filePath(), {"SELECT MAX(VERSION) FROM SCHEMA_VERSION"}), "1");
    EXPECT_EQ(copy[0].permissions() & (QFile::ReadOther | QFile::WriteOther), QFileDevice::Permissions());
    // The operator is still there, and counts as active under the column that the migration put
    // back.
    EXPECT_TRUE(appserver({"list-operators", "--db", url}).out.contains(QRegularExpression("ANA +ativo")));
    // Current: nothing changes and nothing is copied.
    const Outcome again = appserver({"migrate", "--db", url, "--backup-dir", copies});
    EXPECT_TRUE(again.out.contains("nada a atualizar")) << again.out.toStdString();
    EXPECT_EQ(QDir(copies).entryInfoList(QDir::Files).size(), 1);
    // The folder is demanded even though the schema is current by now, and its absence is a fault
    // in the command line, hence code 2.
    const Outcome noFolder = appserver({"migrate", "--db", url});
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_TRUE(noFolder.err.contains("--backup-dir")) << noFolder.err.toStdString();

    // Two servers told to migrate, started together: both serve, and each step ran once.
    oneSchemaBehind(path);
    {
        Served first(url, {}, ORE_APPSERVER_PATH, {"--migrate"}),
            second(url, {}, ORE_APPSERVER_PATH, {"--migrate"});
        EXPECT_GT(first.port, 0) << first.out.toStdString();
        EXPECT_GT(second.port, 0) << second.out.toStdString();
    }
    // Reads as number of rows, then highest version: one row for each of versions 1 and 2 gives
    // "2/2". A step recorded twice would give "3/2".
    EXPECT_EQ(sqlite(path, {"SELECT COUNT(*) || '/' || MAX(VERSION) FROM SCHEMA_VERSION"}), "2/2");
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
    // Whatever remains after taking out the owner's read and write bits must be nothing. Qt also
    // reports the current user's own access, as ReadUser and WriteUser, so those have to be taken
    // out too.
    EXPECT_EQ(QFileInfo(tokenFile).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    QFile file(tokenFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString token = QString::fromLatin1(file.readAll()).trimmed();
    EXPECT_EQ(token.size(), 64);
    EXPECT_FALSE(add.out.contains(token));

    // Without --token-file the credential is printed. This operator is limited to branch 0002,
    // which the refused call further down depends on.
    const Outcome printed =
        appserver({"add-operator", "--db", url, "--operator", "OUTRO", "--branches", "0002"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out.trimmed().size(), 64);

    // The installed program cannot be slowed down by its environment; the tests' build can, as the
    // tests of the screens while they wait want it.
    {
        Served plain(url, {"ORE_TEST_DELAY=GetOrcaEvento=300"});
        ASSERT_GT(plain.port, 0) << plain.out.toStdString();
        EXPECT_EQ(
            post(plain.port, request("GetOrcaEvento", R"(["0001","","",null,null,"","",""])"), token).status,
            200);
        QByteArray log;
        const QDeadlineTimer logged(10000);
        // The log arrives in pieces, so it is gathered until the call's own line shows up or ten
        // seconds pass. The lines written at start come before that one.
        while (!log.contains("method=GetOrcaEvento") && !logged.hasExpired()) {
            plain.process.waitForReadyRead(100);
            log += plain.process.readAllStandardError();
        }
        EXPECT_FALSE(log.contains("ORE_TEST_DELAY")) << log.constData();
        // The limits in force are said at start.
        EXPECT_TRUE(log.contains("ore-appserver: limites: ")) << log.constData();
    }
    Served served(url, {"ORE_TEST_DELAY=GetOrcaEvento=300"}, QStringLiteral(ORE_APPSERVER_TESTING_PATH));
    QProcess& server = served.process;
    const int port = served.port;
    ASSERT_GT(port, 0) << served.out.toStdString();

    const QString from = day(-30).toString(Qt::ISODate), to = day(400).toString(Qt::ISODate);
    const QByteArray call = request(
        "GetOrcaEvento", QStringLiteral(R"(["0001","","","%1","%2","","",""])").arg(from, to).toUtf8());
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(post(port, call, token).status, 200);
    // The delay is set to 300 milliseconds for this method. Only the lower bound is checked,
    // because the upper one would depend on how busy the machine is.
    EXPECT_GE(waited.elapsed(), 300);
    const HttpAnswer limited = post(port, call, printed.out.trimmed());  // OUTRO works for branch 0002 only
    EXPECT_EQ(limited.errorCode(), 1) << limited.body;

    // SIGTERM ends it cleanly; the log has one line per request, without the token.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    // A program that leaves SIGTERM to its default action is reported as CrashExit, so a normal
    // exit with code 0 shows that the server caught the signal and closed by itself.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QString log = QString::fromUtf8(server.readAllStandardError());
    // Two lines: the call by DEMO and the one by OUTRO that was refused. A refusal is logged like
    // any other request.
    EXPECT_EQ(log.count("method=GetOrcaEvento"), 2) << log.toStdString();
    EXPECT_TRUE(log.contains("op=DEMO"));
    EXPECT_FALSE(log.contains(token));
    EXPECT_TRUE(log.contains("ORE_TEST_DELAY ativa")) << log.toStdString();
}

}  // namespace

namespace {

// What a client sends (a path, a method name) lands in the log as one field: no line break, blank or
// "%N" of it moves the fields after it, and every outcome reads as its word and code.
TEST(AppServerCli, TheRequestLogCannotBeGarbledByAClient) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestDatabase db;
    Served served(db.url());
    ASSERT_GT(served.port, 0) << served.out.toStdString();
    const QString token = served.addOperator(QStringLiteral("LOG"));
    // Sends the bytes exactly as given over a connection of its own, with no HTTP library to tidy
    // them up. It waits for the answer, so the requests follow one another in a known order.
    const auto send = [&](const QByteArray& bytes) {
        Raw link(served.port);
        EXPECT_TRUE(link.send(bytes));
        return link.read().status;
    };
    EXPECT_EQ(send("GET /x%0%8%25=y\xc3\xa9 HTTP/1.1\r\nHost: a\r\n\r\n"), 404);
    // In this raw string \n is the JSON escape, so the body holds no real line break. It becomes
    // one when the server decodes the method's name, which is where it could split a log line.
    const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"Get\nOrca Evento=1 %0","params":[]})";
    EXPECT_EQ(send(rpcHead(token, "Content-Length: " + QByteArray::number(call.size()) + "\r\n") + call),
              200);
    // Sent without a token, so it is turned away with 401 and has no operator or method to log.
    // The line must keep its shape even then.
    EXPECT_EQ(send(rpcHead({}, "Content-Length: 2\r\n") + "{}"), 401);

    QList<QByteArray> lines;
    const QDeadlineTimer logged(10000);
    QByteArray log;
    while (lines.size() < 3 && !logged.hasExpired()) {
        served.process.waitForReadyRead(100);
        log += served.process.readAllStandardError();
        // The lines are picked out of the whole log afresh on each round, so none is counted
        // twice. The messages written at start have no " req=" and drop out.
        lines.clear();
        for (const QByteArray& line : log.split('\n'))
            if (line.contains(" req=")) lines.append(line);
    }
    ASSERT_EQ(lines.size(), 3) << log.constData();
    // Each field is a run without blanks, and the pattern is anchored at both ends. A blank or
    // line break let through from the client would add or cut a field and fail the match.
    static const QRegularExpression shape(QStringLiteral(
        "^\\S+ req=\\d+ op=\\S+ method=\\S+ path=\\S+ ms=[0-9.]+ status=\\d{3} outcome=\\S+$"));
    for (const QByteArray& line : lines)
        EXPECT_TRUE(shape.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
    // '%' is itself escaped, as %25, so the text can be decoded without doubt: "%25" sent by the
    // client is logged as "%2525", '=' as %3D, and the two bytes of "é" as %C3%A9.
    EXPECT_TRUE(lines[0].contains(" path=/x%250%258%2525%3Dy%C3%A9 ")) << lines[0].constData();
    EXPECT_TRUE(lines[0].endsWith(" status=404 outcome=http:404")) << lines[0].constData();
    EXPECT_TRUE(lines[1].contains(" op=LOG method=Get%0AOrca%20Evento%3D1%20%250 ")) << lines[1].constData();
    // HTTP went well but the call did not: -32601 is JSON-RPC's code for an unknown method, and
    // the outcome shows it where the status of 200 would hide it.
    EXPECT_TRUE(lines[1].endsWith(" status=200 outcome=erro:-32601")) << lines[1].constData();
    EXPECT_TRUE(lines[2].endsWith(" status=401 outcome=http:401")) << lines[2].constData();
}

}  // namespace

namespace {

// The limits in force are said at start, and a limit asked for beyond the open files the process may
// have is said to be cut down to them.
TEST(AppServerCli, TheLimitsInForceAreLoggedAtStart) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty()) GTEST_SKIP() << "sem prlimit";
    ore::test::TestDatabase db;
    QProcess p;
    // prlimit sets the limit and then becomes the server, so p is the server's own process. The
    // hard limit is lowered too, which keeps an ordinary user's process from raising it again. The
    // expected figure follows from the arguments: 100 - 64 - 2 × 2 = 32 connections, instead of
    // the 500 asked for.
    p.start(QStringLiteral("prlimit"),
            {"--nofile=100:100", ORE_APPSERVER_PATH, "serve", "--db", db.url(), "--listen", "127.0.0.1:0",
             "--threads", "2", "--max-connections", "500"});
    QByteArray log;
    const QDeadlineTimer deadline(20000);
    // Also stops when the process has ended, so a server that fails to start shows its log at once
    // instead of after twenty seconds.
    while (!log.contains("keep-alive") && !deadline.hasExpired() && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(100);
        log += p.readAllStandardError();
    }
    p.terminate();
    p.waitForFinished(10000);
    // 100 files, 64 kept for the database and the rest, two per worker.
    EXPECT_TRUE(
        log.contains("limites: 32 conexões (500 pedidas, reduzidas pelo limite de 100 arquivos abertos do "
                     "processo, ulimit -n), 16 por endereço de cliente, 2 threads de trabalho"))
        << log.constData();
}

}  // namespace
