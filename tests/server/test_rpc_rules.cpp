// The stock rules as the screens meet them: through the typed client, over HTTP, on a seeded database.
#include "rpc_support.h"

#include "server/db/database.h"

#include <QSqlQuery>

using namespace rpctest;
using ore::server::Database;
using ore::server::Transaction;

namespace {

class RpcRules : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        server = std::make_unique<ore::test::TestServer>();
        client = std::make_unique<Client>(*server);
    }

    QString fingerprint() { return server->database().fingerprint(); }

    qint64 stockTotal(const QString& branch) {
        return server->database().database().transact(Database::Mode::Read, [&](Transaction& tx) {
            QSqlQuery q =
                tx.exec(QStringLiteral("SELECT COALESCE(SUM(QTESTOQUE), 0) FROM ESTOQUE WHERE CDFILIAL = ?"),
                        {branch});
            q.next();
            return q.value(0).toLongLong();
        });
    }

    std::unique_ptr<ore::test::TestServer> server;
    std::unique_ptr<Client> client;
};

TEST_F(RpcRules, WithdrawalRunsOnceAndItsCancellationOnce) {
    const Retrieval open = withoutWithdrawals(client->retrieve("0001", day(-30), day(400)));
    ASSERT_GT(open.quotes.rowCount(), 0);
    const qint64 stockBefore = stockTotal("0001");

    const QVariant first = client->withdraw(open, "0001");
    ASSERT_FALSE(isFailure(first)) << failureOf(first).message.toStdString();
    const QVariantList lists = first.toList();
    ASSERT_EQ(lists.size(), 6);
    EXPECT_EQ(lists[4].toString(), "S");
    EXPECT_LT(stockTotal("0001"), stockBefore);

    // The same request again (a retry, a double click) withdraws nothing more.
    const QString afterFirst = fingerprint();
    const QVariant second = client->withdraw(open, "0001");
    ASSERT_TRUE(isFailure(second));
    EXPECT_EQ(failureOf(second).code, 1);
    EXPECT_FALSE(failureOf(second).message.isEmpty());
    EXPECT_EQ(fingerprint(), afterFirst);

    // Cancelling the marked quotes gives back exactly what was posted.
    const Retrieval now = client->retrieve("0001", day(-30), day(400));
    const int sai = now.quotes.fieldIndex("SAI");
    const DataPacket marked =
        withValue(now.quotes, "IDCHECK", "S", [&](int row) { return !now.quotes.value(row, sai).isNull(); });
    QVariant quotes = QVariant::fromValue(marked);
    const QVariant cancelled = client->rdm.SetCancela(quotes, "S", "0001");
    ASSERT_FALSE(isFailure(cancelled)) << failureOf(cancelled).message.toStdString();
    EXPECT_EQ(stockTotal("0001"), stockBefore);

    const QString afterCancel = fingerprint();
    const QVariant again = client->rdm.SetCancela(quotes, "S", "0001");
    ASSERT_TRUE(isFailure(again));
    EXPECT_EQ(failureOf(again).code, 1);
    EXPECT_EQ(fingerprint(), afterCancel);
}

// Quote 0000000101 of the demo data holds one material for each outcome of a withdrawal.
TEST_F(RpcRules, WithdrawalAtTheFirstBranchMeetsEveryOutcome) {
    const Retrieval r = client->retrieve("0001", day(1), day(1), "0000000101", "0000000101");
    ASSERT_EQ(r.quotes.rowCount(), 1);
    const QVariant answer = client->withdraw(r, "0001");
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    const QVariantList lists = answer.toList();
    ASSERT_EQ(lists.size(), 6);
    EXPECT_EQ(lists[4].toString(), "S");
    const struct {
        int element;
        const char* field;
        const char* value;
    } outcomes[] = {
        {0, "CDPRODUTO", "M107"},      // none in stock
        {1, "CDPRODUTO", "M106"},      // partial
        {2, "CDPRODUTO", "M100"},      // completed from its own composition
        {3, "CDARVPROD", "3.05.001"},  // no warehouse (M112)
        {5, "CDPRODUTO", "M110"},      // inactive
    };
    for (const auto& o : outcomes) {
        const DataPacket p = lists[o.element].value<DataPacket>();
        QStringList values;
        for (int i = 0; i < p.rowCount(); ++i) values << text(p, i, o.field);
        EXPECT_EQ(values, QStringList{o.value}) << "elemento " << o.element;
    }
    // Enough stock: withdrawn, so in no list, and the quote now shows its withdrawal.
    const Retrieval after = client->retrieve("0001", day(1), day(1), "0000000101", "0000000101");
    EXPECT_DOUBLE_EQ(after.quotes.value(0, after.quotes.fieldIndex("SAI")).toDouble(), 1.0);
}

TEST_F(RpcRules, BranchWithoutWithdrawalTypeWritesNothing) {
    const Retrieval open = withoutWithdrawals(client->retrieve("0003", day(-30), day(400)));
    const QString before = fingerprint();
    const QVariant answer = client->withdraw(open, "0003");
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    EXPECT_NE(answer.toList().value(4).toString(), "S");
    EXPECT_EQ(fingerprint(), before);
}

TEST_F(RpcRules, EntryRunsOnce) {
    const Retrieval r = client->retrieve("0001", day(-30), day(400));
    QVariant ini = day(-30), fim = day(400), serv = QString(), even = QString();
    auto enter = [&] {
        return client->rdm.SetLancEst(QVariant::fromValue(r.products), QVariant::fromValue(r.quotes), "0001",
                                      server->operatorCode(), "0001", ini, fim, serv, even);
    };
    const QVariant first = enter();
    ASSERT_FALSE(isFailure(first)) << failureOf(first).message.toStdString();
    EXPECT_EQ(first.toList().size(), 2);
    const QString afterFirst = fingerprint();
    const QVariant second = enter();
    ASSERT_TRUE(isFailure(second));
    EXPECT_EQ(failureOf(second).code, 1);
    EXPECT_EQ(fingerprint(), afterFirst);
}

TEST_F(RpcRules, SavedQuantitiesSentTwiceChangeOnce) {
    const Retrieval r = client->retrieve("0001", day(-30), day(400));
    ASSERT_GT(r.materials.rowCount(), 0);
    const int qty = r.materials.fieldIndex("QTMOVIITRETIORE");

    // The screen's packet: row 0 edited, its old values in the change log.
    DataPacket edited(r.materials.fields());
    for (int i = 0; i < r.materials.rowCount(); ++i) {
        QVariantList row = r.materials.row(i);
        if (i == 0) row[qty] = 1.5;
        edited.appendRow(row);
    }
    edited.appendLog({ore::data::LogEntry::Op::Update, 0, r.materials.row(0)});

    QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
             even = QString(), clie = QString();
    auto save = [&] {
        return client->rdm.SetMatPrimReti("0001", de, ate, ini, fim, serv, even, clie,
                                          QVariant::fromValue(edited));
    };
    const QVariant first = save();
    ASSERT_FALSE(isFailure(first)) << failureOf(first).message.toStdString();
    const Retrieval after = client->retrieve("0001", day(-30), day(400));
    bool found = false;
    for (int i = 0; i < after.materials.rowCount(); ++i) {
        if (text(after.materials, i, "CDPRODUTO") == text(r.materials, 0, "CDPRODUTO") &&
            text(after.materials, i, "NRRETIRADAORE") == text(r.materials, 0, "NRRETIRADAORE")) {
            EXPECT_DOUBLE_EQ(after.materials.value(i, qty).toDouble(), 1.5);
            found = true;
        }
    }
    EXPECT_TRUE(found);

    const QString afterFirst = fingerprint();
    const QVariant second = save();
    ASSERT_FALSE(isFailure(second)) << failureOf(second).message.toStdString();
    EXPECT_EQ(fingerprint(), afterFirst);
}

}  // namespace
