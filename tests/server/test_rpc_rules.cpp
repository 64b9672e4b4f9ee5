// The stock rules as the screens meet them: through the typed client, over HTTP, on a seeded database.
#include "rpc_support.h"

#include "server/db/database.h"

#include <QSqlQuery>

using namespace rpctest;
using ore::server::Database;
using ore::server::Transaction;

namespace {

// Each test gets a database, a server and a client of its own, so a withdrawal in one can't change
// the stock another counts on. The client is declared after the server and therefore destroyed
// before it.
class RpcRules : public ::testing::Test {
protected:
    // A skip leaves SetUp at once with both pointers still null. That is harmless because
    // googletest doesn't run the body of a test skipped here.
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        server = std::make_unique<ore::test::TestServer>();
        client = std::make_unique<Client>(*server);
    }

    // Taken before and after a call: two equal fingerprints are the tests' proof that the call
    // wrote nothing, whatever its answer says.
    QString fingerprint() { return server->database().fingerprint(); }

    // COALESCE turns the NULL sum of a branch without stock rows into 0, so there is one row to
    // read in either case. The sum is an integer, which lets the tests compare totals exactly
    // after a cancellation.
    qint64 stockTotal(const QString& branch) {
        return server->database().database().transact(Database::Mode::Read, [&](Transaction& tx) {
            auto q =
                tx.exec(QStringLiteral("SELECT COALESCE(SUM(QTESTOQUE), 0) FROM ESTOQUE WHERE CDFILIAL = ?"),
                        {branch});
            q.next();
            return q.value(0).toLongLong();
        });
    }

    std::unique_ptr<ore::test::TestServer> server;
    std::unique_ptr<Client> client;
};

// Four calls on one database, each depending on the state the one before left: withdraw, withdraw
// again, cancel, cancel again. The repeats must be refused with code 1 and leave the fingerprint
// as it was.
TEST_F(RpcRules, WithdrawalRunsOnceAndItsCancellationOnce) {
    const Retrieval open = withoutWithdrawals(client->retrieve("0001", day(-30), day(400)));
    ASSERT_GT(open.quotes.rowCount(), 0);
    const qint64 stockBefore = stockTotal("0001");

    const QVariant first = client->withdraw(open, "0001");
    ASSERT_FALSE(isFailure(first)) << failureOf(first).message.toStdString();
    const QVariantList lists = first.toList();
    // Element 4 is a flag and the other five are packets of materials, sorted by what became of
    // them.
    ASSERT_EQ(lists.size(), 6);
    EXPECT_EQ(lists[4].toString(), "S");
    // Only the direction is checked here, as the quantity depends on what was in stock; the exact
    // figure is checked after the cancellation, which must bring back stockBefore.
    EXPECT_LT(stockTotal("0001"), stockBefore);

    // The same request again (a retry, a double click) withdraws nothing more.
    const QString afterFirst = fingerprint();
    // It sends the packets read before the first withdrawal, so the refusal has to come from what
    // the database now holds and not from what the client says.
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
    // Same packet, still marked: the quotes look withdrawn in it although the first cancellation
    // has already undone that.
    const QVariant again = client->rdm.SetCancela(quotes, "S", "0001");
    ASSERT_TRUE(isFailure(again));
    EXPECT_EQ(failureOf(again).code, 1);
    EXPECT_EQ(fingerprint(), afterCancel);
}

// Quote 0000000101 of the demo data holds one material for each outcome of a withdrawal.
TEST_F(RpcRules, WithdrawalAtTheFirstBranchMeetsEveryOutcome) {
    // The same day and the same number at both ends of the ranges narrow the answer to a single
    // quote.
    const Retrieval r = client->retrieve("0001", day(1), day(1), "0000000101", "0000000101");
    ASSERT_EQ(r.quotes.rowCount(), 1);
    const QVariant answer = client->withdraw(r, "0001");
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    const QVariantList lists = answer.toList();
    ASSERT_EQ(lists.size(), 6);
    EXPECT_EQ(lists[4].toString(), "S");
    // Each line gives a position in the answer, the field to read there and the one value
    // expected. Position 4 is missing because it is the flag, and position 3 is read by CDARVPROD
    // where the others use CDPRODUTO.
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
        // All rows are gathered before comparing with a list of one, so a missing material fails
        // and so does an extra one.
        QStringList values;
        for (int i = 0; i < p.rowCount(); ++i) values << text(p, i, o.field);
        EXPECT_EQ(values, QStringList{o.value}) << "elemento " << o.element;
    }
    // Enough stock: withdrawn, so in no list, and the quote now shows its withdrawal.
    const Retrieval after = client->retrieve("0001", day(1), day(1), "0000000101", "0000000101");
    EXPECT_DOUBLE_EQ(after.quotes.value(0, after.quotes.fieldIndex("SAI")).toDouble(), 1.0);
}

// Having nothing to post is no failure: the call must answer normally, only without the "S", and
// leave the database alone.
TEST_F(RpcRules, BranchWithoutWithdrawalTypeWritesNothing) {
    const Retrieval open = withoutWithdrawals(client->retrieve("0003", day(-30), day(400)));
    const QString before = fingerprint();
    const QVariant answer = client->withdraw(open, "0003");
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    // value(4) gives an invalid QVariant when the list is shorter, which also counts as not "S";
    // operator[] would need the element to exist.
    EXPECT_NE(answer.toList().value(4).toString(), "S");
    EXPECT_EQ(fingerprint(), before);
}

TEST_F(RpcRules, EntryRunsOnce) {
    const Retrieval r = client->retrieve("0001", day(-30), day(400));
    QVariant ini = day(-30), fim = day(400), serv = QString(), even = QString();
    // Both calls go through this lambda and send the packets in r, read before either of them, so
    // the second is a true repeat of the first.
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

// Unlike withdrawals and entries, a repeated save is not refused: it must succeed again and change
// nothing, since it sets a quantity and doesn't add to one.
TEST_F(RpcRules, SavedQuantitiesSentTwiceChangeOnce) {
    const Retrieval r = client->retrieve("0001", day(-30), day(400));
    ASSERT_GT(r.materials.rowCount(), 0);
    const int qty = r.materials.fieldIndex("QTMOVIITRETIORE");

    // The screen's packet: row 0 edited, its old values in the change log.
    DataPacket edited(r.materials.fields());
    // All rows are copied in their order, because the log entry below points to its row by index.
    for (int i = 0; i < r.materials.rowCount(); ++i) {
        QVariantList row = r.materials.row(i);
        if (i == 0) row[qty] = 1.5;
        edited.appendRow(row);
    }
    // The row in the packet carries the new 1.5 while the log keeps the values as retrieved. On
    // the second save those old values are no longer the ones stored, and the save must still
    // succeed.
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
    // The saved row is looked up by product and NRRETIRADAORE, not by position, as a new retrieval
    // need not keep the order. The flag stops the test from passing when no row matches.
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

// Packets emptied on the way (lists closed while a command ran) must never pass for a movement or a
// save that did nothing: each is refused as a business rule, and nothing is written.
TEST_F(RpcRules, MovementsAndSavesOverEmptyPacketsAreRefused) {
    // The full packets must have rows, otherwise the cases that empty just one of them would be
    // refused for another reason than the one tested.
    const Retrieval full = withoutWithdrawals(client->retrieve("0001", day(-30), day(400)));
    ASSERT_GT(full.quotes.rowCount(), 0);
    ASSERT_GT(full.products.rowCount(), 0);
    ASSERT_GT(full.materials.rowCount(), 0);
    // These keep the field definitions and lose only the rows, so emptiness is the one thing the
    // server can object to.
    const Retrieval none{DataPacket(full.quotes.fields()), DataPacket(full.products.fields()),
                         DataPacket(full.materials.fields())};
    const QString op = server->operatorCode();
    QVariant de = QString(), ate = QString(), ini = day(-30), fim = day(400), serv = QString(),
             even = QString(), clie = QString();
    auto packet = [](const DataPacket& p) { return QVariant::fromValue(p); };
    // The lambdas capture the locals above by reference and run in the loop below, while those are
    // still alive.
    const struct {
        const char* name;
        std::function<QVariant()> call;
        const char* message;
    } cases[] = {
        {"retirada sem orçamentos nem matérias-primas", [&] { return client->withdraw(none, "0001"); },
         "Retirada do estoque não realizada: a lista de orçamentos enviada está vazia."},
        {"retirada sem matérias-primas",
         [&] {
             // Quotes and products are complete here, so the message has to name the materials; in
             // the case before, with both lists empty, it names the quotes.
             return client->withdraw({full.quotes, full.products, none.materials}, "0001");
         },
         "Retirada do estoque não realizada: a lista de matérias-primas enviada está vazia."},
        {"entrada sem produtos",
         [&] {
             return client->rdm.SetLancEst(packet(none.products), packet(full.quotes), "0001", op, "0001",
                                           ini, fim, serv, even);
         },
         "Entrada no estoque não realizada: a lista de produtos enviada está vazia."},
        {"entrada sem orçamentos",
         [&] {
             return client->rdm.SetLancEst(packet(full.products), packet(none.quotes), "0001", op, "0001",
                                           ini, fim, serv, even);
         },
         "Entrada no estoque não realizada: a lista de orçamentos enviada está vazia."},
        {"gravação de produtos vazia",
         [&] {
             // Both packets are empty and the message names the products.
             return client->rdm.SetProdReti(packet(none.products), packet(none.quotes), day(-30), day(400),
                                            "0001", op, "E", "0001", ini, fim, serv, even);
         },
         "Nada foi gravado: a lista de produtos enviada está vazia."},
        {"gravação de matérias-primas vazia",
         [&] {
             return client->rdm.SetMatPrimReti("0001", de, ate, ini, fim, serv, even, clie,
                                               packet(none.materials));
         },
         "Nada foi gravado: a lista de matérias-primas enviada está vazia."},
    };
    // One fingerprint spans the whole loop, so a write by any of the cases shows in the comparison
    // after it.
    const QString before = fingerprint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant answer = c.call();
        ASSERT_TRUE(isFailure(answer));
        EXPECT_EQ(failureOf(answer).code, 1);
        EXPECT_EQ(failureOf(answer).message, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(fingerprint(), before);

    // The same requests with their rows go through.
    const QVariant withdrawn = client->withdraw(full, "0001");
    EXPECT_FALSE(isFailure(withdrawn)) << failureOf(withdrawn).message.toStdString();
}

}  // namespace
