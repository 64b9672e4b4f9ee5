// The look-up query on the demo database of both engines (the "pg." run uses PostgreSQL).
#include <host/dbgeral.h>
#include <host/session.h>
#include <testserver.h>

#include <data/clientdataset.h>
#include <data/errors.h>

#include <gtest/gtest.h>

namespace {

// Points the session at a fresh demo database, so that a query opened through the host's
// components reads from it. The session is copied before the change and put back afterwards, so a
// later test in the same process doesn't inherit the url. The test reuses one query object and
// closes it before each new parameter value, then tries a write on a second one.
struct Engines : ::testing::Test {
    ore::host::Session saved = ore::host::session();
    std::unique_ptr<ore::test::TestDatabase> db;
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<ore::test::TestDatabase>();
        ore::host::session().databaseUrl = db->url();
    }
    void TearDown() override {
        // Closed while the database still exists, since db is destroyed only after TearDown. This
        // also runs after a skipped SetUp, with db still null.
        ore::host::dtmDBGeral().close();
        ore::host::setSession(saved);
    }
};

}  // namespace

TEST_F(Engines, BranchLookupWithAParameterAndTheConnectionReadsOnly) {
    ore::host::TADOIBQuery qryFilial(QStringLiteral("qryFilial"));
    qryFilial.SQL << QStringLiteral("SELECT CDFILIAL, NMFILIAL") << QStringLiteral("FROM FILIAL")
                  << QStringLiteral("WHERE (CDFILIAL = :P_CDFILIAL)");
    qryFilial.addField(QStringLiteral("CDFILIAL"), ore::data::FieldKind::String, 4);
    qryFilial.addField(QStringLiteral("NMFILIAL"), ore::data::FieldKind::String, 40);
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
    qryFilial.Open();
    ASSERT_EQ(qryFilial.Query().recordCount(), 1);
    EXPECT_EQ(qryFilial.Query().fieldByName(QStringLiteral("NMFILIAL")).asString(),
              QStringLiteral("Matriz - São Paulo"));

    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("9999"));
    qryFilial.Open();
    EXPECT_TRUE(qryFilial.IsEmpty());

    ore::host::TADOIBQuery write(QStringLiteral("qryGrava"));
    write.SQL << QStringLiteral("UPDATE FILIAL SET NMFILIAL = 'x'");
    EXPECT_THROW(write.Open(), ore::Error);
    // The exception alone wouldn't show that the row was left as it was, so 0001 is read again.
    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
    qryFilial.Open();
    EXPECT_EQ(qryFilial.Query().fieldByName(QStringLiteral("NMFILIAL")).asString(),
              QStringLiteral("Matriz - São Paulo"));
}
