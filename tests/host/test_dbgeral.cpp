// TADOIBQuery over a real SQLite file: bound parameters, declared fields, read-only look-ups.
#include <host/dbgeral.h>
#include <host/session.h>

#include <data/clientdataset.h>
#include <data/errors.h>

#include <gtest/gtest.h>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using ore::data::FieldKind;
using ore::host::TADOIBQuery;

namespace {

struct LookupDb : ::testing::Test {
    QTemporaryDir dir;
    ore::host::Session saved = ore::host::session();

    void SetUp() override {
        const QString path = dir.filePath(QStringLiteral("lookup.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(
                QStringLiteral("CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(40), "
                               "DTABERTURA TIMESTAMP, QTFUNC INTEGER)")));
            ASSERT_TRUE(q.exec(
                QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '2020-03-01 00:00:00', 12), "
                               "('0002', 'Filial Campinas', '2021-07-15 00:00:00', 5), "
                               "('0003', 'Filial Santos com um nome longo demais', NULL, NULL)")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        ore::host::session().databaseUrl = QStringLiteral("sqlite:") + path;
    }
    void TearDown() override {
        ore::host::dtmDBGeral().close();
        ore::host::setSession(saved);
    }
};

}  // namespace

TEST_F(LookupDb, ParameterIsBoundAndRowsBindToTheDeclaredFields) {
    TADOIBQuery qryFilial(QStringLiteral("qryFilial"));
    qryFilial.SQL << QStringLiteral("SELECT CDFILIAL, NMFILIAL, DTABERTURA, QTFUNC")
                  << QStringLiteral("FROM FILIAL") << QStringLiteral("WHERE CDFILIAL = :P_CDFILIAL");
    qryFilial.addField(QStringLiteral("CDFILIAL"), FieldKind::String, 4)
        .setDisplayLabel(QStringLiteral("Código"));
    qryFilial.addField(QStringLiteral("NMFILIAL"), FieldKind::String, 40)
        .setDisplayLabel(QStringLiteral("Nome"));
    qryFilial.addField(QStringLiteral("DTABERTURA"), FieldKind::DateTime);
    qryFilial.addField(QStringLiteral("QTFUNC"), FieldKind::Integer);
    EXPECT_EQ(qryFilial.paramNames(), QStringList{QStringLiteral("P_CDFILIAL")});
    EXPECT_TRUE(qryFilial.IsEmpty()) << "closed counts as empty";

    qryFilial.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0002"));
    qryFilial.Open();
    ore::data::ClientDataSet& ds = qryFilial.Query();
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NMFILIAL")).asString(), QStringLiteral("Filial Campinas"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NMFILIAL")).displayLabel(), QStringLiteral("Nome"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("DTABERTURA")).asDateTime().date(), QDate(2021, 7, 15));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("QTFUNC")).asInteger(), 5);
    EXPECT_EQ(TADOIBQuery::fromDataSet(&ds), &qryFilial);

    // A text that would change the statement is only a value.
    qryFilial.Close();
    qryFilial.ParamByName(QStringLiteral("p_cdfilial")).setAsString(QStringLiteral("x' OR '1'='1"));
    qryFilial.Open();
    EXPECT_TRUE(qryFilial.IsEmpty());
}

TEST_F(LookupDb, RepeatedParametersQuotesAndCastsAreReadRight) {
    TADOIBQuery q(QStringLiteral("qry"));
    q.SQL << QStringLiteral("SELECT CDFILIAL FROM FILIAL -- :NAO_E_PARAMETRO")
          << QStringLiteral("WHERE (CDFILIAL = :COD OR CDFILIAL = :OUTRO OR :COD = 'x:y')")
          << QStringLiteral("  AND NMFILIAL <> ':TEXTO' ORDER BY CDFILIAL");
    EXPECT_EQ(q.paramNames(), (QStringList{QStringLiteral("COD"), QStringLiteral("OUTRO")}));
    q.ParamByName(QStringLiteral("COD")).setAsString(QStringLiteral("0001"));
    q.ParamByName(QStringLiteral("OUTRO")).setAsString(QStringLiteral("0003"));
    q.Open();
    ASSERT_EQ(q.Query().recordCount(), 2) << "undeclared fields come from the columns";
    q.Query().last();
    EXPECT_EQ(q.Query().fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0003"));
    EXPECT_THROW(q.ParamByName(QStringLiteral("TEXTO")), ore::Error);
}

TEST_F(LookupDb, LongTextsAreCutToTheFieldSizeAndNullsStayNull) {
    TADOIBQuery q(QStringLiteral("qry"));
    q.SQL << QStringLiteral("SELECT NMFILIAL, QTFUNC FROM FILIAL WHERE CDFILIAL = '0003'");
    q.addField(QStringLiteral("NMFILIAL"), FieldKind::String, 14);
    q.addField(QStringLiteral("QTFUNC"), FieldKind::Integer);
    q.Open();
    EXPECT_EQ(q.Query().fieldByName(QStringLiteral("NMFILIAL")).asString(), QStringLiteral("Filial Santos "));
    EXPECT_TRUE(q.Query().fieldByName(QStringLiteral("QTFUNC")).isNull());
}

// The look-ups convert by the data sets' own rules: the flags the databases keep read as the flag, a
// text that is none of them is refused naming the field instead of reading as true.
TEST_F(LookupDb, ValuesConvertByTheDataSetsRules) {
    const auto read = [](const char* select, FieldKind kind) {
        TADOIBQuery q(QStringLiteral("qry"));
        q.SQL << QString::fromLatin1(select);
        q.addField(QStringLiteral("V"), kind);
        q.Open();
        return q.Query().fieldByName(QStringLiteral("V")).value();
    };
    for (const char* yes : {"'S'", "'T'", "'true'", "1"})
        EXPECT_EQ(read(qPrintable(QStringLiteral("SELECT %1 AS V").arg(QLatin1StringView(yes))),
                       FieldKind::Boolean),
                  QVariant(true))
            << yes;
    for (const char* no : {"'N'", "'F'", "0"})
        EXPECT_EQ(
            read(qPrintable(QStringLiteral("SELECT %1 AS V").arg(QLatin1StringView(no))), FieldKind::Boolean),
            QVariant(false))
            << no;
    try {
        read("SELECT 'X' AS V", FieldKind::Boolean);
        ADD_FAILURE() << "'X' read as a flag";
    } catch (const ore::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("campo V"))) << e.what();
    }
    const QDateTime opened = read("SELECT '2020-03-01 10:20:30' AS V", FieldKind::DateTime).toDateTime();
    EXPECT_EQ(opened.date(), QDate(2020, 3, 1));
    EXPECT_EQ(opened.time(), QTime(10, 20, 30));
    EXPECT_EQ(read("SELECT '12.5' AS V", FieldKind::Float), QVariant(12.5));
}

TEST_F(LookupDb, ErrorsSpeakPortuguese) {
    TADOIBQuery missing(QStringLiteral("qryFaltando"));
    missing.SQL << QStringLiteral("SELECT CDFILIAL FROM FILIAL");
    missing.addField(QStringLiteral("NMFILIAL"), FieldKind::String, 40);
    try {
        missing.Open();
        FAIL() << "a declared field missing from the result must fail";
    } catch (const ore::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NMFILIAL"))) << e.what();
    }

    TADOIBQuery bad(QStringLiteral("qryRuim"));
    bad.SQL << QStringLiteral("SELECT * FROM NAO_EXISTE");
    EXPECT_THROW(bad.Open(), ore::Error);

    // The look-up connection cannot write.
    TADOIBQuery write(QStringLiteral("qryGrava"));
    write.SQL << QStringLiteral("DELETE FROM FILIAL");
    EXPECT_THROW(write.Open(), ore::Error);
    TADOIBQuery all(QStringLiteral("qryTodas"));
    all.SQL << QStringLiteral("SELECT CDFILIAL FROM FILIAL");
    all.Open();
    EXPECT_EQ(all.Query().recordCount(), 3);
}

TEST(DatabaseUrl, SqliteAndPostgresqlForms) {
    using ore::host::TdtmDBGeral;
    auto s = TdtmDBGeral::parseUrl(QStringLiteral("sqlite:/var/lib/ore/demo.db"));
    EXPECT_EQ(s.driver, QStringLiteral("QSQLITE"));
    EXPECT_EQ(s.databaseName, QStringLiteral("/var/lib/ore/demo.db"));
    EXPECT_EQ(TdtmDBGeral::parseUrl(QStringLiteral("sqlite:///tmp/x.db")).databaseName,
              QStringLiteral("/tmp/x.db"));

    auto p = TdtmDBGeral::parseUrl(QStringLiteral("postgresql://postgres@/ore_test?host=/tmp/ore-pg-1"));
    EXPECT_EQ(p.driver, QStringLiteral("QPSQL"));
    EXPECT_EQ(p.databaseName, QStringLiteral("ore_test"));
    EXPECT_EQ(p.host, QStringLiteral("/tmp/ore-pg-1"));
    EXPECT_EQ(p.user, QStringLiteral("postgres"));
    auto t = TdtmDBGeral::parseUrl(QStringLiteral("postgresql://ana:s%40nha@db.local:6543/ore"));
    EXPECT_EQ(t.host, QStringLiteral("db.local"));
    EXPECT_EQ(t.port, 6543);
    EXPECT_EQ(t.password, QStringLiteral("s@nha"));

    for (const char* badUrl : {"mysql://x/y", "sqlite:", "postgresql://host/", ""})
        EXPECT_THROW(TdtmDBGeral::parseUrl(QString::fromLatin1(badUrl)), ore::Error) << badUrl;
}
