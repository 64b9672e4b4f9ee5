// The material-control report screen against the real application server and its database, with
// the host's dialogs recorded and the layouts in a folder of the test's own.

#include <report/Cli_ORE08102.h>
#include <report/TfrmRelControleMateria.h>

#include "reportprobe.h"

#include <recordingui.h>
#include <testserver.h>

#include <data/clientdataset.h>
#include <data/field.h>
#include <data/format.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/pesquisa.h>
#include <host/session.h>
#include <report/reportdesigner.h>
#include <server/db/grants.h>
#include <widgets/buttonflat.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace Cli_ORE08102;
using ore::report::TReportDesignerDialog;
using ore::report::TReportParams;
using ore::test::UiKind;

namespace {

// Gives a date as the text a person types into the date fields: 5 March 2026 becomes "05/03/2026".
QString dataTexto(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}
// The seeded quotes of branch 0001 fall within the next four weeks.
const QDate kInicio = QDate::currentDate().addDays(-1);
// Both ends are computed once, when the program starts, so all tests of a run share one period.
// From yesterday to 40 days ahead it spans the four weeks of the seeded quotes with room to spare.
const QDate kFim = QDate::currentDate().addDays(40);

// The server and the home folder are shared by a suite, while the layout folders, the recorder of
// dialogs and the screen are new for each test. Tests open the screen with abre() or abreValida(),
// drive its controls or call its handlers through roda(), and then read what ui recorded.
class RelatorioTest : public ::testing::Test {
protected:
    // The parameterised suites derived from this class inherit this function, so googletest runs
    // it once for each suite, and each gets a server and a home folder of its own.
    static void SetUpTestSuite() {
        // The documents and data folders of a home of the tests' own.
        casa = std::make_unique<QTemporaryDir>();
        // The variables are set before the server is created, so paths that are derived from the
        // home folder from here on fall inside the temporary one.
        const QByteArray raiz = QFile::encodeName(casa->path());
        qputenv("HOME", raiz);
        qputenv("XDG_DATA_HOME", raiz + "/.local/share");
        qputenv("XDG_CONFIG_HOME", raiz + "/.config");
        qputenv("XDG_CACHE_HOME", raiz + "/.cache");
        servidor = std::make_unique<ore::test::TestServer>();
    }
    static void TearDownTestSuite() {
        // The server goes first, while the home folder it was started with still exists.
        servidor.reset();
        casa.reset();
    }

    void SetUp() override {
        // Some tests change the session's operator, token or branch and leave them changed; the
        // starting state that the next test relies on, such as branch 0001, comes from this call.
        servidor->applyToDemoBranch();
        ore::host::dtmDBGeral().close();
        ASSERT_TRUE(pasta.isValid());
        // The program's layouts, copied so that a test may change them, and the user's own.
        QDir programa(pasta.filePath(QStringLiteral("share/ORE081")));
        // QFile::copy does not create folders, so the target must exist before the loop.
        ASSERT_TRUE(programa.mkpath(QStringLiteral(".")));
        // ORE_REPORTS_SOURCE_DIR is a string literal supplied by the build; the compiler joins it
        // with the subfolder that follows.
        const QDir fonte(QStringLiteral(ORE_REPORTS_SOURCE_DIR "/ORE081"));
        for (const QString& f : fonte.entryList({QStringLiteral("*.orl")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(fonte.filePath(f), programa.filePath(f)));
        // Both folders are set before any screen is opened, because the screen fills its list of
        // layouts from them.
        TReportDesignerDialog::setReportsDir(pasta.filePath(QStringLiteral("usuario")));
        TReportDesignerDialog::setShippedReportsDir(pasta.filePath(QStringLiteral("share")));
        // The module keeps values such as stCliente outside the screen, so they would pass from
        // one test to the next. The case listaSemClientes, for one, needs that list to be empty.
        Initialization();
        ui = std::make_unique<ore::test::RecordingUi>();
    }

    // With no argument this gives the folder itself, which some tests list, remove or expect to
    // find in a message.
    QString doPrograma(const QString& arquivo = {}) const {
        return QDir(pasta.filePath(QStringLiteral("share/ORE081"))).filePath(arquivo);
    }
    QString doUsuario(const QString& arquivo = {}) const {
        return QDir(pasta.filePath(QStringLiteral("usuario/ORE081"))).filePath(arquivo);
    }
    static void grava(const QString& path, const QByteArray& conteudo) {
        // A fatal assertion leaves only the function it stands in: if the file cannot be written,
        // the failure is recorded but the calling test goes on.
        ASSERT_TRUE(ore::test::writeFile(path, conteudo)) << path.toStdString();
    }

    void TearDown() override {
        // Tests that close their own screen leave the pointer null and skip this. Otherwise
        // reject() starts the closing, and the wait runs the event loop until the screen has
        // deleted itself.
        if (tela) {
            tela->reject();
            QTRY_VERIFY(tela.isNull());
        }
        // The recorder is dropped after the screen is gone, so a dialog raised while it closes
        // would still be recorded.
        ui.reset();
        TReportDesignerDialog::setReportsDir({});
        TReportDesignerDialog::setShippedReportsDir({});
    }

    // Opens the screen and makes it the module's current one. The wait matters because the first
    // activation fills in the branch and because focus checks need an active window.
    TfrmRelControleMateria* abre() {
        tela = new TfrmRelControleMateria;
        frmRelControleMateria = tela;
        tela->show();
        // ADD_FAILURE is used because the fatal assertions of googletest return without a value
        // and so cannot stand in a function that returns a pointer.
        if (!QTest::qWaitForWindowActive(tela)) ADD_FAILURE() << "a tela não foi ativada";
        return tela;
    }

    // A screen whose every check passes: branch 0001, the seeded period, all quotes, all clients.
    TfrmRelControleMateria* abreValida() {
        // The activation in abre() has already supplied branch 0001; the period is what is still
        // missing.
        TfrmRelControleMateria* t = abre();
        t->depDePeriodo->setText(dataTexto(kInicio));
        t->depAtePeriodo->setText(dataTexto(kFim));
        return t;
    }

    static QString foco() {
        QWidget* w = QApplication::focusWidget();
        // With no focused widget the name is empty, so a comparison fails with a message instead
        // of the test crashing.
        return w ? w->objectName() : QString();
    }

    // Runs a handler the way an event does; true when it went through.
    static bool roda(const std::function<void()>& fn) { return ore::host::guard(fn); }

    // Declared static inline, these two are single objects shared with the derived suites; one
    // suite resets them before the next creates them again.
    static inline std::unique_ptr<QTemporaryDir> casa;
    static inline std::unique_ptr<ore::test::TestServer> servidor;
    QTemporaryDir pasta;
    std::unique_ptr<ore::test::RecordingUi> ui;
    // The screen deletes itself after closing; QPointer then turns null by itself, which is what
    // the tests wait for.
    QPointer<TfrmRelControleMateria> tela;
};

}  // namespace

// --- Screen --------------------------------------------------------------------------------------

TEST_F(RelatorioTest, ScreenCarriesItsCodesControlsAndCatalogue) {
    // Opened without a period on purpose: these are the values the screen has before anyone
    // touches it.
    TfrmRelControleMateria* t = abre();
    EXPECT_EQ(t->windowTitle(), QStringLiteral("Controle de Matéria Prima"));
    EXPECT_EQ(t->size(), QSize(412, 173));
    EXPECT_EQ(t->lblCodTela->text(), QStringLiteral("ORE08102"));
    EXPECT_EQ(t->lblCodRel->text(), QStringLiteral("ORE081"));
    EXPECT_EQ(t->lblCodRel->parentWidget(), t->panMenu);
    EXPECT_EQ(t->grbNrOrca->title(), QStringLiteral("Nr.  Orçamento"));
    EXPECT_TRUE(t->lblFilial->font().bold());
    EXPECT_TRUE(t->rbtTCliente->isChecked());
    EXPECT_FALSE(t->sbtCliente->isEnabled());
    EXPECT_FALSE(t->edtFilial->isEnabled());
    EXPECT_EQ(t->btnFilial->toolTip(), QStringLiteral("Pesquisar"));
    EXPECT_EQ(t->medFilial->maxLength(), 4);
    EXPECT_EQ(t->medNrOrcaDe->maxLength(), 10);

    // Mandatory fields are marked with the palette's tooltip colour as their background. The
    // branch and both dates carry it; the quote number, which may stay empty, does not.
    const QColor obrigatorio = t->palette().color(QPalette::ToolTipBase);
    for (QWidget* w : {static_cast<QWidget*>(t->medFilial), static_cast<QWidget*>(t->depDePeriodo),
                       static_cast<QWidget*>(t->depAtePeriodo)})
        EXPECT_EQ(w->palette().color(QPalette::Base), obrigatorio) << w->objectName().toStdString();
    EXPECT_NE(t->medNrOrcaDe->palette().color(QPalette::Base), obrigatorio);
    EXPECT_EQ(t->depDePeriodo->validDateColor(), QColor(Qt::blue));
    EXPECT_EQ(t->depDePeriodo->nomeSemana().value(6), QStringLiteral("Sábado"));

    // Tab order through the input controls.
    QStringList ordem;
    QWidget* w = t->medFilial;
    // Follows the focus chain for seven stops. The inner loop moves at least one widget on, then
    // passes over those that cannot take the focus, are disabled or have no name, such as the
    // inner parts of composite controls.
    for (int i = 0; i < 7; ++i) {
        ordem << w->objectName();
        do w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isEnabled() || w->objectName().isEmpty());
    }
    EXPECT_EQ(ordem, (QStringList{"medFilial", "depDePeriodo", "depAtePeriodo", "medNrOrcaDe", "medNrOrcaAte",
                                  "rbtTCliente", "rbtLCliente"}));

    QStringList chaves;
    // Each entry has the form key|text, and section 0 is the key. The lists are compared in order,
    // so moving an entry fails as well as losing one.
    for (const QString& l : t->msgPadrao->Messages) chaves << l.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(chaves, (QStringList{"Arq_Rel_Err", "NovoCaption", "NovoPrompt", "VD_TRAD", "FILIAL",
                                   "FILI_N_CAD", "Inf_DeInterOrca", "CLIENTE", "CLIE_N_INF", "DTINI_N_INF",
                                   "DTFIM_N_INF", "ORCINI_MAIOR", "DTEVEINI_MAIOR", "DATA_N_INF", "DATA_INI",
                                   "DATA_FIN", "ORCINI_N_INF", "ORCFIN_N_INF"}));
    // Three entries, one for each layout copied in SetUp; other tests use the positions 0, 1 and 2
    // and count on them.
    EXPECT_EQ(t->cbbReportNames->count(), 3);
    EXPECT_EQ(t->cbbReportNames->currentIndex(), 0);
    EXPECT_EQ(t->cbbReportNames->itemText(2), QStringLiteral("Composição dos produtos"));
    EXPECT_TRUE(t->netCompProd->connected());
    EXPECT_EQ(t->netCompProd->serverName(), QStringLiteral("ore08100.rdmContMatPrim"));
    EXPECT_FALSE(t->netCompProd->throwException());
}

TEST_F(RelatorioTest, FirstActivationTakesTheSessionBranchAndModuFiliLocksIt) {
    // Set before the screen opens, because the first activation is the moment when it is read.
    ore::host::session().moduFili = true;
    TfrmRelControleMateria* t = abre();
    EXPECT_FALSE(boPrimVez);
    EXPECT_EQ(t->medFilial->text(), QStringLiteral("0001"));
    EXPECT_EQ(t->edtFilial->text(), QStringLiteral("Matriz - São Paulo"));
    EXPECT_FALSE(t->lblFilial->isEnabled());
    EXPECT_FALSE(t->medFilial->isEnabled());
    EXPECT_FALSE(t->btnFilial->isEnabled());

    // Later activations change nothing.
    ore::host::session().moduFili = false;
    ore::host::session().branch = QStringLiteral("0002");
    // 0003 differs both from the first branch and from the session's new one, so a second
    // activation that took either would be noticed.
    t->medFilial->setText(QStringLiteral("0003"));
    t->FormActivate(t);
    EXPECT_EQ(t->medFilial->text(), QStringLiteral("0003"));
    EXPECT_FALSE(t->medFilial->isEnabled());
}

TEST_F(RelatorioTest, CriaRelControleMateriaShowsANewScreenModally) {
    QPointer<TfrmRelControleMateria> vista;
    // The recorder calls this in place of running the dialog modally, so the function has to show
    // the window itself for the activation to happen, and to reject it for the screen to go away.
    ui->answerRunModal([&](QWidget& w) {
        vista = qobject_cast<TfrmRelControleMateria*>(&w);
        w.show();
        EXPECT_EQ(frmRelControleMateria, vista.data());
        EXPECT_FALSE(boPrimVez);
        EXPECT_EQ(vista->medFilial->text(), QStringLiteral("0001"));
        static_cast<QDialog&>(w).reject();
        return ore::host::mrCancel;
    });
    // Returns only after the queued answer has run, so everything inside the lambda has been
    // checked by the next line.
    CriaRelControleMateria();
    ASSERT_EQ(ui->count(UiKind::RunModal), 1);
    EXPECT_EQ(ui->lastOf(UiKind::RunModal)->text, QStringLiteral("frmRelControleMateria"));
    // No override cursor may remain, or the application would go on showing it after the screen
    // has closed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The deletion is deferred to the event loop, hence the wait; the module's pointer must be
    // cleared along with the screen and not left dangling.
    QTRY_VERIFY(vista.isNull());
    EXPECT_EQ(frmRelControleMateria, nullptr);
}

// --- Branch --------------------------------------------------------------------------------------

TEST_F(RelatorioTest, BranchIsAdjustedAndReplacedByTheStoredCodeOrRefused) {
    TfrmRelControleMateria* t = abre();
    // The check belongs to leaving the field, so the focus must enter it first and then move on.
    // "2" is filled to the four digits "0002" and the branch name is looked up.
    t->medFilial->setFocus();
    t->medFilial->setText(QStringLiteral("2"));
    t->depDePeriodo->setFocus();
    EXPECT_TRUE(ui->errors().isEmpty());
    EXPECT_EQ(t->medFilial->text(), QStringLiteral("0002"));
    EXPECT_EQ(t->edtFilial->text(), QStringLiteral("Filial Campinas"));

    t->medFilial->setFocus();
    t->medFilial->setText(QStringLiteral("9"));
    // "9" is adjusted to "0009" before the look-up fails, so the adjusted code stays in the field
    // and the focus comes back to it.
    t->depDePeriodo->setFocus();
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Filial não cadastrada.")});
    EXPECT_EQ(foco(), QStringLiteral("medFilial"));
    EXPECT_EQ(t->medFilial->text(), QStringLiteral("0009"));
    // Typing does not clear the name shown.
    EXPECT_EQ(t->edtFilial->text(), QStringLiteral("Filial Campinas"));
}

TEST_F(RelatorioTest, BranchSearchCopiesNameAndCode) {
    TfrmRelControleMateria* t = abre();
    // The answer is queued before the click. Rows count from zero, so 2 is the third branch, 0003.
    ui->answerPickRow(2);
    t->btnFilial->click();
    const auto busca = ui->lastOf(UiKind::PickRow);
    ASSERT_TRUE(busca);
    EXPECT_EQ(busca->text, QStringLiteral("Filial"));
    EXPECT_EQ(t->medFilial->text(), QStringLiteral("0003"));
    EXPECT_EQ(t->edtFilial->text(), QStringLiteral("Filial Santos"));
}

// --- General validation --------------------------------------------------------------------------

namespace {

// One deviation from the valid screen of abreValida(), with the outcome of Vd_Geral that it must
// lead to.
struct CasoGeral {
    const char* nome;
    std::function<void(TfrmRelControleMateria&)> prepara;
    const char* erro;  // nullptr: passes
    // Read only for cases that fail; those that pass carry an empty text.
    const char* foco;
};

// The cases show the order of the checks as well as the checks: in the first one both the branch
// and the start date are empty, and only the branch is reported.
const CasoGeral kCasosGerais[] = {
    {"ramoEPeriodoVazios",
     [](TfrmRelControleMateria& t) {
         t.medFilial->setText({});
         t.depDePeriodo->setText({});
     },
     "Filial deve ser informada.", "medFilial"},
    {"filialInexistente", [](TfrmRelControleMateria& t) { t.medFilial->setText(QStringLiteral("77")); },
     "Filial não cadastrada.", "medFilial"},
    {"dataInicialVazia", [](TfrmRelControleMateria& t) { t.depDePeriodo->setText({}); },
     "Data inicial deve ser informada.", "depDePeriodo"},
    {"dataFinalVazia", [](TfrmRelControleMateria& t) { t.depAtePeriodo->setText({}); },
     "Data final deve ser informada.", "depAtePeriodo"},
    {"dataInicialInvalida",
     [](TfrmRelControleMateria& t) { t.depDePeriodo->setText(QStringLiteral("32/13/2026")); },
     "'32/13/2026' não é uma data válida.", "depDePeriodo"},
    {"dataFinalInvalida",
     [](TfrmRelControleMateria& t) { t.depAtePeriodo->setText(QStringLiteral("31/02/2026")); },
     "'31/02/2026' não é uma data válida.", "depAtePeriodo"},
    {"inicioDepoisDoFim",
     [](TfrmRelControleMateria& t) {
         // The valid period swapped, so that both dates are good in themselves and only their
         // order is wrong.
         t.depDePeriodo->setText(dataTexto(kFim));
         t.depAtePeriodo->setText(dataTexto(kInicio));
     },
     "Data do evento inicial deve ser menor ou igual a data do evento final.", "depDePeriodo"},
    {"datasIguais", [](TfrmRelControleMateria& t) { t.depAtePeriodo->setText(dataTexto(kInicio)); }, nullptr,
     ""},
    {"soOrcamentoFinal",
     [](TfrmRelControleMateria& t) { t.medNrOrcaAte->setText(QStringLiteral("0000000105")); },
     "Orçamento inicial deve ser informado.", "medNrOrcaDe"},
    {"soOrcamentoInicialForaDoCampo",
     [](TfrmRelControleMateria& t) {
         // The text is set without entering the field, so the copy made on leaving it does not
         // happen and the last number really is empty when the check runs.
         t.medNrOrcaDe->setText(QStringLiteral("0000000105"));
         t.medNrOrcaAte->setText({});
     },
     "Orçamento final deve ser informado.", "medNrOrcaAte"},
    {"inicialMaiorComoTexto",
     [](TfrmRelControleMateria& t) {
         // The numbers are compared as text: "9" comes after "10" because the character 9 is
         // greater than 1. setText skips the zero filling that leaving a field does, under which 9
         // would become 0000000009 and sort first.
         t.medNrOrcaDe->setText(QStringLiteral("9"));
         t.medNrOrcaAte->setText(QStringLiteral("10"));
     },
     "Orçamento inicial deve ser menor ou igual ao orçamento final.", "medNrOrcaDe"},
    {"listaSemClientes", [](TfrmRelControleMateria& t) { t.rbtLCliente->setChecked(true); },
     "Cliente deve ser informado.", "rbtLCliente"},
    {"todosComListaVazia", [](TfrmRelControleMateria& t) { t.rbtTCliente->setChecked(true); }, nullptr, ""},
    {"listaDeAntes",
     [](TfrmRelControleMateria& t) {
         // Stands for a list chosen earlier: with it filled, choosing the list option needs no new
         // search to pass.
         stCliente = QStringLiteral("000001");
         t.rbtLCliente->setChecked(true);
     },
     nullptr, ""},
};

// Joins the screen fixture with the case parameter, so each case starts from a new screen and an
// empty recorder.
class GeralTest : public RelatorioTest, public ::testing::WithParamInterface<CasoGeral> {};

}  // namespace

TEST_P(GeralTest, FirstFailingCheckShowsItsMessageAndFocus) {
    const CasoGeral& c = GetParam();
    TfrmRelControleMateria* t = abreValida();
    // The focus starts on a control that no case expects, so finding it in the expected field
    // means that the check moved it there. It also keeps it out of the quote fields, where it
    // would affect the numbers.
    t->cbbReportNames->setFocus();
    c.prepara(*t);
    // The refusal ends the handler early; roda() reports it as false and the message is left in
    // the recorder.
    const bool passou = roda([t] { t->Vd_Geral(); });
    if (!c.erro) {
        EXPECT_TRUE(passou);
        EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(" | ").toStdString();
        return;
    }
    EXPECT_FALSE(passou);
    EXPECT_EQ(ui->errors(), QStringList{QString::fromUtf8(c.erro)});
    EXPECT_EQ(foco(), QString::fromLatin1(c.foco));
}

INSTANTIATE_TEST_SUITE_P(Casos, GeralTest, ::testing::ValuesIn(kCasosGerais),
                         [](const ::testing::TestParamInfo<CasoGeral>& i) {
                             // The case's name becomes part of the test's name, so it must be
                             // unique and made of ASCII letters, digits and underscores only.
                             return std::string(i.param.nome);
                         });

// --- Quote numbers -------------------------------------------------------------------------------

TEST_F(RelatorioTest, NumberRulesChangeClearsTheLastExitCopiesAndAdjusts) {
    TfrmRelControleMateria* t = abreValida();
    t->medNrOrcaDe->setFocus();
    // Typed with key events, as an operator would. Leaving the field fills the number to ten
    // digits and copies it to the empty last number: 101 gives 0000000101 in both.
    QTest::keyClicks(t->medNrOrcaDe, QStringLiteral("101"));
    t->medNrOrcaAte->setFocus();
    EXPECT_EQ(t->medNrOrcaDe->text(), QStringLiteral("0000000101"));
    EXPECT_EQ(t->medNrOrcaAte->text(), QStringLiteral("0000000101"));

    // A last number that is already filled is adjusted when left, and keeps its own value.
    t->medNrOrcaAte->setText(QStringLiteral("105"));
    t->rbtTCliente->setFocus();
    EXPECT_EQ(t->medNrOrcaAte->text(), QStringLiteral("0000000105"));

    t->medNrOrcaDe->setFocus();
    // Any change to the first number clears the last one, so an interval never keeps an end that
    // belonged to an earlier start.
    QTest::keyClick(t->medNrOrcaDe, Qt::Key_Backspace);
    EXPECT_TRUE(t->medNrOrcaAte->text().isEmpty());
    EXPECT_TRUE(ui->errors().isEmpty());
}

TEST_F(RelatorioTest, PrintingWithTheFocusInTheFirstNumberTakesThatOneQuote) {
    TfrmRelControleMateria* t = abreValida();
    t->medNrOrcaDe->setFocus();
    QTest::keyClicks(t->medNrOrcaDe, QStringLiteral("104"));
    // The command buttons never take the focus: the checks run with it still in the first number.
    const QString pdf = pasta.filePath(QStringLiteral("um.pdf"));
    // Queued before the click, since the click returns only after the dialog has been answered. An
    // empty or wrong file name would show as a recorded error.
    ui->answerRunModal([&pdf](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtArquivo"))->setText(pdf);
        return ore::host::mrOk;
    });
    t->sbtPrint->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(" | ").toStdString();
    EXPECT_EQ(t->medNrOrcaDe->text(), QStringLiteral("0000000104"));
    EXPECT_EQ(t->medNrOrcaAte->text(), QStringLiteral("0000000104"));
    EXPECT_EQ(t->rpddPadrao->lastRowCount(), 1);  // the one quote of the interval
}

// --- Clients -------------------------------------------------------------------------------------

TEST_F(RelatorioTest, ClientChoiceEnablesTheSearchAndF9SearchesAnyway) {
    TfrmRelControleMateria* t = abre();
    QTest::mouseClick(t->rbtLCliente, Qt::LeftButton);
    EXPECT_TRUE(t->sbtCliente->isEnabled());
    QTest::mouseClick(t->rbtTCliente, Qt::LeftButton);
    EXPECT_FALSE(t->sbtCliente->isEnabled());

    // F9 on "Lista" with the button disabled and "Todos" checked.
    ui->answerListSearch(QStringLiteral("000002,000004"));
    t->rbtLCliente->setFocus();
    t->rbtTCliente->setChecked(true);
    QTest::keyClick(t->rbtLCliente, Qt::Key_F9);
    const auto busca = ui->lastOf(UiKind::ListSearch);
    ASSERT_TRUE(busca);
    EXPECT_EQ(busca->text, QStringLiteral("Cliente"));
    EXPECT_EQ(busca->keyField, QStringLiteral("CDCLIENTE"));
    // The codes chosen are kept as one text separated by commas, and the search leaves the radio
    // buttons as they were.
    EXPECT_EQ(stCliente, QStringLiteral("000002,000004"));
    EXPECT_TRUE(t->rbtTCliente->isChecked());
    // The registration number is shown through the mask of its person type (CPF and CNPJ).
    bool cpf = false, cnpj = false;
    // One row of each kind is enough; the flags gather over all rows. The first pattern is for the
    // 11 digits of a CPF, the second for the 14 of a CNPJ.
    for (int r = 0; r < busca->rows.size(); ++r) {
        const QString n = busca->cell(r, QStringLiteral("NRINSJURCLIE"));
        cpf |= QRegularExpression(QStringLiteral("^\\d{3}\\.\\d{3}\\.\\d{3}-\\d{2}$")).match(n).hasMatch();
        cnpj |= QRegularExpression(QStringLiteral("^\\d{2}\\.\\d{3}\\.\\d{3}/\\d{4}-\\d{2}$"))
                    .match(n)
                    .hasMatch();
    }
    EXPECT_TRUE(cpf && cnpj);

    // A cancelled search keeps the earlier list; the list outlives the screen.
    ui->cancelListSearch();
    // A cancelled search must not be taken for an empty choice, which would wipe the list.
    t->sbtCliente->Pesquisar();
    EXPECT_EQ(stCliente, QStringLiteral("000002,000004"));
}

// --- Query parameters ----------------------------------------------------------------------------

namespace {

// Builds a parameter list like that of a layout declaring all eight names, with no values yet, so
// a value found afterwards was put there by the handler.
TReportParams todosOsParametros() {
    TReportParams p;
    for (const char* n : {"P_TCDCLIENTE", "P_CDCLIENTE", "P_TNRORCA", "P_NRORCADE", "P_NRORCAATE",
                          "P_DTEVENDE", "P_DTEVENATE", "P_CDFILIAL"})
        p.add(QString::fromLatin1(n));
    return p;
}

// What is set on the screen (the list option and the two quote numbers), followed by the four
// parameter values expected from it.
struct CasoParametro {
    const char* nome;
    bool lista;
    const char* de;
    const char* ate;
    // "T" stands for all and an empty text for a filter in force, both here and in tOrca.
    const char* tCliente;
    const char* tOrca;
    const char* nrDe;
    const char* nrAte;
};

const CasoParametro kCasosParametros[] = {
    {"todosSemIntervalo", false, "", "", "T", "T", "", ""},
    {"listaSemIntervalo", true, "", "", "", "T", "", ""},
    {"todosComIntervalo", false, "0000000101", "0000000104", "T", "", "0000000101", "0000000104"},
    {"listaComIntervalo", true, "0000000102", "0000000102", "", "", "0000000102", "0000000102"},
};

class ParametroTest : public RelatorioTest, public ::testing::WithParamInterface<CasoParametro> {};

}  // namespace

TEST_P(ParametroTest, EveryKnownParameterGetsItsValue) {
    const CasoParametro& c = GetParam();
    TfrmRelControleMateria* t = abreValida();
    // Filled in every case, because the codes are sent even when all clients are chosen:
    // P_TCDCLIENTE tells whether they count.
    stCliente = QStringLiteral("000001,000003");
    (c.lista ? t->rbtLCliente : t->rbtTCliente)->setChecked(true);
    t->medNrOrcaDe->setText(QString::fromLatin1(c.de));
    t->medNrOrcaAte->setText(QString::fromLatin1(c.ate));
    TReportParams p = todosOsParametros();
    bool handled = false;
    // The handler is called directly, so the values can be read before any layout uses them.
    ASSERT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_FALSE(handled);
    auto valor = [&p](const char* n) { return p.ParamByName(QString::fromLatin1(n)).value(); };
    EXPECT_EQ(valor("P_TCDCLIENTE"), QVariant(QString::fromLatin1(c.tCliente)));
    EXPECT_EQ(valor("P_CDCLIENTE"), QVariant(QStringLiteral("000001,000003")));
    EXPECT_EQ(valor("P_TNRORCA"), QVariant(QString::fromLatin1(c.tOrca)));
    EXPECT_EQ(valor("P_NRORCADE"), QVariant(QString::fromLatin1(c.nrDe)));
    EXPECT_EQ(valor("P_NRORCAATE"), QVariant(QString::fromLatin1(c.nrAte)));
    // Empty values are empty texts, never null.
    EXPECT_FALSE(valor("P_TNRORCA").isNull());
    // The dates travel as date and time, both at midnight, the end of the period included.
    EXPECT_EQ(valor("P_DTEVENDE").toDateTime(), QDateTime(kInicio, QTime(0, 0)));
    EXPECT_EQ(valor("P_DTEVENATE").toDateTime(), QDateTime(kFim, QTime(0, 0)));
    EXPECT_EQ(valor("P_CDFILIAL"), QVariant(QStringLiteral("0001")));
}

INSTANTIATE_TEST_SUITE_P(Casos, ParametroTest, ::testing::ValuesIn(kCasosParametros),
                         [](const ::testing::TestParamInfo<CasoParametro>& i) {
                             return std::string(i.param.nome);
                         });

TEST_F(RelatorioTest, LayoutWithoutTheParametersGetsNothingAndAClientFlagNeedsTheCodes) {
    TfrmRelControleMateria* t = abreValida();
    TReportParams nenhum;
    // A name the screen does not know: the handler must pass over it, leaving the value invalid
    // instead of filling it or failing.
    nenhum.add(QStringLiteral("P_OUTRO"));
    bool handled = false;
    EXPECT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(nenhum, handled); }));
    EXPECT_FALSE(nenhum.ParamByName(QStringLiteral("P_OUTRO")).value().isValid());

    TReportParams soFlag;
    // The flag alone is an incomplete pair: once it is found, the client codes are looked up too,
    // and their absence is reported by name.
    soFlag.add(QStringLiteral("P_TCDCLIENTE"));
    EXPECT_FALSE(roda([&] { t->rpddPadraoBeforeGetQueryParams(soFlag, handled); }));
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Parâmetro P_CDCLIENTE não encontrado.")});
}

TEST_F(RelatorioTest, ParameterEventRefusesMissingDatesOnlyWhereItMust) {
    TfrmRelControleMateria* t = abreValida();
    bool handled = false;
    // Parks the focus away from the dates, so that the focus checks below can only be met by the
    // handler moving it.
    t->cbbReportNames->setFocus();

    // With both dates missing the start date is reported first; once it is filled, the end date is
    // the next to be refused.
    t->depDePeriodo->setText({});
    t->depAtePeriodo->setText({});
    TReportParams p = todosOsParametros();
    EXPECT_FALSE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Data inicial deve ser informada.")});
    EXPECT_EQ(foco(), QStringLiteral("depDePeriodo"));

    ui->clear();
    t->depDePeriodo->setText(dataTexto(kInicio));
    EXPECT_FALSE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Data final deve ser informada.")});
    EXPECT_EQ(foco(), QStringLiteral("depAtePeriodo"));

    // Only the start date missing: no message, and the start parameter takes the empty date, which
    // reaches the server as no date at all.
    ui->clear();
    t->cbbReportNames->setFocus();
    // Moves to the composition layout, the one whose data the screen fetches in this event.
    t->cbbReportNames->setCurrentIndex(2);
    t->depDePeriodo->setText({});
    t->depAtePeriodo->setText(dataTexto(kFim));
    // A new list, so that no value from the earlier calls can be mistaken for one set here.
    p = todosOsParametros();
    EXPECT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(" | ").toStdString();
    EXPECT_FALSE(p.ParamByName(QStringLiteral("P_DTEVENDE")).value().toDateTime().isValid());
    // The missing start date did not stop the call: the server answered with rows.
    EXPECT_GT(t->cdsComposicaoProd->recordCount(), 0);
}

// --- Composition data ----------------------------------------------------------------------------

TEST_F(RelatorioTest, OnlyTheThirdLayoutOnFetchesTheCompositionSorted) {
    TfrmRelControleMateria* t = abreValida();
    int cargas = 0;
    // Counts the openings of the data set, and so the answers received, without looking at the
    // data.
    t->cdsComposicaoProd->afterOpen = [&cargas](ore::data::ClientDataSet&) { ++cargas; };
    bool handled = false;
    // The first two positions run the whole handler as well, yet must leave the composition
    // closed.
    for (int i : {0, 1}) {
        t->cbbReportNames->setCurrentIndex(i);
        TReportParams p = todosOsParametros();
        ASSERT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    }
    EXPECT_EQ(cargas, 0);
    EXPECT_FALSE(t->cdsComposicaoProd->active());

    t->cbbReportNames->setCurrentIndex(2);
    TReportParams p = todosOsParametros();
    ASSERT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_EQ(cargas, 1);
    ore::data::ClientDataSet& c = *t->cdsComposicaoProd;
    ASSERT_GT(c.recordCount(), 0);
    // Fields separated by semicolons, the first being the main key; the loop below checks that the
    // rows really follow it.
    EXPECT_EQ(c.indexFieldNames(), QStringLiteral("VRCONCOMP;IDPRODACABADO;NRSEQPROD"));
    QStringList chaves;
    for (c.first(); !c.eof(); c.next())
        chaves << QStringLiteral("%1|%2|%3")
                      .arg(c.fieldByName(QStringLiteral("VRCONCOMP")).asInteger(), 8, 10, QLatin1Char('0'))
                      .arg(c.fieldByName(QStringLiteral("IDPRODACABADO")).asString(),
                           c.fieldByName(QStringLiteral("NRSEQPROD")).asString());
    QStringList ordenadas = chaves;
    // Sorting a copy must change nothing if the rows already arrived in order.
    std::stable_sort(ordenadas.begin(), ordenadas.end());
    EXPECT_EQ(chaves, ordenadas);
    QSet<QString> clientes;
    for (c.first(); !c.eof(); c.next()) clientes << c.fieldByName(QStringLiteral("NMFANTCLIE")).asString();
    // More than one client here, or the narrowing checked below would prove nothing.
    EXPECT_GT(clientes.size(), 1);

    // Each request for parameters calls again; a list of one client narrows the data to it.
    stCliente = QStringLiteral("000001");
    // Both are needed: stCliente holds the codes, and the option makes them count.
    t->rbtLCliente->setChecked(true);
    ASSERT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    EXPECT_EQ(cargas, 2);
    clientes.clear();
    for (c.first(); !c.eof(); c.next()) clientes << c.fieldByName(QStringLiteral("NMFANTCLIE")).asString();
    // A client without composition rows in the period would leave none, so zero is accepted as
    // well as one.
    EXPECT_LE(clientes.size(), 1);
    EXPECT_EQ(stCliente, QStringLiteral("000001"));
}

TEST_F(RelatorioTest, ALayoutWithoutTheClientFlagSendsItEmpty) {
    // Third position, no P_TCDCLIENTE: "Todos" does not reach the server, the list does.
    ASSERT_TRUE(QFile::remove(doPrograma(QStringLiteral("03-composicao-dos-produtos.orl"))));
    // The replacement keeps the prefix 03, so it takes the same third position, and it declares
    // just the two dates as parameters.
    grava(doPrograma(QStringLiteral("03-c.orl")),
          R"({"titulo":"Sem clientes","fonte":"dtsComposicaoProd","parametros":["P_DTEVENDE","P_DTEVENATE"],
               "colunas":[{"campo":"NMPRODUTO"}]})");
    TfrmRelControleMateria* t = abreValida();
    ASSERT_EQ(t->cbbReportNames->count(), 3);
    t->cbbReportNames->setCurrentIndex(2);
    stCliente = QStringLiteral("000001");
    ASSERT_TRUE(t->rbtTCliente->isChecked());
    // Rendering goes through the whole path, with the parameters coming from the layout file and
    // not from a list made by the test.
    const QList<QImage> paginas = t->rpddPadrao->renderPages(2);
    EXPECT_FALSE(paginas.isEmpty());
    ore::data::ClientDataSet& c = *t->cdsComposicaoProd;
    ASSERT_GT(c.recordCount(), 0);
    QSet<QString> clientes;
    for (c.first(); !c.eof(); c.next()) clientes << c.fieldByName(QStringLiteral("NMFANTCLIE")).asString();
    EXPECT_EQ(clientes.size(), 1);
}

// --- What the shipped layouts print --------------------------------------------------------------

TEST_F(RelatorioTest, TheQuoteListPrintsTheTextsOfOriginAndSituation) {
    TfrmRelControleMateria* t = abreValida();
    // Runs the layout without a dialog or file, and gives the pages for inspection.
    const auto run = t->rpddPadrao->run(0);
    const QSet<QString> origens{QStringLiteral("Orçamento"), QStringLiteral("Encomenda")};
    const QSet<QString> situacoes{QStringLiteral("Pendente"),
                                  QStringLiteral("Aprovado"),
                                  QStringLiteral("Fechado"),
                                  QStringLiteral("Executado Produção"),
                                  QStringLiteral("Executado Materiais"),
                                  QStringLiteral("Executado Totalmente")};
    // Quote rows are recognised by their first column, a number of exactly ten digits; headings
    // and other lines do not match.
    static const QRegularExpression numero(QStringLiteral("^\\d{10}$"));
    int linhas = 0;
    for (const QStringList& pagina : ore::test::printedPages(*run))
        for (const QString& l : pagina) {
            const QStringList c = l.split(QStringLiteral(" | "));
            // The size is tested first, so that columns 3 and 4 can be read below without going
            // past the end.
            if (c.size() < 6 || !numero.match(c[0]).hasMatch()) continue;
            ++linhas;
            EXPECT_TRUE(origens.contains(c[3])) << l.toStdString();
            EXPECT_TRUE(situacoes.contains(c[4])) << l.toStdString();
        }
    EXPECT_GT(linhas, 0);
    // Compared with the rows the run reports, so a row that was dropped, printed twice or not
    // recognised by the pattern shows as a difference.
    EXPECT_EQ(linhas, run->rowCount());
}

TEST_F(RelatorioTest, TheHeadingNamesTheBranchPeriodQuotesAndClients) {
    TfrmRelControleMateria* t = abreValida();
    // The same three values that abreValida() leaves on the screen: branch, start and end of the
    // period.
    const QString filial = QStringLiteral("Filial 0001 - Matriz - São Paulo - eventos de %1 a %2")
                               .arg(dataTexto(kInicio), dataTexto(kFim));
    // The selected position and the layout that is run are kept equal, since the parameter handler
    // decides by the selection.
    for (int modelo = 0; modelo < 3; ++modelo) {
        t->cbbReportNames->setCurrentIndex(modelo);
        const QStringList l = ore::test::printedLines(*t->rpddPadrao->run(modelo), 0);
        EXPECT_TRUE(l.contains(filial)) << modelo << ": " << l.join('\n').toStdString();
        EXPECT_TRUE(l.contains(QStringLiteral("Orçamentos: todos - Clientes: todos"))) << modelo;
    }
    // Two codes, so that the heading has to turn each into a name and join them; the quote
    // interval must appear along with them.
    stCliente = QStringLiteral("000001,000004");
    t->rbtLCliente->setChecked(true);
    t->medNrOrcaDe->setText(QStringLiteral("0000000101"));
    t->medNrOrcaAte->setText(QStringLiteral("0000000104"));
    const QStringList l = ore::test::printedLines(*t->rpddPadrao->run(2), 0);
    EXPECT_TRUE(
        l.contains(QStringLiteral("Orçamentos: de 0000000101 a 0000000104 - Clientes: Ana Paula Souza, "
                                  "Buffet Estrela")))
        << l.join('\n').toStdString();
}

TEST_F(RelatorioTest, TheCompositionsGrandTotalIsTheSumOfItsPrintedProductTotals) {
    TfrmRelControleMateria* t = abreValida();
    t->cbbReportNames->setCurrentIndex(2);
    const auto run = t->rpddPadrao->run(2);
    // Added as whole cents, because adding many decimal values in floating point could drift from
    // the printed total.
    qint64 produtos = 0;  // in cents
    QString geral;
    for (const QStringList& pagina : ore::test::printedPages(*run))
        for (const QString& l : pagina) {
            const QStringList c = l.split(QStringLiteral(" | "));
            double v = 0;
            // The product totals are the lines that start with 0000. The last column is read back
            // as a number and rounded to cents: 12.34 gives 1234.
            if (c.first() == QStringLiteral("0000") && ore::data::parseFloat(c.last(), &v))
                produtos += std::llround(v * 100);
            if (c.first() == QStringLiteral("Total geral")) geral = c.last();
        }
    ASSERT_FALSE(geral.isEmpty());
    EXPECT_GT(produtos, 0);
    // The sum is turned back into text with the same format, so 123456 cents are compared as the
    // formatted value of 1234.56, separators included.
    EXPECT_EQ(geral, ore::data::formatFloat(QStringLiteral("#,##0.00"), produtos / 100.0));
}

// --- Printing, preview, save as ------------------------------------------------------------------

TEST_F(RelatorioTest, PrintWritesEveryLayoutAsAPdfWithPages) {
    TfrmRelControleMateria* t = abreValida();
    for (int i = 0; i < 3; ++i) {
        const QString pdf = pasta.filePath(QStringLiteral("saida%1.pdf").arg(i));
        // Each answer serves one dialog, so a new one is queued in every turn of the loop.
        ui->answerRunModal([&pdf](QWidget& w) {
            EXPECT_EQ(w.objectName(), QStringLiteral("dlgImprimir"));
            w.findChild<QLineEdit*>(QStringLiteral("edtArquivo"))->setText(pdf);
            return ore::host::mrOk;
        });
        t->cbbReportNames->setCurrentIndex(i);
        t->sbtPrint->click();
        EXPECT_TRUE(ui->errors().isEmpty()) << i << ": " << ui->errors().join(" | ").toStdString();
        // The file is opened and its pages counted, since its mere existence would not show that
        // something was printed.
        EXPECT_GT(ore::test::pdfPageCount(pdf), 0) << i;
        EXPECT_GT(t->rpddPadrao->lastRowCount(), 0) << i;
    }
    // The composition layout prints the composition that the server answered.
    EXPECT_GT(t->cdsComposicaoProd->recordCount(), 0);
}

// What the operator last printed comes back at the next opening: the branch unless the module works
// at the current one only, and the period; for another operator, the session's branch and no period.
TEST_F(RelatorioTest, TheNextOpeningOffersTheBranchAndPeriodLastPrinted) {
    const QString operador = ore::host::session().operatorCode;
    TfrmRelControleMateria* t = abreValida();
    // Different from the session's branch 0001, so the 0002 expected at the next opening can come
    // only from the last printing.
    t->medFilial->setText(QStringLiteral("0002"));
    const QString pdf = pasta.filePath(QStringLiteral("saida.pdf"));
    ui->answerRunModal([&pdf](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtArquivo"))->setText(pdf);
        return ore::host::mrOk;
    });
    // Printing is what records the choice; the screen is closed afterwards so that the next one
    // starts with a first activation.
    t->sbtPrint->click();
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(" | ").toStdString();
    t->reject();
    QTRY_VERIFY(tela.isNull());

    // The first case brings everything back. With moduFili on, the branch is the session's 0001
    // but the period still returns. The other operator has printed nothing, so the dates are null,
    // which is what {} stands for.
    struct Case {
        const char* name;
        QString operatorCode;
        bool moduFili;
        QString branch;
        QDate from, to;
    } cases[] = {
        {"same operator", operador, false, QStringLiteral("0002"), kInicio, kFim},
        {"current branch only", operador, true, QStringLiteral("0001"), kInicio, kFim},
        {"another operator", QStringLiteral("OUTRO"), false, QStringLiteral("0001"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is changed before the screen opens, because that is when it decides what to
        // offer.
        ore::host::session().operatorCode = c.operatorCode;
        ore::host::session().moduFili = c.moduFili;
        t = abre();
        EXPECT_EQ(t->medFilial->text(), c.branch);
        EXPECT_EQ(t->depDePeriodo->GetDate().date(), c.from);
        EXPECT_EQ(t->depAtePeriodo->GetDate().date(), c.to);
        t->reject();
        // Waits for the deletion, so that two screens never exist at the same time and the next
        // case starts clean.
        QTRY_VERIFY(tela.isNull());
    }
    ore::host::session().operatorCode = operador;
    ore::host::session().moduFili = false;
}

TEST_F(RelatorioTest, PrintRefusesBeforeTheDesignerRuns) {
    TfrmRelControleMateria* t = abreValida();
    t->depAtePeriodo->setText({});
    t->sbtPrint->click();
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Data final deve ser informada.")});
    // No dialog at all: the refusal comes before the question of where to print.
    EXPECT_EQ(ui->count(UiKind::RunModal), 0);
}

TEST_F(RelatorioTest, PreviewPrintsWhatItShowsWithoutAskingTheServerAgain) {
    TfrmRelControleMateria* t = abreValida();
    int cargas = 0;
    t->cdsComposicaoProd->afterOpen = [&cargas](ore::data::ClientDataSet&) { ++cargas; };
    const QString pdf = pasta.filePath(QStringLiteral("da-visualizacao.pdf"));
    int paginas = 0;
    // The answers are taken in order, and here the second is used inside the first: clicking the
    // preview's print button opens the destination dialog before this function returns.
    ui->answerRunModal([&](QWidget& w) {
        EXPECT_EQ(w.objectName(), QStringLiteral("dlgVisualizar"));
        // Read while the preview is open, for comparison with the file that it prints.
        paginas = w.property("paginas").toInt();
        w.findChild<QPushButton*>(QStringLiteral("btnImprimir"))->click();
        return ore::host::mrOk;
    });
    ui->answerRunModal([&pdf](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtArquivo"))->setText(pdf);
        return ore::host::mrOk;
    });
    t->cbbReportNames->setCurrentIndex(2);
    t->sbtPreview->click();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(" | ").toStdString();
    EXPECT_GT(paginas, 0);
    EXPECT_EQ(ore::test::pdfPageCount(pdf), paginas);
    // A single load for both preview and file, so what is printed cannot differ from what was
    // shown.
    EXPECT_EQ(cargas, 1);
}

TEST_F(RelatorioTest, MissingLayoutNamesTheCodeAndTheFolder) {
    TfrmRelControleMateria* t = abreValida();
    // Removed after the screen has filled its list, so the third position can still be chosen
    // although its file is gone.
    ASSERT_TRUE(QFile::remove(doPrograma(QStringLiteral("03-composicao-dos-produtos.orl"))));
    t->cbbReportNames->setCurrentIndex(2);
    t->sbtPrint->click();
    // The folder is compared in the cleaned form with the platform's separators, the way the
    // message shows it.
    EXPECT_EQ(
        ui->errors(),
        QStringList{QStringLiteral("O arquivo contendo a definição do relatório de código 'ORE081' não foi "
                                   "encontrado no diretório '%1'.")
                        .arg(QDir::toNativeSeparators(QDir::cleanPath(doPrograma())))});
}

TEST_F(RelatorioTest, TheLayoutMenuEditsAfterTheChecksAndTheListFollowsRenameAndDelete) {
    TfrmRelControleMateria* t = abre();  // empty period: the editor needs the data of a valid filter
    t->cbbReportNames->setCurrentIndex(2);
    EXPECT_FALSE(roda([t] { t->mnuEditarModeloClick(t); }));
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Data inicial deve ser informada.")});
    EXPECT_EQ(ui->count(UiKind::RunModal), 0);

    // The prefix 04 places it after the three program layouts, at position 3.
    grava(doUsuario(QStringLiteral("04-meu.orl")),
          R"({"titulo": "Meu", "fonte": "dtsComposicaoProd", "colunas": [{"campo": "NMPRODUTO"}]})");
    // Reads the folders again and selects position 3, the file just written.
    t->loadReportNames(3);
    ASSERT_EQ(t->cbbReportNames->currentText(), QStringLiteral("Meu"));
    ui->answerRunModal([](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtTitulo"))->setText(QStringLiteral("Meu novo"));
        return ore::host::mrOk;
    });
    EXPECT_TRUE(roda([t] { t->mnuRenomearModeloClick(t); }));
    // Still four entries and the same one selected: the renamed layout replaced the old one in
    // place.
    EXPECT_EQ(t->cbbReportNames->count(), 4);
    EXPECT_EQ(t->cbbReportNames->currentText(), QStringLiteral("Meu novo"));
    // The answer to the confirmation, queued in advance; without a yes nothing should be deleted.
    ui->answerMessage(ore::host::mrYes);
    EXPECT_TRUE(roda([t] { t->mnuExcluirModeloClick(t); }));
    EXPECT_EQ(t->cbbReportNames->count(), 3);
    EXPECT_FALSE(QFileInfo::exists(doUsuario(QStringLiteral("04-meu-novo.orl"))));
}

TEST_F(RelatorioTest, SaveAsCopiesTheLayoutUnderANewTitleThenValidates) {
    TfrmRelControleMateria* t = abre();  // empty period: save as is not guarded by the checks
    // The dialog is checked from inside the answer, as this is the one moment when it exists.
    ui->answerRunModal([](QWidget& w) {
        EXPECT_EQ(w.objectName(), QStringLiteral("dlgNovoTitulo"));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Título do relatório"));
        EXPECT_TRUE(w.findChild<QLabel*>() &&
                    w.findChild<QLabel*>()->text() == QStringLiteral("Informe o título do relatório:"));
        w.findChild<QLineEdit*>(QStringLiteral("edtTitulo"))->setText(QStringLiteral("Composição (cópia)"));
        return ore::host::mrOk;
    });
    t->cbbReportNames->setCurrentIndex(2);
    t->sbtSalvarComo->click();
    // The title "Composição (cópia)" gives the file name 04-composicao-copia.orl: the next free
    // number, small letters without accents, and a hyphen for the space, with the parentheses
    // dropped.
    EXPECT_EQ(t->cbbReportNames->count(), 4);
    EXPECT_EQ(t->cbbReportNames->currentIndex(), 3);
    EXPECT_EQ(t->cbbReportNames->currentText(), QStringLiteral("Composição (cópia)"));
    // The copy is the user's; the program's folder is never written.
    EXPECT_TRUE(QFile::exists(doUsuario(QStringLiteral("04-composicao-copia.orl"))));
    EXPECT_EQ(QDir(doPrograma()).entryList(QDir::Files).size(), 3);
    // The checks come after the copy: the empty period is reported, yet the new layout stays. The
    // one modal dialog counted is the request for the title.
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Data inicial deve ser informada.")});
    EXPECT_EQ(ui->count(UiKind::RunModal), 1);
}

TEST_F(RelatorioTest, ARefusedCompositionCallKeepsTheEarlierData) {
    TfrmRelControleMateria* t = abreValida();
    t->cbbReportNames->setCurrentIndex(2);
    TReportParams p = todosOsParametros();
    bool handled = false;
    ASSERT_TRUE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    // The number of rows from a good call, as the state that the refused call must not disturb.
    const int antes = t->cdsComposicaoProd->recordCount();
    ASSERT_GT(antes, 0);

    // A list code the server refuses: the error is shown and the data stay as they were.
    stCliente = QStringLiteral("00 01");
    t->rbtLCliente->setChecked(true);
    EXPECT_FALSE(roda([&] { t->rpddPadraoBeforeGetQueryParams(p, handled); }));
    ASSERT_EQ(ui->errors().size(), 1);
    // The rows are still there: the new answer replaces the old one only after it has arrived
    // whole.
    EXPECT_EQ(t->cdsComposicaoProd->recordCount(), antes);
}

TEST_F(RelatorioTest, TheCompositionLayoutPrintsOnlyTheChosenBranch) {
    TfrmRelControleMateria* t = abreValida();
    // Written with all four digits, since setText does not go through the adjustment made on
    // leaving the field.
    t->medFilial->setText(QStringLiteral("0002"));
    t->cbbReportNames->setCurrentIndex(2);
    ASSERT_FALSE(t->rpddPadrao->renderPages(2).isEmpty());
    ore::data::ClientDataSet& c = *t->cdsComposicaoProd;
    // Without rows the loop below would pass with nothing checked.
    ASSERT_GT(c.recordCount(), 0);
    for (c.first(); !c.eof(); c.next())
        EXPECT_EQ(c.fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0002"));
    // Every row fetched is printed, and no other.
    EXPECT_EQ(t->rpddPadrao->lastRowCount(), c.recordCount());
}

TEST_F(RelatorioTest, TheCompositionOfABranchTheOperatorMayNotUseShowsTheRefusal) {
    // An operator of branch 0001 only, asking for branch 0002: the server's refusal, not an empty report.
    auto& s = ore::host::session();
    s.operatorCode = QStringLiteral("SO0001");
    // Code and token are changed together and before the screen opens, so its calls go out as the
    // new operator.
    s.token = servidor->addOperator(s.operatorCode, QStringLiteral("0001"));
    TfrmRelControleMateria* t = abreValida();
    t->medFilial->setText(QStringLiteral("0002"));
    t->cbbReportNames->setCurrentIndex(2);
    EXPECT_FALSE(roda([&] { t->rpddPadrao->renderPages(2); }));
    EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Operador não tem acesso à filial 0002.")});
    // The data set was never opened, so no part of a refused answer can be taken for data.
    EXPECT_FALSE(t->cdsComposicaoProd->active());
}

TEST_F(RelatorioTest, TheQuoteAndClientLayoutsComeFromTheServerWithinTheOperatorsBranches) {
    // On PostgreSQL the station reads as the role that grant-readonly leaves: the look-ups, no quotes.
    ore::test::TestDatabase& db = servidor->database();
    // Kept for the scope guard below, which puts it back however the test ends.
    const QString antes = ore::host::session().databaseUrl;
    QString papel;
    // Runs a statement on the test database's own connection, not the station's. It uses EXPECT,
    // so the clean-up continues after a statement that fails.
    const auto admin = [&](const QString& sql) {
        QSqlQuery q(db.qtConnection());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    };
    if (db.engine() == ore::test::TestDatabase::Engine::Postgres) {
        // Roles belong to the whole PostgreSQL cluster and not to one database, so the name
        // carries a random number to keep runs side by side from colliding. On other engines it
        // stays empty, and later steps test for that.
        papel = QStringLiteral("estacao_rel_%1").arg(QRandomGenerator::global()->bounded(1000000000));
        admin(QStringLiteral("CREATE ROLE %1 LOGIN").arg(papel));
        ore::server::grantReadOnly(db.database(), papel);
        const QString cluster = ore::test::postgresClusterUrl();
        ore::host::session().databaseUrl =
            QStringLiteral("postgresql:///%1?host=%2&user=%3")
                .arg(db.url().section('/', 3).section('?', 0, 0),
                     cluster.mid(cluster.indexOf(QStringLiteral("host=")) + 5), papel);
        // Closes the connection opened under the former address, so that the next use of the
        // database connects as the new role.
        ore::host::dtmDBGeral().close();
    }
    // Also runs when an ASSERT leaves the test early. The connection is closed first, and DROP
    // OWNED comes before DROP ROLE because PostgreSQL refuses to drop a role that still holds
    // privileges.
    const auto volta = qScopeGuard([&] {
        ore::host::dtmDBGeral().close();
        ore::host::session().databaseUrl = antes;
        if (!papel.isEmpty()) {
            admin(QStringLiteral("DROP OWNED BY %1").arg(papel));
            admin(QStringLiteral("DROP ROLE %1").arg(papel));
        }
    });

    TfrmRelControleMateria* t = abreValida();
    // Both layouts must work although this role may not read the quotes, which shows that their
    // rows come from the server.
    for (int modelo : {0, 1}) {
        t->cbbReportNames->setCurrentIndex(modelo);
        EXPECT_TRUE(roda([&] { t->rpddPadrao->renderPages(modelo); }))
            << ui->errors().join(' ').toStdString();
    }
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(' ').toStdString();
    ASSERT_GT(t->cdsOrcamentosRel->recordCount(), 0);
    const int filial = t->cdsOrcamentosRel->fieldByName(QStringLiteral("CDFILIAL")).index();
    for (int r = 0; r < t->cdsOrcamentosRel->recordCount(); ++r)
        EXPECT_EQ(t->cdsOrcamentosRel->valueAt(r, filial).toString(), QStringLiteral("0001"));
    EXPECT_GT(t->cdsClientesRel->recordCount(), 0);
    int orcamentos = 0;
    const int qt = t->cdsClientesRel->fieldByName(QStringLiteral("QTORCAMENTOS")).index();
    for (int r = 0; r < t->cdsClientesRel->recordCount(); ++r)
        orcamentos += t->cdsClientesRel->valueAt(r, qt).toInt();
    // Ties the two answers together: the quotes counted per client must add up to the rows of the
    // quote list.
    EXPECT_EQ(orcamentos, t->cdsOrcamentosRel->recordCount());
    // The screen is closed before the operator changes, so that the second part opens one under
    // the new session.
    t->reject();
    QTRY_VERIFY(tela.isNull());

    // An operator of branch 0001 only, asking for branch 0002: the server's refusal on both layouts.
    auto& s = ore::host::session();
    s.operatorCode = QStringLiteral("SO0001");
    s.token = servidor->addOperator(s.operatorCode, QStringLiteral("0001"));
    t = abreValida();
    t->medFilial->setText(QStringLiteral("0002"));
    for (int modelo : {0, 1}) {
        // Cleared in each turn, so that the single refusal expected belongs to the layout just
        // tried.
        ui->clear();
        t->cbbReportNames->setCurrentIndex(modelo);
        EXPECT_FALSE(roda([&] { t->rpddPadrao->renderPages(modelo); }));
        EXPECT_EQ(ui->errors(), QStringList{QStringLiteral("Operador não tem acesso à filial 0002.")});
    }
    EXPECT_EQ(t->cdsOrcamentosRel->recordCount(), 0) << "nothing of the other branch reached the station";

    // A layout of the user's own still asks the database, with the station's rights.
    if (!papel.isEmpty()) {
        // Back to the branch that the operator may use, so that the refusal below comes from the
        // database and not from the branch check.
        t->medFilial->setText(QStringLiteral("0001"));
        // This layout carries its own query in "consulta", which the station sends to the database
        // itself. The role has no right to the quotes table, so the query must fail.
        grava(doUsuario(QStringLiteral("09-direto.orl")),
              "{\"titulo\": \"Direto\", \"consulta\": [\"SELECT NRORCAEVENTO FROM ORCAEVENTO\"],\n"
              " \"campos\": [{\"nome\": \"NRORCAEVENTO\", \"tipo\": \"texto\", \"tamanho\": 10}],\n"
              " \"colunas\": [{\"campo\": \"NRORCAEVENTO\"}]}");
        // Position 3 is the first after the three program layouts.
        t->loadReportNames(3);
        ui->clear();
        EXPECT_FALSE(roda([&] { t->rpddPadrao->renderPages(3); }));
        ASSERT_EQ(ui->errors().size(), 1);
        // Only the start is compared: the text names the file, the line of the query and the
        // cause.
        EXPECT_TRUE(ui->errors().at(0).startsWith(QStringLiteral(
            "O relatório 09-direto.orl tem um erro na linha 1 (consulta): o usuário do banco de dados "
            "desta estação não tem permissão")))
            << ui->errors().at(0).toStdString();
    }
}

TEST_F(RelatorioTest, NoLayoutsOrAnUnreadableOneStopThePrint) {
    // Removed before the screen opens, so the list starts empty and nothing is selected when the
    // preview is asked for.
    QDir(doPrograma()).removeRecursively();
    TfrmRelControleMateria* t = abreValida();
    EXPECT_EQ(t->cbbReportNames->count(), 0);
    t->sbtPreview->click();
    ASSERT_EQ(ui->errors().size(), 1);
    EXPECT_TRUE(ui->errors().first().startsWith(
        QStringLiteral("O arquivo contendo a definição do relatório de código 'ORE081'")));

    grava(doUsuario(QStringLiteral("01-quebrado.orl")), "{ \"titulo\": ");
    t->loadReportNames(0);
    // The title cannot be read from a broken file, so the list shows the file name without its
    // suffix and the layout can still be chosen.
    EXPECT_EQ(t->cbbReportNames->currentText(), QStringLiteral("01-quebrado"));
    ui->clear();
    t->sbtPreview->click();
    EXPECT_EQ(ui->errors(),
              QStringList{QStringLiteral("O relatório 01-quebrado.orl não é um arquivo de definição "
                                         "válido: linha 1, coluna 13: o arquivo termina antes do fim "
                                         "da definição.")});
    // Counted over both attempts: neither the missing layout nor the broken one got as far as a
    // preview.
    EXPECT_EQ(ui->count(UiKind::RunModal), 0);
}
