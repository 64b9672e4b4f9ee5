#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

namespace ore::server {
class Database;
}

namespace ore::test {

// The PostgreSQL cluster that the ctest fixture starts (ORE_TEST_PG_URL names its maintenance
// database). Empty when no cluster runs for this test.
QString postgresClusterUrl();
// Non-empty when this test run asks for PostgreSQL but the PostgreSQL binaries are not installed:
// the reason to give to GTEST_SKIP().
QString engineSkipReason();

// A migrated database for one test: SQLite in a temporary folder, or a database of its own in the
// PostgreSQL test cluster (dropped again in the destructor).
class TestDatabase {
public:
    // Default: PostgreSQL when ORE_TEST_PG_URL is set (the ctest variant "pg."), otherwise SQLite.
    enum class Engine { Default, Sqlite, Postgres };
    struct Options {
        Engine engine = Engine::Default;
        bool demo = true;  // load the demo data
        int size = 0;      // extra benchmark quotes (init --size N)
    };

    TestDatabase();
    explicit TestDatabase(const Options& options);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    QString url() const;                // sqlite:PATH or postgresql://...
    ore::server::Database& database();  // opened on the url; connections are per calling thread
    // A Qt SQL connection of the calling thread on the same database, as the stations open theirs (for
    // statements the server's layer does not run: named binds, administration of roles).
    QSqlDatabase qtConnection();
    Engine engine() const;
    // Everything a call may write, summed up in one text (ledger, stock, movements, saved quantities,
    // operators' tokens): equal before and after means nothing was written.
    QString fingerprint();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The real application server, in this process, on 127.0.0.1 and a free port, over a TestDatabase.
// Ready when the constructor returns (GET /health answered); stopped and joined by the destructor.
// One operator with a fresh token exists from the start.
class TestServer {
public:
    struct Options {
        TestDatabase::Options database;
        int threads = 4;
        qint64 maxBodyBytes = 0;  // 0: the server's default
        int maxPacketRows = 0;    // 0: the server's default
        QString operatorCode = QStringLiteral("DEMO");
        QString branches;  // "0001,0002" limits the operator; empty: every branch
        bool log = false;  // the server's request log on stderr
        // A slow server: the answer of each named method leaves this many milliseconds after the
        // method ran; beforeAnswer runs on the server's worker just before that wait.
        QHash<QString, int> answerDelayMs;
        std::function<void(const QString& method)> beforeAnswer;
        // The HTTP layer's patience, in seconds (0: the server's default; keep-alive defaults to 1 here).
        int headerSeconds = 0;
        int bodySeconds = 0;
        int keepAliveSeconds = 0;
        int maxConnections = 0;
        int maxPerClient = 0;
        int fullIdleSeconds = 0;
        int healthStallSeconds = 0;
        // PEM files: the server speaks TLS (ready once /health answers over it).
        QString tlsCertificateFile;
        QString tlsKeyFile;
    };

    TestServer();
    explicit TestServer(const Options& options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    QString host() const;  // "127.0.0.1"
    int port() const;
    QString operatorCode() const;
    QString token() const;
    // Another operator; returns its token.
    QString addOperator(const QString& code, const QString& branches = {});

    TestDatabase& database();

    // Points ore::host::session() at this server: host, port, operator, token, database url, and
    // branch "0001" when the session has none.
    void applyToSession() const;
    // The demo operator's day: branch "0001" with its seeded name, for every module, on this server.
    void applyToDemoBranch() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace ore::test
