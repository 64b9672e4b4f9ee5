// A station's own database access: the password it gives and the rights its role holds.
#include <gtest/gtest.h>
#include <host/config.h>
#include <host/dbgeral.h>
#include <testserver.h>

#include <data/errors.h>
#include <server/db/database.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
              QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(perms);
    return f.fileName();
}

QString configError(const QString& file) {
    try {
        ore::host::loadShellConfig(file);
    } catch (const ore::Error& e) {
        return e.message();
    }
    return {};
}

const QByteArray kStation =
    "[servidor]\nporta=8100\n[operador]\ncodigo=ANA\narquivoToken=ANA.token\n[filial]\ncodigo=0001\n";

}  // namespace

TEST(StationConfig, ThePasswordNeverStandsInTheConfiguration) {
    QTemporaryDir dir;
    write(dir, "ANA.token", "abc\n");
    write(dir, "senha", "s3nha\n");
    write(dir, "aberta", "s3nha\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    struct Case {
        const char* name;
        QByteArray banco;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"senha na URL", "url=postgresql://estacao:s3nha@db.empresa/ore08100\n", "banco/arquivoSenha"},
        {"arquivo que outros leem", "url=postgresql://estacao@db.empresa/ore08100\narquivoSenha=aberta\n",
         "chmod 600"},
        {"arquivo ausente", "url=postgresql://estacao@db.empresa/ore08100\narquivoSenha=nenhum\n",
         "Não foi possível ler a senha do banco de dados"},
        {"senha para SQLite", "url=sqlite:ore.db\narquivoSenha=senha\n", "só para PostgreSQL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name per case: QSettings keeps what it read of a file whose time stamp did not change.
        const QString message =
            configError(write(dir, QString::fromUtf8(c.name) + ".ini", kStation + "[banco]\n" + c.banco));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_FALSE(message.contains("s3nha")) << message.toStdString();
    }
}

// On a PostgreSQL that asks for passwords (the test cluster asks the members of ore_com_senha), a
// station role set up by grant-readonly reads its look-up tables with the password from its own file
// or from ~/.pgpass, and nothing else.
TEST(StationDatabase, ReadsTheLookUpTablesOnlyWithTheRoleThatGrantReadonlyLeaves) {
    const QString cluster = ore::test::postgresClusterUrl();
    if (cluster.isEmpty()) GTEST_SKIP() << "só no PostgreSQL";
    ore::test::TestDatabase db;
    const QString role = QStringLiteral("estacao_%1").arg(QRandomGenerator::global()->bounded(1000000000));
    const QString socket = cluster.mid(cluster.indexOf("host=") + 5);
    const QString dbName = db.url().section('/', 3).section('?', 0, 0);
    const auto admin = [&](const QString& sql) {
        QSqlQuery q(db.qtConnection());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    };
    admin("DO $$ BEGIN CREATE ROLE ore_com_senha NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$");
    admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'p4ss' IN ROLE ore_com_senha").arg(role));
    const auto dropRole = qScopeGuard([&] {
        ore::host::dtmDBGeral().close();
        admin(QStringLiteral("DROP OWNED BY %1").arg(role));
        admin(QStringLiteral("DROP ROLE %1").arg(role));
    });
    // Rights given before are taken back: what the role holds is exactly the look-ups.
    admin(QStringLiteral("GRANT SELECT, UPDATE ON ESTOQUE, OPERTOKEN TO %1").arg(role));
    QProcess grant;
    grant.start(ORE_APPSERVER_PATH, {"grant-readonly", "--db", db.url(), "--role", role});
    ASSERT_TRUE(grant.waitForFinished(60000));
    ASSERT_EQ(grant.exitCode(), 0) << grant.readAllStandardError().toStdString();

    QTemporaryDir dir;
    write(dir, "ANA.token", "abc\n");
    write(dir, "banco.senha", "p4ss\n");
    write(dir, "pgpass", QStringLiteral("*:*:%1:%2:p4ss\n").arg(dbName, role).toUtf8());
    const QByteArray url =
        QStringLiteral("url=postgresql:///%1?host=%2&user=%3\n").arg(dbName, socket, role).toUtf8();
    qputenv("PGPASSFILE", dir.filePath("nenhum").toUtf8());
    qputenv("HOME", dir.path().toUtf8());

    const auto openWith = [&](const QByteArray& banco) {
        static int n = 0;
        auto config = ore::host::loadShellConfig(
            write(dir, QStringLiteral("estacao%1.ini").arg(++n), kStation + "[banco]\n" + banco));
        ore::host::dtmDBGeral().open(config.session.databaseUrl);
        return ore::host::dtmDBGeral().database();
    };
    EXPECT_THROW(openWith(url), ore::Error);  // the cluster does ask this role for a password

    for (const char* source : {"arquivoSenha", "pgpass"}) {
        SCOPED_TRACE(source);
        QSqlDatabase conn;
        if (QByteArray(source) == "pgpass") {
            qputenv("PGPASSFILE", dir.filePath("pgpass").toUtf8());
            conn = openWith(url);
        } else {
            conn = openWith(url + "arquivoSenha=banco.senha\n");
        }
        ASSERT_TRUE(conn.isOpen());
        QSqlQuery q(conn);
        for (const char* table :
             {"FILIAL", "CLIENTE", "ENDECLIE", "MUNICIPIO", "PAIS", "TIPOSERVEVEN", "TIPOEVENTO"})
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))))
                << table << ": " << q.lastError().text().toStdString();
        EXPECT_TRUE(
            q.exec("SELECT C.CDCLIENTE, P.NMPAIS, M.NMMUNICIPIO, E.DSENDECLIE FROM CLIENTE C, PAIS P, "
                   "MUNICIPIO M, ENDECLIE E WHERE E.CDCLIENTE = C.CDCLIENTE AND M.CDPAIS = P.CDPAIS"));
        for (const char* denied :
             {"SELECT * FROM ESTOQUE", "SELECT * FROM OPERTOKEN", "SELECT * FROM LANCESTQ"}) {
            EXPECT_FALSE(q.exec(QLatin1String(denied))) << denied;
            EXPECT_TRUE(q.lastError().text().contains("permission denied"))
                << q.lastError().text().toStdString();
        }
        ore::host::dtmDBGeral().close();
    }
    QSqlQuery rights(db.qtConnection());
    ASSERT_TRUE(rights.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.role_table_grants "
                                           "WHERE grantee = '%1' AND privilege_type <> 'SELECT'")
                                .arg(role)));
    ASSERT_TRUE(rights.next());
    EXPECT_EQ(rights.value(0).toInt(), 0);  // no writes anywhere
}

// Help and version need no display: ore-shell answers them before it opens any window.
TEST(ShellCommandLine, HelpAndVersionWithoutADisplay) {
    for (const char* arg : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(arg);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(ORE_SHELL_PATH, {QString::fromLatin1(arg)});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (QByteArray(arg) == "--version")
            EXPECT_TRUE(out.startsWith("ore-shell ")) << out.toStdString();
        else
            EXPECT_TRUE(out.contains("--config") && out.contains("Uso:")) << out.toStdString();
    }
}
