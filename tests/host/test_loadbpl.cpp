// The module loader: object handles and the problem list ORE00610.
#include <host/loadbpl.h>
#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/errors.h>

#include <gtest/gtest.h>

using ore::test::UiKind;

namespace {

// Gives the data set two fields and one posted row. DTEVENTO stays unset, so the problem list also
// receives a row with an empty date.
void fill(ore::data::ClientDataSet& ds) {
    ds.addField(QStringLiteral("NRORCAEVENTO"), ore::data::FieldKind::String, 10)
        .setDisplayLabel(QStringLiteral("Nr. Orçamento"));
    ds.addField(QStringLiteral("DTEVENTO"), ore::data::FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Data"));
    ds.createDataSet();
    ds.append();
    ds.fieldByName(QStringLiteral("NRORCAEVENTO")).setAsString(QStringLiteral("0000000101"));
    ds.post();
}

}  // namespace

TEST(ObjectHandles, OneHandlePerLivingObjectAndNoneAfterIt) {
    // Lives on the heap so that the test can delete it while its handle is still registered.
    auto* a = new ore::data::ClientDataSet(QStringLiteral("a"));
    ore::data::ClientDataSet b(QStringLiteral("b"));
    const qint32 ha = ore::host::registerObject(a);
    const qint32 hb = ore::host::registerObject(&b);
    EXPECT_GT(ha, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(ore::host::registerObject(a), ha);
    EXPECT_EQ(ore::host::resolveDataSet(ha), a);
    // Nobody unregisters the object here. The registry has to notice the deletion itself and
    // answer null, not a pointer to freed memory.
    delete a;
    EXPECT_EQ(ore::host::resolveObject(ha), nullptr);
    EXPECT_EQ(ore::host::resolveDataSet(hb), &b);
    ore::host::unregisterObject(hb);
    EXPECT_EQ(ore::host::resolveDataSet(hb), nullptr);
    // Handles are above zero, so 0 can stand for "no object".
    EXPECT_EQ(ore::host::resolveObject(0), nullptr);
}

TEST(LoadBPL, ProblemListReceivesTheDataSetOfTheHandleAndTheMessage) {
    ore::test::RecordingUi ui;
    ore::data::ClientDataSet cdsErroRetiLanc(QStringLiteral("cdsErroRetiLanc"));
    fill(cdsErroRetiLanc);
    // The order matters: the data set's handle first, the message second. A module call carries
    // only variants, which is why the data set travels as a number.
    const QVariantList params{QVariant(ore::host::registerObject(&cdsErroRetiLanc)),
                              QVariant(QStringLiteral("Orçamentos com retirada já registrada."))};
    ASSERT_EQ(params[0].metaType().id(), QMetaType::Int) << "carried as a 32-bit integer";
    ore::host::LoadBPL(QStringLiteral("ORE00610"), params);
    ASSERT_EQ(ui.count(UiKind::ProblemList), 1);
    // A copy of the recorded call, so the second ProblemList below cannot change what is checked
    // here.
    const auto call = *ui.lastOf(UiKind::ProblemList);
    EXPECT_EQ(call.dataSetName, QStringLiteral("cdsErroRetiLanc"));
    EXPECT_EQ(call.text, QStringLiteral("Orçamentos com retirada já registrada."));
    EXPECT_EQ(call.cell(0, QStringLiteral("NRORCAEVENTO")), QStringLiteral("0000000101"));
    EXPECT_EQ(cdsErroRetiLanc.recordCount(), 1) << "the rows stay after the call";

    ore::host::ProblemList(cdsErroRetiLanc, QStringLiteral("outra"));
    EXPECT_EQ(ui.count(UiKind::ProblemList), 2);
}

TEST(LoadBPL, BadParametersAndUnknownModulesAreErrors) {
    ore::test::RecordingUi ui;
    ore::data::ClientDataSet ds(QStringLiteral("ds"));
    const qint32 h = ore::host::registerObject(&ds);
    // In order: no parameters, the message missing, one parameter too many, a handle that was not
    // given out, and a text where the handle belongs.
    const QList<QVariantList> bad{
        {},
        {QVariant(h)},
        {QVariant(h), QVariant(QStringLiteral("m")), QVariant(1)},
        {QVariant(h + 100000), QVariant(QStringLiteral("m"))},
        {QVariant(QStringLiteral("abc")), QVariant(QStringLiteral("m"))},
    };
    for (const QVariantList& p : bad)
        EXPECT_THROW(ore::host::LoadBPL(QStringLiteral("ORE00610"), p), ore::Error) << p.size();
    // The parameters are checked before anything is shown, so no failed call has opened the list.
    EXPECT_EQ(ui.count(UiKind::ProblemList), 0);
    try {
        ore::host::LoadBPL(QStringLiteral("ORE99999"), {});
        FAIL();
    } catch (const ore::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ORE99999"))) << e.what();
    }
}
