// Typing into the quantity grids, and how the raw materials are drawn.

#include "telafixture.h"

#include <data/field.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QImage>
#include <QLineEdit>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

class GradeTest : public TelaTest {
protected:
    void prepara(const QList<QVariantMap>& materias) {
        ASSERT_TRUE(abre());
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        dados(tela->cdsProduto, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("P001")}}});
        dados(tela->cdsMateriaPrima, materias);
        dados(tela->cdsOrcaLancReti, {{{QStringLiteral("NRORCAEVENTO"), QStringLiteral("1")}}});
        tela->HabilitaBotoes();
        tela->mnuMatPrim->trigger();
        ASSERT_EQ(QApplication::focusWidget(), tela->dbgMateriaPrima);
    }

    // Types each character where the focus is (the grid, then its cell editor).
    QString digita(const char* campo, const QString& texto) {
        tela->dbgMateriaPrima->setSelectedField(QString::fromLatin1(campo));
        for (QChar ch : texto) QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        QLineEdit* e = tela->dbgMateriaPrima->editor();
        return e ? e->text() : QStringLiteral("<fechado>");
    }
};

struct CasoDigitacao {
    const char* campo;
    const char* digitado;
    const char* resultado;  // the cell editor's text, "<fechado>" when it never opened
};

class DigitacaoTest : public GradeTest, public ::testing::WithParamInterface<CasoDigitacao> {};

const CasoDigitacao kDigitacoes[] = {
    {"QTMOVIITRETIORE", ",", "<fechado>"},
    {"QTMOVIITRETIORE", "12,5,3", "12,53"},
    {"QTMOVIITRETIORE", "-5+", "5"},
    {"QTMOVIITRETIORE", "99999999", "99999999"},
    {"QTMOVIITRETIORE", "9999999999", "999999999"},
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
                             return "caso" + std::to_string(info.index);
                         });

TEST_F(GradeTest, MovingDownFromTheLastRowAddsNoRow) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Açúcar")}}});
    tela->cdsMateriaPrima->last();
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("QTMOVIITRETIORE"));
    QTest::keyClick(tela->dbgMateriaPrima, Qt::Key_Down);
    EXPECT_TRUE(boInsGrid);
    EXPECT_EQ(tela->cdsMateriaPrima->recordCount(), 2);
    EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Browse);
    QTest::keyClick(tela->dbgMateriaPrima, Qt::Key_Up);
    EXPECT_FALSE(boInsGrid);
}

TEST_F(GradeTest, RawMaterialsShortOfStockAreDrawnInRed) {
    prepara({{{QStringLiteral("NMPRODUTO"), QStringLiteral("Farinha")},
              {QStringLiteral("QTMOVIITRETIORE"), 5.0},
              {QStringLiteral("QTESTOQUE"), 3.0}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Açúcar")},
              {QStringLiteral("QTMOVIITRETIORE"), 3.0},
              {QStringLiteral("QTESTOQUE"), 3.0}},
             {{QStringLiteral("NMPRODUTO"), QStringLiteral("Manteiga")},
              {QStringLiteral("QTMOVIITRETIORE"), 1234.5},
              {QStringLiteral("QTESTOQUE"), 9999.0}}});
    tela->dbgMateriaPrima->setSelectedField(QStringLiteral("SGUNIDADE"));
    ore::widgets::DataGrid* g = tela->dbgMateriaPrima;
    g->scrollTo(g->model()->index(0, g->columnOf(QStringLiteral("QTMOVIITRETIORE"))));
    const QImage img = g->viewport()->grab().toImage();
    auto cores = [&](int linha, const char* campo) {
        QSet<QRgb> s;
        const QRect r = g->visualRect(g->model()->index(linha, g->columnOf(QString::fromLatin1(campo))));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) s.insert(img.pixel(x, y) & 0xffffff);
        return s;
    };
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
    const int largura = g->fontMetrics().horizontalAdvance(QStringLiteral("1234,500"));
    auto escuros = [&](int x0, int x1) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = x0; x <= x1; ++x) n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(escuros(r.right() - largura - 2, r.right() - 2), 0);
    EXPECT_EQ(escuros(r.left() + 1, r.right() - largura - 6), 0);
}
