// What to buy, over real HTTP: the plan agrees with what the retrieval says each quote needs and the
// branch holds, forgets the quotes once withdrawn, and keeps to the operator's branches.

#include "rpc_support.h"

#include <QHash>

using namespace rpctest;

namespace {

// Each test gets its own server. A skip raised in SetUp keeps the test body from running, so the
// tests may use server without checking it for null.
class PurchaseNeeds : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        server = std::make_unique<ore::test::TestServer>();
    }

    // Asks over the same dates as the retrievals below, without which the two totals could not be
    // compared. A good answer is a list: item 0 has one line per material, item 1 the events that
    // consume it.
    QVariant needs(Client& client, const QString& branch, const QString& all) {
        return client.rdm.GetNecCompra(branch, QString(), QString(), day(-30), day(400), QString(), QString(),
                                       QString(), all);
    }

    std::unique_ptr<ore::test::TestServer> server;
};

// A null value reads as 0 here, so callers that must tell null from zero test the value itself, as
// is done with SAI.
double num(const DataPacket& p, int row, const char* field) {
    return p.value(row, p.fieldIndex(QString::fromLatin1(field))).toDouble();
}

QString str(const DataPacket& p, int row, const char* field) {
    return p.value(row, p.fieldIndex(QString::fromLatin1(field))).toString();
}

TEST_F(PurchaseNeeds, PlanAgreesWithTheRetrievalAndForgetsWithdrawnQuotes) {
    Client client(*server);
    const Retrieval r = client.retrieve("0001", day(-30), day(400));

    // What the retrieval says the quotes not yet withdrawn need, per material, and what the branch holds.
    QSet<QString> open;
    // A null SAI marks a quote as not yet withdrawn; only such quotes may count towards the need.
    for (int q = 0; q < r.quotes.rowCount(); ++q)
        if (r.quotes.value(q, r.quotes.fieldIndex(QStringLiteral("SAI"))).isNull())
            open.insert(str(r.quotes, q, "NRORCAEVENTO"));
    QHash<QString, double> needed, onHand;
    // Stock is assigned but need is summed, because each row of a material repeats the same branch
    // stock. Two rows needing 4 and 8 with 10 in stock give onHand 10 and needed 12, so 2 to buy.
    for (int m = 0; m < r.materials.rowCount(); ++m) {
        const QString code = str(r.materials, m, "CDPRODUTO");
        onHand[code] = num(r.materials, m, "QTESTOQUE");
        if (open.contains(str(r.materials, m, "NRRETIRADAORE")))
            needed[code] += num(r.materials, m, "QTMOVIITRETIORE");
    }

    const QVariant answer = needs(client, QStringLiteral("0001"), QStringLiteral("T"));
    ASSERT_FALSE(isFailure(answer)) << failureOf(answer).message.toStdString();
    const DataPacket lines = answer.toList().value(0).value<DataPacket>();
    const DataPacket events = answer.toList().value(1).value<DataPacket>();
    ASSERT_GT(lines.rowCount(), 0);
    int shortLines = 0;
    for (int l = 0; l < lines.rowCount(); ++l) {
        const QString code = str(lines, l, "CDPRODUTO");
        SCOPED_TRACE(code.toStdString());
        EXPECT_NEAR(num(lines, l, "QTNECESS"), needed.value(code), 1e-9);
        EXPECT_NEAR(num(lines, l, "QTESTOQUE"), onHand.value(code), 1e-9);
        const double toBuy = std::max(0.0, needed.value(code) - onHand.value(code));
        EXPECT_NEAR(num(lines, l, "QTCOMPRAR"), toBuy, 1e-9);
        // The comparison with exact zero works because std::max returns 0.0 itself whenever the
        // stock covers the need.
        EXPECT_EQ(str(lines, l, "NRORCAFALTA").isEmpty(), toBuy == 0);
        if (toBuy > 0) ++shortLines;
    }
    // The loop checks only the lines that came back. The equal count also catches a material left
    // out, or one added with nothing needed.
    EXPECT_EQ(lines.rowCount(), needed.size());
    ASSERT_GT(shortLines, 0);  // the demo has materials short at 0001

    // Each material's events in event order, its stock running down from what the branch holds.
    QHash<QString, double> running;
    QHash<QString, QDateTime> last;
    for (int e = 0; e < events.rowCount(); ++e) {
        const QString code = str(events, e, "CDPRODUTO");
        const QDateTime when = events.value(e, events.fieldIndex(QStringLiteral("DTEVENTO"))).toDateTime();
        // The first event of a material starts from the branch stock, and each later one from what
        // the previous left. With 10 in stock and needs of 4 and 8, the pairs are 10 to 6, then 6
        // to -2: a shortage goes below zero and is not cut off.
        if (!running.contains(code)) running[code] = onHand.value(code);
        EXPECT_NEAR(num(events, e, "QTANTES"), running[code], 1e-9) << code.toStdString();
        running[code] -= num(events, e, "QTNECESS");
        EXPECT_NEAR(num(events, e, "QTDEPOIS"), running[code], 1e-9) << code.toStdString();
        // Order is held within a material only, and events at the same time are accepted.
        EXPECT_TRUE(!last.contains(code) || last[code] <= when) << code.toStdString();
        last[code] = when;
    }

    // Without "T" only the short ones.
    const QVariant shortOnly = needs(client, QStringLiteral("0001"), QString());
    ASSERT_FALSE(isFailure(shortOnly));
    EXPECT_EQ(shortOnly.toList().value(0).value<DataPacket>().rowCount(), shortLines);

    // Once the period is withdrawn, its quotes consume nothing more.
    const QVariant withdrawn = client.withdraw(r, QStringLiteral("0001"));
    ASSERT_FALSE(isFailure(withdrawn)) << failureOf(withdrawn).message.toStdString();
    const Retrieval after = client.retrieve("0001", day(-30), day(400));
    QSet<QString> taken;
    for (int q = 0; q < after.quotes.rowCount(); ++q)
        if (!after.quotes.value(q, after.quotes.fieldIndex(QStringLiteral("SAI"))).isNull())
            taken.insert(str(after.quotes, q, "NRORCAEVENTO"));
    // At least one quote must have gone from open to withdrawn, or the loop below could pass
    // without proving anything.
    ASSERT_GT((taken & open).size(), 0);
    const QVariant again = needs(client, QStringLiteral("0001"), QStringLiteral("T"));
    ASSERT_FALSE(isFailure(again));
    const DataPacket againEvents = again.toList().value(1).value<DataPacket>();
    for (int e = 0; e < againEvents.rowCount(); ++e)
        EXPECT_FALSE(taken.contains(str(againEvents, e, "NRORCAEVENTO"))) << e;
}

TEST_F(PurchaseNeeds, KeepsToTheOperatorsBranches) {
    const QString limited = server->addOperator(QStringLiteral("ANA"), QStringLiteral("0001"));
    Client everyBranch(*server);
    const QVariant all = needs(everyBranch, QStringLiteral("0001"), QStringLiteral("T"));
    ASSERT_FALSE(isFailure(all));
    const DataPacket allLines = all.toList().value(0).value<DataPacket>();
    double elsewhere = 0;
    for (int l = 0; l < allLines.rowCount(); ++l) elsewhere += num(allLines, l, "QTOUTRASFILIAIS");
    // The unrestricted operator must see stock elsewhere, otherwise the zeros expected for ANA on
    // the same branch would show nothing.
    EXPECT_GT(elsewhere, 0);  // 0002 and 0003 hold the same materials

    ore::host::session().operatorCode = QStringLiteral("ANA");
    ore::host::session().token = limited;
    Client ana(*server);
    // Set again once the client is built, so that the calls below go out as ANA whatever its
    // construction left in the session.
    ore::host::session().operatorCode = QStringLiteral("ANA");
    ore::host::session().token = limited;
    const QVariant refused = needs(ana, QStringLiteral("0002"), QStringLiteral("T"));
    ASSERT_TRUE(isFailure(refused));
    EXPECT_EQ(failureOf(refused).code, 1);
    const QVariant own = needs(ana, QStringLiteral("0001"), QStringLiteral("T"));
    ASSERT_FALSE(isFailure(own)) << failureOf(own).message.toStdString();
    const DataPacket ownLines = own.toList().value(0).value<DataPacket>();
    for (int l = 0; l < ownLines.rowCount(); ++l) EXPECT_EQ(num(ownLines, l, "QTOUTRASFILIAIS"), 0.0);

    // The branch is one ANA may use, so the refusal can only come from the flag. JSON-RPC defines
    // -32602 as invalid params, distinct from the code 1 given for a forbidden branch.
    const QVariant badFlag = needs(ana, QStringLiteral("0001"), QStringLiteral("X"));
    ASSERT_TRUE(isFailure(badFlag));
    EXPECT_EQ(failureOf(badFlag).code, -32602);
}

}  // namespace
