// The search button and the list search, through RecordingUi, over a real look-up query.
#include <host/dbgeral.h>
#include <host/pesquisa.h>
#include <host/session.h>
#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>

#include <gtest/gtest.h>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using ore::test::UiKind;

namespace {

struct SearchFixture : ::testing::Test {
    QTemporaryDir dir;
    // Copied when the fixture is built, before SetUp changes the database URL, so TearDown can put
    // the earlier session back for the next test.
    ore::host::Session saved = ore::host::session();
    ore::test::RecordingUi ui;
    // Declared before the data source and the button because members are destroyed in reverse
    // order: both hold a pointer that leads to this query.
    ore::host::TADOIBQuery qryFilial{QStringLiteral("qryFilial")};
    ore::data::DataSource dtsFilial{QStringLiteral("dtsFilial")};
    ore::host::TBtnPesquisa btnFilial;
    QStringList after;

    void SetUp() override {
        const QString path = dir.filePath(QStringLiteral("f.db"));
        {
            // The inner block ends the life of db and q before removeDatabase runs. Qt warns that
            // the connection is still in use if any copy or query remains.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(
                q.exec(QStringLiteral("CREATE TABLE FILIAL (CDFILIAL CHAR(4), NMFILIAL VARCHAR(40))")));
            ASSERT_TRUE(
                q.exec(QStringLiteral("CREATE TABLE VAZIA (CDFILIAL CHAR(4), NMFILIAL VARCHAR(40))")));
            ASSERT_TRUE(q.exec(QStringLiteral(
                "INSERT INTO FILIAL VALUES ('0001','Matriz'),('0002','Campinas'),('0003','Santos')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        ore::host::session().databaseUrl = QStringLiteral("sqlite:") + path;
        qryFilial.addField(QStringLiteral("CDFILIAL"), ore::data::FieldKind::String, 4)
            .setDisplayLabel(QStringLiteral("Código"));
        qryFilial.addField(QStringLiteral("NMFILIAL"), ore::data::FieldKind::String, 40)
            .setDisplayLabel(QStringLiteral("Nome"));
        // The sort fixes the row positions the tests count on: index 0 is 0001, index 1 is 0002
        // and index 2 is 0003.
        qryFilial.SQL << QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL");
        dtsFilial.setDataSet(&qryFilial.Query());
        btnFilial.Title = QStringLiteral("Filial");
        btnFilial.DataSource = &dtsFilial;
        btnFilial.EmptyError = QStringLiteral("Não há filial cadastrada.");
        // Stores the code found on the current row at the moment of the event, so one list shows
        // both how often it was raised and where the cursor stood.
        btnFilial.OnAfterPesq = [this](QObject*) {
            after << qryFilial.Query().fieldByName(QStringLiteral("CDFILIAL")).asString();
        };
    }
    void TearDown() override {
        // Closed while the temporary file still exists: dir deletes it only when the fixture is
        // destroyed, after TearDown.
        ore::host::dtmDBGeral().close();
        ore::host::setSession(saved);
    }
};

}  // namespace

TEST_F(SearchFixture, ClickOpensTheQueryAndAPickRaisesOnAfterPesqOnThePickedRow) {
    // The scripted answer is a zero-based row, so 2 picks the third branch, 0003.
    ui.answerPickRow(2);
    btnFilial.click();
    EXPECT_TRUE(qryFilial.Active());
    ASSERT_EQ(ui.count(UiKind::PickRow), 1);
    const auto pick = *ui.lastOf(UiKind::PickRow);
    EXPECT_EQ(pick.text, QStringLiteral("Filial"));
    EXPECT_EQ(pick.rows.size(), 3);
    EXPECT_EQ(after, QStringList{QStringLiteral("0003")});

    // The list from the first click is kept, so a size still at 1 shows that the second click
    // added nothing.
    ui.cancelPickRow();
    btnFilial.click();
    EXPECT_EQ(after.size(), 1) << "a cancelled pick raises nothing";
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(SearchFixture, EmptyTableShowsTheEmptyErrorInsteadOfTheList) {
    // VAZIA has the same two columns as FILIAL, so the fields declared in SetUp still fit and only
    // the absence of rows differs.
    qryFilial.SQL = QStringList{QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM VAZIA")};
    btnFilial.click();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Não há filial cadastrada.")});
    EXPECT_EQ(ui.count(UiKind::PickRow), 0);
    EXPECT_TRUE(after.isEmpty());
}

TEST_F(SearchFixture, AnOnClickOfTheScreenReplacesTheSearch) {
    int clicks = 0;
    btnFilial.OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, &btnFilial);
        ++clicks;
    };
    btnFilial.click();
    EXPECT_EQ(clicks, 1);
    // The query stays closed, which shows that the handler runs in place of the search and not
    // before or after it.
    EXPECT_FALSE(qryFilial.Active());
    EXPECT_EQ(ui.calls().size(), 0);
}

TEST_F(SearchFixture, ListSearchWritesThePickAndACancelKeepsTheList) {
    // Opened by hand because this test calls the list search directly, without the button click
    // that opens the query in the other tests.
    qryFilial.Open();
    QString list = QStringLiteral("0001");
    // The answer leaves out 0001, so the check below tells a replaced list from one that was
    // merely added to.
    ui.answerListSearch(QStringLiteral("0002,0003"));
    ore::host::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), false, list);
    EXPECT_EQ(list, QStringLiteral("0002,0003"));
    const auto call = *ui.lastOf(UiKind::ListSearch);
    EXPECT_EQ(call.keyField, QStringLiteral("CDFILIAL"));
    EXPECT_EQ(call.text, QStringLiteral("Filial"));

    ui.cancelListSearch();
    ore::host::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), false, list);
    EXPECT_EQ(list, QStringLiteral("0002,0003"));
}
