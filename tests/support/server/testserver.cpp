#include "testserver.h"

#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"
#include "server/seed/seed.h"

#include <host/session.h>

#include <httplib.h>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>
#include <thread>

namespace ore::test {

namespace {

const char* kInitdb = "/usr/lib/postgresql/15/bin/initdb";

// Numbers both the admin connections and the PostgreSQL databases; atomic, so threads creating
// databases at once get different names.
QAtomicInt g_counter;

// Runs one statement on the cluster's maintenance database, on a connection of its own.
void clusterExec(const QString& sql) {
    const auto url = ore::server::DbUrl::parse(postgresClusterUrl());
    const QString name = QStringLiteral("ore-test-admin-%1").arg(g_counter.fetchAndAddRelaxed(1));
    {
        // The inner block destroys the query and the database handle first: removeDatabase needs a
        // connection that nothing uses any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setUserName(url.user);
        db.setPassword(url.password);
        db.setDatabaseName(url.dbName);
        if (!db.open())
            throw std::runtime_error("cluster PostgreSQL de teste inacessível: " +
                                     db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec(sql)) throw std::runtime_error("PostgreSQL: " + q.lastError().text().toStdString());
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

QString postgresClusterUrl() {
    return qEnvironmentVariable("ORE_TEST_PG_URL");
}

// Empty means run. There is a reason to skip only when a cluster URL is set but initdb is absent;
// without a URL the default engine is SQLite.
QString engineSkipReason() {
    if (!postgresClusterUrl().isEmpty() && !QFile::exists(QString::fromLatin1(kInitdb)))
        return QStringLiteral("PostgreSQL 15 não instalado (%1 ausente): variante PostgreSQL ignorada.")
            .arg(QString::fromLatin1(kInitdb));
    return {};
}

// ---------------------------------------------------------------------------------------------------

struct TestDatabase::Private {
    Engine engine = Engine::Sqlite;
    QTemporaryDir dir;
    QString url;
    QString pgName;  // database of its own in the cluster
    std::unique_ptr<ore::server::Database> db;
    QStringList qtConnections;
};

TestDatabase::TestDatabase() : TestDatabase(Options{}) {}

TestDatabase::TestDatabase(const Options& options) : d(std::make_unique<Private>()) {
    d->engine = options.engine;
    // Default follows the environment: PostgreSQL when ORE_TEST_PG_URL is set, SQLite otherwise.
    // Asking for PostgreSQL explicitly without that variable throws below.
    if (d->engine == Engine::Default)
        d->engine = postgresClusterUrl().isEmpty() ? Engine::Sqlite : Engine::Postgres;
    if (d->engine == Engine::Sqlite) {
        if (!d->dir.isValid()) throw std::runtime_error("pasta temporária indisponível");
        d->url = QStringLiteral("sqlite:") + d->dir.filePath(QStringLiteral("ore.db"));
    } else {
        if (postgresClusterUrl().isEmpty()) throw std::runtime_error("ORE_TEST_PG_URL não definida");
        const auto cluster = ore::server::DbUrl::parse(postgresClusterUrl());
        // Process id, counter and a random number keep test processes sharing the cluster apart,
        // as in ore_t4242_3_518204. Only lower-case letters, digits and underscores occur, so the
        // SQL needs no quoting.
        d->pgName = QStringLiteral("ore_t%1_%2_%3")
                        .arg(QCoreApplication::applicationPid())
                        .arg(g_counter.fetchAndAddRelaxed(1))
                        .arg(QRandomGenerator::global()->bounded(1000000));
        clusterExec(QStringLiteral("CREATE DATABASE %1").arg(d->pgName));
        // The host travels as a query parameter, where a socket folder with slashes also fits. The
        // port is added only when it is not 5432, PostgreSQL's default.
        d->url = QStringLiteral("postgresql://%1@/%2?host=%3").arg(cluster.user, d->pgName, cluster.host);
        if (cluster.port != 5432) d->url += QStringLiteral("&port=%1").arg(cluster.port);
    }
    d->db = std::make_unique<ore::server::Database>(d->url);
    // Comes before the seeds, which need the tables.
    ore::server::migrate(*d->db);
    const QDate today = QDate::currentDate();
    // A size implies the demo data, which goes in first. Both seeds get the same date even if
    // midnight passes between them.
    if (options.demo || options.size > 0) ore::server::seedDemo(*d->db, today);
    if (options.size > 0) ore::server::seedSize(*d->db, options.size, today);
}

TestDatabase::~TestDatabase() {
    d->db.reset();
    for (const QString& name : std::as_const(d->qtConnections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    if (!d->pgName.isEmpty()) {
        try {
            clusterExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(d->pgName));
        } catch (const std::exception&) {
            // The cluster goes away with its folder at the end of the run anyway.
        }
    }
}

QString TestDatabase::url() const {
    return d->url;
}
ore::server::Database& TestDatabase::database() {
    return *d->db;
}
TestDatabase::Engine TestDatabase::engine() const {
    return d->engine;
}

QSqlDatabase TestDatabase::qtConnection() {
    const QString name =
        QStringLiteral("ore-test-qt-%1-%2").arg(quintptr(this)).arg(quintptr(QThread::currentThreadId()));
    if (QSqlDatabase::contains(name)) return QSqlDatabase::database(name);
    d->qtConnections << name;
    const auto url = ore::server::DbUrl::parse(d->url);
    QSqlDatabase db;
    if (url.engine == ore::server::Dialect::Engine::Sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(url.path);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setUserName(url.user);
        db.setPassword(url.password);
        db.setDatabaseName(url.dbName);
    }
    if (!db.open()) throw std::runtime_error("Qt SQL: " + db.lastError().text().toStdString());
    return db;
}

QString TestDatabase::fingerprint() {
    static const char* const queries[] = {
        "SELECT COUNT(*), COALESCE(SUM(QTLANCESTQ), 0), COALESCE(SUM(ABS(QTLANCESTQ)), 0) FROM LANCESTQ",
        "SELECT COUNT(*), COALESCE(SUM(QTESTOQUE), 0) FROM ESTOQUE",
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN IDCANCELADO = 'S' THEN 1 ELSE 0 END), 0) FROM MOVIESTQ",
        "SELECT COUNT(*), COALESCE(SUM(QTMOVIESTQ), 0) FROM ITMOVIESTQ",
        "SELECT COUNT(*), COALESCE(SUM(QTRETIRAR), 0) FROM MATPRIMORCA",
        "SELECT COUNT(QTPRODUZIDA), COALESCE(SUM(QTPRODUZIDA), 0) FROM ITORCAEVENTO",
        "SELECT COUNT(*) FROM OPERTOKEN",
    };
    return d->db->transact(ore::server::Database::Mode::Read, [&](ore::server::Transaction& tx) {
        QStringList parts;
        for (const char* sql : queries) {
            ore::server::Cursor q = tx.exec(QString::fromLatin1(sql));
            q.next();
            QStringList values;
            for (int i = 0; i < q.columns(); ++i) values << QString::number(q.int64(i));
            parts << values.join(u'/');
        }
        return parts.join(u' ');
    });
}

// ---------------------------------------------------------------------------------------------------

struct TestServer::Private {
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ore::server::RpcServer> server;
    std::thread thread;
    int port = 0;
    QString operatorCode;
    QString token;
};

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(const Options& options) : d(std::make_unique<Private>()) {
    d->db = std::make_unique<TestDatabase>(options.database);
    d->operatorCode = options.operatorCode.toUpper();
    d->token = addOperator(options.operatorCode, options.branches);

    ore::server::ServerOptions serverOptions;
    serverOptions.threads = options.threads;
    if (options.maxBodyBytes > 0) serverOptions.maxBodyBytes = options.maxBodyBytes;
    if (options.maxPacketRows > 0) serverOptions.packets.maxRows = options.maxPacketRows;
    serverOptions.log = options.log;
    serverOptions.answerDelayMs = options.answerDelayMs;
    serverOptions.beforeAnswer = options.beforeAnswer;
    serverOptions.keepAliveSeconds = options.keepAliveSeconds > 0 ? options.keepAliveSeconds : 1;
    if (options.headerSeconds > 0) serverOptions.headerSeconds = options.headerSeconds;
    if (options.bodySeconds > 0) serverOptions.bodySeconds = options.bodySeconds;
    if (options.maxConnections > 0) serverOptions.maxConnections = options.maxConnections;
    if (options.maxPerClient > 0) serverOptions.maxPerClient = options.maxPerClient;
    if (options.fullIdleSeconds > 0) serverOptions.fullIdleSeconds = options.fullIdleSeconds;
    if (options.healthStallSeconds > 0) serverOptions.healthStallSeconds = options.healthStallSeconds;
    serverOptions.tlsCertificateFile = options.tlsCertificateFile;
    serverOptions.tlsKeyFile = options.tlsKeyFile;
    d->server = std::make_unique<ore::server::RpcServer>(d->db->database(), serverOptions);
    d->port = d->server->bind(QStringLiteral("127.0.0.1"), 0);
    d->thread = std::thread([this] { d->server->run(); });

    // Ready when /health answers; a server that never comes up fails the test instead of hanging it.
    const bool tls = d->server->tls();
    httplib::Client probe((tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(d->port));
    probe.enable_server_certificate_verification(false);  // only asks whether it is up
    probe.set_connection_timeout(1, 0);
    probe.set_read_timeout(1, 0);
    const QDeadlineTimer deadline(10000);
    while (true) {
        const auto res = probe.Get("/health");
        if (res && res->status == 200) break;
        if (deadline.hasExpired()) {
            d->server->stop();
            d->thread.join();
            throw std::runtime_error("o servidor de aplicação de teste não respondeu em /health");
        }
        std::this_thread::yield();
    }
}

TestServer::~TestServer() {
    // stop lets run return, so the join can finish; the server is destroyed only after its thread
    // has left it.
    d->server->stop();
    if (d->thread.joinable()) d->thread.join();
    d->server.reset();
}

QString TestServer::host() const {
    return QStringLiteral("127.0.0.1");
}
int TestServer::port() const {
    return d->port;
}
QString TestServer::operatorCode() const {
    return d->operatorCode;
}
QString TestServer::token() const {
    return d->token;
}

// Only the hash is stored, so the returned value is the one chance to get the token. Branches are
// separated by commas and empty parts dropped: "0001,,0002" gives two.
QString TestServer::addOperator(const QString& code, const QString& branches) {
    const QString token = ore::server::newToken();
    ore::server::storeOperator(d->db->database(), code, ore::server::tokenHash(token.toLatin1()),
                               branches.split(u',', Qt::SkipEmptyParts));
    return token;
}

TestDatabase& TestServer::database() {
    return *d->db;
}

// A branch already chosen in the session is kept; 0001 only fills an empty one.
void TestServer::applyToSession() const {
    auto& s = ore::host::session();
    s.serverHost = host();
    s.serverPort = d->port;
    s.operatorCode = d->operatorCode;
    s.token = d->token;
    s.databaseUrl = d->db->url();
    if (s.branch.isEmpty()) s.branch = QStringLiteral("0001");
}

// Replaces whatever branch the session had; applyToSession then leaves it alone because it is no
// longer empty.
void TestServer::applyToDemoBranch() const {
    auto& s = ore::host::session();
    s.branch = QStringLiteral("0001");
    s.branchName = QStringLiteral("Matriz - São Paulo");
    s.moduFili = false;
    applyToSession();
}

}  // namespace ore::test
