// The server's own database layer on each engine (SQLite here, PostgreSQL in the "pg." variant): values
// as bound, bulk statements, batches that fail halfway, and what a caller's values may never reach.

#include "rpc_support.h"
#include "server/db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QFile>
#include <QUrlQuery>
#include <limits>

using namespace ore::server;
using ore::test::TestDatabase;

namespace {

class DbLayer : public testing::Test {
protected:
    void SetUp() override {
        if (const QString skip = ore::test::engineSkipReason(); !skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        tdb = std::make_unique<TestDatabase>(TestDatabase::Options{.demo = false});
        db().transact(Database::Mode::Write, [](Transaction& tx) {
            tx.run(
                QStringLiteral("CREATE TABLE SONDA (ID BIGINT NOT NULL PRIMARY KEY, TX VARCHAR(40), "
                               "NR BIGINT, VL DOUBLE PRECISION)"));
        });
    }
    Database& db() { return tdb->database(); }
    qint64 count() {
        return db().transact(Database::Mode::Read, [](Transaction& tx) {
            Cursor q = tx.exec(QStringLiteral("SELECT COUNT(*) FROM SONDA"));
            return q.next() ? q.int64(0) : -1;
        });
    }
    std::unique_ptr<TestDatabase> tdb;
};

TEST_F(DbLayer, ValuesComeBackAsTheyWereBound) {
    struct Case {
        Value text;
        Value number;
        Value real;
    };
    const Case cases[] = {
        {Value(), Value(), Value()},
        {QString(""), qint64(0), 0.0},
        {QStringLiteral("Pão de açúcar — 10 kg"), std::numeric_limits<qint64>::max(), 0.001},
        {QStringLiteral("'; DROP TABLE SONDA; --"), std::numeric_limits<qint64>::min() + 1, -123456.789},
        {QStringLiteral("?"), qint64(-1), 1e300},
    };
    db().transact(Database::Mode::Write, [&](Transaction& tx) {
        int id = 0;
        for (const Case& c : cases)
            tx.exec(QStringLiteral("INSERT INTO SONDA (ID, TX, NR, VL) VALUES (?, ?, ?, ?)"),
                    {++id, c.text, c.number, c.real});
    });
    db().transact(Database::Mode::Read, [&](Transaction& tx) {
        // A question mark inside a quoted text of the statement is no place for a value.
        Cursor q =
            tx.exec(QStringLiteral("SELECT TX, NR, VL, 'a?b' FROM SONDA WHERE ID > ? ORDER BY ID"), {0});
        for (const Case& c : cases) {
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.bytes(3), "a?b");
            SCOPED_TRACE(c.text.utf8().toStdString());
            EXPECT_EQ(q.isNull(0), c.text.isNull());
            EXPECT_EQ(q.isNull(1), c.number.isNull());
            EXPECT_EQ(q.isNull(2), c.real.isNull());
            if (!c.text.isNull()) {
                EXPECT_EQ(QByteArray(q.bytes(0).data(), qsizetype(q.bytes(0).size())), c.text.utf8());
                EXPECT_EQ(q.text(0), QString::fromUtf8(c.text.utf8()));
            }
            if (!c.number.isNull()) {
                EXPECT_EQ(q.int64(1), c.number.toInt());
            }
            if (!c.real.isNull()) {
                EXPECT_DOUBLE_EQ(q.real(2), c.real.toReal());
            }
        }
        EXPECT_FALSE(q.next());
    });
}

TEST_F(DbLayer, BulkStatementsWriteAndCountEveryRow) {
    // More rows than one multi-row statement takes, and a remainder that is no power of two.
    QList<Params> rows;
    for (int i = 1; i <= 1300; ++i) rows.append({i, QStringLiteral("linha %1").arg(i), i % 7, nullptr});
    QList<qint64> returned;
    db().transact(Database::Mode::Write, [&](Transaction& tx) {
        tx.insertRows(QStringLiteral("INSERT INTO SONDA (ID, TX, NR, VL)"), 4, rows,
                      QStringLiteral("RETURNING ID"), [&](const Cursor& c) { returned << c.int64(0); });
    });
    EXPECT_EQ(count(), 1300);
    std::sort(returned.begin(), returned.end());
    ASSERT_EQ(returned.size(), 1300);
    EXPECT_EQ(returned.first(), 1);
    EXPECT_EQ(returned.last(), 1300);

    // Rows already there are left alone by the conflict clause.
    db().transact(Database::Mode::Write, [&](Transaction& tx) {
        tx.insertRows(QStringLiteral("INSERT INTO SONDA (ID, TX, NR, VL)"), 4,
                      rows.mid(0, 10) + QList<Params>{{5000, "nova", 1, 1.5}},
                      QStringLiteral("ON CONFLICT (ID) DO NOTHING"));
    });
    EXPECT_EQ(count(), 1301);

    // A batch tells each run's changed rows, in order, including the runs that changed none.
    const std::vector<qint64> changed = db().transact(Database::Mode::Write, [&](Transaction& tx) {
        QList<Params> updates;
        for (int nr : {0, 3, 99, 6}) updates.append({10, nr});
        return tx.execMany(QStringLiteral("UPDATE SONDA SET VL = ? WHERE NR = ?"), updates);
    });
    const qint64 sevenths = (1300 - 3) / 7 + 1;  // NR = 3: rows 3, 10, 17, ...
    EXPECT_EQ(changed, (std::vector<qint64>{1300 / 7, sevenths, 0, (1300 - 6) / 7 + 1}));

    // The same statement text again while its first cursor is still being read.
    db().transact(Database::Mode::Read, [&](Transaction& tx) {
        const QString sql = QStringLiteral("SELECT ID FROM SONDA WHERE ID <= ? ORDER BY ID");
        Cursor outer = tx.exec(sql, {3});
        int pairs = 0;
        while (outer.next()) {
            Cursor inner = tx.exec(sql, {outer.int64(0)});
            while (inner.next()) ++pairs;
        }
        EXPECT_EQ(pairs, 1 + 2 + 3);
    });
}

TEST_F(DbLayer, BatchThatFailsHalfwayRollsBackAndTheConnectionGoesOn) {
    QList<Params> rows;
    for (int i = 1; i <= 600; ++i) rows.append({i, QString(), i, nullptr});
    rows[450] = {7, QString(), 7, nullptr};  // the key of an earlier row
    // A duplicate key: SQLite fails at once, PostgreSQL runs it again and answers a conflict.
    EXPECT_ANY_THROW(db().transact(Database::Mode::Write, [&](Transaction& tx) {
        tx.execMany(QStringLiteral("INSERT INTO SONDA (ID, TX, NR, VL) VALUES (?, ?, ?, ?)"), rows);
    }));
    EXPECT_EQ(count(), 0);
    rows[450] = {451, QString(), 451, nullptr};
    db().transact(Database::Mode::Write, [&](Transaction& tx) {
        tx.execMany(QStringLiteral("INSERT INTO SONDA (ID, TX, NR, VL) VALUES (?, ?, ?, ?)"), rows);
    });
    EXPECT_EQ(count(), 600);
    // A statement the engine refuses names its text, never the values bound to it.
    try {
        db().transact(Database::Mode::Write, [&](Transaction& tx) {
            tx.exec(QStringLiteral("INSERT INTO SONDA (ID, TX) VALUES (?, ?)"),
                    {1, QStringLiteral("VALOR-SECRETO")});
        });
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const RpcError& e) {
        EXPECT_EQ(e.code, 2);
    } catch (const DbError& e) {
        EXPECT_FALSE(e.detail.contains(QLatin1String("VALOR-SECRETO"))) << e.detail.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Over HTTP

// The PostgreSQL test cluster's own log (its folder is the socket directory of the cluster URL).
QString clusterLog() {
    const QString url = ore::test::postgresClusterUrl();
    const QString dir = QUrlQuery(url.section(u'?', 1)).queryItemValue(QStringLiteral("host"));
    QFile f(dir + QStringLiteral("/server.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(EnginesOverHttp, TextWithNulIsRefusedAndALockedCallLeavesNoValueInTheLog) {
    if (const QString skip = ore::test::engineSkipReason(); !skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ore::test::TestServer server;
    Database& served = server.database().database();
    served.setLockTimeoutMs(100);  // the workers open their connections at the first call
    served.setMaxAttempts(2);
    rpctest::Client client(server);
    const auto r = ore::test::withoutWithdrawals(client.retrieve("0001", rpctest::day(0), rpctest::day(30)));
    ASSERT_GT(r.materials.rowCount(), 0);
    const QString before = server.database().fingerprint();

    // A NUL inside a text: the same clear refusal on both engines, nothing written.
    ore::data::DataPacket edited(r.materials.fields());
    for (int i = 0; i < r.materials.rowCount(); ++i) edited.appendRow(r.materials.row(i));
    QVariantList row = r.materials.row(0);
    row[r.materials.fieldIndex("DSLANCESTQ")] = QString::fromUtf8("obs\0ervação", 12);
    edited.appendLog({ore::data::LogEntry::Op::Update, 0, r.materials.row(0)});
    ore::data::DataPacket withNul(r.materials.fields());
    for (int i = 0; i < edited.rowCount(); ++i) withNul.appendRow(i == 0 ? row : edited.row(i));
    for (const auto& e : edited.log()) withNul.appendLog(e);
    QVariant de = QString(), ate = QString(), ini = rpctest::day(0), fim = rpctest::day(30), serv = QString(),
             even = QString(), clie = QString();
    const QVariant nul =
        client.rdm.SetMatPrimReti("0001", de, ate, ini, fim, serv, even, clie, QVariant::fromValue(withNul));
    ASSERT_TRUE(rpctest::isFailure(nul));
    EXPECT_EQ(rpctest::failureOf(nul).code, 1);
    EXPECT_THAT(rpctest::failureOf(nul).message.toStdString(), testing::HasSubstr("caractere nulo"));

    // Another writer holds the quotes: the withdrawal ends as a conflict.
    const QString quote = ore::test::text(r.quotes, 0, "NRORCAEVENTO");
    Database other(server.database().url());
    Connection& holder = other.connection();
    const bool sqlite = other.dialect().engine() == Dialect::Engine::Sqlite;
    holder.run(other.dialect().beginWrite().toUtf8());
    if (!sqlite)
        holder.exec(
            QStringLiteral("SELECT 1 FROM ORCAEVENTO WHERE CDFILIAL = ? AND NRORCAEVENTO = ? FOR UPDATE"),
            {"0001", quote});
    const QVariant locked = client.withdraw(r, "0001");
    holder.run("ROLLBACK");
    ASSERT_TRUE(rpctest::isFailure(locked));
    EXPECT_EQ(rpctest::failureOf(locked).code, 2);
    EXPECT_EQ(server.database().fingerprint(), before);

    if (!sqlite) {
        // The server logged the statement that timed out, with its parameters' places only.
        const QString log = clusterLog();
        ASSERT_TRUE(log.contains(QLatin1String("lock timeout"))) << "no lock timeout in the cluster log";
        EXPECT_FALSE(log.contains(QLatin1Char('\'') + quote + QLatin1Char('\'')))
            << "a quote number in the cluster log";
        EXPECT_TRUE(log.contains(QLatin1String("$1")));
    }
}

}  // namespace
