// What assistive technology reads of the screens: every control a person operates has a name, the
// names are the ones the screens show, the busy animation, message boxes and problem lists say what
// they are, and the keyboard reaches the commands that take no focus. Read through Qt's accessibility
// tree (what the AT-SPI bridge hands a screen reader), on the real screens and the real server.
#include "shellwindow.h"

#include <filter/TFiltroContMatPrim.h>
#include <report/Cli_ORE08102.h>
#include <report/TfrmRelControleMateria.h>

#include <telafixture.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <host/loadbpl.h>
#include <host/qthostui.h>
#include <report/reportdesigner.h>
#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>
#include <widgets/pagecontrol.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// Failures print texts, not their bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using ore::test::UiKind;
using teste::kEspera;
using ::testing::IsEmpty;

namespace {

// The roles of what a person operates: each must be called something.
bool operavel(QAccessible::Role role) {
    switch (role) {
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::PushButton:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::Dial:
        case QAccessible::HotkeyField:
        case QAccessible::Table:
        case QAccessible::List:
        case QAccessible::Tree:
        case QAccessible::PageTab:
        case QAccessible::PageTabList:
        case QAccessible::MenuItem:
            return true;
        default:
            return false;
    }
}

QString papel(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

QString nomeDe(QAccessibleInterface* i) {
    return i ? i->text(QAccessible::Name) : QString();
}

// Visits every element shown under the window; the cells of lists and tables are named by their
// contents and are not visited.
void percorre(QWidget* janela, const std::function<void(QAccessibleInterface*)>& visita) {
    std::function<void(QAccessibleInterface*)> anda = [&](QAccessibleInterface* i) {
        if (!i || !i->isValid() || i->state().invisible) return;
        visita(i);
        const QAccessible::Role r = i->role();
        if (r == QAccessible::Table || r == QAccessible::List || r == QAccessible::Tree) return;
        for (int k = 0; k < i->childCount(); ++k) anda(i->child(k));
    };
    anda(QAccessible::queryAccessibleInterface(janela));
}

// "objectName (Role)" of each element shown under the window that a person operates and that has
// no name; a tab has no object of its own and goes by its tab bar's.
QStringList semNome(QWidget* janela) {
    QStringList out;
    percorre(janela, [&](QAccessibleInterface* i) {
        if (!operavel(i->role()) || !nomeDe(i).trimmed().isEmpty()) return;
        QObject* o = i->object();
        if (!o && i->parent()) o = i->parent()->object();
        const QString quem =
            o ? (o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                           : o->objectName())
              : QStringLiteral("?");
        out << QStringLiteral("%1 (%2)").arg(quem, papel(i->role()));
    });
    return out;
}

// "Role: name" of what a person operates under the window.
QStringList operaveis(QWidget* janela) {
    QStringList out;
    percorre(janela, [&](QAccessibleInterface* i) {
        if (operavel(i->role())) out << QStringLiteral("%1: %2").arg(papel(i->role()), nomeDe(i));
    });
    return out;
}

struct Nome {
    const char* objeto;
    QString nome;
};

// The accessible name of each control, found by its object name, against the one expected; every
// mismatch is listed.
::testing::AssertionResult chamados(QWidget* tela, const QList<Nome>& esperados) {
    QStringList errados;
    for (const Nome& e : esperados) {
        auto* w = tela->findChild<QWidget*>(QString::fromLatin1(e.objeto));
        const QString lido =
            w ? nomeDe(QAccessible::queryAccessibleInterface(w)) : QStringLiteral("<não há>");
        if (lido != e.nome)
            errados << QStringLiteral("%1: \"%2\" em vez de \"%3\"").arg(e.objeto, lido, e.nome);
    }
    if (errados.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << errados.join(QStringLiteral("; ")).toStdString();
}

template <class Condicao>
bool espera(Condicao condicao) {
    return QTest::qWaitFor(condicao, kEspera);
}

// Runs fn on the modal dialog once it is up, then closes it unless fn did.
void noModal(std::function<void(QDialog&)> fn) {
    auto* timer = new QTimer;
    const QDeadlineTimer prazo(kEspera);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, prazo]() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d && !prazo.hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!d) return;
        fn(*d);
        if (d->isVisible()) d->reject();
    });
    timer->start(10);
}

// The screens of the module on the real server, with the host's dialogs recorded.
class Acessibilidade : public teste::TelaTest {
protected:
    void TearDown() override {
        if (rel) {
            rel->reject();
            EXPECT_TRUE(QTest::qWaitFor([&] { return rel.isNull(); }, kEspera));
        }
        ore::report::TReportDesignerDialog::setReportsDir({});
        ore::report::TReportDesignerDialog::setShippedReportsDir({});
        TelaTest::TearDown();
        ore::host::setMainWindow(nullptr, nullptr);
    }

    // The report screen with the layouts that come with the program, the user's own in a folder of
    // the test.
    Cli_ORE08102::TfrmRelControleMateria* abreRelatorio() {
        ore::report::TReportDesignerDialog::setShippedReportsDir(QStringLiteral(ORE_REPORTS_SOURCE_DIR));
        ore::report::TReportDesignerDialog::setReportsDir(meus.path());
        Cli_ORE08102::Initialization();
        rel = new Cli_ORE08102::TfrmRelControleMateria;
        Cli_ORE08102::frmRelControleMateria = rel;
        rel->show();
        if (!QTest::qWaitForWindowActive(rel, kEspera))
            ADD_FAILURE() << "a tela do relatório não foi ativada";
        return rel;
    }

    QTemporaryDir meus;
    QPointer<Cli_ORE08102::TfrmRelControleMateria> rel;

    // Confirms the filter dialog as a person does, so that the retrieval runs.
    static std::function<int(QWidget&)> confirmaFiltro() {
        return [](QWidget& w) {
            w.show();
            if (!QTest::qWaitForWindowActive(&w, kEspera)) ADD_FAILURE() << "o filtro não foi ativado";
            qobject_cast<Cli_ORE08101::TFiltroContMatPrim*>(&w)->sbtConfirma->click();
            return ore::host::mrOk;
        };
    }
};

}  // namespace

// --- The names' rules ----------------------------------------------------------------------------

TEST(NomesAcessiveis, ComeFromLabelsWithoutMnemonicOrColonAndFromHintsWithoutTheirKey) {
    const struct {
        QString rotulo, nome;
    } rotulos[] = {
        {QStringLiteral("&Filial"), QStringLiteral("Filial")},
        {QStringLiteral("a&té"), QStringLiteral("até")},
        {QStringLiteral("&Procurar por:"), QStringLiteral("Procurar por")},
        {QStringLiteral(" Destino : "), QStringLiteral("Destino")},
        {QStringLiteral("Sal && Cia"), QStringLiteral("Sal & Cia")},
    };
    for (const auto& c : rotulos)
        EXPECT_EQ(ore::widgets::accessibleLabelName(c.rotulo), c.nome) << c.rotulo.toStdString();
    const struct {
        QString dica, nome;
    } dicas[] = {
        {QStringLiteral("Ajuda (F1)"), QStringLiteral("Ajuda")},
        {QStringLiteral("Salvar as opções (Ctrl+S)"), QStringLiteral("Salvar as opções")},
        {QStringLiteral("Pesquisar"), QStringLiteral("Pesquisar")},
    };
    for (const auto& c : dicas)
        EXPECT_EQ(ore::widgets::accessibleHintName(c.dica), c.nome) << c.dica.toStdString();
}

// --- Every control named ------------------------------------------------------------------------

// The shell with the main screen in it and quotes retrieved: nothing shown on any of the three pages
// goes without a name.
TEST_F(Acessibilidade, TheShellAndEveryPageOfTheMainScreenNameAllTheirControls) {
    ore::shell::ShellWindow janela;
    ore::host::setMainWindow(&janela, janela.mdi());
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela, kEspera));
    EXPECT_THAT(semNome(&janela), IsEmpty()) << "o ore-shell sem telas";

    ASSERT_TRUE(abre());
    ui->answerRunModal(confirmaFiltro());
    saiDoPainel();
    ASSERT_TRUE(
        espera([&] { return tela->cdsOrcaLancReti->active() && tela->cdsOrcaLancReti->recordCount() > 0; }));
    ASSERT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    ASSERT_GT(tela->cdsProduto->recordCount(), 0);
    ASSERT_GT(tela->cdsMateriaPrima->recordCount(), 0);

    EXPECT_THAT(semNome(&janela), IsEmpty()) << "página Orçamento/Encomenda";
    tela->mnuMatPrim->trigger();
    ASSERT_EQ(tela->pgcPadrao->currentWidget(), tela->tshMateriaPrima);
    EXPECT_THAT(semNome(&janela), IsEmpty()) << "página Matéria Prima";
    tela->mnuProduto->trigger();
    ASSERT_EQ(tela->pgcPadrao->currentWidget(), tela->tshProduto);
    EXPECT_THAT(semNome(&janela), IsEmpty()) << "página Produto do Orçamento";
    fecha();
}

TEST_F(Acessibilidade, TheMainScreensControlsAreCalledByWhatTheScreenShows) {
    ASSERT_TRUE(abre());
    EXPECT_TRUE(chamados(tela, {
                                   {"medCdFilial", QStringLiteral("Filial")},
                                   {"btnFilial", QStringLiteral("Pesquisar")},
                                   {"edtNmFilial", QStringLiteral("Nome da filial")},
                                   {"depDtInicial", QStringLiteral("Data inicial")},
                                   {"depDtFinal", QStringLiteral("Data final")},
                                   {"pgcPadrao", QStringLiteral("Páginas")},
                                   {"dbgPadrao", QStringLiteral("Orçamentos")},
                                   {"dbgMateriaPrima", QStringLiteral("Matérias-primas")},
                                   {"dbgProduto", QStringLiteral("Produtos")},
                                   {"sbtIncluir", QStringLiteral("Incluir")},
                                   {"sbtAlterar", QStringLiteral("Alterar")},
                                   {"sbtExcluir", QStringLiteral("Excluir")},
                                   {"sbtProcurar", QStringLiteral("Procurar")},
                                   {"sbtVerificar", QStringLiteral("Verificar")},
                                   {"sbtConfirmar", QStringLiteral("Confirmar")},
                                   {"sbtCancelar", QStringLiteral("Cancelar")},
                                   {"sbtFiltro", QStringLiteral("Filtrar")},
                                   {"sbtRetEst", QStringLiteral("Retirada do Estoque")},
                                   {"sbtLancEst", QStringLiteral("Entrada no Estoque")},
                                   {"sbtCancReti", QStringLiteral("Cancelar Retirada")},
                                   {"sbtCancLanc", QStringLiteral("Cancelar Entrada")},
                                   {"sbtImprimir", QStringLiteral("Imprimir")},
                                   {"sbtAjuda", QStringLiteral("Ajuda")},
                                   {"sbtSair", QStringLiteral("Sair")},
                                   {"sbtPrimeiro", QStringLiteral("Primeiro")},
                                   {"sbtAnterior", QStringLiteral("Anterior")},
                                   {"sbtProximo", QStringLiteral("Próximo")},
                                   {"sbtUltimo", QStringLiteral("Último")},
                               }));
    // The tabs keep their captions.
    QStringList abas;
    percorre(tela, [&](QAccessibleInterface* i) {
        if (i->role() == QAccessible::PageTab) abas << nomeDe(i);
    });
    EXPECT_EQ(abas, (QStringList{QStringLiteral("Orçamento/Encomenda"), QStringLiteral("Matéria Prima"),
                                 QStringLiteral("Produto do Orçamento")}));
    // The object names that tests and the shell's control channel go by are the screen's own.
    EXPECT_EQ(tela->dbgMateriaPrima->objectName(), QStringLiteral("dbgMateriaPrima"));
}

TEST_F(Acessibilidade, TheFilterDialogNamesItsControlsAndItsKeysReachTheOptions) {
    QPointer<Cli_ORE08101::TFiltroContMatPrim> filtro = new Cli_ORE08101::TFiltroContMatPrim;
    filtro->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(filtro, kEspera));
    EXPECT_THAT(semNome(filtro), IsEmpty());
    EXPECT_TRUE(chamados(filtro, {
                                     {"medDeIntervalo", QStringLiteral("Orçamento inicial")},
                                     {"medAteIntervalo", QStringLiteral("Orçamento final")},
                                     {"rbtTCliente", QStringLiteral("Todos")},
                                     {"rbtLTipoEven", QStringLiteral("Lista")},
                                     {"sbtCliente", QStringLiteral("Pesquisar")},
                                     {"sbtConfirma", QStringLiteral("Confirmar o filtro")},
                                     {"sbtSair", QStringLiteral("Sair sem confirmar")},
                                     {"btfSaveOpc", QStringLiteral("Salvar as opções")},
                                     {"btfLoadOpc", QStringLiteral("Carregar as opções salvas")},
                                     {"sbtAjuda", QStringLiteral("Ajuda")},
                                 }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filtro->sbtAjuda)->text(QAccessible::Description),
              QStringLiteral("Ajuda (F1)"));

    // The option buttons take no focus: their keys run them from wherever the focus is.
    filtro->medDeIntervalo->setFocus();
    QTest::keyClick(filtro->medDeIntervalo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(espera([&] { return !ui->informations().isEmpty(); }));
    EXPECT_EQ(ui->informations(), QStringList{QStringLiteral("Não há opções salvas para esta tela.")});
    ui->clear();
    Cli_ORE08101::stCliente = QStringLiteral("0001");
    QTest::keyClick(filtro->medDeIntervalo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(espera(
        [] { return QFile::exists(ore::host::TfrmFiltroPadrao::optionsFile(QStringLiteral("ORE08101"))); }));
    Cli_ORE08101::stCliente.clear();
    QTest::keyClick(filtro->medDeIntervalo, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(espera([] { return Cli_ORE08101::stCliente == u"0001"; }))
        << "the options saved were read back";
    EXPECT_TRUE(ui->informations().isEmpty()) << ui->informations().join(u'|').toStdString();
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();

    filtro->reject();
    EXPECT_TRUE(espera([&] { return filtro.isNull(); }));
}

TEST_F(Acessibilidade, TheReportScreenNamesItsControlsAndItsCommandsHaveKeys) {
    ASSERT_TRUE(abreRelatorio());
    EXPECT_THAT(semNome(rel), IsEmpty());
    EXPECT_TRUE(chamados(rel, {
                                  {"medFilial", QStringLiteral("Filial")},
                                  {"btnFilial", QStringLiteral("Pesquisar")},
                                  {"edtFilial", QStringLiteral("Nome da filial")},
                                  {"depDePeriodo", QStringLiteral("Data inicial")},
                                  {"depAtePeriodo", QStringLiteral("Data final")},
                                  {"medNrOrcaDe", QStringLiteral("Orçamento inicial")},
                                  {"medNrOrcaAte", QStringLiteral("Orçamento final")},
                                  {"rbtLCliente", QStringLiteral("Lista")},
                                  {"sbtCliente", QStringLiteral("Pesquisar")},
                                  {"sbtPrint", QStringLiteral("Imprimir")},
                                  {"sbtPreview", QStringLiteral("Visualizar")},
                                  {"sbtSalvarComo", QStringLiteral("Salvar como")},
                                  {"sbtSair", QStringLiteral("Sair")},
                              }));
    // A combo box is called by its chosen item; its description says what it chooses.
    ASSERT_GT(rel->cbbReportNames->count(), 0);
    QAccessibleInterface* modelo = QAccessible::queryAccessibleInterface(rel->cbbReportNames);
    EXPECT_EQ(nomeDe(modelo), rel->cbbReportNames->currentText());
    EXPECT_EQ(modelo->text(QAccessible::Description), QStringLiteral("Modelo do relatório"));

    // None of the command buttons takes the focus; each has a key. With no period the commands that
    // print stop at the first check, which shows they ran.
    const QString semData = rel->msgPadrao->Msg(QStringLiteral("DTINI_N_INF"));
    rel->medFilial->setFocus();
    const struct {
        Qt::Key tecla;
        Qt::KeyboardModifiers mods;
    } imprimem[] = {{Qt::Key_P, Qt::ControlModifier}, {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto& t : imprimem) {
        ui->clear();
        QTest::keyClick(QApplication::focusWidget(), t.tecla, t.mods);
        EXPECT_TRUE(espera([&] { return !ui->errors().isEmpty(); }));
        EXPECT_EQ(ui->errors(), QStringList{semData})
            << QKeySequence(QKeyCombination(t.mods, t.tecla)).toString().toStdString();
    }
    ui->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(espera([&] { return ui->count(UiKind::RunModal) == 1; }));
    EXPECT_EQ(ui->calls().value(0).text, QStringLiteral("dlgNovoTitulo"));
    ui->clear();
    rel->medFilial->setFocus();
    QTest::keyClick(rel->medFilial, Qt::Key_F9);
    EXPECT_EQ(ui->texts(UiKind::PickRow), QStringList{QStringLiteral("Filial")}) << "F9 in the branch code";
}

// The report designer's windows: where a layout prints to, the preview, the layout editor opened from
// it and the title of a copy.
TEST_F(Acessibilidade, TheReportDesignersWindowsNameTheirControls) {
    ASSERT_TRUE(abreRelatorio());
    rel->depDePeriodo->setText(teste::dataTexto(teste::inicioPeriodo()));
    rel->depAtePeriodo->setText(teste::dataTexto(teste::fimPeriodo()));
    QStringList vistas, faltam;
    auto anda = [&](QWidget& w) {
        w.show();
        if (!QTest::qWaitForWindowExposed(&w, kEspera)) ADD_FAILURE() << w.objectName().toStdString();
        vistas << w.objectName();
        for (const QString& f : semNome(&w)) faltam << w.objectName() + QStringLiteral(": ") + f;
    };
    auto fecha = [&](QWidget& w) {
        anda(w);
        return ore::host::mrCancel;
    };
    ui->answerRunModal(fecha);  // where to print
    rel->sbtPrint->click();
    ui->answerRunModal([&](QWidget& w) {  // the preview, and the editor from it
        anda(w);
        ui->answerRunModal(fecha);
        w.findChild<QPushButton*>(QStringLiteral("btnEditar"))->click();
        return ore::host::mrCancel;
    });
    rel->sbtPreview->click();
    ui->answerRunModal(fecha);  // the copy's title
    rel->sbtSalvarComo->click();
    EXPECT_EQ(vistas, (QStringList{QStringLiteral("dlgImprimir"), QStringLiteral("dlgVisualizar"),
                                   QStringLiteral("dlgEditor"), QStringLiteral("dlgNovoTitulo")}));
    EXPECT_THAT(faltam, IsEmpty());
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
}

// --- Keyboard ------------------------------------------------------------------------------------

// The branch code is passed by the Tab key; the labels' mnemonics reach it and both dates.
TEST_F(Acessibilidade, TheMainScreensLabelsReachTheirFieldsByTheirMnemonics) {
    ASSERT_TRUE(abre());
    const struct {
        Qt::Key tecla;
        QWidget* campo;
    } casos[] = {
        {Qt::Key_P, tela->depDtInicial}, {Qt::Key_T, tela->depDtFinal}, {Qt::Key_F, tela->medCdFilial}};
    for (const auto& c : casos) {
        QTest::keyClick(QApplication::focusWidget(), c.tecla, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.campo)
            << "Alt+" << QKeySequence(c.tecla).toString().toStdString();
    }
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();
    EXPECT_EQ(ui->count(UiKind::RunModal), 0) << "the panel was never left";

    // Its search button takes no focus either: F9 in the code opens the search.
    QTest::keyClick(tela->medCdFilial, Qt::Key_F9);
    EXPECT_TRUE(espera([&] { return ui->count(UiKind::PickRow) == 1; }));
    EXPECT_EQ(ui->texts(UiKind::PickRow), QStringList{QStringLiteral("Filial")});
}

// --- The host's own dialogs ----------------------------------------------------------------------

namespace {

struct DialogosReais : ::testing::Test {
    ore::host::QtHostUi ui;
    ore::data::ClientDataSet filiais{QStringLiteral("filiais")};
    ore::data::DataSource dts{QStringLiteral("dtsFiliais")};

    void SetUp() override {
        ore::host::setHostUi(&ui);
        filiais.addField(QStringLiteral("CDFILIAL"), ore::data::FieldKind::String, 4)
            .setDisplayLabel(QStringLiteral("Código"));
        filiais.addField(QStringLiteral("NMFILIAL"), ore::data::FieldKind::String, 40)
            .setDisplayLabel(QStringLiteral("Nome"));
        filiais.createDataSet();
        for (auto [c, n] : {std::pair{"0001", "Matriz"}, {"0002", "Campinas"}}) {
            filiais.append();
            filiais.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QString::fromLatin1(c));
            filiais.fieldByName(QStringLiteral("NMFILIAL")).setAsString(QString::fromLatin1(n));
            filiais.post();
        }
        dts.setDataSet(&filiais);
    }
    void TearDown() override { ore::host::setHostUi(nullptr); }
};

}  // namespace

TEST_F(DialogosReais, SearchesNameTheirListByItsSubjectAndTheirFieldsByTheirLabels) {
    QStringList faltam, lista, procura;
    QString campo;
    noModal([&](QDialog& d) {
        faltam << semNome(&d);
        lista = operaveis(&d);
    });
    ui.pickRow(dts, QStringLiteral("Filial"));
    noModal([&](QDialog& d) {
        faltam << semNome(&d);
        procura = operaveis(&d);
        campo =
            QAccessible::queryAccessibleInterface(d.findChild<QComboBox*>())->text(QAccessible::Description);
    });
    ui.findDialog(filiais);
    EXPECT_THAT(faltam, IsEmpty());
    EXPECT_THAT(lista, ::testing::IsSupersetOf(
                           {QStringLiteral("Table: Filial"), QStringLiteral("EditableText: Localizar")}));
    EXPECT_THAT(procura, ::testing::Contains(QStringLiteral("EditableText: Procurar por")));
    EXPECT_EQ(campo, QStringLiteral("Campo"));
}

// Several rows are picked by the keyboard from the search's text: Ctrl and the arrows move, Ctrl+Space
// picks.
TEST_F(DialogosReais, ASeveralRowSearchIsPickedByTheKeyboardAlone) {
    noModal([](QDialog& d) {
        // The dialog gives its text the focus once it is active, which may come a pass after it shows.
        ASSERT_TRUE(QTest::qWaitFor([&d] {
            return qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                   d.isAncestorOf(QApplication::focusWidget());
        })) << "o texto da pesquisa não recebeu o foco";
        QWidget* texto = QApplication::focusWidget();
        ASSERT_TRUE(qobject_cast<QLineEdit*>(texto));
        for (auto [tecla, mods] : {std::pair{Qt::Key_Space, Qt::ControlModifier},
                                   {Qt::Key_Down, Qt::ControlModifier},
                                   {Qt::Key_Space, Qt::ControlModifier}})
            QTest::keyClick(texto, tecla, mods);
        EXPECT_EQ(QApplication::focusWidget(), texto);
        d.accept();
    });
    QString lista;
    ASSERT_TRUE(ui.listSearch(dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), lista));
    EXPECT_EQ(lista, QStringLiteral("0001,0002"));
}

// The problem list is read out with its message and how many problems it holds.
TEST_F(DialogosReais, TheProblemListTellsItsMessageAndHowManyProblems) {
    QStringList faltam;
    QString descricao, grade;
    noModal([&](QDialog& d) {
        faltam = semNome(&d);
        descricao = QAccessible::queryAccessibleInterface(&d)->text(QAccessible::Description);
        grade = nomeDe(
            QAccessible::queryAccessibleInterface(d.findChild<QWidget*>(QStringLiteral("grdProblemas"))));
    });
    ui.showProblemList(filiais, QStringLiteral("Filiais sem almoxarifado."));
    EXPECT_THAT(faltam, IsEmpty());
    EXPECT_EQ(descricao, QStringLiteral("Filiais sem almoxarifado. 2 problemas."));
    EXPECT_EQ(grade, QStringLiteral("Problemas"));
}

TEST_F(DialogosReais, AMessageBoxIsAnAlertThatSaysItsText) {
    QAccessible::Role role = QAccessible::NoRole;
    QString nome, descricao;
    QStringList faltam;
    noModal([&](QDialog& d) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(&d);
        role = i->role();
        nome = nomeDe(i);
        descricao = i->text(QAccessible::Description);
        faltam = semNome(&d);
    });
    ui.messageDialog(QStringLiteral("Deseja gravar as alterações?"), ore::host::MsgDlgType::Confirmation,
                     ore::host::mbYes | ore::host::mbNo | ore::host::mbCancel, 0);
    EXPECT_EQ(role, QAccessible::AlertMessage);
    EXPECT_EQ(nome, QStringLiteral("Confirmação"));
    EXPECT_EQ(descricao, QStringLiteral("Deseja gravar as alterações?"));
    EXPECT_THAT(faltam, IsEmpty());
}

// While a call runs, the animation over the window is a busy alert called by its text.
TEST_F(DialogosReais, TheBusyAnimationIsABusyAlertCalledByItsText) {
    QWidget janela;
    janela.resize(400, 300);
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    for (const auto& [tipo, texto] : {std::pair{6, QStringLiteral("Pesquisando, aguarde...")},
                                      std::pair{1, QStringLiteral("Gravando, aguarde...")}}) {
        ui.busyStart(&janela, tipo);
        ASSERT_TRUE(ui.busyOverlay());
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(ui.busyOverlay());
        EXPECT_EQ(i->role(), QAccessible::AlertMessage);
        EXPECT_EQ(nomeDe(i), texto);
        EXPECT_TRUE(i->state().busy);
        EXPECT_FALSE(i->state().invisible);
        ui.busyStop();
    }
    EXPECT_FALSE(ui.busyOverlay());
}
