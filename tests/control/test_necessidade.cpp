// The purchase-needs screen opened from the control screen, over the real server: what the last
// retrieval covers, the short materials first, the events of the one selected.

#include "telafixture.h"

#include <data/clientdataset.h>
#include <data/field.h>
#include <purchase/Cli_ORE08103.h>
#include <purchase/TfrmNecCompra.h>
#include <widgets/buttonflat.h>

#include <QCheckBox>
#include <QLabel>

using namespace Cli_ORE08100;
using teste::TelaTest;

namespace {

// Opens the purchase-needs screen from the control screen's button and menu item, then reads its
// two data sets and its labels. Without a retrieval the opening must end in one error and no
// screen; after one, the events list has to follow the material selected in the needs list. The
// open screen is reached through a global pointer, which the tests use to tell whether it exists.
class NecessidadeTest : public TelaTest {
protected:
    void TearDown() override {
        // The purchase screen is closed before the control screen that opened it. Closing may
        // finish later, so the global pointer is polled until it is null.
        if (Cli_ORE08103::frmNecCompra) {
            Cli_ORE08103::frmNecCompra->closeScreen();
            QTRY_VERIFY_WITH_TIMEOUT(!Cli_ORE08103::frmNecCompra, teste::kEspera);
        }
        TelaTest::TearDown();
    }
};

TEST_F(NecessidadeTest, BeforeARetrievalTheOperatorIsToldToRetrieveFirst) {
    ASSERT_TRUE(abre());
    tela->sbtNecCompra->click();
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral(
                                "Consulte os orçamentos do período antes de ver a necessidade de compra.")});
    EXPECT_EQ(Cli_ORE08103::frmNecCompra, nullptr);
}

TEST_F(NecessidadeTest, ListsTheShortMaterialsOfTheRetrievalAndTheEventsOfTheSelectedOne) {
    ASSERT_TRUE(abre());
    saiDoPainel();
    tela->sbtVerificar->click();
    ASSERT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
    // Drops whatever the retrieval reported, so the error check below speaks only of opening the
    // purchase screen.
    ui->clear();

    tela->mnuNecCompra->trigger();
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    Cli_ORE08103::TfrmNecCompra* compra = Cli_ORE08103::frmNecCompra;
    ASSERT_NE(compra, nullptr);
    EXPECT_EQ(compra->pedido().Filial, QStringLiteral("0001"));
    EXPECT_TRUE(compra->lblPedido->text().contains(QStringLiteral("0001")));

    ore::data::ClientDataSet& linhas = *compra->cdsNecCompra;
    ASSERT_GT(linhas.recordCount(), 0);  // the demo's branch 0001 runs short of some materials
    // Counted while only short materials are listed; both checks at the end compare against it.
    const int curtas = linhas.recordCount();
    for (linhas.first(); !linhas.eof(); linhas.next())
        EXPECT_GT(linhas.fieldByName(QStringLiteral("QTCOMPRAR")).asFloat(), 0.0)
            << linhas.fieldByName(QStringLiteral("CDPRODUTO")).asString().toStdString();

    // The events follow the selected material, in order, ending short.
    linhas.first();
    const QString primeiro = linhas.fieldByName(QStringLiteral("CDPRODUTO")).asString();
    ore::data::ClientDataSet& eventos = *compra->cdsEventos;
    ASSERT_GT(eventos.recordCount(), 0);
    eventos.last();
    EXPECT_LT(eventos.fieldByName(QStringLiteral("QTDEPOIS")).asFloat(), 0.0);
    EXPECT_EQ(eventos.fieldByName(QStringLiteral("CDPRODUTO")).asString(), primeiro);
    // Moving to the next material must reload the events. With a single short material there is no
    // next one and the check is skipped.
    linhas.next();
    if (!linhas.eof()) {
        eventos.first();
        EXPECT_EQ(eventos.fieldByName(QStringLiteral("CDPRODUTO")).asString(),
                  linhas.fieldByName(QStringLiteral("CDPRODUTO")).asString());
    }

    // Asking for the covered ones too lists more.
    compra->chkTodos->setChecked(true);
    EXPECT_GT(linhas.recordCount(), curtas);
    // The totals still give the number of short materials after the list has grown.
    EXPECT_TRUE(compra->lblTotais->text().contains(QString::number(curtas)));
}

}  // namespace
