// Marking quotes in the quote grid: one by one, all at once, by mouse and keys, and how the marks
// are drawn.

#include "telafixture.h"

#include <data/field.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <QHeaderView>
#include <QImage>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

class MarcasTest : public TelaTest {
protected:
    // Three quotes: no mark, "N", "S"; the screen out of the panel, the focus in the quote grid.
    void prepara() {
        ASSERT_TRUE(abre());
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        dados(tela->cdsProduto, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("P001")}}});
        dados(tela->cdsMateriaPrima, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("M101")}}});
        auto orcamento = [](const char* nr, const QVariant& marca) {
            return QVariantMap{{QStringLiteral("CDFILIAL"), QStringLiteral("0001")},
                               {QStringLiteral("NRORCAEVENTO"), QString::fromLatin1(nr)},
                               {QStringLiteral("IDCHECK"), marca}};
        };
        dados(tela->cdsOrcaLancReti,
              {orcamento("0000000001", QVariant()), orcamento("0000000002", QStringLiteral("N")),
               orcamento("0000000003", QStringLiteral("S"))});
        tela->HabilitaBotoes();
        coluna = tela->dbgPadrao->columnOf(QStringLiteral("IDCHECK"));
        ASSERT_GE(coluna, 0);
        tela->dbgPadrao->setFocus();
    }

    QStringList marcas() const {
        QStringList m;
        ore::data::ClientDataSet* q = tela->cdsOrcaLancReti;
        const int atual = q->recNo();
        for (q->first(); !q->eof(); q->next())
            m << q->fieldByName(QStringLiteral("IDCHECK")).asString().trimmed();
        q->moveTo(atual);
        return m;
    }

    void clica(int linha, int col) {
        const QRect r = tela->dbgPadrao->visualRect(tela->dbgPadrao->model()->index(linha, col));
        QTest::mouseClick(tela->dbgPadrao->viewport(), Qt::LeftButton, {}, r.center());
    }

    int coluna = -1;
};

}  // namespace

TEST_F(MarcasTest, ClickingAMarkTogglesItAndCountsIt) {
    prepara();
    clica(0, coluna);
    EXPECT_EQ(marcas(), (QStringList{"S", "N", "S"}));
    EXPECT_EQ(tela->qtMarcados, 1);
    // A mark switches the screen from movements to cancellations.
    EXPECT_FALSE(tela->sbtRetEst->isEnabled());
    EXPECT_TRUE(tela->sbtCancReti->isEnabled());
    EXPECT_TRUE(tela->sbtCancLanc->isEnabled());
    EXPECT_FALSE(tela->pgcPadrao->pageEnabled(tela->tshProduto));

    clica(0, coluna);
    EXPECT_EQ(marcas(), (QStringList{"N", "N", "S"}));
    EXPECT_EQ(tela->qtMarcados, 0);
    EXPECT_TRUE(tela->sbtRetEst->isEnabled());
    EXPECT_FALSE(tela->sbtCancReti->isEnabled());

    // The mark delivered by the server counts only once it is changed here.
    clica(2, coluna);
    EXPECT_EQ(marcas(), (QStringList{"N", "N", "N"}));
    EXPECT_EQ(tela->qtMarcados, -1);
    // Another column changes nothing.
    clica(1, 0);
    EXPECT_EQ(marcas(), (QStringList{"N", "N", "N"}));
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Browse);
}

TEST_F(MarcasTest, TheTitleInvertsEveryMarkAndKeepsTheCurrentQuote) {
    prepara();
    tela->cdsOrcaLancReti->moveTo(1);
    tela->dbgPadrao->horizontalHeader()->sectionClicked(coluna);
    EXPECT_EQ(marcas(), (QStringList{"S", "S", "N"}));
    EXPECT_EQ(tela->qtMarcados, 1);
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 1);
    tela->dbgPadrao->horizontalHeader()->sectionClicked(coluna);
    EXPECT_EQ(marcas(), (QStringList{"N", "N", "S"}));
    EXPECT_EQ(tela->qtMarcados, 0);
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 1);
    // Any other title only keeps the row.
    tela->dbgPadrao->horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(marcas(), (QStringList{"N", "N", "S"}));
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 1);
}

// Other titles sort the grid, and their click still runs the screen's own, which comes back to the same
// quote; the mark title inverts and never sorts. The list itself keeps its order throughout.
TEST_F(MarcasTest, OtherTitlesSortTheGridTheMarkTitleOnlyInverts) {
    prepara();
    ore::widgets::DataGrid* g = tela->dbgPadrao;
    QHeaderView* h = g->horizontalHeader();
    auto titulo = [&](int col) {
        g->scrollTo(g->model()->index(0, col));
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + 4, h->height() / 2));
    };
    auto numeros = [&] {
        QStringList n;
        const int c = g->columnOf(QStringLiteral("NRORCAEVENTO"));
        for (int r = 0; r < g->model()->rowCount(); ++r) n << g->model()->index(r, c).data().toString();
        return n;
    };
    tela->cdsOrcaLancReti->moveTo(1);
    const int nr = g->columnOf(QStringLiteral("NRORCAEVENTO"));
    titulo(nr);
    titulo(nr);
    EXPECT_EQ(numeros(), (QStringList{"0000000003", "0000000002", "0000000001"}));
    EXPECT_EQ(tela->cdsOrcaLancReti->fieldByName(QStringLiteral("NRORCAEVENTO")).asString(), "0000000002");
    EXPECT_EQ(g->currentIndex().row(), 1);

    titulo(coluna);
    EXPECT_EQ(marcas(), (QStringList{"S", "S", "N"}));
    EXPECT_EQ(g->sortColumn(), nr);
    EXPECT_EQ(h->sortIndicatorSection(), nr);
    EXPECT_EQ(numeros(), (QStringList{"0000000003", "0000000002", "0000000001"}));
    EXPECT_EQ(tela->cdsOrcaLancReti->recNo(), 1);

    // A mark clicked in the sorted grid is the mark of the quote shown there.
    clica(0, coluna);
    EXPECT_EQ(marcas(), (QStringList{"S", "S", "S"}));
    EXPECT_EQ(tela->qtMarcados, 2);
}

TEST_F(MarcasTest, SpaceMarksInTheMarkColumnAndCtrlSpaceInvertsFromAnyColumn) {
    prepara();
    tela->dbgPadrao->setSelectedField(QStringLiteral("NMFANTCLIE"));
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Space);
    EXPECT_EQ(marcas(), (QStringList{"", "N", "S"}));
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(marcas(), (QStringList{"S", "S", "N"}));
    EXPECT_EQ(tela->qtMarcados, 1);

    tela->dbgPadrao->setSelectedField(QStringLiteral("IDCHECK"));
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Space);
    EXPECT_EQ(marcas(), (QStringList{"N", "S", "N"}));
    // Inverting from the mark cell keeps it selected.
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(tela->dbgPadrao->currentIndex().column(), coluna);
    EXPECT_TRUE(tela->dbgPadrao->selectionModel()->isSelected(tela->dbgPadrao->currentIndex()));
    EXPECT_EQ(marcas(), (QStringList{"S", "N", "S"}));
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Delete);
    QTest::keyClick(tela->dbgPadrao, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(tela->cdsOrcaLancReti->recordCount(), 3);
}

TEST_F(MarcasTest, MarksAreDrawnAsBoxesOneInFromTheLeft) {
    prepara();
    dados(tela->cdsOrcaLancReti, {{{QStringLiteral("IDCHECK"), QStringLiteral("N")}},
                                  {{QStringLiteral("IDCHECK"), QVariant()}},
                                  {{QStringLiteral("IDCHECK"), QStringLiteral("X")}},
                                  {{QStringLiteral("IDCHECK"), QStringLiteral("")}}});
    tela->dbgPadrao->setSelectedField(QStringLiteral("NMFANTCLIE"));
    tela->cdsOrcaLancReti->moveTo(2);
    tela->dbgPadrao->scrollTo(tela->dbgPadrao->model()->index(0, coluna));
    const QImage img = tela->dbgPadrao->viewport()->grab().toImage();
    auto celula = [&](int linha) {
        return tela->dbgPadrao->visualRect(tela->dbgPadrao->model()->index(linha, coluna));
    };
    const QColor fundo = tela->dbgPadrao->palette().color(QPalette::Base);
    // Inside the box: 1 px in, then the picture's own 2 px margin and its black edge.
    auto dentro = [&](int linha) {
        return img.pixelColor(celula(linha).left() + 1 + 6, celula(linha).top() + 6);
    };
    EXPECT_EQ(dentro(0), QColor(Qt::white));
    EXPECT_EQ(dentro(1), QColor(192, 192, 192));
    EXPECT_EQ(dentro(3), QColor(192, 192, 192));  // empty, not null
    // The olive around the box takes the cell's colour.
    EXPECT_EQ(img.pixelColor(celula(0).left() + 1, celula(0).top()), fundo);
    // An unknown mark leaves the cell empty, without its text.
    const QRect r = celula(2);
    for (int x = r.left() + 1; x < r.right() - 1; x += 3)
        EXPECT_EQ(img.pixelColor(x, r.center().y()), img.pixelColor(r.left() + 1, r.center().y())) << x;
}
