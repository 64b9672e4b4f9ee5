// Typing into the quantity grids, and how the raw materials are drawn.

#include "telafixture.h"

#include "server/db/database.h"

#include <data/field.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QSqlQuery>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

// Types into the raw-material grid key by key and checks the editor's text, the data set's state
// and value, and the pixels painted. GradeTest loads rows straight into the client data sets and
// leaves the focus in that grid. Typing moves the row from Browse to Edit; Return takes the value
// into the row, and Escape cancels the row's edit. DigitadaTest retrieves its rows from a server
// of its own instead, because its test writes a stock withdrawal to the database.
class GradeTest : public TelaTest {
protected:
    void prepara(const QList<QVariantMap>& materias) {
        ASSERT_TRUE(abre());
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        // A product row is loaded too, because a page without rows is not available and one test
        // goes on to the product page.
        dados(tela->cdsProduto, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("P001")}}});
        dados(tela->cdsMateriaPrima, materias);
        dados(tela->cdsOrcaLancReti, {{{QStringLiteral("NRORCAEVENTO"), QStringLiteral("1")}}});
        // The pages have to be made available before the menu item below can switch to one.
        tela->HabilitaBotoes();
        tela->mnuMatPrim->trigger();
        // Asserted because the typing helper sends its keys to whatever has the focus.
        ASSERT_EQ(QApplication::focusWidget(), tela->dbgMateriaPrima);
    }

    // Types each character where the focus is (the grid, then its cell editor).
    QString digita(const char* campo, const QString& texto) {
        tela->dbgMateriaPrima->setSelectedField(QString::fromLatin1(campo));
        // The focus is looked up for each character, since the first one accepted opens the editor
        // and the rest must go there. A refused character leaves the focus in the grid.
        for (QChar ch : texto) QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        QLineEdit* e = tela->dbgMateriaPrima->editor();
        // A closed editor gets a text of its own, so that a refused first key is not mistaken for
        // an editor left empty.
        return e ? e->text() : QStringLiteral("<fechado>");
    }
};

struct CasoDigitacao {
    const char* campo;
    const char* digitado;
    const char* resultado;  // the cell editor's text, "<fechado>" when it never opened
};

class DigitacaoTest : public GradeTest, public ::testing::WithParamInterface<CasoDigitacao> {};

// Characters that are not allowed are dropped and the rest kept: "12,5,3" loses its second comma
// and gives "12,53", "-5+" loses both signs. Ten nines stop at nine digits. A comma alone does not
// open the editor, nor does any key in the two locked columns.
const CasoDigitacao kDigitacoes[] = {
    {"QTMOVIITRETIORE", ",", "<fechado>"},
    {"QTMOVIITRETIORE", "12,5,3", "12,53"},
    {"QTMOVIITRETIORE", "-5+", "5"},
    {"QTMOVIITRETIORE", "99999999", "99999999"},
    {"QTMOVIITRETIORE", "9999999999", "999999999"},
    {"QTMOVIITRETIORE", "1a2", "12"},  // the field's own test: no letters
    {"NMPRODUTO", "ab1", "<fechado>"},
    {"QTITEMORCEVE", "7", "<fechado>"},
};

}  // namespace

TEST_P(DigitacaoTest, OnlyAPlainBoundedQuantityCanBeTyped) {
    const CasoDigitacao& c = GetParam();
    prepara(
        {{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")}, {QStringLiteral("QTESTOQUE"), 10.0}}});
    EXPECT_EQ(digita(c.campo, QString::fromLatin1(c.digitado)), QString::fromLatin1(c.resultado));
}

INSTANTIATE_TEST_SUITE_P(Casos, DigitacaoTest, ::testing::ValuesIn(kDigitacoes),
                         [](const ::testing::TestParamInfo<CasoDigitacao>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // field names repeat, so the index makes each name unique: caso0 to
                             // caso7.
                             return "caso" + std::to_string(info.index);
                         });

TEST_F(GradeTest, MovingDownFromTheLastRowAddsNoRow) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Açúcar")}}});
    // Starts on the last of the two rows, so that Down has no row left to move to.
    tela->cdsMateriaPrima->last();
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("QTMOVIITRETIORE"));
    QTest::keyClick(tela->dbgMateriaPrima, Qt::Key_Down);
    // The key raises this flag instead of appending: the count stays at 2 and the data set in
    // Browse. Moving up clears it.
    EXPECT_TRUE(boInsGrid);
    EXPECT_EQ(tela->cdsMateriaPrima->recordCount(), 2);
    EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Browse);
    QTest::keyClick(tela->dbgMateriaPrima, Qt::Key_Up);
    EXPECT_FALSE(boInsGrid);
}

// The field refuses the text when the cell is left; the box that says so takes the activation, as on
// a desktop, and the focus comes back to the cell with the row still in edit.
TEST_F(GradeTest, ARefusedQuantityKeepsTheCellAndTheRowInEdit) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")},
              {QStringLiteral("QTMOVIITRETIORE"), 2.5}}});
    QWidget caixa;
    // Errors are recorded here rather than displayed, so the callback shows a window of its own
    // and activates it to take the focus away as a real message box would.
    ui->onCall(ore::test::UiKind::Error, [&](const ore::test::UiCall&) {
        caixa.show();
        QApplication::setActiveWindow(&caixa);
    });
    // The keys let both texts through, one whole and one with a decimal. The refusal comes only
    // when Return leaves the cell.
    for (const char* texto : {"5000000", "1000000,5"}) {
        SCOPED_TRACE(texto);
        // Cleared in each round, so that the count of one error belongs to this text alone.
        ui->clear();
        EXPECT_EQ(digita("QTMOVIITRETIORE", QString::fromLatin1(texto)), QString::fromLatin1(texto));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(ui->errors().size(), 1);
        caixa.hide();
        QApplication::setActiveWindow(tela->window());
        // Activation arrives through the event loop. The focus checks below mean nothing until the
        // window is active again.
        ASSERT_TRUE(QTest::qWaitForWindowActive(tela->window(), teste::kEspera));
        ASSERT_TRUE(tela->dbgMateriaPrima->editorOpen());
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(tela->dbgMateriaPrima->editor()));
        EXPECT_EQ(tela->dbgMateriaPrima->editorText(), QString::fromLatin1(texto));
        EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Edit);
        // The refused text lives only in the editor; the field still holds the value loaded.
        EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(),
                         2.5);
        // The first Escape closes the editor and the second cancels the row, which puts the next
        // round back in Browse with 2.5.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Browse);
    }
}

// The key rules refuse every character in a locked column, Escape's among them; the row's edit is
// cancelled all the same.
TEST_F(GradeTest, EscapeInALockedColumnCancelsTheRow) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")},
              {QStringLiteral("QTMOVIITRETIORE"), 2.5}}});
    digita("QTMOVIITRETIORE", QStringLiteral("3"));
    // Return takes the 3 into the row but does not confirm it, so the row stays in Edit with a
    // change that can be cancelled.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Edit);
    // Moving to another column of the same row keeps the edit open. No editor is open here, so a
    // single Escape has to cancel the row.
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("TIDLANCRETIORE"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Browse);
    // The 3 is gone and the loaded 2.5 is back.
    EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 2.5);
}

// Each detail page opens on its first shown column, never on the hidden product code before it.
TEST_F(GradeTest, ADetailPageOpensOnItsFirstShownColumn) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")}}});
    // The raw-material grid comes first because prepara leaves it shown; the product grid needs
    // its menu item before it can have the focus.
    for (auto* grade : {tela->dbgMateriaPrima, tela->dbgProduto}) {
        SCOPED_TRACE(grade->objectName().toStdString());
        if (grade == tela->dbgProduto) tela->mnuProduto->trigger();
        ASSERT_EQ(QApplication::focusWidget(), grade);
        EXPECT_EQ(grade->currentIndex().column(), grade->columnOf(QStringLiteral("CDARVPROD")));
        // Return has to open an editor in the current cell, which could not be seen if that cell
        // were in a hidden column.
        QTest::keyClick(grade, Qt::Key_Return);
        ASSERT_TRUE(grade->editorOpen());
        EXPECT_FALSE(grade->isColumnHidden(grade->currentIndex().column()));
        // Closes the editor before the next round switches the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
}

TEST_F(GradeTest, RawMaterialsShortOfStockAreDrawnInRed) {
    // The rows cover both sides of the limit: 5 needed with 3 in stock is short, 3 with 3 is not,
    // and 1234.5 with 9999 leaves plenty.
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")},
              {QStringLiteral("QTMOVIITRETIORE"), 5.0},
              {QStringLiteral("QTESTOQUE"), 3.0}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Açúcar")},
              {QStringLiteral("QTMOVIITRETIORE"), 3.0},
              {QStringLiteral("QTESTOQUE"), 3.0}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Manteiga")},
              {QStringLiteral("QTMOVIITRETIORE"), 1234.5},
              {QStringLiteral("QTESTOQUE"), 9999.0}}});
    // The selection is moved to a column that is not examined, so its highlight does not hide the
    // colours being checked.
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("SGUNIDADE"));
    ore::widgets::DataGrid* g = tela->dbgMateriaPrima;
    // The picture holds only what the viewport shows, so the quantity column is scrolled into view
    // before the grab.
    g->scrollTo(g->model()->index(0, g->columnOf(QStringLiteral("QTMOVIITRETIORE"))));
    const QImage img = g->viewport()->grab().toImage();
    // Collects the distinct colours inside a cell. The mask strips the alpha byte, so that colours
    // can be compared by red, green and blue alone.
    auto cores = [&](int linha, const char* campo) {
        QSet<QRgb> s;
        const QRect r = g->visualRect(g->model()->index(linha, g->columnOf(QString::fromLatin1(campo))));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) s.insert(img.pixel(x, y) & 0xffffff);
        return s;
    };
    // Works with thresholds and not one exact red, because smoothed glyph edges mix the text
    // colour with the background. One strong red pixel is enough.
    auto temVermelho = [](const QSet<QRgb>& s) {
        for (QRgb c : s)
            if (qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80) return true;
        return false;
    };
    EXPECT_TRUE(temVermelho(cores(0, "NMPRODUTO")));
    EXPECT_TRUE(temVermelho(cores(0, "QTMOVIITRETIORE")));
    EXPECT_FALSE(temVermelho(cores(1, "NMPRODUTO")));
    EXPECT_FALSE(temVermelho(cores(2, "QTMOVIITRETIORE")));

    // Three decimals without grouping, against the right edge of the cell.
    const QRect r = g->visualRect(g->model()->index(2, g->columnOf(QStringLiteral("QTMOVIITRETIORE"))));
    // The width of the expected text splits the cell in two: dark pixels must appear within that
    // width of the right edge and none further left, with 4 pixels of slack between the zones. A
    // longer text or another alignment would reach into the left part.
    const int largura = g->fontMetrics().horizontalAdvance(QStringLiteral("1234,500"));
    auto escuros = [&](int x0, int x1) {
        // Each comparison adds 0 or 1, so n is the number of dark pixels between the two columns.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = x0; x <= x1; ++x) n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(escuros(r.right() - largura - 2, r.right() - 2), 0);
    EXPECT_EQ(escuros(r.left() + 1, r.right() - largura - 6), 0);

    // The selected cell of a row short of stock: highlight behind the desktop's caption text, no red.
    tela->cdsMateriaPrima->first();
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("NMPRODUTO"));
    // Grabbed again because the first picture was taken before this cell was selected.
    const QImage sel = g->viewport()->grab().toImage();
    const QRect c = g->visualRect(g->model()->index(0, g->columnOf(QStringLiteral("NMPRODUTO"))));
    QSet<QRgb> s;
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x) s.insert(sel.pixel(x, y) & 0xffffff);
    const QPalette pal = QApplication::palette();
    // Both palette colours lose their alpha byte in the same way as the pixels; otherwise they
    // would never match.
    EXPECT_TRUE(s.contains(pal.color(QPalette::Active, QPalette::Highlight).rgb() & 0xffffff));
    EXPECT_TRUE(s.contains(pal.color(QPalette::Active, QPalette::HighlightedText).rgb() & 0xffffff));
    EXPECT_FALSE(temVermelho(s));
}

namespace {

// A quantity typed over a retrieved one, against a server and database of the test's own.
class DigitadaTest : public GradeTest {
protected:
    void SetUp() override {
        GradeTest::SetUp();
        // Created after the base has set up, so that the session ends up pointing at this server.
        proprio = std::make_unique<ore::test::TestServer>();
        proprio->applyToSession();
    }
    void TearDown() override {
        // The screen goes first, while the server it talks to still exists.
        GradeTest::TearDown();
        proprio.reset();
    }

    // The raw materials of branch 0001, retrieved, on a row with stock to spare.
    void consulta() {
        ASSERT_TRUE(abre());
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        tela->sbtVerificar->click();
        ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
        ore::data::ClientDataSet* m = tela->cdsMateriaPrima;
        // Stops at the first material with at least 1 in stock and a quantity above 1, so that
        // typing 1 is both a real change and covered by the stock. Reaching the end means there is
        // none.
        for (m->first(); !m->eof(); m->next())
            if (m->fieldByName(QStringLiteral("QTESTOQUE")).asFloat() >= 1 &&
                m->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat() > 1)
                break;
        ASSERT_FALSE(m->eof()) << "nenhuma matéria prima com estoque";
        // Quote and material are kept as the row's key, because they are needed after the
        // withdrawal, when the row's position can no longer be relied on.
        orcamento = m->fieldByName(QStringLiteral("NRRETIRADAORE")).asString();
        produto = m->fieldByName(QStringLiteral("CDPRODUTO")).asString();
        const int linha = m->recNo();
        tela->mnuMatPrim->trigger();
        // The row is set again after the page switch, so that the typing lands on the material
        // chosen above.
        m->moveTo(linha);
        tela->dbgMateriaPrima->setSelectedField(QStringLiteral("QTMOVIITRETIORE"));
        ui->clear();
        teste::assenta();
    }

    // Thousandths of the material withdrawn for the quote, as the server wrote them.
    qint64 retirado() {
        return proprio->database().database().transact(ore::server::Database::Mode::Read, [&](auto& tx) {
            auto q = tx.exec(
                QStringLiteral("SELECT COALESCE(SUM(I.QTMOVIESTQ), 0) FROM MOVIESTQ M JOIN ITMOVIESTQ I"
                               " ON I.NRMOVIESTQ = M.NRMOVIESTQ WHERE M.NRORCAEVENTO = ? AND"
                               " I.CDPRODORIG = ? AND M.IDTPMOVI = 'S' AND M.IDCANCELADO = 'N'"),
                {orcamento, produto});
            // The sum yields one row even when nothing matches, and COALESCE makes that 0. So 0
            // means nothing withdrawn, while -1 means the query gave no row at all.
            return q.next() ? q.value(0).toLongLong() : qint64(-1);
        });
    }

    std::unique_ptr<ore::test::TestServer> proprio;
    QString orcamento;
    QString produto;
};

}  // namespace

// Typing 1 over the quantity and pressing Ctrl+R at once: the withdrawal waits for the row, and once
// the row is confirmed it withdraws what the screen shows.
TEST_F(DigitadaTest, TheQuantityWithdrawnIsTheOneOnTheScreen) {
    consulta();
    // The fingerprint and the count of busy animations are taken before typing, to show later that
    // the refused withdrawal neither started nor wrote anything.
    const QString antes = proprio->database().fingerprint();
    const int animacoes = ui->busyStarts();
    QTest::keyClick(QApplication::focusWidget(), '1');
    ASSERT_TRUE(tela->dbgMateriaPrima->editorOpen());
    EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Edit);
    // One typed character puts the quote's data set in Edit as well. Until the row is confirmed or
    // cancelled, the stock buttons stay off.
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Edit);
    EXPECT_FALSE(tela->sbtRetEst->isEnabled());
    EXPECT_FALSE(tela->sbtLancEst->isEnabled());
    EXPECT_TRUE(tela->sbtConfirmar->isEnabled());
    EXPECT_TRUE(tela->sbtCancelar->isEnabled());

    // Tries both ways in, the shortcut and the button. Neither may reach the server while the row
    // is in edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    tela->sbtRetEst->click();
    EXPECT_EQ(ui->busyStarts(), animacoes);
    EXPECT_EQ(proprio->database().fingerprint(), antes);

    // Confirming with the editor still open saves its text.
    tela->sbtConfirmar->click();
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_FALSE(tela->dbgMateriaPrima->editorOpen());
    EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 1);
    ASSERT_TRUE(tela->sbtRetEst->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    // Quantities are stored in thousandths, so the 1 on the screen is 1000 here. The amount first
    // retrieved would give more.
    EXPECT_EQ(retirado(), 1000);
    // The row is found again by its key, as the withdrawal may have left another one current.
    ASSERT_TRUE(
        tela->cdsMateriaPrima->locate(QStringLiteral("NRRETIRADAORE;CDPRODUTO"), {orcamento, produto}));
    EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 1);
}
