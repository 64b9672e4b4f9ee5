// Branch and period checks, leaving the panel and the quote retrieval, against the real server.

#include "telafixture.h"

#include <filter/TFiltroContMatPrim.h>

#include <data/field.h>
#include <host/consist.h>
#include <host/pesquisa.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>

using namespace Cli_ORE08100;
using ore::test::UiKind;
using teste::dataTexto;
using teste::TelaTest;

namespace {

// Collects the distinct values of one field by walking the data set's own cursor, so the current
// row moves and ends on the first one. A test that checks recNo() has to do so before calling
// this.
QSet<QString> valores(ore::data::ClientDataSet* cds, const char* campo) {
    QSet<QString> s;
    for (cds->first(); !cds->eof(); cds->next())
        s.insert(cds->fieldByName(QString::fromLatin1(campo)).asString());
    cds->first();
    return s;
}

}  // namespace

// --- Branch ------------------------------------------------------------------------------------

namespace {

// One row of the branch table. The message and the name are read as UTF-8 because they may carry
// accents; the typed text and the code are read as Latin-1.
struct CasoFilial {
    const char* digitado;
    const char* erro;  // "" when the branch passes
    const char* codigo;
    const char* nome;
};

// Carries no code of its own: it joins the screen fixture to the table, so each row gets a freshly
// opened screen.
class FilialTest : public TelaTest, public ::testing::WithParamInterface<CasoFilial> {};

// A short code is filled with zeros on the left, so "2" ends as "0002". An unknown code stays in
// the edit as typed, with no name beside it, so that the operator can correct it.
const CasoFilial kFiliais[] = {
    {"", "Filial deve ser informada.", "", ""},
    {"9999", "Filial não cadastrada.", "9999", ""},
    {"2", "", "0002", "Filial Campinas"},
    {"0003", "", "0003", "Filial Santos"},
};

}  // namespace

// The error list is compared whole and is not cleared after opening, so a passing branch also
// proves that opening the screen raised no error.
TEST_P(FilialTest, LeavingTheCodeChecksTheBranch) {
    const CasoFilial& c = GetParam();
    ASSERT_TRUE(abre());
    ASSERT_EQ(QApplication::focusWidget(), tela->medCdFilial);
    tela->medCdFilial->setText(QString::fromLatin1(c.digitado));
    EXPECT_TRUE(tela->edtNmFilial->text().isEmpty());

    // Moving the focus is what runs the check. It has finished, message included, when setFocus
    // returns, so the expectations follow without a wait.
    tela->depDtInicial->setFocus();

    const QString erro = QString::fromUtf8(c.erro);
    EXPECT_EQ(ui->errors(), erro.isEmpty() ? QStringList() : QStringList{erro});
    EXPECT_EQ(tela->medCdFilial->text(), QString::fromLatin1(c.codigo));
    EXPECT_EQ(tela->edtNmFilial->text(), QString::fromUtf8(c.nome));
    // A refused branch takes the focus back to the code. The casts give both arms of the
    // conditional one type, which two different widget classes would not have.
    EXPECT_EQ(QApplication::focusWidget(), erro.isEmpty() ? static_cast<QWidget*>(tela->depDtInicial)
                                                          : static_cast<QWidget*>(tela->medCdFilial));
}

INSTANTIATE_TEST_SUITE_P(Casos, FilialTest, ::testing::ValuesIn(kFiliais),
                         [](const ::testing::TestParamInfo<CasoFilial>& info) {
                             // The number is the row's position in the table, so caso1 is the
                             // "9999" branch. Test names accept only letters, digits and
                             // underscores, which rules out using the messages.
                             return "caso" + std::to_string(info.index);
                         });

// The screen opens with a valid branch already named. Deleting the last digit must blank the name
// at once, while the focus is still in the code, so that a name never stands beside a code it does
// not belong to.
TEST_F(TelaTest, ChangingADigitOfAValidBranchClearsItsName) {
    ASSERT_TRUE(abre());
    ASSERT_FALSE(tela->edtNmFilial->text().isEmpty());
    QTest::keyClick(tela->medCdFilial, Qt::Key_End);
    QTest::keyClick(tela->medCdFilial, Qt::Key_Backspace);
    EXPECT_TRUE(tela->edtNmFilial->text().isEmpty());
}

TEST_F(TelaTest, PickingABranchWritesItsCodeAndName) {
    ASSERT_TRUE(abre());
    // The answer is given before the click, because the pick list is answered while click() runs.
    // Rows count from zero, so 2 is branch 0003.
    ui->answerPickRow(2);  // branches by code: 0001, 0002, 0003
    tela->btnFilial->click();
    EXPECT_EQ(ui->lastOf(UiKind::PickRow)->text, QStringLiteral("Filial"));
    EXPECT_EQ(tela->medCdFilial->text(), QStringLiteral("0003"));
    EXPECT_EQ(tela->edtNmFilial->text(), QStringLiteral("Filial Santos"));
}

// --- Period --------------------------------------------------------------------------------

namespace {

// One row of the period table. When erro is empty the test returns before it reads foco.
struct CasoPeriodo {
    const char* inicio;
    const char* fim;
    const char* erro;  // "" when the period passes
    const char* foco;  // object name of the control that keeps the focus on an error
};

class PeriodoTest : public TelaTest, public ::testing::WithParamInterface<CasoPeriodo> {};

// With both dates missing the start date alone is reported, which fixes the order of the checks.
// Equal dates pass, as a period of one day.
const CasoPeriodo kPeriodos[] = {
    {"", "10/01/2026", "Data inicial deve ser informada.", "depDtInicial"},
    {"01/01/2026", "", "Data final deve ser informada.", "depDtFinal"},
    {"", "", "Data inicial deve ser informada.", "depDtInicial"},
    {"11/01/2026", "10/01/2026", "Data inicial deve ser menor ou igual a data final.", "depDtInicial"},
    {"10/01/2026", "10/01/2026", "", ""},
};

}  // namespace

TEST_P(PeriodoTest, LeavingThePanelChecksThePeriodFirst) {
    const CasoPeriodo& c = GetParam();
    ASSERT_TRUE(abre());
    tela->depDtInicial->setText(QString::fromLatin1(c.inicio));
    tela->depDtFinal->setText(QString::fromLatin1(c.fim));
    // The exit starts from the end date, so a row that expects depDtInicial shows the focus being
    // moved to the date at fault, not merely left where it was. Clearing the recorder next makes
    // the counts below cover the exit alone.
    tela->depDtFinal->setFocus();
    ui->clear();

    tela->dbgPadrao->setFocus();

    const QString erro = QString::fromUtf8(c.erro);
    if (erro.isEmpty()) {
        EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
        // With no answer scripted the filter counts as cancelled, yet the panel is still left:
        // boPanel turns true because the period passed, not because anything was retrieved.
        EXPECT_EQ(ui->count(UiKind::RunModal), 1);
        EXPECT_TRUE(boPanel);
        return;
    }
    EXPECT_EQ(ui->errors(), QStringList{erro});
    // An abandoned exit keeps the focus in the panel and opens no filter.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.foco));
    EXPECT_EQ(ui->count(UiKind::RunModal), 0);
    EXPECT_FALSE(boPanel);
    // The retrieve command stays disabled until the panel has been left with a valid period.
    EXPECT_FALSE(tela->sbtVerificar->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Casos, PeriodoTest, ::testing::ValuesIn(kPeriodos),
                         [](const ::testing::TestParamInfo<CasoPeriodo>& info) {
                             return "caso" + std::to_string(info.index);
                         });

TEST_F(TelaTest, AnInvalidDateIsRefusedWhenItsEditIsLeft) {
    ASSERT_TRUE(abre());
    tela->depDtInicial->setFocus();
    // February 2026 has 28 days. The text is complete but names no date, so the refusal comes from
    // leaving the edit, before any check of the period. Exactly one error also shows that the
    // returning focus does not raise a second.
    tela->depDtInicial->setText(QStringLiteral("31/02/2026"));
    tela->depDtFinal->setFocus();
    ASSERT_EQ(ui->errors().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tela->depDtInicial);
}

// --- Leaving the panel and retrieving ------------------------------------------------------------

TEST_F(TelaTest, AFilterLeftUnconfirmedShowsEmptyListsAndRetrievesLaterAsItStood) {
    ASSERT_TRUE(abre());
    // Starts on another page so that the return to the first page, checked below, is the work of
    // leaving the panel.
    tela->pgcPadrao->SetActivePage(tela->tshProduto);
    saiDoPainel(tela->pgcPadrao);
    ASSERT_EQ(ui->count(UiKind::RunModal), 1);
    EXPECT_EQ(ui->lastOf(UiKind::RunModal)->className, QStringLiteral("Cli_ORE08101::TFiltroContMatPrim"));
    EXPECT_TRUE(boPanel);
    EXPECT_EQ(tela->pgcPadrao->activePage(), tela->tshPadrao);
    // The data sets are closed, not just without rows: a cancelled filter asks the server for
    // nothing, which the zero busy starts below confirm.
    EXPECT_FALSE(tela->cdsOrcaLancReti->active());
    EXPECT_FALSE(tela->cdsProduto->active());
    EXPECT_FALSE(tela->cdsMateriaPrima->active());
    EXPECT_TRUE(tela->sbtVerificar->isEnabled());
    EXPECT_TRUE(tela->panNavegador->isEnabled());
    EXPECT_EQ(ui->busyStarts(), 0);

    // The first value is the "all" flag and the second the list, so this asks for client 000004
    // alone. The retrieval reads this shared filter directly, without the dialog being opened
    // again.
    Filtro.Cliente = {false, QStringLiteral("000004")};
    tela->sbtVerificar->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(ui->busyKinds(), QList<int>{6});
    EXPECT_FALSE(ui->busyRunning());
    ASSERT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
    EXPECT_EQ(valores(tela->cdsOrcaLancReti, "CDCLIENTE"), QSet<QString>{QStringLiteral("000004")});
    EXPECT_EQ(tela->cdsVd_Orca->recordCount(), tela->cdsOrcaLancReti->recordCount());
    EXPECT_GT(tela->cdsProduto->recordCount(), 0);
    EXPECT_GT(tela->cdsMateriaPrima->recordCount(), 0);
    // The test never sets these dates in the filter; they come from the panel's edits.
    EXPECT_EQ(Filtro.DtInicial.date(), teste::inicioPeriodo());
    EXPECT_EQ(Filtro.DtFinal.date(), teste::fimPeriodo());
}

// The dialog leaves the screen before the retrieval (the busy animation is not behind it) and is
// disposed of after it.
TEST_F(TelaTest, ConfirmingTheFilterHidesTheDialogBeforeTheRetrieval) {
    ASSERT_TRUE(abre());
    // A QPointer turns null when the dialog is destroyed, so its disposal can be checked without
    // touching a dead object.
    QPointer<Cli_ORE08101::TFiltroContMatPrim> dialogo;
    // Both flags start at the value that fails, so the test cannot pass if the busy animation
    // never starts and the callback never runs.
    bool existeDuranteConsulta = false;
    bool visivelDuranteConsulta = true;
    ui->onCall(UiKind::BusyStart, [&](const ore::test::UiCall&) {
        existeDuranteConsulta = !dialogo.isNull();
        visivelDuranteConsulta = dialogo && dialogo->isVisible();
    });
    ui->answerRunModal([&](QWidget& w) {
        dialogo = qobject_cast<Cli_ORE08101::TFiltroContMatPrim*>(&w);
        w.show();
        if (!QTest::qWaitForWindowActive(&w, teste::kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
        dialogo->sbtConfirma->click();
        return ore::host::mrOk;
    });
    saiDoPainel();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_TRUE(existeDuranteConsulta);
    EXPECT_FALSE(visivelDuranteConsulta);
    // Disposal may need further passes of the event loop, hence a retrying check instead of a
    // plain one.
    QTRY_VERIFY(dialogo.isNull());
    EXPECT_TRUE(boPanel);
    EXPECT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
    EXPECT_EQ(valores(tela->cdsOrcaLancReti, "CDFILIAL"), QSet<QString>{QStringLiteral("0001")});
    EXPECT_TRUE(tela->sbtRetEst->isEnabled());
}

namespace {

// The filter dialog as a person confirms it: shown, active, then its confirm command.
std::function<int(QWidget&)> confirmaFiltro() {
    // Captures nothing, so the returned function can safely be kept and run later, when the screen
    // opens its filter. The window must be active before the click, as it would be for a person.
    return [](QWidget& w) {
        auto* dialogo = qobject_cast<Cli_ORE08101::TFiltroContMatPrim*>(&w);
        w.show();
        if (!QTest::qWaitForWindowActive(&w, teste::kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
        dialogo->sbtConfirma->click();
        return ore::host::mrOk;
    };
}

}  // namespace

// Tab runs inside the panel from the branch code (reached by a click) to the dates, and from the end
// date straight out to the pages, where the retrieved quotes stay.
TEST_F(TelaTest, TabRunsThroughThePanelAndOutToThePages) {
    ASSERT_TRUE(abre());
    ASSERT_EQ(QApplication::focusWidget(), tela->medCdFilial);
    QTest::keyClick(tela->medCdFilial, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tela->depDtInicial);
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_FALSE(boPanel);

    tela->depDtInicial->setText(dataTexto(teste::inicioPeriodo()));
    tela->depDtFinal->setText(dataTexto(teste::fimPeriodo()));
    QTest::keyClick(tela->depDtInicial, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tela->depDtFinal);
    // Has to be in place before the Tab, since that key press leaves the panel and opens the
    // filter before it returns.
    ui->answerRunModal(confirmaFiltro());
    QTest::keyClick(tela->depDtFinal, Qt::Key_Tab);
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(ui->count(UiKind::RunModal), 1);
    EXPECT_TRUE(boPanel);
    // The focus may settle late, and focusWidget() is null while no window of the application has
    // it, so the null test comes before the ancestor test.
    QTRY_VERIFY_WITH_TIMEOUT(
        QApplication::focusWidget() && tela->pgcPadrao->isAncestorOf(QApplication::focusWidget()),
        teste::kEspera);
    EXPECT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
    EXPECT_TRUE(tela->sbtRetEst->isEnabled());
}

// Leaving the panel by a click on a mark cell: the click was aimed at an empty grid, so the freshly
// retrieved list stands on its first row and no mark is set.
TEST_F(TelaTest, AClickThatLeavesThePanelIsNotAppliedToTheRetrievedRows) {
    ASSERT_TRUE(abre());
    tela->depDtInicial->setText(dataTexto(teste::inicioPeriodo()));
    tela->depDtFinal->setText(dataTexto(teste::fimPeriodo()));
    tela->depDtFinal->setFocus();
    ui->answerRunModal(confirmaFiltro());
    ore::widgets::DataGrid* grade = tela->dbgPadrao;
    const int marca = grade->columnOf(QStringLiteral("IDCHECK"));
    // The mark column may lie beyond the right edge. Its position is relative to the viewport, so
    // the scrolling must come before the point is computed.
    grade->horizontalScrollBar()->setValue(grade->horizontalScrollBar()->maximum());
    const int linha = grade->verticalHeader()->defaultSectionSize();
    // The grid is still empty and has no index to ask for a rectangle, so the point comes from the
    // row height: the middle of the third row. With rows of 20 pixels, y is 2 * 20 + 10 = 50,
    // inside 40 to 59.
    const QPoint ponto(grade->columnViewportPosition(marca) + 4, linha * 2 + linha / 2);
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {}, ponto);
    ASSERT_EQ(ui->count(UiKind::RunModal), 1);
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    // There must be a row under the clicked point, or the checks below would pass for want of one.
    ASSERT_GT(tela->cdsOrcaLancReti->recordCount(), 3);
    // Had the click been applied, the current row would be 2, with one mark and one pending
    // change.
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 0);
    EXPECT_EQ(tela->qtMarcados, 0);
    EXPECT_EQ(tela->cdsOrcaLancReti->changeCount(), 0);
    // The next click is the user's own.
    teste::assenta();
    grade->scrollTo(grade->model()->index(2, marca));
    QTest::mouseClick(grade->viewport(), Qt::LeftButton, {},
                      grade->visualRect(grade->model()->index(2, marca)).center());
    // The same cell now takes the click, so the first one was dropped on purpose and not because
    // the cell cannot be marked.
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 2);
    EXPECT_EQ(tela->qtMarcados, 1);
}

TEST_F(TelaTest, AllGroupsSendNoListWhateverListsTheFilterHolds) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    // Calls the handler directly, with the button as its sender, to get an unfiltered count as the
    // reference. More than one quote is required, or a narrowed result could look the same.
    tela->sbtVerificarClick(tela->sbtVerificar);
    const int todos = tela->cdsOrcaLancReti->recordCount();
    ASSERT_GT(todos, 1);

    // Lists left behind by an earlier choice must not narrow an "all" retrieval.
    Filtro.Cliente = {true, QStringLiteral("000004")};
    Filtro.TipoServ = {true, QStringLiteral("COF")};
    Filtro.TipoEven = {true, QStringLiteral("COR")};
    tela->sbtVerificarClick(tela->sbtVerificar);
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(tela->cdsOrcaLancReti->recordCount(), todos);

    // Only the flag changes: the list kept from above now counts, while clients and event types
    // still ask for all.
    Filtro.TipoServ.Todos = false;
    tela->sbtVerificarClick(tela->sbtVerificar);
    EXPECT_EQ(valores(tela->cdsOrcaLancReti, "CDTPSERVEVEN"), QSet<QString>{QStringLiteral("COF")});
}

TEST_F(TelaTest, EveryRetrievalStartsTheMarksAtZeroOnTheFirstRows) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    tela->sbtVerificarClick(tela->sbtVerificar);
    for (ore::data::ClientDataSet* cds :
         {tela->cdsOrcaLancReti, tela->cdsVd_Orca, tela->cdsProduto, tela->cdsMateriaPrima}) {
        ASSERT_GT(cds->recordCount(), 1) << cds->name().toStdString();
        // Moves each cursor off the first row, so that finding it at 0 later proves a reset. The
        // check for more than one row is what makes last and first differ.
        cds->last();
    }
    tela->cdsOrcaLancReti->first();
    // A field is written between edit() and post(). This bypasses the grid, so the mark counter is
    // set by hand further down to agree with the marked row.
    tela->cdsOrcaLancReti->edit();
    tela->cdsOrcaLancReti->fieldByName(QStringLiteral("IDCHECK")).setValue(QStringLiteral("S"));
    tela->cdsOrcaLancReti->post();
    tela->cdsOrcaLancReti->last();
    tela->qtMarcados = 1;

    tela->sbtVerificarClick(tela->sbtVerificar);
    EXPECT_EQ(tela->qtMarcados, 0);
    for (ore::data::ClientDataSet* cds :
         {tela->cdsOrcaLancReti, tela->cdsVd_Orca, tela->cdsProduto, tela->cdsMateriaPrima})
        EXPECT_EQ(cds->recNo(), 0) << cds->name().toStdString();
    // The cursor is back on row 0, the position that was marked before the second retrieval.
    EXPECT_NE(tela->cdsOrcaLancReti->fieldByName(QStringLiteral("IDCHECK")).asString(), QStringLiteral("S"));
}

TEST_F(TelaTest, AFailedRawMaterialCallKeepsTheQuotesAndTheOldRawMaterials) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    // The first retrieval is limited to one client, so that the later one for all clients can be
    // told apart from it by its quotes.
    Filtro.Cliente = {false, QStringLiteral("000004")};
    tela->sbtVerificarClick(tela->sbtVerificar);
    const int materiasAntes = tela->cdsMateriaPrima->recordCount();
    ASSERT_GT(materiasAntes, 0);
    const QSet<QString> codigosAntes = valores(tela->cdsMateriaPrima, "CDPRODUTO");

    // The raw-material call carries the operator; one that the token does not name is refused.
    Filtro.Cliente = {true, {}};
    ore::host::session().operatorCode = QStringLiteral("OUTRO");
    ui->clear();
    // The error box never stands over the busy animation.
    bool animacaoNoErro = true;
    ui->onCall(UiKind::Error, [&](const ore::test::UiCall&) { animacaoNoErro = ui->busyRunning(); });
    tela->sbtVerificar->click();

    EXPECT_EQ(ui->errors().size(), 1);
    EXPECT_FALSE(animacaoNoErro);
    EXPECT_FALSE(ui->busyRunning());
    EXPECT_EQ(ui->busyStops(), ui->busyStarts());
    EXPECT_GT(valores(tela->cdsOrcaLancReti, "CDCLIENTE").size(), 1);  // the new quotes are in
    EXPECT_EQ(tela->cdsVd_Orca->recordCount(), tela->cdsOrcaLancReti->recordCount());
    // The calls are not undone together: quotes that arrived before the failure stay, and the raw
    // materials are still those of the earlier retrieval.
    EXPECT_EQ(valores(tela->cdsMateriaPrima, "CDPRODUTO"), codigosAntes);
}

TEST_F(TelaTest, AnUnreachableServerStopsTheAnimationAndLoadsNothing) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    // Drops the open connection first, so that the click has to connect again and meets the port
    // set below.
    tela->NetContMatPrim->setConnected(false);
    ore::host::session().serverPort = 1;  // nothing listens there
    ui->clear();
    tela->sbtVerificar->click();
    EXPECT_EQ(ui->errors().size(), 1);
    EXPECT_FALSE(ui->busyRunning());
    // The animation did start, so the check that it is not running shows that the failure stopped
    // it.
    EXPECT_EQ(ui->busyStarts(), 1);
    EXPECT_FALSE(tela->cdsOrcaLancReti->active());
    EXPECT_FALSE(tela->cdsMateriaPrima->active());
}

TEST_F(TelaTest, ARetrievalThatFailsFromTheFilterStillClosesItAndLeavesThePanel) {
    ASSERT_TRUE(abre());
    QPointer<Cli_ORE08101::TFiltroContMatPrim> dialogo;
    ui->answerRunModal([&](QWidget& w) {
        dialogo = qobject_cast<Cli_ORE08101::TFiltroContMatPrim*>(&w);
        w.show();
        if (!QTest::qWaitForWindowActive(&w, teste::kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
        // Changed inside the answer, so opening the screen and leaving the panel still run under
        // the valid operator and the failure belongs to the confirmed retrieval.
        ore::host::session().operatorCode = QStringLiteral("OUTRO");  // refused by the raw-material call
        dialogo->sbtConfirma->click();
        return ore::host::mrOk;
    });
    saiDoPainel();
    EXPECT_EQ(ui->errors().size(), 1);
    QTRY_VERIFY(dialogo.isNull());
    EXPECT_FALSE(ui->busyRunning());
    // A failed retrieval does not send the operator back to the panel: the exit completes, and the
    // enabled command lets the retrieval be tried again.
    EXPECT_TRUE(boPanel);
    EXPECT_EQ(tela->pgcPadrao->activePage(), tela->tshPadrao);
    EXPECT_TRUE(tela->panNavegador->isEnabled());
    EXPECT_TRUE(tela->sbtVerificar->isEnabled());
    EXPECT_GT(tela->cdsOrcaLancReti->recordCount(), 0);  // loaded before the failure
    // No earlier retrieval filled the raw materials here, so the failed call leaves them closed
    // instead of showing old rows.
    EXPECT_FALSE(tela->cdsMateriaPrima->active());
}
