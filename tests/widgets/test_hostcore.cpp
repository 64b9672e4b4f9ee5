/*
 * Exercises the host's message, session, consistency and grid-text helpers, and the guard that
 * catches what an entry point throws. Most tests put a RecordingUi on the stack first: the code
 * under test shows its dialogs through it, and the test reads them back with errors() or lastOf().
 * Answers are scripted before the call that uses them, and a call with no script gets a default.
 * The session is shared by the whole process, so the test that installs one puts an empty one
 * back. The grid tests need a real active window because they send key strokes.
 */
#include <host/consist.h>
#include <host/messages.h>
#include <host/session.h>
#include <recordingui.h>

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/guard.h>
#include <widgets/maskedit.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <stdexcept>

using namespace ore::host;
using ore::test::RecordingUi;
using ore::test::UiKind;

namespace {

// The flag decides only whether ore::Abort follows the message. The text is recorded in both
// cases, so the list holds two entries before the guarded part starts.
TEST(MensErro, ShowsTheTextAndAbortsWithTheFlag) {
    RecordingUi ui;
    EXPECT_NO_THROW(MensErro("Filial não cadastrada.", false));
    EXPECT_THROW(MensErro("Data inicial inválida.", true), ore::Abort);
    EXPECT_EQ(ui.errors(), (QStringList{"Filial não cadastrada.", "Data inicial inválida."}));

    // The abort unwinds the caller: nothing after the call runs.
    bool after = false;
    // A false result means the body did not finish, here because of the Abort.
    EXPECT_FALSE(guard([&] {
        MensErro("Sem produtos.", true);
        after = true;
    }));
    EXPECT_FALSE(after);
    EXPECT_EQ(ui.errors().size(), 3);  // shown by MensErro, not again by the guard
}

// guard returns true when its body runs to the end and false when it throws. The exception type
// decides what is shown: nothing for Abort, otherwise the error's own text.
TEST(Guard, SwallowsTheAbortAndReportsAnyOtherErrorOnce) {
    RecordingUi ui;
    EXPECT_TRUE(guard([] {}));
    EXPECT_FALSE(guard([] { throw ore::Abort(); }));
    EXPECT_TRUE(ui.errors().isEmpty());

    EXPECT_FALSE(guard([] { throw ore::Error("Quantidade inválida."); }));
    EXPECT_FALSE(guard([] { throw ore::DataError("Campo obrigatório."); }));
    EXPECT_FALSE(guard([] { throw std::runtime_error("falha de conexão"); }));
    // A thrown int carries no text, so the fixed "Erro inesperado." stands in as the fourth
    // recorded error.
    EXPECT_FALSE(guard([] { throw 42; }));
    EXPECT_EQ(ui.errors(), (QStringList{"Quantidade inválida.", "Campo obrigatório.", "falha de conexão",
                                        "Erro inesperado."}));

    // A guarded entry nested in another reports its error once, and the outer one goes on.
    ui.clear();
    bool outerRan = false;
    // The inner guard swallows its error and its false result is ignored, so the outer body ends
    // normally and returns true.
    EXPECT_TRUE(guard([&] {
        guard([] { throw ore::Error("interno"); });
        outerRan = true;
    }));
    EXPECT_TRUE(outerRan);
    EXPECT_EQ(ui.errors(), QStringList{"interno"});
}

TEST(Guard, WidgetEntriesReportThroughTheHost) {
    RecordingUi ui;
    ore::widgets::TButtonFlat button;
    // Qt does not support exceptions crossing its event delivery, so an error thrown by a handler
    // has to be caught inside the widget's own click path.
    button.onClick = [] { throw ore::Error("Nenhum orçamento marcado."); };
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(ui.errors(), QStringList{"Nenhum orçamento marcado."});
}

TEST(CheckResultServ, AFailureIsShownAndAbortsAValueIsReturned) {
    RecordingUi ui;
    // A server failure arrives in the same QVariant as an ordinary result, and the type it holds
    // tells the two apart.
    const QVariant failure =
        QVariant::fromValue(ore::contracts::ServerFailure{-32000, "Estoque insuficiente."});
    EXPECT_THROW(CheckResultServ(failure, true, 0), ore::Abort);
    EXPECT_EQ(ui.errors(), QStringList{"Estoque insuficiente."});

    const QVariant list = QVariantList{QString("a"), 2};
    EXPECT_EQ(CheckResultServ(list, true, 0), list);
    // A null result is a value like any other. The error count staying at 1 shows that neither the
    // list nor the null was reported.
    EXPECT_TRUE(CheckResultServ(QVariant(), true, 0).isNull());
    EXPECT_EQ(ui.errors().size(), 1);
}

// Blanks around the text are trimmed first, then a text made only of digits is padded with zeros
// on the left: " 12 " becomes "12" and, at width 4, "0012". Longer texts are not cut, and a
// letter, an inner blank or a sign prevents padding, so "-1" stays as it is. Empty input stays
// empty instead of turning into "0000".
TEST(Consistency, Ajusta) {
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"1", 4, "0001"},      {" 12 ", 4, "0012"}, {"0001", 4, "0001"},
        {"12345", 4, "12345"}, {"", 4, ""},         {"   ", 4, ""},
        {"A1", 4, "A1"},       {" AB ", 10, "AB"},  {"123", 10, "0000000123"},
        {"1 2", 4, "1 2"},     {"-1", 4, "-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ajusta(c.text, c.width), QString(c.expected)) << c.text << "/" << c.width;
}

TEST(Consistency, EmptyStringAndPictPess) {
    const std::pair<const char*, bool> empties[] = {
        {"", true}, {" ", true}, {"   \t", true}, {"a", false}, {" 0 ", false}};
    for (const auto& [text, expected] : empties) EXPECT_EQ(EmptyString(text), expected) << "'" << text << "'";
    // An untouched masked field must count as empty, whatever its text() returns for the four
    // unfilled positions.
    ore::widgets::MaskEdit masked;
    masked.setEditMask("9999;0; ");
    EXPECT_TRUE(EmptyString(masked.text()));

    // The whole string has to match: "FJ" gets no mask although both its letters have one.
    const std::pair<const char*, const char*> masks[] = {
        {"F", "999.999.999-99;0;_"}, {"J", "99.999.999/9999-99;0;_"}, {"", ""}, {"X", ""}, {"FJ", ""}};
    for (const auto& [type, mask] : masks) EXPECT_EQ(PictPess(type), QString(mask)) << type;
}

TEST(TMessages, LooksUpKeysAndShowsThroughTheHost) {
    // Each entry is a key and a text. "Vazio|" is a registered key with an empty text, which
    // differs from a missing key: Msg answers that with a text naming the key and does not throw.
    TMessages msg("msgPadrao", {"Entrada|Entrada", "Retirada|Retirada", "Canc|Deseja cancelar|as alterações?",
                                "Vazio|", "entrada|minúscula"});
    EXPECT_EQ(msg.Msg("Retirada"), "Retirada");
    EXPECT_EQ(msg.Msg("Canc"), "Deseja cancelar|as alterações?");  // only the first bar splits
    EXPECT_EQ(msg.Msg("Vazio"), "");
    EXPECT_EQ(msg.Msg("entrada"), "minúscula");  // keys are exact
    EXPECT_EQ(msg.Msg("CLIE"), "Mensagem não cadastrada: CLIE");
    EXPECT_TRUE(msg.contains("Vazio"));
    EXPECT_FALSE(msg.contains("CLIE"));

    RecordingUi ui;
    // One scripted answer serves one dialog. The first ShowMsg consumes mrNo and the second falls
    // back to the default.
    ui.answerMessage(mrNo);
    EXPECT_EQ(msg.ShowMsg("Canc", MsgDlgType::Confirmation, mbYes | mbNo, 0), mrNo);
    EXPECT_EQ(msg.ShowMsg("Canc", MsgDlgType::Confirmation, mbYes | mbNo, 0), mrYes);  // unscripted: Yes
    const auto call = ui.lastOf(UiKind::Message);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->text, "Deseja cancelar|as alterações?");
    EXPECT_EQ(call->dlgType, MsgDlgType::Confirmation);
    EXPECT_EQ(call->buttons, mbYes | mbNo);
}

TEST(Session, FunctionsReadTheInstalledSession) {
    Session s;
    s.branch = "0001";
    s.branchName = "Matriz";
    s.moduFili = true;
    s.operatorCode = "OPER";
    s.serverHost = "10.0.0.5";
    s.serverPort = 8211;
    s.productPicture = "99.99.9999;0;_";
    setSession(s);
    EXPECT_EQ(FiliProc(), "0001");
    EXPECT_EQ(NomeFiliProc(), "Matriz");
    EXPECT_TRUE(ModuFili());
    EXPECT_EQ(Operador(), "OPER");
    EXPECT_EQ(WebURL(), "10.0.0.5");
    EXPECT_EQ(WebPort(), 8211);
    EXPECT_EQ(DBPict(0), "99.99.9999;0;_");
    EXPECT_EQ(DBPict(3), "");
    // Puts an empty session back so that tests run later in this process do not read this branch
    // or operator.
    setSession(Session{});
}

// One posted record in a two-column grid. SetUp waits for the window to become active because the
// test types into QApplication::focusWidget(), which is null while no window of the application is
// active.
class GridTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField("NMPRODUTO", ore::data::FieldKind::String, 30);
        ds.addField("QTMOVIITRETIORE", ore::data::FieldKind::Float).setEditFormat("0.000");
        ds.createDataSet();
        ds.append();
        ds.fieldByName("NMPRODUTO").setValue(QString("Farinha"));
        ds.fieldByName("QTMOVIITRETIORE").setValue(1234.5);
        ds.post();
        source.setDataSet(&ds);
        grid.setDataSource(&source);
        grid.setColumns({{"NMPRODUTO", "Produto"}, {"QTMOVIITRETIORE", "Quantidade"}});
        grid.show();
        QApplication::setActiveWindow(&grid);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
        grid.setFocus();
    }
    // Members are destroyed in reverse order, so the grid goes before the source it reads and the
    // source before its data set.
    ore::data::ClientDataSet ds{"cdsProduto"};
    ore::data::DataSource source{"dtsProduto"};
    ore::widgets::DataGrid grid;
};

TEST_F(GridTextTest, ReadsTheTextTypedIntoTheSelectedCell) {
    EXPECT_EQ(IndiceCol(grid, "QTMOVIITRETIORE"), 1);
    EXPECT_EQ(IndiceCol(grid, "NMPRODUTO"), 0);
    EXPECT_EQ(IndiceCol(grid, "QTESTOQUE"), -1);

    grid.setSelectedField("QTMOVIITRETIORE");
    // A closed selected cell reads as "" although the record holds 1234.5, since the next key
    // would start a new text.
    EXPECT_EQ(GridText(grid, "QTMOVIITRETIORE", false), "");   // typing replaces the closed cell
    EXPECT_EQ(GridText(grid, "NMPRODUTO", false), "Farinha");  // another column: its text
    // The focus widget is asked for again on each key, because the first one opens the editor and
    // can move the focus there.
    for (const char c : {'1', '2', ',', '5'}) QTest::keyClick(QApplication::focusWidget(), c);
    ASSERT_TRUE(grid.editorOpen());
    EXPECT_EQ(GridText(grid, "QTMOVIITRETIORE", false), "12,5");
    EXPECT_EQ(GridText(grid, "QTMOVIITRETIORE", true), "12,5");
    grid.editor()->setText("1.234,5");
    // The true flag drops the thousands separators; "12,5" above had none, so both flags gave the
    // same text there.
    EXPECT_EQ(GridText(grid, "QTMOVIITRETIORE", true), "1234,5");
    grid.editor()->setSelection(4, 3);  // a typed character would replace ",5" and what follows
    // Counting from 0, the selection covers characters 4 to 6, "4,5". What lies before it is
    // "1.23".
    EXPECT_EQ(GridText(grid, "QTMOVIITRETIORE", false), "1.23");
}

TEST(RecordingUi, SnapshotsRowsAndAnswersPicksFromTheScript) {
    RecordingUi ui;
    ore::data::ClientDataSet ds("cdsErroProdZero");
    ds.addField("CDPRODUTO", ore::data::FieldKind::String, 6);
    ds.createDataSet();
    for (const char* c : {"A1", "B2"}) {
        ds.append();
        ds.fieldByName("CDPRODUTO").setValue(QString(c));
        ds.post();
    }
    ui.showProblemList(ds, "Produtos sem quantidade");
    const auto list = ui.lastOf(UiKind::ProblemList);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text, "Produtos sem quantidade");
    EXPECT_EQ(list->fieldNames, QStringList{"CDPRODUTO"});
    // Rows count from 0 and the field name is matched without regard to case.
    EXPECT_EQ(list->cell(1, "cdproduto"), "B2");

    ore::data::DataSource src("dtsErro");
    src.setDataSet(&ds);
    ds.first();
    EXPECT_FALSE(ui.pickRow(src, "Produtos"));  // unscripted: cancelled
    ui.answerPickRow(1);
    EXPECT_TRUE(ui.pickRow(src, "Produtos"));
    EXPECT_EQ(ds.recNo(), 1);
    // A sentinel: a cancelled search must leave the caller's variable as it was, and an accepted
    // one overwrites it with the scripted keys.
    QString chosen = "antes";
    ui.cancelListSearch();
    EXPECT_FALSE(ui.listSearch(src, "CDPRODUTO", "Clientes", chosen));
    EXPECT_EQ(chosen, "antes");
    ui.answerListSearch("A1,B2");
    EXPECT_TRUE(ui.listSearch(src, "CDPRODUTO", "Clientes", chosen));
    EXPECT_EQ(chosen, "A1,B2");
    EXPECT_EQ(ui.lastOf(UiKind::ListSearch)->keyField, "CDPRODUTO");

    QWidget screen;
    screen.setObjectName("frmFiltroContMatPrim");
    EXPECT_EQ(ui.runModal(screen), mrCancel);
    // The script is a function that receives the screen, so the answer can depend on it. The
    // object name set above leads to mrOk.
    ui.answerRunModal([](QWidget& w) { return w.objectName().isEmpty() ? mrCancel : mrOk; });
    EXPECT_EQ(ui.runModal(screen), mrOk);
    EXPECT_EQ(ui.lastOf(UiKind::RunModal)->answer, mrOk);

    // An observer that causes a call of its own does not change the dialog's answer.
    ui.onCall(UiKind::Message, [&ui](const auto&) { ui.showError("observado"); });
    ui.answerMessage(mrNo);
    // The observer's showError adds a record of its own while this dialog is still being answered.
    // The answer must land on the Message record, not on whichever record is newest.
    EXPECT_EQ(ui.messageDialog("Confirma?", MsgDlgType::Confirmation, mbYes | mbNo, 0), mrNo);
    EXPECT_EQ(ui.lastOf(UiKind::Message)->answer, mrNo);
    EXPECT_EQ(ui.errors().last(), "observado");

    ui.busyStop();  // harmless without a start
    ui.busyStart(nullptr, 6);
    EXPECT_TRUE(ui.busyRunning());
    ui.busyStop();
    EXPECT_FALSE(ui.busyRunning());
    EXPECT_EQ(ui.busyKinds(), QList<int>{6});
    // Shows that every scripted answer above was consumed; a leftover would mean that some call
    // never asked for it.
    EXPECT_EQ(ui.pendingAnswers(), 0);
}

}  // namespace
