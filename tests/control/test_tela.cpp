// Entry, lifecycle, command availability and keys of the raw-material control screen.

#include "telafixture.h"

#include <data/field.h>
#include <host/busy.h>
#include <host/pesquisa.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

// Walks every widget the application holds, hidden or minimised ones included, so a screen that
// was closed but not destroyed still raises the count. The tests expect 1 after a repeated IniProc
// and after a close and reopen.
int telasAbertas() {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TfrmContMatPrim*>(w)) ++n;
    return n;
}

}  // namespace

// Calls IniProc while the screen already exists, but minimised. The global pointer must still be
// the widget that abre() gave, the widget count must stay 1, and the existing window must come
// back from its minimised state.
TEST_F(TelaTest, IniProcTwiceOpensOneScreenAndRestoresIt) {
    ASSERT_TRUE(abre());
    QWidget* janela = tela->window();
    janela->showMinimized();
    // The window system applies the minimise later. Without this wait IniProc could run on a
    // window that is still shown, and the restore check below would pass without anything having
    // been restored.
    QTRY_VERIFY(janela->isMinimized());

    IniProc();
    EXPECT_EQ(frmContMatPrim, tela.data());
    EXPECT_EQ(telasAbertas(), 1);
    QTRY_VERIFY(!janela->isMinimized());
    EXPECT_TRUE(janela->isVisible());
}

// Filtro is global and outlives the screen, so reopening has to reset it actively. The test moves
// its members away from their initial values, closes, reopens, and expects the quote range and the
// three code lists to be cleared while DtInicial and DtFinal keep the March dates.
TEST_F(TelaTest, ReopeningGivesAFreshScreenWithTheFilterResetButItsPeriod) {
    ASSERT_TRUE(abre());
    EXPECT_EQ(tela->medCdFilial->text(), QStringLiteral("0001"));
    EXPECT_EQ(tela->edtNmFilial->text(), QStringLiteral("Matriz - São Paulo"));
    // Leaves a branch other than the initial 0001 in the control, so that reading 0001 after
    // reopening proves a new value and not a leftover.
    tela->medCdFilial->setText(QStringLiteral("0002"));
    const QDateTime inicio(QDate(2026, 3, 1), QTime(0, 0));
    const QDateTime fim(QDate(2026, 3, 31), QTime(0, 0));
    Filtro.NrOrcaEven.De = QStringLiteral("0000000001");
    Filtro.NrOrcaEven.Ate = QStringLiteral("0000000009");
    Filtro.DtInicial = inicio;
    Filtro.DtFinal = fim;
    Filtro.Cliente = {false, QStringLiteral("000001")};
    Filtro.TipoServ = {false, QStringLiteral("BUF")};
    Filtro.TipoEven = {false, QStringLiteral("CAS")};

    fecha();
    // Closing must clear the flag and the pointer. The steps below take frmContMatPrim as the new
    // screen, which would be wrong if the old pointer had stayed.
    EXPECT_FALSE(boStCriado);
    EXPECT_EQ(frmContMatPrim, nullptr);

    // The screen is opened step by step here because boPrimVez has to be read between creation and
    // the first activation. Once the window is active the flag drops, and that moment can no
    // longer be observed.
    Cli_ORE08100::IniProc();
    // The old widget is gone after fecha(), so tela has to be pointed at the new one before
    // anything reads through it.
    tela = frmContMatPrim;
    ASSERT_TRUE(tela);
    EXPECT_TRUE(boPrimVez);  // not yet activated
    ASSERT_TRUE(QTest::qWaitForWindowActive(tela->window(), teste::kEspera));
    QTRY_VERIFY(!boPrimVez);
    EXPECT_TRUE(boStCriado);
    EXPECT_EQ(tela->medCdFilial->text(), QStringLiteral("0001"));
    EXPECT_EQ(tela->edtNmFilial->text(), QStringLiteral("Matriz - São Paulo"));
    EXPECT_TRUE(Filtro.NrOrcaEven.De.isEmpty());
    EXPECT_TRUE(Filtro.NrOrcaEven.Ate.isEmpty());
    EXPECT_TRUE(Filtro.Cliente.Todos);
    EXPECT_TRUE(Filtro.Cliente.Lista.isEmpty());
    EXPECT_TRUE(Filtro.TipoServ.Todos);
    EXPECT_TRUE(Filtro.TipoServ.Lista.isEmpty());
    EXPECT_TRUE(Filtro.TipoEven.Todos);
    EXPECT_TRUE(Filtro.TipoEven.Lista.isEmpty());
    EXPECT_EQ(Filtro.DtInicial, inicio);
    EXPECT_EQ(Filtro.DtFinal, fim);
    EXPECT_EQ(telasAbertas(), 1);
}

// Checks what the first activation leaves behind: focus in the branch code, which counts as being
// in the panel, so boPanel is false and the navigator is disabled. Reading editMask() from the
// eight lists shows that the product-code picture was applied to their fields.
TEST_F(TelaTest, FirstActivationPutsTheFocusInTheBranchCode) {
    ASSERT_TRUE(abre());
    EXPECT_EQ(QApplication::focusWidget(), tela->medCdFilial);
    EXPECT_FALSE(boPanel);
    EXPECT_FALSE(tela->panNavegador->isEnabled());
    // The product-code picture reaches the result lists as well as the detail lists.
    for (ore::data::ClientDataSet* cds :
         {tela->cdsErroProdZero, tela->cdsMateriaPrima, tela->cdsProduto, tela->cdsNRetiEst,
          tela->cdsRetiQtEst, tela->cdsRetiCompEst, tela->cdsProdSemAlmox, tela->cdsProdIna})
        EXPECT_EQ(cds->fieldByName(QStringLiteral("CDARVPROD")).editMask(), ore::host::DBPict(0))
            << cds->name().toStdString();
    // The two locally built lists are open and empty from the start.
    EXPECT_TRUE(tela->cdsErroProdZero->active());
    // The first row added to this list needs an open data set, since append() on a closed one is
    // refused. Hence active() is checked separately from the record count, which is 0 for a closed
    // list too.
    EXPECT_TRUE(tela->cdsErroRetiLanc->active());
    EXPECT_EQ(tela->cdsErroRetiLanc->recordCount(), 0);
}

// With moduFili set, the branch code, its label and its button are disabled. The flag is set
// before abre(), so the screen already opens in that mode.
TEST_F(TelaTest, BranchControlsStayLockedWhenTheModuleWorksForOneBranch) {
    ore::host::session().moduFili = true;
    ASSERT_TRUE(abre());
    // The branch code cannot take the focus while it is disabled, so the start date is expected to
    // get it instead. The date is also part of the panel, hence boPanel stays false.
    EXPECT_EQ(QApplication::focusWidget(), tela->depDtInicial);
    EXPECT_FALSE(boPanel);
    // Checked twice, after opening and after leaving and re-entering the panel, because the code
    // that enables the panel controls on re-entry must not unlock these three.
    auto travados = [this] {
        EXPECT_FALSE(tela->medCdFilial->isEnabled());
        EXPECT_FALSE(tela->lblFilial->isEnabled());
        EXPECT_FALSE(tela->btnFilial->isEnabled());
    };
    travados();

    saiDoPainel();
    EXPECT_TRUE(boPanel);
    tela->depDtInicial->setFocus();
    EXPECT_FALSE(boPanel);
    travados();
}

// --- Command availability -----------------------------------------------------------------------

namespace {

// State a list is put in: closed, open without rows, open with one row, or open with one row being
// edited. Closed and empty are kept apart because both count 0 records, and the commands must cope
// with either.
enum class Lista { Fechada, Vazia, ComLinhas, Editando };

// One state of the screen and the names expected to be enabled in it. The test compares the
// complete set of commands and pages, so a control enabled by mistake fails as surely as one left
// disabled.
struct CasoHabilita {
    const char* nome;
    bool painelDeixado;
    const char* pagina;  // objectName of the page shown
    // These go to cdsOrcaLancReti, cdsProduto and cdsMateriaPrima, in this order.
    Lista orcamentos, produtos, materias;
    // Copied to qtMarcados, the number of marked quotes. Any value above zero exchanges the stock
    // commands for their cancellations.
    int marcados;
    QStringList habilitados;  // every command, page and item not listed is expected disabled
};

// Commands expected once the panel has been left and neither detail list is in edit, whatever the
// lists hold: the rows with closed and with empty lists have them too. It must stay above kCasos,
// whose initialisation reads it, since objects in one source file are initialised in order of
// definition.
const QStringList kConsulta{"sbtVerificar", "sbtImprimir", "sbtFiltro"};

// Takes the first list by value, so the append changes a copy and kConsulta stays the same for the
// next row of the table.
QStringList mais(QStringList a, const QStringList& b) {
    return a << b;
}

// Without marks, sbtRetEst and sbtLancEst are expected when the panel was left, the three lists
// have rows and no detail is in edit. With marks they give way to sbtCancReti and sbtCancLanc, and
// both detail pages are off unless one is being edited with its own page; then even that page is
// off. Compare "listas cheias, página de orçamentos" (0 marks) with "um orçamento marcado" (1
// mark): same lists and page, different commands.
const CasoHabilita kCasos[] = {
    {"painel ativo, listas fechadas",
     false,
     "tshPadrao",
     Lista::Fechada,
     Lista::Fechada,
     Lista::Fechada,
     0,
     {"tshPadrao"}},
    {"painel deixado sem consulta", true, "tshPadrao", Lista::Fechada, Lista::Fechada, Lista::Fechada, 0,
     mais(kConsulta, {"tshPadrao"})},
    {"consulta vazia", true, "tshPadrao", Lista::Vazia, Lista::Vazia, Lista::Vazia, 0,
     mais(kConsulta, {"tshPadrao"})},
    {"listas cheias, página de orçamentos", true, "tshPadrao", Lista::ComLinhas, Lista::ComLinhas,
     Lista::ComLinhas, 0,
     mais(kConsulta,
          {"sbtProcurar", "sbtRetEst", "sbtLancEst", "tshPadrao", "tshProduto", "tshMateriaPrima"})},
    {"página de produtos", true, "tshProduto", Lista::ComLinhas, Lista::ComLinhas, Lista::ComLinhas, 0,
     mais(kConsulta, {"sbtAlterar", "sbtProcurar", "sbtRetEst", "sbtLancEst", "tshPadrao", "tshProduto",
                      "tshMateriaPrima"})},
    {"página de matérias-primas", true, "tshMateriaPrima", Lista::ComLinhas, Lista::ComLinhas,
     Lista::ComLinhas, 0,
     mais(kConsulta, {"sbtAlterar", "sbtProcurar", "sbtRetEst", "sbtLancEst", "tshPadrao", "tshProduto",
                      "tshMateriaPrima"})},
    {"matérias-primas com orçamentos em edição", true, "tshMateriaPrima", Lista::Editando, Lista::ComLinhas,
     Lista::ComLinhas, 0,
     mais(kConsulta,
          {"sbtProcurar", "sbtRetEst", "sbtLancEst", "tshPadrao", "tshProduto", "tshMateriaPrima"})},
    {"produtos com orçamentos em edição e marcas", true, "tshProduto", Lista::Editando, Lista::ComLinhas,
     Lista::ComLinhas, 2,
     mais(kConsulta, {"sbtAlterar", "sbtProcurar", "sbtCancReti", "sbtCancLanc", "tshPadrao"})},
    {"um orçamento marcado", true, "tshPadrao", Lista::ComLinhas, Lista::ComLinhas, Lista::ComLinhas, 1,
     mais(kConsulta, {"sbtProcurar", "sbtCancReti", "sbtCancLanc", "tshPadrao"})},
    {"marcas sem produtos nem matérias-primas", true, "tshPadrao", Lista::ComLinhas, Lista::Vazia,
     Lista::Vazia, 1, mais(kConsulta, {"sbtProcurar", "sbtCancReti", "tshPadrao"})},
    {"sem matérias-primas", true, "tshPadrao", Lista::ComLinhas, Lista::ComLinhas, Lista::Vazia, 0,
     mais(kConsulta, {"sbtProcurar", "tshPadrao", "tshProduto"})},
    {"produto em edição",
     true,
     "tshProduto",
     Lista::Editando,
     Lista::Editando,
     Lista::ComLinhas,
     0,
     {"sbtCancelar", "sbtConfirmar", "tshProduto"}},
    {"matéria-prima em edição",
     true,
     "tshMateriaPrima",
     Lista::Editando,
     Lista::ComLinhas,
     Lista::Editando,
     0,
     {"sbtCancelar", "sbtConfirmar", "tshMateriaPrima"}},
    // Rules read literally: P false with lists in place (not reachable by the panel, which closes them)
    // still leaves every command off, the pages following only their own conditions.
    {"listas cheias sem o painel deixado",
     false,
     "tshPadrao",
     Lista::ComLinhas,
     Lista::ComLinhas,
     Lista::ComLinhas,
     0,
     {"tshPadrao", "tshProduto", "tshMateriaPrima"}},
    {"página de produtos sem produtos", true, "tshProduto", Lista::ComLinhas, Lista::Vazia, Lista::ComLinhas,
     0, mais(kConsulta, {"sbtProcurar", "tshPadrao", "tshMateriaPrima"})},
    {"matérias-primas com marcas", true, "tshMateriaPrima", Lista::ComLinhas, Lista::ComLinhas,
     Lista::ComLinhas, 1, mais(kConsulta, {"sbtProcurar", "sbtCancReti", "sbtCancLanc", "tshPadrao"})},
    {"produto em edição com marcas",
     true,
     "tshProduto",
     Lista::Editando,
     Lista::Editando,
     Lista::ComLinhas,
     1,
     {"sbtCancelar", "sbtConfirmar", "sbtCancReti"}},
    {"matéria-prima em edição com marcas",
     true,
     "tshMateriaPrima",
     Lista::Editando,
     Lista::ComLinhas,
     Lista::Editando,
     1,
     {"sbtCancelar", "sbtConfirmar", "sbtCancLanc"}},
};

class HabilitaBotoesTest : public TelaTest, public ::testing::WithParamInterface<CasoHabilita> {};

// Brings one list to the requested state, starting from closed whatever it was before. Editando
// gets the same single row as ComLinhas here; the edit itself is started by the test after all
// three lists are filled. The row carries a value just for campo.
void prepara(TfrmContMatPrim* t, ore::data::ClientDataSet* cds, Lista estado, const char* campo) {
    cds->close();
    if (estado == Lista::Fechada) return;
    if (estado == Lista::Vazia)
        TelaTest::dados(cds, {});
    else
        TelaTest::dados(cds, {{{QString::fromLatin1(campo), QStringLiteral("1")}}});
}

}  // namespace

// Builds the state piece by piece, then asks HabilitaBotoes for its verdict and compares it with
// the table. The order matters: lists first, then the page, then the edits, and last the flag and
// the mark count, so that reactions to the earlier steps cannot overwrite what the case asks for.
TEST_P(HabilitaBotoesTest, EnablesExactlyWhatItsStateAllows) {
    const CasoHabilita& c = GetParam();
    ASSERT_TRUE(abre());
    TfrmContMatPrim* t = tela;

    prepara(t, t->cdsOrcaLancReti, c.orcamentos, "NRORCAEVENTO");
    prepara(t, t->cdsProduto, c.produtos, "CDPRODUTO");
    prepara(t, t->cdsMateriaPrima, c.materias, "CDPRODUTO");
    // Name in the table, page, and menu item that selects it. Widget and item are checked together
    // because both offer the same choice and must agree.
    const QList<std::tuple<const char*, QWidget*, QAction*>> paginas = {
        {"tshPadrao", t->tshPadrao, t->mnuOrcaEnco},
        {"tshProduto", t->tshProduto, t->mnuProduto},
        {"tshMateriaPrima", t->tshMateriaPrima, t->mnuMatPrim}};
    // Button and menu item of each command under its table name. No case lists sbtIncluir or
    // sbtExcluir, so these two are expected disabled throughout.
    const QList<std::tuple<const char*, QWidget*, QAction*>> comandos = {
        {"sbtIncluir", t->sbtIncluir, t->mnuIncluir},    {"sbtAlterar", t->sbtAlterar, t->mnuAlterar},
        {"sbtExcluir", t->sbtExcluir, t->mnuExcluir},    {"sbtVerificar", t->sbtVerificar, t->mnuVerificar},
        {"sbtImprimir", t->sbtImprimir, t->mnuImprimir}, {"sbtProcurar", t->sbtProcurar, t->mnuProcurar},
        {"sbtCancelar", t->sbtCancelar, t->mnuCancelar}, {"sbtConfirmar", t->sbtConfirmar, t->mnuConfirmar},
        {"sbtFiltro", t->sbtFiltro, t->mnuFiltro},       {"sbtRetEst", t->sbtRetEst, t->mnuRetEst},
        {"sbtLancEst", t->sbtLancEst, t->mnuLancEst},    {"sbtCancReti", t->sbtCancReti, t->mnuCancRetirada},
        {"sbtCancLanc", t->sbtCancLanc, t->mnuCanclanc}};
    // The page is chosen before the evaluation because it takes part in it: with full lists and no
    // marks, sbtAlterar is off on tshPadrao and on for tshProduto.
    for (const auto& [nome, pagina, item] : paginas)
        if (QLatin1String(nome) == QLatin1String(c.pagina)) t->pgcPadrao->SetActivePage(pagina);
    // Editing a detail puts the quote list in edit by itself; the quote list alone is put in edit here.
    if (c.orcamentos == Lista::Editando && c.produtos != Lista::Editando && c.materias != Lista::Editando)
        t->cdsOrcaLancReti->edit();
    if (c.produtos == Lista::Editando) t->cdsProduto->edit();
    if (c.materias == Lista::Editando) t->cdsMateriaPrima->edit();
    // Assigning these two variables raises no event, so the controls would still show the result
    // of the previous steps. The explicit HabilitaBotoes call below evaluates the finished state.
    boPanel = c.painelDeixado;
    t->qtMarcados = c.marcados;
    t->HabilitaBotoes();

    for (const auto& [nome, botao, item] : comandos) {
        const bool esperado = c.habilitados.contains(QString::fromLatin1(nome));
        // Enabled state is asked relative to the screen, so a disabled container between the
        // button and the screen counts, while a disabled window above the screen does not.
        EXPECT_EQ(botao->isEnabledTo(t), esperado) << nome;
        EXPECT_EQ(item->isEnabled(), esperado) << "item de " << nome;
    }
    for (const auto& [nome, pagina, item] : paginas) {
        const bool esperado = c.habilitados.contains(QString::fromLatin1(nome));
        EXPECT_EQ(t->pgcPadrao->pageEnabled(pagina), esperado) << nome;
        EXPECT_EQ(item->isEnabled(), esperado) << "item de " << nome;
        // The check mark follows the page shown and not its availability. In "página de produtos
        // sem produtos" the item of tshProduto is checked although it is disabled.
        EXPECT_EQ(item->isChecked(), QLatin1String(nome) == QLatin1String(c.pagina)) << "marca de " << nome;
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, HabilitaBotoesTest, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<CasoHabilita>& info) {
                             // Test names may hold just letters, digits and underscores, while the
                             // case names have spaces, commas and accents, so they go through a
                             // conversion.
                             return teste::nomeDeCaso(info.param.nome);
                         });

// Unlike the table test, this one never calls HabilitaBotoes after the edit starts. The chain
// under test is detail edit, then quote list in edit, then the state change of the quote list
// updating the buttons and pages.
TEST_F(TelaTest, StartingToEditADetailRowPutsTheQuoteListInEdit) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    ASSERT_TRUE(boPanel);
    umDeCada();
    tela->mnuProduto->trigger();
    ASSERT_EQ(tela->pgcPadrao->activePage(), tela->tshProduto);
    // The command must be on beforehand, otherwise finding it off after the edit would prove
    // nothing.
    ASSERT_TRUE(tela->sbtRetEst->isEnabled());

    tela->cdsProduto->edit();
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Edit);
    // The quote list's state change alone has re-evaluated the commands.
    EXPECT_TRUE(tela->sbtConfirmar->isEnabled());
    EXPECT_FALSE(tela->sbtRetEst->isEnabled());
    EXPECT_FALSE(tela->pgcPadrao->pageEnabled(tela->tshPadrao));
}

TEST_F(TelaTest, EnteringThePanelClosesTheListsAndLocksTheCommands) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    ASSERT_TRUE(boPanel);
    EXPECT_TRUE(tela->panNavegador->isEnabled());
    umDeCada();
    // A nonzero count is planted so that the 0 expected after entering the panel can come only
    // from the reset.
    tela->qtMarcados = 3;

    // Moving the focus into the panel is the whole trigger. The lists are closed because they
    // belong to the criteria that the user is now about to change.
    tela->depDtInicial->setFocus();
    EXPECT_FALSE(boPanel);
    EXPECT_EQ(tela->qtMarcados, 0);
    EXPECT_FALSE(tela->cdsOrcaLancReti->active());
    EXPECT_FALSE(tela->cdsProduto->active());
    EXPECT_FALSE(tela->cdsMateriaPrima->active());
    EXPECT_FALSE(tela->sbtVerificar->isEnabled());
    EXPECT_FALSE(tela->panNavegador->isEnabled());
}

// --- Keys -----------------------------------------------------------------------------------

namespace {

// A key pressed in one column of one grid. engolida tells whether the cell text must survive the
// key, inserindo whether the row is a new one instead of an existing one.
struct CasoTecla {
    const char* grade;  // dbgProduto or dbgMateriaPrima
    const char* campo;
    int tecla;
    Qt::KeyboardModifiers mods;
    bool inserindo;
    bool engolida;
};

const CasoTecla kTeclas[] = {
    {"dbgProduto", "NMPRODUTO", Qt::Key_Backspace, Qt::NoModifier, false, true},
    {"dbgProduto", "NMPRODUTO", Qt::Key_Delete, Qt::NoModifier, false, true},
    {"dbgProduto", "CDARVPROD", Qt::Key_Delete, Qt::ControlModifier, false, true},
    {"dbgProduto", "NMPRODUTO", Qt::Key_Backspace, Qt::NoModifier, true, true},
    {"dbgProduto", "QTMOVIITRETIORE", Qt::Key_Backspace, Qt::NoModifier, false, false},
    {"dbgProduto", "QTMOVIITRETIORE", Qt::Key_Delete, Qt::NoModifier, false, false},
    {"dbgMateriaPrima", "SGUNIDADE", Qt::Key_Backspace, Qt::ControlModifier, false, true},
    {"dbgMateriaPrima", "QTMOVIITRETIORE", Qt::Key_Backspace, Qt::NoModifier, false, false},
    {"dbgMateriaPrima", "NMPRODUTO", Qt::Key_Delete, Qt::NoModifier, true, true},
};

class TeclaTest : public TelaTest, public ::testing::WithParamInterface<CasoTecla> {};

}  // namespace

// Tests two layers with the same key: first the screen's own handler by a direct call, then a real
// key press on the cell editor. They differ for a row being inserted, where the screen lets the
// key through and the grid still protects the locked column.
TEST_P(TeclaTest, DeleteAndBackspaceSpareTheLockedColumns) {
    const CasoTecla& c = GetParam();
    ASSERT_TRUE(abre());
    saiDoPainel();
    ASSERT_TRUE(boPanel);
    const bool produto = QLatin1String(c.grade) == QLatin1String("dbgProduto");
    ore::data::ClientDataSet* cds = produto ? tela->cdsProduto : tela->cdsMateriaPrima;
    ore::widgets::DataGrid* grade = produto ? tela->dbgProduto : tela->dbgMateriaPrima;
    const QVariantMap valores{{QStringLiteral("CDPRODUTO"), QStringLiteral("P001")},
                              {QStringLiteral("NMPRODUTO"), QStringLiteral("Bolo")},
                              {QStringLiteral("SGUNIDADE"), QStringLiteral("un")},
                              {QStringLiteral("QTMOVIITRETIORE"), 25.0}};
    // All three lists get a row, the state in which the table above has both detail pages enabled,
    // so that the menu item can switch to the grid under test.
    dados(tela->cdsOrcaLancReti, {{{QStringLiteral("NRORCAEVENTO"), QStringLiteral("1")}}});
    dados(tela->cdsProduto, {valores});
    dados(tela->cdsMateriaPrima, {valores});
    tela->HabilitaBotoes();
    (produto ? tela->mnuProduto : tela->mnuMatPrim)->trigger();
    grade->setFocus();
    // Had the focus passed through the panel on its way to the grid, the lists would now be closed
    // and no cell could be edited.
    ASSERT_TRUE(boPanel);
    if (c.inserindo) cds->append();
    grade->setSelectedField(QString::fromLatin1(c.campo));
    QTest::keyClick(grade, Qt::Key_F2);
    QLineEdit* editor = grade->editor();
    ASSERT_TRUE(editor) << "editor da célula não abriu";
    editor->setText(QStringLiteral("123"));
    // The cursor is placed where the key has something to remove: "123" becomes "23" by Delete at
    // 0 and "12" by Backspace at 3. On the wrong side the text would stay the same and look
    // swallowed.
    editor->setCursorPosition(c.tecla == Qt::Key_Delete ? 0 : 3);

    // The screen's own key rule spares a row being inserted; the grid's typing rules still keep a
    // locked column as it is.
    int tecla = c.tecla;
    // The handler receives the key by reference and swallows it by setting it to 0. For NMPRODUTO
    // with Backspace it becomes 0 on an existing row and stays Backspace on an inserted one; for
    // QTMOVIITRETIORE it is left alone.
    tela->FormKeyDown(tela, tecla, c.mods);
    const bool travada = QLatin1String(c.campo) != QLatin1String("QTMOVIITRETIORE");
    EXPECT_EQ(tecla, travada && !c.inserindo ? 0 : c.tecla);

    QTest::keyClick(editor, Qt::Key(c.tecla), c.mods);
    if (c.engolida)
        EXPECT_EQ(editor->text(), QStringLiteral("123"));
    else
        EXPECT_NE(editor->text(), QStringLiteral("123"));
}

INSTANTIATE_TEST_SUITE_P(Casos, TeclaTest, ::testing::ValuesIn(kTeclas),
                         [](const ::testing::TestParamInfo<CasoTecla>& info) {
                             return "caso" + std::to_string(info.index);
                         });

// Counts how often the two actions fire while the same pair of shortcuts is pressed in three
// states: nothing retrieved, rows without marks, and one quote marked. The counts go 0/0, 1/0,
// 1/1, so each press reaches at most the command that is enabled.
TEST_F(TelaTest, MovementShortcutsRunOnlyWhileTheirCommandsAreEnabled) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    ASSERT_TRUE(boPanel);
    QSignalSpy retirada(tela->mnuRetEst, &QAction::triggered);
    QSignalSpy cancelaRetirada(tela->mnuCancRetirada, &QAction::triggered);
    // The key goes to whichever widget has the focus at that moment, so the shortcut travels the
    // way a user's key does instead of the action being called directly.
    auto ctrlR = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier); };
    auto ctrlAltR = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    };

    // Nothing retrieved: both commands unavailable, and neither handler runs by another way.
    ui->clear();
    ctrlR();
    ctrlAltR();
    EXPECT_EQ(retirada.count(), 0);
    EXPECT_EQ(cancelaRetirada.count(), 0);
    EXPECT_TRUE(ui->calls().isEmpty());
    EXPECT_EQ(ui->busyStarts(), 0);

    umDeCada();
    ctrlR();
    ctrlAltR();
    EXPECT_EQ(retirada.count(), 1);
    EXPECT_EQ(cancelaRetirada.count(), 0);

    tela->qtMarcados = 1;
    // Needed because changing qtMarcados by itself updates nothing. With 1 mark the withdrawal is
    // switched off and its cancellation on, which is why the first count stays at 1 below.
    tela->HabilitaBotoes();
    ctrlR();
    ctrlAltR();
    EXPECT_EQ(retirada.count(), 1);
    EXPECT_EQ(cancelaRetirada.count(), 1);
}

// --- Code texts -----------------------------------------------------------------------------

namespace {

// Raw field values of a quote row and the three texts that must be shown for them.
struct CasoTexto {
    QVariant situacao, origem, ent, sai;
    const char* textoSituacao;
    const char* textoOrigem;
    const char* textoEstoque;
};

}  // namespace

TEST_F(TelaTest, QuoteCodesAreShownThroughTheCatalogue) {
    ASSERT_TRUE(abre());
    const QVariant nulo;
    // The stock text comes from ENT and SAI together: 1 and 1 give "Atualizado", 1 with 0 or null
    // "Entrada", 0 and 1 "Retirada". Other pairs give no text; 2 and 1 shows that a value above 1
    // is not taken as 1.
    const CasoTexto casos[] = {
        {"1", "O", 1.0, 1.0, "Pendente", "Orçamento", "Atualizado"},
        {"2", "E", 1.0, 0.0, "Aprovado", "Encomenda", "Entrada"},
        {"3", "O", 0.0, 1.0, "Fechado", "Orçamento", "Retirada"},
        {"4", "O", 1.0, nulo, "Executado Produção", "Orçamento", "Entrada"},
        {"5", "E", nulo, nulo, "Executado Materiais", "Encomenda", ""},
        {"6", "E", 0.0, 0.0, "Executado Totalmente", "Encomenda", ""},
        {"6", "O", 2.0, 1.0, "Executado Totalmente", "Orçamento", ""},
    };
    for (ore::data::ClientDataSet* cds : {tela->cdsOrcaLancReti, tela->cdsVd_Orca}) {
        QList<QVariantMap> linhas;
        for (const CasoTexto& c : casos)
            linhas.append({{QStringLiteral("IDSITUORCEVE"), c.situacao},
                           {QStringLiteral("IDTPORCAEVEN"), c.origem},
                           {QStringLiteral("ENT"), c.ent},
                           {QStringLiteral("SAI"), c.sai},
                           {QStringLiteral("QTSIT"), 7.0}});
        // QTSIT holds 7 in all rows while the expected texts differ, so its own value has no part
        // in what is shown. The walk below has no first(), it relies on the cursor standing on the
        // first row after the load.
        dados(cds, linhas);
        for (const CasoTexto& c : casos) {
            EXPECT_EQ(cds->fieldByName(QStringLiteral("IDSITUORCEVE")).displayText(),
                      QString::fromUtf8(c.textoSituacao));
            EXPECT_EQ(cds->fieldByName(QStringLiteral("IDTPORCAEVEN")).displayText(),
                      QString::fromUtf8(c.textoOrigem));
            EXPECT_EQ(cds->fieldByName(QStringLiteral("QTSIT")).displayText(),
                      QString::fromUtf8(c.textoEstoque));
            cds->next();
        }
    }
    // A code the catalogue lacks shows what the catalogue answers for it.
    tela->cdsOrcaLancReti->first();
    tela->cdsOrcaLancReti->edit();
    tela->cdsOrcaLancReti->fieldByName(QStringLiteral("IDSITUORCEVE")).setValue(QStringLiteral("9"));
    tela->cdsOrcaLancReti->post();
    EXPECT_EQ(tela->cdsOrcaLancReti->fieldByName(QStringLiteral("IDSITUORCEVE")).displayText(),
              tela->msgPadrao->Msg(QStringLiteral("9")));
}

TEST_F(TelaTest, MovementColumnShowsEntryOnProductsAndWithdrawalOnRawMaterials) {
    ASSERT_TRUE(abre());
    // Three rows for three meanings: a movement number, a text of blanks, and no value at all.
    // Blanks must count as no movement, the same as null.
    for (ore::data::ClientDataSet* cds : {tela->cdsProduto, tela->cdsMateriaPrima})
        dados(cds, {{{QStringLiteral("TIDLANCRETIORE"), QStringLiteral("12")}},
                    {{QStringLiteral("TIDLANCRETIORE"), QStringLiteral("  ")}},
                    {{QStringLiteral("CDPRODUTO"), QStringLiteral("X")}}});
    const char* esperado[2] = {"Entrada", "Retirada"};
    int i = 0;
    for (ore::data::ClientDataSet* cds : {tela->cdsProduto, tela->cdsMateriaPrima}) {
        // The Field belongs to the data set and reads whichever row is current, so one reference
        // serves for the three rows as the cursor moves on.
        ore::data::Field& f = cds->fieldByName(QStringLiteral("TIDLANCRETIORE"));
        cds->first();
        EXPECT_EQ(f.displayText(), QString::fromLatin1(esperado[i]));
        EXPECT_EQ(f.text(), QString::fromLatin1(esperado[i]));
        cds->next();
        EXPECT_EQ(f.displayText(), QString());
        cds->next();
        EXPECT_EQ(f.displayText(), QString());
        ++i;
    }
}

TEST_F(TelaTest, ChoosingAPageFromTheMenuKeepsTheFocusWithThePages) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    ASSERT_EQ(QApplication::focusWidget(), tela->dbgPadrao);
    umDeCada();

    tela->mnuMatPrim->trigger();
    EXPECT_EQ(tela->pgcPadrao->activePage(), tela->tshMateriaPrima);
    EXPECT_EQ(QApplication::focusWidget(), tela->dbgMateriaPrima);
    EXPECT_TRUE(tela->mnuMatPrim->isChecked());
    tela->mnuOrcaEnco->trigger();
    EXPECT_EQ(QApplication::focusWidget(), tela->dbgPadrao);
    // The focus went from grid to grid without touching the panel. Otherwise boPanel would be
    // false and the lists closed, which the next check on cdsMateriaPrima would also show.
    EXPECT_TRUE(boPanel);
    EXPECT_TRUE(tela->cdsMateriaPrima->active());
    EXPECT_TRUE(tela->mnuOrcaEnco->isChecked());
    EXPECT_FALSE(tela->mnuMatPrim->isChecked());
}

// Closing with quantities posted but not saved asks first: Cancelar keeps the screen and the edits,
// Não drops them, Sim saves them before the screen goes.
TEST_F(TelaTest, ClosingWithUnsavedQuantitiesAsksFirst) {
    const QString campo = QStringLiteral("QTMOVIITRETIORE");
    // Opens the screen and retrieves real rows, then stands on the first one, so that the value is
    // compared on the same position after every reopening. Returns false when there is nothing to
    // edit, which stops the test at its ASSERT.
    auto abreComMaterias = [this] {
        if (!abre()) return false;
        saiDoPainel();
        tela->sbtVerificarClick(tela->sbtVerificar);
        tela->cdsMateriaPrima->first();
        return tela->cdsMateriaPrima->recordCount() > 0;
    };
    // Posts the value, so the row is no longer in edit and the change exists just in the change
    // log. This is the state in which closing must ask.
    auto altera = [&](double valor) {
        tela->cdsMateriaPrima->edit();
        tela->cdsMateriaPrima->fieldByName(campo).setValue(valor);
        tela->cdsMateriaPrima->post();
    };
    ASSERT_TRUE(abreComMaterias());
    const double original = tela->cdsMateriaPrima->fieldByName(campo).asFloat();
    altera(original + 7);

    ui->clear();
    ui->answerMessage(ore::host::mrCancel);
    tela->closeScreen();
    // Lets pending events run, so that a deletion wrongly scheduled by the close would already
    // have happened when tela is checked.
    QTest::qWait(0);
    ASSERT_FALSE(tela.isNull());
    EXPECT_EQ(ui->messages(), QStringList{QStringLiteral("Deseja gravar as alterações?")});
    EXPECT_GT(tela->cdsMateriaPrima->changeCount(), 0);
    EXPECT_TRUE(boStCriado);

    ui->answerMessage(ore::host::mrNo);
    tela->closeScreen();
    QTRY_VERIFY_WITH_TIMEOUT(tela.isNull(), teste::kEspera);
    ASSERT_TRUE(abreComMaterias());
    // The new retrieval reads the stored value. Finding the original proves that answering No
    // saved nothing, not merely that the old screen is gone.
    EXPECT_EQ(tela->cdsMateriaPrima->fieldByName(campo).asFloat(), original);

    altera(original + 7);
    ui->answerMessage(ore::host::mrYes);
    tela->closeScreen();
    QTRY_VERIFY_WITH_TIMEOUT(tela.isNull(), teste::kEspera);
    ASSERT_TRUE(abreComMaterias());
    EXPECT_EQ(tela->cdsMateriaPrima->fieldByName(campo).asFloat(), original + 7);
    // Back as it was for the other tests on this database.
    altera(original);
    // The restored quantity is still just a logged change at this point. Confirming it on the
    // raw-material page writes it, and a change count of 0 shows that it was taken.
    tela->mnuMatPrim->trigger();
    tela->sbtConfirmarClick(tela->sbtConfirmar);
    EXPECT_EQ(tela->cdsMateriaPrima->changeCount(), 0);
}

// Whatever moves the focus into the panel while an operation runs (the window system handing the
// focus back between a withdrawal and its retrieval), the lists it works on stay as they are.
TEST_F(TelaTest, EnteringThePanelDuringAnOperationLeavesTheListsAlone) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    tela->sbtVerificarClick(tela->sbtVerificar);
    ASSERT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
    {
        // The operation lasts until the end of this block. The focus move inside it is the one
        // that closes the lists in the earlier panel test, here it must change neither them nor
        // boPanel.
        ore::host::OperationScope operacao;
        tela->depDtInicial->setFocus();
        EXPECT_TRUE(tela->cdsOrcaLancReti->active());
        EXPECT_TRUE(tela->cdsMateriaPrima->active());
        EXPECT_TRUE(boPanel);
    }
}
