// The quote filter dialog against a real database, with the host's dialogs recorded.

#include <control/Cli_ORE08100.h>
#include <filter/TFiltroContMatPrim.h>

#include <recordingui.h>
#include <testserver.h>

#include <data/clientdataset.h>
#include <data/field.h>
#include <host/dbgeral.h>
#include <host/messages.h>
#include <host/session.h>
#include <widgets/buttonflat.h>
#include <widgets/maskedit.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Cli_ORE08101;
using Cli_ORE08100::Filtro;
using ore::test::TestDatabase;
using ore::test::UiKind;

namespace {

// How long a window may take to come up under a loaded machine; waits end once it is there.
constexpr int kEspera = 30000;

// Each test starts from a session pointing at the suite's database, a fresh recorder and a reset
// Filtro. It opens the dialog with abre(), drives its widgets, then reads Filtro, the st strings
// and what ui recorded. Those are globals, so the tests depend on SetUp and TearDown running
// around each of them.
class FiltroTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // In test mode QStandardPaths gives separate test directories, so files placed through it
        // stay apart from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        banco = std::make_unique<TestDatabase>();
    }
    // banco is static, so it is dropped here while the program is still running and not left to
    // static destruction at exit.
    static void TearDownTestSuite() { banco.reset(); }

    void SetUp() override { usaBanco(*banco); }

    // Makes db the database of everything that follows. Call it before abre() and before queueing
    // answers: it replaces the recorder, so earlier records and answers are gone, and it resets
    // Filtro. The session gets the new URL before the old connection is closed. SetUp calls it for
    // each test, and a test may call it again with a database of its own.
    void usaBanco(TestDatabase& db) {
        ore::host::Session s = ore::host::session();
        s.databaseUrl = db.url();
        s.operatorCode = QStringLiteral("DEMO");
        ore::host::setSession(s);
        ore::host::dtmDBGeral().close();
        ui = std::make_unique<ore::test::RecordingUi>();
        Cli_ORE08100::ResetFiltro();
    }

    // A dialog that was confirmed or cancelled in the test has already left dialogo null. One
    // still open is rejected, and the wait lets the event loop delete it before the recorder and
    // the connection go.
    void TearDown() override {
        if (dialogo) {
            dialogo->reject();
            QTRY_VERIFY(dialogo.isNull());
        }
        ui.reset();
        ore::host::dtmDBGeral().close();
    }

    // Shows a new dialog as an opening does and waits until it has loaded itself.
    TFiltroContMatPrim* abre() {
        // Nothing here deletes the dialog: it goes away by itself after closing, and the QPointer
        // then turns null.
        dialogo = new TFiltroContMatPrim;
        FiltroContMatPrim = dialogo;
        dialogo->show();
        // ADD_FAILURE is used because the ASSERT macros need a function returning void; the test
        // fails but still gets its dialog.
        if (!QTest::qWaitForWindowActive(dialogo, kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
        return dialogo;
    }

    // Shared by the tests of a suite and inherited by GrupoTest, whose own suite set-up builds it
    // anew.
    static inline std::unique_ptr<TestDatabase> banco;
    std::unique_ptr<ore::test::RecordingUi> ui;
    QPointer<TFiltroContMatPrim> dialogo;
};

}  // namespace

TEST_F(FiltroTest, LayoutMatchesTheScreen) {
    TFiltroContMatPrim* d = abre();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Filtro do Controle de Matéria Prima"));
    EXPECT_EQ(d->size(), QSize(572, 159));
    EXPECT_EQ(d->grbFiltroPadrao->geometry(), QRect(0, 0, 517, 159));
    EXPECT_EQ(d->grbOrcamento->geometry(), QRect(6, 10, 154, 80));
    EXPECT_EQ(d->grbEvento->geometry(), QRect(394, 10, 110, 81));
    EXPECT_EQ(d->medDeIntervalo->geometry(), QRect(45, 23, 100, 19));
    EXPECT_TRUE(d->grbCliente->font().bold());
    // Qt hands a parent's font down to children that set none of their own, so a bold group box
    // could turn an edit bold as well.
    EXPECT_FALSE(d->medDeIntervalo->font().bold());
    for (ore::widgets::TButtonFlat* b : {d->sbtCliente, d->sbtTipoServ, d->sbtTipoEven}) {
        EXPECT_EQ(b->size(), QSize(21, 21));
        // With Qt::NoFocus a click on the button does not take the focus, so it does not count as
        // leaving a number field.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(b->toolTip(), QStringLiteral("Pesquisar"));
    }
}

// --- Interval ------------------------------------------------------------------------------

TEST_F(FiltroTest, LeavingTheFirstNumberCopiesItAdjustedToTheSecond) {
    TFiltroContMatPrim* d = abre();
    // A value is already there, so the copy is seen to replace it: 200 becomes 0000000123.
    d->medAteIntervalo->setText(QStringLiteral("200"));
    d->medDeIntervalo->setFocus();
    QTest::keyClicks(d->medDeIntervalo, QStringLiteral("123"));
    d->medAteIntervalo->setFocus();
    // The adjustment pads with zeros on the left to ten digits: 123 gets seven of them.
    EXPECT_EQ(d->medDeIntervalo->text(), QStringLiteral("0000000123"));
    EXPECT_EQ(d->medAteIntervalo->text(), QStringLiteral("0000000123"));

    // Leaving the second number pads only that one. 99 is below the first number, 123, and is
    // still kept.
    d->medAteIntervalo->setText(QStringLiteral("99"));
    d->rbtTCliente->setFocus();
    EXPECT_EQ(d->medAteIntervalo->text(), QStringLiteral("0000000099"));

    // An empty first number empties the second as well.
    d->medDeIntervalo->setFocus();
    // The text is cleared while the field has the focus, so that the next line leaves it empty.
    d->medDeIntervalo->setText(QString());
    d->rbtTCliente->setFocus();
    EXPECT_TRUE(d->medAteIntervalo->text().isEmpty());
}

TEST_F(FiltroTest, ConfirmingStoresTheNumbersAsTheyStandEvenUnordered) {
    TFiltroContMatPrim* d = abre();
    d->medDeIntervalo->setText(QStringLiteral("500"));
    d->medAteIntervalo->setText(QStringLiteral("0000000100"));
    // click() does not move the focus, so no field is left and no padding happens: 500 is stored
    // with three digits, and above the 100 of the second number.
    d->sbtConfirma->click();
    EXPECT_TRUE(ui->errors().isEmpty());
    EXPECT_EQ(Filtro.NrOrcaEven.De, QStringLiteral("500"));
    EXPECT_EQ(Filtro.NrOrcaEven.Ate, QStringLiteral("0000000100"));
    QTRY_VERIFY(dialogo.isNull());
}

// --- All or list ---------------------------------------------------------------------------

namespace {

// One row describes one group of the dialog through pointers to members, so a single test body
// serves all three; d->*g.botao is that group's button on the dialog d.
struct Grupo {
    // Names the test instance and also selects the part of Filtro in
    // ListThenAllKeepsTheListForLater, so a renamed or added group must be matched there too.
    const char* nome;
    QRadioButton* TFiltroContMatPrim::*todos;
    QRadioButton* TFiltroContMatPrim::*lista;
    ore::widgets::TButtonFlat* TFiltroContMatPrim::*botao;
    // The global string that holds the picked codes while the dialog is open; they reach Filtro
    // only on confirming.
    QString* codigos;
    const char* titulo;
    const char* campoChave;
    const char* erroLista;
    // A key for msgPadrao->Msg, not the message itself.
    const char* chaveVazia;
    bool focoNoTodos;  // where the focus goes when its table is empty
};

const Grupo kGrupos[] = {
    {"cliente", &TFiltroContMatPrim::rbtTCliente, &TFiltroContMatPrim::rbtLCliente,
     &TFiltroContMatPrim::sbtCliente, &stCliente, "Cliente", "CDCLIENTE", "Cliente deve ser informado.",
     "CLIE", false},
    {"servico", &TFiltroContMatPrim::rbtTTipoServ, &TFiltroContMatPrim::rbtLTipoServ,
     &TFiltroContMatPrim::sbtTipoServ, &stTipoServ, "Tipo de Serviço", "CDTPSERVEVEN",
     "Tipo de Serviço deve ser informado.", "Serv", true},
    {"evento", &TFiltroContMatPrim::rbtTTipoEven, &TFiltroContMatPrim::rbtLTipoEven,
     &TFiltroContMatPrim::sbtTipoEven, &stTipoEven, "Tipo de Evento", "CDTIPOEVENTO",
     "Tipo de Evento deve ser informado.", "Even", false},
};

// Inherits the fixture with its suite set-up, so each group runs with its own fresh dialog,
// recorder and filter.
class GrupoTest : public FiltroTest, public ::testing::WithParamInterface<Grupo> {};

// GoogleTest accepts only ASCII letters, digits and underscores in these names, and they must be
// unique; hence "servico" without the cedilla.
std::string nomeGrupo(const ::testing::TestParamInfo<Grupo>& info) {
    return info.param.nome;
}

}  // namespace

TEST_P(GrupoTest, TheSearchButtonFollowsTheListChoice) {
    const Grupo& g = GetParam();
    TFiltroContMatPrim* d = abre();
    EXPECT_TRUE((d->*g.todos)->isChecked());
    EXPECT_FALSE((d->*g.botao)->isEnabled());
    QTest::mouseClick(d->*g.lista, Qt::LeftButton);
    EXPECT_TRUE((d->*g.botao)->isEnabled());
    QTest::mouseClick(d->*g.todos, Qt::LeftButton);
    EXPECT_FALSE((d->*g.botao)->isEnabled());
}

TEST_P(GrupoTest, SearchListsTheTableAndKeepsThePick) {
    const Grupo& g = GetParam();
    TFiltroContMatPrim* d = abre();
    (d->*g.lista)->setChecked(true);
    // The answer is queued first because the search runs inside click(): its result is read right
    // after it.
    ui->answerListSearch(QStringLiteral("A1,B2"));
    (d->*g.botao)->click();
    const auto busca = ui->lastOf(UiKind::ListSearch);
    // Asserted, not just expected, because busca is dereferenced below.
    ASSERT_TRUE(busca);
    EXPECT_EQ(busca->text, QString::fromUtf8(g.titulo));
    EXPECT_EQ(busca->keyField, QString::fromLatin1(g.campoChave));
    EXPECT_GT(busca->rows.size(), 1);
    EXPECT_EQ(*g.codigos, QStringLiteral("A1,B2"));

    // A cancelled search leaves the pick as it was.
    ui->cancelListSearch();
    (d->*g.botao)->click();
    EXPECT_EQ(*g.codigos, QStringLiteral("A1,B2"));
    EXPECT_TRUE(ui->errors().isEmpty());
}

TEST_P(GrupoTest, F9OnTheListButtonSearchesEvenWithTheButtonDisabled) {
    const Grupo& g = GetParam();
    TFiltroContMatPrim* d = abre();
    // The button must still be off here, or the test would not show that F9 works without it.
    ASSERT_FALSE((d->*g.botao)->isEnabled());
    (d->*g.lista)->setFocus();
    ui->answerListSearch(QStringLiteral("X"));
    QTest::keyClick(d->*g.lista, Qt::Key_F9);
    EXPECT_EQ(ui->count(UiKind::ListSearch), 1);
    EXPECT_EQ(*g.codigos, QStringLiteral("X"));
    // Only F9 searches.
    QTest::keyClick(d->*g.lista, Qt::Key_F8);
    // The count runs over the whole test, so it stays at the one search made by F9.
    EXPECT_EQ(ui->count(UiKind::ListSearch), 1);
}

TEST_P(GrupoTest, AListChoiceWithNothingPickedIsRefusedOnItsListButton) {
    const Grupo& g = GetParam();
    TFiltroContMatPrim* d = abre();
    (d->*g.lista)->setChecked(true);
    // The focus is put elsewhere first, so that finding it on the list button proves the refusal
    // moved it.
    d->medDeIntervalo->setFocus();
    d->sbtConfirma->click();
    EXPECT_EQ(ui->errors(), QStringList{QString::fromUtf8(g.erroLista)});
    EXPECT_EQ(QApplication::focusWidget(), d->*g.lista);
    // The refusal comes before anything is stored: the three groups still stand at "all", as the
    // reset left them.
    EXPECT_TRUE(Filtro.Cliente.Todos && Filtro.TipoServ.Todos && Filtro.TipoEven.Todos);
    EXPECT_TRUE(d->isVisible());
}

TEST_P(GrupoTest, ListThenAllKeepsTheListForLater) {
    const Grupo& g = GetParam();
    TFiltroContMatPrim* d = abre();
    (d->*g.lista)->setChecked(true);
    ui->answerListSearch(QStringLiteral("C1,C2"));
    (d->*g.botao)->click();
    (d->*g.todos)->setChecked(true);
    (d->*g.lista)->setChecked(true);
    (d->*g.todos)->setChecked(true);
    d->sbtConfirma->click();
    EXPECT_TRUE(ui->errors().isEmpty());
    // The members of Filtro are picked by the group's name; whatever is neither "cliente" nor
    // "servico" is taken as the event group.
    const auto [todos, lista] = [&]() -> std::pair<bool, QString> {
        if (QLatin1String(g.nome) == QLatin1String("cliente"))
            return {Filtro.Cliente.Todos, Filtro.Cliente.Lista};
        if (QLatin1String(g.nome) == QLatin1String("servico"))
            return {Filtro.TipoServ.Todos, Filtro.TipoServ.Lista};
        return {Filtro.TipoEven.Todos, Filtro.TipoEven.Lista};
    }();
    // Both parts are stored on confirming: the choice is "all", yet Lista still holds C1,C2. A
    // filled Lista therefore does not mean that the list applies.
    EXPECT_TRUE(todos);
    EXPECT_EQ(lista, QStringLiteral("C1,C2"));
}

TEST_P(GrupoTest, AnEmptyTableIsReportedAndTheFocusMoves) {
    const Grupo& g = GetParam();
    // This database lives only as long as the test body, while TearDown runs after it; that is why
    // the dialog and the connection are closed at the end of the body.
    TestDatabase vazio(TestDatabase::Options{TestDatabase::Engine::Sqlite, false, 0});
    // Must come before abre(), so that the dialog's queries go to the empty database.
    usaBanco(vazio);
    TFiltroContMatPrim* d = abre();
    (d->*g.lista)->setChecked(true);
    d->medDeIntervalo->setFocus();
    // Set after opening, because opening loads these strings from Filtro and would overwrite them.
    // The K must survive the failed search.
    stCliente = stTipoServ = stTipoEven = QStringLiteral("K");
    (d->*g.botao)->click();
    ASSERT_EQ(ui->errors().size(), 1);
    // The expected text comes from the dialog's own messages, so its wording is not fixed here.
    EXPECT_EQ(ui->errors().first(), d->msgPadrao->Msg(QString::fromLatin1(g.chaveVazia)));
    EXPECT_EQ(ui->count(UiKind::ListSearch), 0);
    // Only the service group goes back to its "all" button; the client and event groups land on
    // the list button.
    EXPECT_EQ(QApplication::focusWidget(), g.focoNoTodos ? d->*g.todos : d->*g.lista);
    EXPECT_EQ(*g.codigos, QStringLiteral("K"));
    dialogo->reject();
    QTRY_VERIFY(dialogo.isNull());
    ore::host::dtmDBGeral().close();
}

// Six tests over three groups give eighteen instances, each ending in the group's name, such as
// "/cliente".
INSTANTIATE_TEST_SUITE_P(Grupos, GrupoTest, ::testing::ValuesIn(kGrupos), nomeGrupo);

TEST_F(FiltroTest, OnlyTheFirstGroupWithoutAListIsReported) {
    TFiltroContMatPrim* d = abre();
    d->rbtLCliente->setChecked(true);
    d->rbtLTipoServ->setChecked(true);
    d->rbtLTipoEven->setChecked(true);
    // The client group now passes, so the service group is the first to lack a list. The event
    // group lacks one too but is not reported.
    stCliente = QStringLiteral("000001");
    d->sbtConfirma->click();
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Tipo de Serviço deve ser informado.")});
    EXPECT_EQ(QApplication::focusWidget(), d->rbtLTipoServ);
}

TEST_F(FiltroTest, AllGroupsConfirmWithEmptyLists) {
    TFiltroContMatPrim* d = abre();
    d->sbtConfirma->click();
    EXPECT_TRUE(ui->errors().isEmpty());
    QTRY_VERIFY(dialogo.isNull());
}

// --- Openings -------------------------------------------------------------------------------

TEST_F(FiltroTest, OpeningsWithoutConfirmingShowTheFilterAsItIs) {
    Filtro.NrOrcaEven = {QStringLiteral("0000000101"), QStringLiteral("0000000105")};
    Filtro.Cliente = {false, QStringLiteral("000001,000004")};
    Filtro.TipoServ = {true, QStringLiteral("BUF")};
    Filtro.TipoEven = {false, QStringLiteral("CAS")};
    const Cli_ORE08100::TFiltro antes = Filtro;

    int aberturas = 0;
    // Stands in for the modal loop: it receives the dialog, shows it, checks it, changes it and
    // cancels. It runs for both openings, so the second round finds the first round's changes if
    // any of them outlived the cancel.
    auto confere = [&](QWidget& w) {
        auto& d = static_cast<TFiltroContMatPrim&>(w);
        w.show();
        if (!QTest::qWaitForWindowActive(&w, kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
        EXPECT_EQ(d.medDeIntervalo->text(), QStringLiteral("0000000101"));
        EXPECT_EQ(d.medAteIntervalo->text(), QStringLiteral("0000000105"));
        EXPECT_TRUE(d.rbtLCliente->isChecked());
        EXPECT_TRUE(d.sbtCliente->isEnabled());
        EXPECT_TRUE(d.rbtTTipoServ->isChecked());
        EXPECT_FALSE(d.sbtTipoServ->isEnabled());
        EXPECT_TRUE(d.rbtLTipoEven->isChecked());
        EXPECT_EQ(stCliente, QStringLiteral("000001,000004"));
        EXPECT_EQ(stTipoServ, QStringLiteral("BUF"));
        EXPECT_EQ(stTipoEven, QStringLiteral("CAS"));
        // Changes that are never confirmed.
        d.medDeIntervalo->setText(QStringLiteral("9"));
        d.rbtTCliente->setChecked(true);
        d.rbtLTipoServ->setChecked(true);
        // The code string is global and outlives the dialog, so the next opening has to load CAS
        // again from Filtro.
        stTipoEven = QStringLiteral("FOR");
        d.reject();
        ++aberturas;
        return ore::host::mrCancel;
    };
    // One answer is queued for each of the two openings below.
    ui->answerRunModal(confere);
    ui->answerRunModal(confere);
    CriaFiltroContMatPrim();
    CriaFiltroContMatPrim();
    // Without this count the test would pass even if the checks inside confere had never run.
    EXPECT_EQ(aberturas, 2);
    EXPECT_EQ(Filtro.NrOrcaEven.De, antes.NrOrcaEven.De);
    EXPECT_EQ(Filtro.Cliente.Todos, antes.Cliente.Todos);
    EXPECT_EQ(Filtro.TipoServ.Todos, antes.TipoServ.Todos);
    EXPECT_EQ(Filtro.TipoEven.Lista, antes.TipoEven.Lista);
    // The deletion may wait for the event loop, so the pointer is polled and not read once.
    QTRY_COMPARE(FiltroContMatPrim, nullptr);
    // Null means that each override cursor set during the openings has been restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FiltroTest, SavedOptionsComeBackAndAreConfirmed) {
    // Drops options left by an earlier run; a missing file does no harm, as the result is ignored.
    QFile::remove(ore::host::TfrmFiltroPadrao::optionsFile(QStringLiteral("ORE08101")));
    TFiltroContMatPrim* d = abre();
    d->rbtLCliente->setChecked(true);
    d->rbtLTipoEven->setChecked(true);
    stCliente = QStringLiteral("000002,000005");
    stTipoEven = QStringLiteral("ANI");
    // The service group stays on "all", yet its list is saved and loaded like the others.
    stTipoServ = QStringLiteral("JAN");
    d->btfSaveOpc->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();

    // The strings are changed between saving and loading, so the values found afterwards can only
    // come from the load.
    stCliente = QStringLiteral("000003");
    stTipoEven.clear();
    stTipoServ.clear();
    d->btfLoadOpc->click();
    EXPECT_EQ(stCliente, QStringLiteral("000002,000005"));
    EXPECT_EQ(stTipoEven, QStringLiteral("ANI"));
    EXPECT_EQ(stTipoServ, QStringLiteral("JAN"));
    // Loading touches neither the choices nor the filter.
    EXPECT_TRUE(d->rbtTTipoServ->isChecked());
    // Loading fills only the code strings; Filtro changes at the confirmation below.
    EXPECT_TRUE(Filtro.Cliente.Lista.isEmpty());

    d->sbtConfirma->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_FALSE(Filtro.Cliente.Todos);
    EXPECT_EQ(Filtro.Cliente.Lista, QStringLiteral("000002,000005"));
    EXPECT_EQ(Filtro.TipoEven.Lista, QStringLiteral("ANI"));
    EXPECT_TRUE(Filtro.TipoServ.Todos);
    EXPECT_EQ(Filtro.TipoServ.Lista, QStringLiteral("JAN"));
}

// --- Look-ups ------------------------------------------------------------------------------

TEST_F(FiltroTest, RegistrationNumbersFollowTheirOwnPersonType) {
    TFiltroContMatPrim* d = abre();
    d->qryCliente->Open();
    ore::data::ClientDataSet& c = d->qryCliente->Query();
    // CPF has 11 digits, grouped 3.3.3-2, and CNPJ has 14, grouped 2.3.3/4-2. The person type of
    // each row decides which pattern its number must match.
    const QRegularExpression cpf(QStringLiteral("^\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}$"));
    const QRegularExpression cnpj(QStringLiteral("^\\d{2}\\.\\d{3}\\.\\d{3}/\\d{4}-\\d{2}$"));
    int fisicas = 0, juridicas = 0;
    for (c.first(); !c.eof(); c.next()) {
        const QString tipo = c.fieldByName(QStringLiteral("IDTPIJURCLIE")).asString();
        const QString texto = c.fieldByName(QStringLiteral("NRINSJURCLIE")).displayText();
        if (tipo == QLatin1String("F")) {
            ++fisicas;
            EXPECT_TRUE(cpf.match(texto).hasMatch()) << texto.toStdString();
        } else if (tipo == QLatin1String("J")) {
            ++juridicas;
            EXPECT_TRUE(cnpj.match(texto).hasMatch()) << texto.toStdString();
        }
        // The text for editing must carry the same mask as the text for display, whatever the
        // person type.
        EXPECT_EQ(c.fieldByName(QStringLiteral("NRINSJURCLIE")).text(), texto);
    }
    // Both kinds must occur in the data, or one of the patterns would never have been tried.
    EXPECT_GT(fisicas, 0);
    EXPECT_GT(juridicas, 0);
}

namespace {

// The three look-ups once per database engine that this run offers.
class ConsultasTest : public ::testing::TestWithParam<TestDatabase::Engine> {};

}  // namespace

TEST_P(ConsultasTest, TheLookUpsRunAsWritten) {
    if (GetParam() == TestDatabase::Engine::Postgres && ore::test::postgresClusterUrl().isEmpty())
        GTEST_SKIP() << "sem cluster PostgreSQL nesta execução";
    TestDatabase db(TestDatabase::Options{GetParam(), true, 0});
    // This suite does not use FiltroTest, so it sets the database and closes the old connection
    // itself.
    ore::host::session().databaseUrl = db.url();
    ore::host::dtmDBGeral().close();
    ore::test::RecordingUi ui;
    {
        // The dialog is never shown and lives on the stack; the inner block destroys it, with its
        // queries, before the connection is closed and db goes.
        TFiltroContMatPrim d;
        for (ore::host::TADOIBQuery* q : {d.qryCliente, d.qryTipoServ, d.qryTipoEvento}) {
            q->Open();
            EXPECT_FALSE(q->IsEmpty()) << q->objectName().toStdString();
        }
        // One line per client with a principal address, in registration order.
        ore::data::ClientDataSet& c = d.qryCliente->Query();
        // A client joined to more than one address line would raise this count.
        EXPECT_EQ(c.recordCount(), 6);
        QStringList numeros;
        for (c.first(); !c.eof(); c.next())
            numeros << c.fieldByName(QStringLiteral("NRINSJURCLIE")).asString();
        // The order is checked against a sorted copy, so no registration number is written into
        // the test.
        QStringList ordenados = numeros;
        ordenados.sort();
        EXPECT_EQ(numeros, ordenados);
    }
    ore::host::dtmDBGeral().close();
}

// PostgreSQL is always listed and skips itself when no cluster is offered, so the run reports it
// as skipped.
INSTANTIATE_TEST_SUITE_P(Bancos, ConsultasTest,
                         ::testing::Values(TestDatabase::Engine::Sqlite, TestDatabase::Engine::Postgres),
                         [](const ::testing::TestParamInfo<TestDatabase::Engine>& info) {
                             return info.param == TestDatabase::Engine::Sqlite ? "sqlite" : "postgres";
                         });
