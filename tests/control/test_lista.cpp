// The screen's lists as a person works with them: sorted by a title, copied out, their pages switched
// by the keyboard, the screen's size and the problem list as they were left.

#include "telafixture.h"

#include <data/field.h>
#include <host/loadbpl.h>
#include <host/workplace.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

// Works the open screen with real mouse clicks and key presses, then checks what the grids show,
// what the data sets hold and what reaches the clipboard. Tests that need rows call prepara, which
// loads the client data sets directly; the size and problem-list tests open the screen without it.
// Displayed rows and records are checked separately, because sorting reorders the grid and leaves
// the data set alone. The problem list is a modal dialog in another module, so naLista works it
// from a timer while the opening call blocks. Sizes and column widths are checked by closing and
// opening again.
class ListaTest : public TelaTest {
protected:
    void TearDown() override {
        // The base goes first because closing the screen is what writes the workplace file.
        // Removed before that, the file would come back and carry one test's sizes into the next.
        TelaTest::TearDown();
        // Closing kept this test's workplace; the next test starts from the screen's own.
        QFile::remove(ore::host::workplaceFile());
    }

    // Quotes, products and raw materials as a retrieval leaves them; the focus in the quote grid.
    void prepara() {
        ASSERT_TRUE(abre());
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        auto orcamento = [](const char* nr, const char* cliente, const char* situacao) {
            return QVariantMap{{QStringLiteral("DTEVENTO"), QDateTime(QDate(2024, 5, 10), QTime(0, 0))},
                               {QStringLiteral("CDFILIAL"), QStringLiteral("0001")},
                               {QStringLiteral("NRORCAEVENTO"), QString::fromLatin1(nr)},
                               {QStringLiteral("NMFANTCLIE"), QString::fromLatin1(cliente)},
                               {QStringLiteral("IDSITUORCEVE"), QString::fromLatin1(situacao)},
                               {QStringLiteral("IDTPORCAEVEN"), QStringLiteral("O")},
                               {QStringLiteral("ENT"), 1.0},
                               {QStringLiteral("SAI"), 1.0},
                               {QStringLiteral("IDCHECK"), QStringLiteral("N")}};
        };
        // Loaded out of number order, so record 1, counted from zero, is quote 0000000001 of Casa
        // Lua.
        dados(tela->cdsOrcaLancReti,
              {orcamento("0000000002", "Buffet Sol", "2"), orcamento("0000000001", "Casa Lua", "1"),
               orcamento("0000000003", "Arte Festas", "3")});
        auto item = [](const char* codigo, const char* nome, double qt) {
            return QVariantMap{{QStringLiteral("CDPRODUTO"), QString::fromLatin1(codigo)},
                               {QStringLiteral("NMPRODUTO"), QString::fromUtf8(nome)},
                               {QStringLiteral("QTMOVIITRETIORE"), qt}};
        };
        dados(tela->cdsProduto, {item("P001", "Bolo", 1)});
        // By name Açúcar comes first but it is stored second, so a sorted grid shows record 1 on
        // row 0. The typing test relies on that difference.
        dados(tela->cdsMateriaPrima,
              {item("M101", "Farinha", 1), item("M102", "Açúcar", 2), item("M103", "Manteiga", 3)});
        // Runs after the data is in place, since which pages can be reached depends on the rows
        // loaded.
        tela->HabilitaBotoes();
        tela->dbgPadrao->setFocus();
    }

    void clicaTitulo(ore::widgets::DataGrid* g, const char* campo) {
        QHeaderView* h = g->horizontalHeader();
        const int c = g->columnOf(QString::fromLatin1(campo));
        // The column has to be in view before the click, and its position is read only after
        // scrolling because sectionViewportPosition moves with the scroll offset.
        g->scrollTo(g->model()->index(0, c));
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(c) + 4, h->height() / 2));
    }

    // Reads through the grid's model from top to bottom, so the result is the displayed order and
    // not the data set's.
    QStringList mostrados(ore::widgets::DataGrid* g, const char* campo) const {
        QStringList out;
        const int c = g->columnOf(QString::fromLatin1(campo));
        for (int r = 0; r < g->model()->rowCount(); ++r) out << g->model()->index(r, c).data().toString();
        return out;
    }
};

}  // namespace

TEST_F(ListaTest, ATypedQuantityInASortedGridGoesToTheRowItStandsOn) {
    prepara();
    tela->mnuMatPrim->trigger();
    ore::widgets::DataGrid* g = tela->dbgMateriaPrima;
    clicaTitulo(g, "QTMOVIITRETIORE");
    EXPECT_EQ(g->sortColumn(), -1) << "the quantity is typed into, not sorted by";
    clicaTitulo(g, "NMPRODUTO");
    // Asserted because the next click picks row 0 on the strength of this order.
    ASSERT_EQ(mostrados(g, "NMPRODUTO"), (QStringList{"Açúcar", "Farinha", "Manteiga"}));
    const int qt = g->columnOf(QStringLiteral("QTMOVIITRETIORE"));
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(0, qt)).center());
    // The focus is looked up for each key: the first one opens the cell editor, which then
    // receives the second.
    for (const char ch : {'4', '5'}) QTest::keyClick(QApplication::focusWidget(), ch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ore::data::ClientDataSet* m = tela->cdsMateriaPrima;
    EXPECT_EQ(m->fieldByName(QStringLiteral("NMPRODUTO")).asString(), QStringLiteral("Açúcar"));
    EXPECT_DOUBLE_EQ(m->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 45);
    // Records count from zero. Açúcar was loaded second, so the edit went through grid row 0 to
    // record 1 and no record moved.
    EXPECT_EQ(m->recNo(), 1) << "the data set keeps its order";
    EXPECT_TRUE(tela->sbtConfirmar->isEnabled());
}

TEST_F(ListaTest, CtrlCCopiesTheQuoteAsTheGridShowsIt) {
    prepara();
    tela->cdsOrcaLancReti->moveTo(1);
    QTest::keyClick(tela->dbgPadrao, Qt::Key_C, Qt::ControlModifier);
    // Codes are copied as their display texts: situation "1" becomes Pendente, origin "O"
    // Orçamento and mark "N" Não. The two type columns have no value in these rows and stay empty
    // between their tabs, so titles and values still line up.
    EXPECT_EQ(
        QApplication::clipboard()->text(),
        QStringLiteral("Data do Evento\tFilial Orçamento\tNr. Orçamento\tNome do Cliente\tSituação\tOrigem\t"
                       "Tipo de Serviço\tTipo de Evento\tEstoque\tCancelar\n"
                       "10/05/2024\t0001\t0000000001\tCasa Lua\tPendente\tOrçamento\t\t\tAtualizado\tNão\n"));
}

TEST_F(ListaTest, PageKeysRunThePagesMenuItemsAndPassOverThePagesNotAvailable) {
    prepara();
    // Each key goes to the widget that has the focus at that moment, because a page switch moves
    // the focus into the new page's grid. The page active afterwards is returned for the
    // comparison.
    auto tecla = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, mods);
        return tela->pgcPadrao->activePage();
    };
    EXPECT_EQ(tecla(Qt::Key_Tab), tela->tshMateriaPrima);
    // The menu's way: its check marks and the commands of the page shown, the focus in its grid.
    EXPECT_TRUE(tela->mnuMatPrim->isChecked());
    EXPECT_FALSE(tela->mnuOrcaEnco->isChecked());
    EXPECT_TRUE(tela->sbtAlterar->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), tela->dbgMateriaPrima);
    EXPECT_EQ(tecla(Qt::Key_PageDown), tela->tshProduto);
    EXPECT_EQ(tecla(Qt::Key_Tab), tela->tshPadrao);
    // Qt reports Tab with Shift as Key_Backtab, so the backward step is sent in that form.
    EXPECT_EQ(tecla(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), tela->tshProduto);
    EXPECT_EQ(tecla(Qt::Key_PageUp), tela->tshMateriaPrima);

    // Without products their page is passed over; with a quote marked only the quote page is left.
    dados(tela->cdsProduto, {});
    // Run again after the product rows are gone, so that the pages on offer match the data.
    tela->HabilitaBotoes();
    EXPECT_EQ(tecla(Qt::Key_Tab), tela->tshPadrao);
    EXPECT_EQ(tecla(Qt::Key_Tab), tela->tshMateriaPrima);
    tela->mnuOrcaEnco->trigger();
    tela->dbgPadrao->setFocus();
    // Ctrl+Space inverts every mark. All three quotes start at "N", so all three become marked.
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_GT(tela->qtMarcados, 0);
    EXPECT_EQ(tecla(Qt::Key_Tab), tela->tshPadrao);
    EXPECT_EQ(tecla(Qt::Key_PageUp), tela->tshPadrao);
}

TEST_F(ListaTest, TheScreenOpensAtItsSizeFollowsItsWindowAndKeepsTheSizeGiven) {
    ASSERT_TRUE(abre());
    EXPECT_EQ(tela->size(), QSize(795, 410));
    const int largura = tela->dbgPadrao->width();
    tela->resize(1000, 600);
    // Polled because the layout may follow the resize later. The window gains 1000 - 795 = 205
    // pixels and the grid must take more than 150 of them.
    QTRY_VERIFY(tela->dbgPadrao->width() > largura + 150);
    EXPECT_GT(tela->dbgPadrao->height(), 200);
    QHeaderView* titulos = tela->dbgPadrao->horizontalHeader();
    const int cliente = tela->dbgPadrao->columnOf(QStringLiteral("NMFANTCLIE"));
    titulos->resizeSection(cliente, 260);
    // Size and column width are kept on closing, so both changes have to be made before this.
    fecha();

    ASSERT_TRUE(abre());
    EXPECT_EQ(tela->size(), QSize(1000, 600));
    EXPECT_EQ(tela->dbgPadrao->columnWidth(tela->dbgPadrao->columnOf(QStringLiteral("NMFANTCLIE"))), 260);
}

namespace {

// Opens the problem-list module itself (the host's dialogs are recorded in these tests), runs fn on
// its screen once it is up, then closes it.
void naLista(const QVariantList& params, std::function<void(QDialog&, QTableWidget&)> fn) {
    // The module call at the end returns only when its modal dialog closes, so the dialog has to
    // be worked from a timer that its own event loop fires.
    auto* timer = new QTimer;
    const QDeadlineTimer prazo(teste::kEspera);
    // Everything is captured by value, so the handler stays valid even if it fires after this
    // function has returned.
    QObject::connect(timer, &QTimer::timeout, [timer, fn, prazo] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Keeps polling until a dialog is up or the time runs out. After the deadline fn is not
        // run, and the caller's variables keep their starting values.
        if (!d && !prazo.hasExpired()) return;
        // Stopped before fn runs, so that another tick cannot run it a second time if fn lets
        // events through.
        timer->stop();
        timer->deleteLater();
        if (!d) return;
        if (auto* grade = d->findChild<QTableWidget*>(QStringLiteral("grdProblemas"))) fn(*d, *grade);
        // Ends the modal loop, which lets the blocked module call return. It happens even when the
        // grid was not found.
        d->accept();
    });
    timer->start(10);
    using Entrada = void (*)(const QVariantList*);
    // The symbol is looked up by name and cast, so nothing but this signature ties the call to the
    // module's entry point. params outlives the call because the call blocks.
    reinterpret_cast<Entrada>(ore::host::moduleSymbol(QStringLiteral("ORE00610"), "IniProcParams"))(&params);
}

}  // namespace

TEST_F(ListaTest, TheProblemListSortsByValueCopiesAndKeepsItsColumns) {
    ASSERT_TRUE(abre());
    auto produto = [](int n, double estoque) {
        return QVariantMap{{QStringLiteral("CDARVPROD"), QStringLiteral("1.01.00%1").arg(n)},
                           {QStringLiteral("NMPRODUTO"), QStringLiteral("Produto %1").arg(n)},
                           {QStringLiteral("QTPOSESTPROD"), estoque}};
    };
    // The quantities separate the two ways of sorting: as text "1.234,500" would come before
    // "10,000" and "9,000", by value it comes last.
    dados(tela->cdsNRetiEst, {produto(1, 10), produto(2, 9), produto(3, 1234.5)});
    const QVariantList params{QVariant(ore::host::registerObject(tela->cdsNRetiEst)),
                              QVariant(QStringLiteral("Sem estoque."))};
    QStringList ordem, copiado;
    naLista(params, [&](QDialog&, QTableWidget& g) {
        QHeaderView* h = g.horizontalHeader();
        const int qt = g.columnCount() - 1;
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(qt) + 4, h->height() / 2));
        for (int r = 0; r < g.rowCount(); ++r) ordem << g.item(r, qt)->text();
        // Row 0 after the sort is product 2 with 9,000, which is the row the copy must contain.
        g.setCurrentCell(0, 0);
        g.setFocus();
        QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier);
        copiado = QApplication::clipboard()->text().split(u'\n');
        // Column 1 is the product name. It is widened while the dialog is still open, so that
        // closing can keep the width for the second opening.
        h->resizeSection(1, 210);
    });
    EXPECT_EQ(ordem, (QStringList{"9,000", "10,000", "1.234,500"}));
    ASSERT_GE(copiado.size(), 2);
    EXPECT_EQ(copiado.at(0), QStringLiteral("Código\tNome do Produto\tQuantidade em estoque"));
    EXPECT_EQ(copiado.at(1), QStringLiteral("1.01.002\tProduto 2\t9,000"));

    // Starts at 0 so that a dialog that never comes up fails the comparison.
    int largura = 0;
    naLista(params, [&](QDialog&, QTableWidget& g) { largura = g.columnWidth(1); });
    EXPECT_EQ(largura, 210);
}
