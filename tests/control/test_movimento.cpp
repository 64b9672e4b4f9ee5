// Stock withdrawal, entry and their cancellation against the real server, each test on a database
// of its own.

#include "telafixture.h"

#include <data/field.h>
#include <host/messages.h>
#include <widgets/buttonflat.h>

#include <QAction>
#include <QHeaderView>

using namespace Cli_ORE08100;
using ore::test::UiKind;
using teste::TelaTest;

namespace {

// Runs stock movements and quantity edits from the screen's buttons and checks both what the
// operator was shown and what the data sets hold afterwards. Each test calls consulta, which opens
// the screen, retrieves one branch and clears the recorded dialogs; the branch decides which
// problems turn up. The test then clicks a button and compares the problem lists, errors,
// confirmations and busy animations recorded in ui, while comMovimento counts the records that
// received a movement.
class MovimentoTest : public TelaTest {
protected:
    void SetUp() override {
        TelaTest::SetUp();
        // Made after the base set-up and applied before abre opens the screen, so that the test's
        // calls reach its own database.
        proprio = std::make_unique<ore::test::TestServer>();
        proprio->applyToSession();
    }
    void TearDown() override {
        // The base class tears down first, while the server is still there; proprio is released
        // only afterwards.
        TelaTest::TearDown();
        proprio.reset();
    }

    // The quotes of a branch in the period, retrieved as the operator does.
    void consulta(const char* filial) {
        ASSERT_TRUE(abre());
        tela->medCdFilial->setText(QString::fromLatin1(filial));
        saiDoPainel();
        ASSERT_TRUE(boPanel);
        tela->sbtVerificar->click();
        ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
        ASSERT_GT(tela->cdsOrcaLancReti->recordCount(), 0);
        // Drops what the opening and the retrieval recorded, so that the lists, messages and
        // animations a test reads come from its own actions.
        ui->clear();
    }

    // The current raw material's quantity to withdraw set to zero and posted, as the operator's edit.
    void zeraMateria() {
        // Works on the current record only, so the caller positions first. The record must stay
        // current after post, because the loop that zeroes every material calls next right after
        // this.
        tela->cdsMateriaPrima->edit();
        tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).setValue(0.0);
        tela->cdsMateriaPrima->post();
    }

    // Takes the expected text from the screen's own messages, so it needs an open screen and
    // follows a change of wording.
    QString msg(const char* chave) const { return tela->msgPadrao->Msg(QString::fromLatin1(chave)); }
    QStringList listas() const { return ui->texts(UiKind::ProblemList); }
    QList<int> animacoes() const { return ui->busyKinds(); }

    std::unique_ptr<ore::test::TestServer> proprio;
};

// Counts the records whose field is not null; null means no movement. It leaves the data set on
// its first record, which the display text checks after a call rely on.
int comMovimento(ore::data::ClientDataSet* cds, const char* campo) {
    int n = 0;
    for (cds->first(); !cds->eof(); cds->next())
        if (!cds->fieldByName(QString::fromLatin1(campo)).isNull()) ++n;
    cds->first();
    return n;
}

}  // namespace

TEST_F(MovimentoTest, AWithdrawalShowsEachListInOrderThenRetrievesAndCannotBeRepeated) {
    consulta("0001");
    const int orcamentos = tela->cdsOrcaLancReti->recordCount();
    ASSERT_TRUE(tela->sbtRetEst->isEnabled());
    tela->sbtRetEst->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(listas(), (QStringList{msg("PROD_INA_RETI"), msg("SEM_ALMOX_RETI"), msg("PROD_N_RETI"),
                                     msg("RETI_SO_EST"), msg("RETI_COMP")}));
    EXPECT_TRUE(ui->informations().isEmpty());
    // Kind 1 accompanies the movement itself and 6 the retrieval after it. Where a test expects 1
    // alone, no retrieval followed.
    EXPECT_EQ(animacoes(), (QList<int>{1, 6}));
    EXPECT_FALSE(ui->busyRunning());
    EXPECT_EQ(comMovimento(tela->cdsOrcaLancReti, "SAI"), orcamentos);
    EXPECT_EQ(tela->cdsOrcaLancReti->fieldByName(QStringLiteral("QTSIT")).displayText(),
              QStringLiteral("Retirada"));

    // A second withdrawal is refused before anything reaches the server.
    ui->clear();
    tela->sbtRetEst->click();
    EXPECT_EQ(listas(), QStringList{msg("ERRO_SAI")});
    // One row per quote, as the first withdrawal gave each of them a movement. That no animation
    // is recorded shows the refusal came before the server call.
    EXPECT_EQ(ui->lastOf(UiKind::ProblemList)->rows.size(), orcamentos);
    EXPECT_TRUE(animacoes().isEmpty());
    EXPECT_FALSE(ui->busyRunning());
}

TEST_F(MovimentoTest, WithoutAWithdrawalTypeOnlyItsMessageIsShown) {
    consulta("0003");
    tela->sbtRetEst->click();
    EXPECT_EQ(ui->errors(), QStringList{msg("CDTIPORETI")});
    EXPECT_TRUE(listas().isEmpty());
    EXPECT_EQ(animacoes(), QList<int>{1});  // no retrieval after it
    EXPECT_FALSE(ui->busyRunning());
    EXPECT_EQ(comMovimento(tela->cdsOrcaLancReti, "SAI"), 0);
}

TEST_F(MovimentoTest, ZeroQuantitiesAreListedAndTheWithdrawalStillRuns) {
    consulta("0002");
    tela->cdsMateriaPrima->first();
    // Read before the button is clicked, because the withdrawal ends with a retrieval that reloads
    // the list.
    const QString produto = tela->cdsMateriaPrima->fieldByName(QStringLiteral("NMPRODUTO")).asString();
    zeraMateria();
    tela->HabilitaBotoes();
    ASSERT_TRUE(tela->sbtRetEst->isEnabled());
    tela->sbtRetEst->click();
    ASSERT_FALSE(listas().isEmpty());
    // Only the first list is compared, since others may follow it; its single row must be the
    // material set to zero.
    EXPECT_EQ(listas().first(), msg("ERRO_ZERO_SAI"));
    const auto zero = ui->callsOf(UiKind::ProblemList).first();
    ASSERT_EQ(zero.rows.size(), 1);
    EXPECT_EQ(zero.cell(0, QStringLiteral("NMPRODUTO")), produto);
    EXPECT_EQ(animacoes(), (QList<int>{1, 6}));
    EXPECT_GT(comMovimento(tela->cdsOrcaLancReti, "SAI"), 0);
}

// Nothing to withdraw anywhere: the server writes nothing, and the operator is told so rather than
// that the withdrawal succeeded.
TEST_F(MovimentoTest, AWithdrawalWithEveryQuantityZeroSaysThatNothingWasWithdrawn) {
    consulta("0002");
    for (tela->cdsMateriaPrima->first(); !tela->cdsMateriaPrima->eof(); tela->cdsMateriaPrima->next())
        zeraMateria();
    tela->HabilitaBotoes();
    ASSERT_TRUE(tela->sbtRetEst->isEnabled());
    tela->sbtRetEst->click();
    // With one material at zero the withdrawal went on. With all of them at zero the list is
    // followed by an error, there is no retrieval and no quote gets a movement.
    EXPECT_EQ(listas(), QStringList{msg("ERRO_ZERO_SAI")});
    EXPECT_EQ(ui->errors(), QStringList{msg("N_RETI_EST")});
    EXPECT_TRUE(ui->informations().isEmpty());
    EXPECT_EQ(animacoes(), QList<int>{1});
    EXPECT_FALSE(ui->busyRunning());
    EXPECT_EQ(comMovimento(tela->cdsOrcaLancReti, "SAI"), 0);
}

TEST_F(MovimentoTest, AnEntryListsTheSkippedProductsAndLeavesTheListUnfiltered) {
    consulta("0001");
    const int produtos = tela->cdsProduto->recordCount();
    tela->sbtLancEst->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(listas(), (QStringList{msg("SEM_ALMOX_ENT"), msg("PROD_INA_ENT")}));
    EXPECT_TRUE(ui->informations().isEmpty());
    EXPECT_EQ(animacoes(), (QList<int>{1, 6}));
    // A filter left on would hide products, so the count must also match the one taken before the
    // click.
    EXPECT_FALSE(tela->cdsProduto->filtered());
    EXPECT_EQ(tela->cdsProduto->recordCount(), produtos);
    EXPECT_GT(comMovimento(tela->cdsOrcaLancReti, "ENT"), 0);
}

TEST_F(MovimentoTest, AnEntryWithNothingSkippedConfirmsItself) {
    consulta("0002");
    const int produtos = tela->cdsProduto->recordCount();
    tela->sbtLancEst->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_TRUE(listas().isEmpty());
    EXPECT_EQ(ui->informations(), QStringList{msg("ENT_EST_SUCESSO")});
    EXPECT_EQ(tela->cdsProduto->recordCount(), produtos);
    EXPECT_FALSE(tela->cdsProduto->filtered());
    // Every product must carry a movement. The call ends on the first record, whose display text
    // is read next.
    EXPECT_EQ(comMovimento(tela->cdsProduto, "TIDLANCRETIORE"), produtos);
    EXPECT_EQ(tela->cdsProduto->fieldByName(QStringLiteral("TIDLANCRETIORE")).displayText(),
              QStringLiteral("Entrada"));
}

TEST_F(MovimentoTest, CancellingNeedsAQuoteWithThatMovement) {
    consulta("0002");
    // Emits the header's signal directly, which inverts the marks as a click on that title does.
    // No quote has a withdrawal on this database yet, so the marks enable the button but the
    // cancellation finds nothing to undo.
    tela->dbgPadrao->horizontalHeader()->sectionClicked(tela->dbgPadrao->columnOf(QStringLiteral("IDCHECK")));
    ASSERT_GT(tela->qtMarcados, 0);
    ASSERT_TRUE(tela->sbtCancReti->isEnabled());
    tela->sbtCancReti->click();
    EXPECT_EQ(ui->errors(), QStringList{msg("N_ORCA_SAI")});
    EXPECT_EQ(animacoes(), QList<int>{1});
    EXPECT_FALSE(ui->busyRunning());
    EXPECT_GT(tela->qtMarcados, 0);  // no retrieval: the marks stay
}

TEST_F(MovimentoTest, CancellingAWithdrawalUndoesItForTheMarkedQuotes) {
    consulta("0002");
    tela->sbtRetEst->click();
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    const int orcamentos = tela->cdsOrcaLancReti->recordCount();
    ASSERT_EQ(comMovimento(tela->cdsOrcaLancReti, "SAI"), orcamentos);
    ui->clear();

    // Marked only now, because the withdrawal ends with a retrieval and a retrieval clears the
    // marks, as the last check shows for the cancellation.
    tela->dbgPadrao->horizontalHeader()->sectionClicked(tela->dbgPadrao->columnOf(QStringLiteral("IDCHECK")));
    tela->sbtCancReti->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(ui->informations(), QStringList{msg("Canc_Reti_Sucesso")});
    EXPECT_EQ(animacoes(), (QList<int>{1, 6}));
    EXPECT_EQ(comMovimento(tela->cdsOrcaLancReti, "SAI"), 0);
    EXPECT_EQ(tela->qtMarcados, 0);
}

// --- Editing quantities -------------------------------------------------------------------------

TEST_F(MovimentoTest, AnEditedRawMaterialQuantityIsSavedWithItsDescription) {
    consulta("0002");
    // The page is chosen first because sbtAlterar acts on the one shown; here it puts both the raw
    // materials and the quotes into edit.
    tela->mnuMatPrim->trigger();
    tela->sbtAlterar->click();
    ASSERT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Edit);
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Edit);
    EXPECT_TRUE(tela->sbtConfirmar->isEnabled());
    const QString produto = tela->cdsMateriaPrima->fieldByName(QStringLiteral("CDPRODUTO")).asString();
    tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).setValue(7.5);

    tela->sbtConfirmar->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(animacoes(), QList<int>{1});
    EXPECT_EQ(tela->cdsMateriaPrima->changeCount(), 0);
    EXPECT_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("DSLANCESTQ")).asString(), msg("Cont_Reti"));
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Browse);
    EXPECT_FALSE(tela->sbtConfirmar->isEnabled());

    // Retrieves again, so that 7.5 is read from the server and not from the edited data set. The
    // product is then located by its code, as the reload need not leave the same record current.
    tela->sbtVerificarClick(tela->sbtVerificar);
    ASSERT_TRUE(tela->cdsMateriaPrima->locate(QStringLiteral("CDPRODUTO"), {produto}));
    EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 7.5);
}

TEST_F(MovimentoTest, APostAfterAWithdrawalIsRefusedAndTheEditsAreLost) {
    consulta("0002");
    tela->sbtRetEst->click();
    ASSERT_GT(comMovimento(tela->cdsVd_Orca, "SAI"), 0);
    ui->clear();
    tela->mnuMatPrim->trigger();
    tela->cdsMateriaPrima->first();
    const double antes = tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat();
    tela->sbtAlterar->click();
    // One more than the stored value differs from it whatever it is, so finding antes again shows
    // that the edit was dropped.
    tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).setValue(antes + 1);
    tela->sbtConfirmar->click();
    EXPECT_EQ(listas(), QStringList{msg("ERRO_SAI")});
    EXPECT_TRUE(ui->errors().isEmpty());
    EXPECT_EQ(tela->cdsMateriaPrima->changeCount(), 0);
    EXPECT_EQ(tela->cdsMateriaPrima->state(), ore::data::DataSetState::Browse);
    EXPECT_DOUBLE_EQ(tela->cdsMateriaPrima->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), antes);
    EXPECT_TRUE(animacoes().isEmpty());
}

TEST_F(MovimentoTest, CancelAsksFirstAndDiscardsOnlyOnYes) {
    consulta("0002");
    tela->mnuProduto->trigger();
    tela->sbtAlterar->click();
    tela->cdsProduto->fieldByName(QStringLiteral("QTMOVIITRETIORE")).setValue(42.0);
    // The answer is set before the click, because the question is asked while click is still
    // running.
    ui->answerMessage(ore::host::mrNo);
    tela->sbtCancelar->click();
    EXPECT_EQ(ui->count(UiKind::Message), 1);
    EXPECT_EQ(tela->cdsProduto->state(), ore::data::DataSetState::Edit);

    ui->answerMessage(ore::host::mrYes);
    tela->sbtCancelar->click();
    EXPECT_EQ(tela->cdsProduto->state(), ore::data::DataSetState::Browse);
    EXPECT_EQ(tela->cdsOrcaLancReti->state(), ore::data::DataSetState::Browse);
    EXPECT_NE(tela->cdsProduto->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat(), 42.0);
    EXPECT_TRUE(tela->sbtRetEst->isEnabled());

    // On the quote page the question comes even with nothing pending.
    tela->mnuOrcaEnco->trigger();
    tela->sbtCancelarClick(tela->sbtCancelar);
    // The count runs on through the test: one question answered No, one answered Yes and one from
    // this call.
    EXPECT_EQ(ui->count(UiKind::Message), 3);
}
