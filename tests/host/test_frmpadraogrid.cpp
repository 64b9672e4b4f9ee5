// The base grid screen: where it calls the derived screen's handlers and what its own ones do.
#include <host/consist.h>
#include <host/frmpadraogrid.h>
#include <host/messages.h>
#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/pagecontrol.h>

#include <gtest/gtest.h>
#include <host/loadbpl.h>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using ore::data::FieldKind;
using ore::host::TfrmPadraoGrid;

namespace {

// A derived screen as the module writes them: its constructor ends with FormCreate, and its
// handlers log and call the base where it chooses.
class TfrmTeste : public TfrmPadraoGrid {
public:
    QStringList log;
    bool abortCloseBeforeBase = false;
    bool swallowInScreen = false;
    ore::data::ClientDataSet cds{QStringLiteral("cdsTeste")};
    QLineEdit* edtCampo = nullptr;

    TfrmTeste() {
        cds.addField(QStringLiteral("CODIGO"), FieldKind::String, 4)
            .setDisplayLabel(QStringLiteral("Código"));
        cds.addField(QStringLiteral("NOME"), FieldKind::String, 30).setDisplayLabel(QStringLiteral("Nome"));
        cds.createDataSet();
        for (auto [c, n] : {std::pair{"0001", "Ana"}, {"0002", "Bruno"}, {"0003", "Carla"}}) {
            cds.append();
            cds.fieldByName(QStringLiteral("CODIGO")).setAsString(QString::fromLatin1(c));
            cds.fieldByName(QStringLiteral("NOME")).setAsString(QString::fromLatin1(n));
            cds.post();
        }
        cds.first();
        dtsPadrao->setDataSet(&cds);
        edtCampo = new QLineEdit;
        edtCampo->setObjectName(QStringLiteral("edtCampo"));
        addBodyWidget(edtCampo);
        setWindowTitle(QStringLiteral("Tela de teste"));
        resize(600, 300);
        FormCreate(this);
    }
    void FormCreate(QObject* s) override {
        TfrmPadraoGrid::FormCreate(s);
        log << QStringLiteral("FormCreate");
        setNameField(QStringLiteral("NOME"));
    }
    void FormClose(QObject* s) override {
        log << QStringLiteral("FormClose");
        if (abortCloseBeforeBase) throw ore::Abort();
        TfrmPadraoGrid::FormClose(s);
    }
    void FormKeyDown(QObject* s, int& key, Qt::KeyboardModifiers m) override {
        TfrmPadraoGrid::FormKeyDown(s, key, m);
        log << QStringLiteral("FormKeyDown %1").arg(key);
        if (swallowInScreen && key == Qt::Key_Delete) key = 0;
    }
    void dbgPadraoKeyDown(QObject* s, int& key, Qt::KeyboardModifiers m) override {
        TfrmPadraoGrid::dbgPadraoKeyDown(s, key, m);
        log << QStringLiteral("dbgPadraoKeyDown %1").arg(key);
    }
    void FormActivate(QObject* s) override {
        TfrmPadraoGrid::FormActivate(s);
        log << QStringLiteral("FormActivate");
    }
    void sbtVerificarClick(QObject* s) override {
        log << QStringLiteral("sbtVerificarClick %1").arg(s ? s->objectName() : QString());
    }
    void sbtImprimirClick(QObject*) override {
        log << QStringLiteral("sbtImprimirClick");
        ore::host::MensErro(QStringLiteral("Impressão indisponível."), true);
    }
};

}  // namespace

TEST(TfrmPadraoGrid, CreationShowsTheFirstPageAndTheNameDisplayFollowsTheCursor) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    EXPECT_EQ(frm.log, QStringList{QStringLiteral("FormCreate")});
    EXPECT_EQ(frm.pgcPadrao->activePage(), frm.tshPadrao);
    EXPECT_EQ(frm.dbgPadrao->dataSource(), frm.dtsPadrao);
    EXPECT_EQ(frm.lblNome->text(), QStringLiteral("Ana"));
    frm.cds.next();
    EXPECT_EQ(frm.lblNome->text(), QStringLiteral("Bruno"));
    frm.cds.close();
    EXPECT_EQ(frm.lblNome->text(), QString());
    EXPECT_TRUE(frm.msgMensagensPadroes->contains(QStringLiteral("Canc")));
}

TEST(TfrmPadraoGrid, DerivedButtonsGoBeforePrintHelpAndClose) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    auto* sbtFiltro = new ore::widgets::TButtonFlat;
    sbtFiltro->setObjectName(QStringLiteral("sbtFiltro"));
    auto* sbtRetEst = new ore::widgets::TButtonFlat;
    frm.addToolButton(sbtFiltro);
    frm.addToolButton(sbtRetEst);
    auto* lay = frm.panToolBar->layout();
    const int cancelar = lay->indexOf(frm.sbtCancelar);
    const int filtro = lay->indexOf(sbtFiltro);
    const int retEst = lay->indexOf(sbtRetEst);
    const int imprimir = lay->indexOf(frm.sbtImprimir);
    EXPECT_LT(cancelar, filtro);
    EXPECT_LT(filtro, retEst);
    EXPECT_LT(retEst, imprimir);
    EXPECT_LT(imprimir, lay->indexOf(frm.sbtAjuda));
    EXPECT_LT(lay->indexOf(frm.sbtAjuda), lay->indexOf(frm.sbtSair));
}

TEST(TfrmPadraoGrid, ButtonsAndMenuItemsRunTheHandlersThroughTheGuard) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    frm.sbtVerificar->click();
    frm.mnuVerificar->trigger();
    EXPECT_EQ(frm.log.mid(1), (QStringList{QStringLiteral("sbtVerificarClick sbtVerificar"),
                                           QStringLiteral("sbtVerificarClick sbtVerificar")}));
    // A disabled item runs nothing, whatever its shortcut or caller.
    frm.mnuVerificar->setEnabled(false);
    frm.mnuVerificar->trigger();
    EXPECT_EQ(frm.log.size(), 3);
    // The abort of a handler ends at the guard with its message shown once.
    frm.sbtImprimir->click();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Impressão indisponível.")});
}

TEST(TfrmPadraoGrid, BaseRecordCommandsActOnTheQuoteListsDataSet) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    frm.cds.moveTo(1);
    frm.sbtAlterar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Edit);
    EXPECT_EQ(frm.cds.recNo(), 1);
    frm.cds.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("Bruna"));
    frm.sbtCancelar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Browse);
    EXPECT_EQ(frm.cds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Bruno"));

    frm.sbtAlterar->click();
    frm.cds.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("Bruna"));
    frm.sbtConfirmar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Browse);
    EXPECT_EQ(frm.cds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Bruna"));
    EXPECT_EQ(frm.lblNome->text(), QStringLiteral("Bruna"));

    frm.sbtProcurar->click();
    ASSERT_EQ(ui.count(ore::test::UiKind::Find), 1);
    EXPECT_EQ(ui.lastOf(ore::test::UiKind::Find)->dataSetName, QStringLiteral("cdsTeste"));

    // Nothing to edit: a message, no state change.
    frm.cds.close();
    frm.sbtAlterar->click();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Não há registro selecionado.")});
}

TEST(TfrmPadraoGrid, TheScreenSeesKeysBeforeItsControlsAndTheGridAfterTheScreen) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    frm.show();
    QApplication::setActiveWindow(&frm);
    frm.edtCampo->setFocus();
    frm.edtCampo->setText(QStringLiteral("abc"));
    frm.edtCampo->setCursorPosition(0);
    frm.swallowInScreen = true;
    QTest::keyClick(frm.edtCampo, Qt::Key_Delete);
    EXPECT_EQ(frm.edtCampo->text(), QStringLiteral("abc")) << "swallowed by the screen";
    frm.swallowInScreen = false;
    QTest::keyClick(frm.edtCampo, Qt::Key_Delete);
    EXPECT_EQ(frm.edtCampo->text(), QStringLiteral("bc"));
    EXPECT_FALSE(frm.log.filter(QStringLiteral("dbgPadraoKeyDown")).size()) << "not the grid's key";

    frm.log.clear();
    frm.dbgPadrao->setFocus();
    QTest::keyClick(frm.dbgPadrao, Qt::Key_Down);
    EXPECT_EQ(frm.log, (QStringList{QStringLiteral("FormKeyDown %1").arg(int(Qt::Key_Down)),
                                    QStringLiteral("dbgPadraoKeyDown %1").arg(int(Qt::Key_Down))}));
    EXPECT_EQ(frm.cds.recNo(), 1);
}

TEST(TfrmPadraoGrid, ClosingRunsFormCloseAndAnAbortBeforeTheBaseKeepsTheScreen) {
    ore::test::RecordingUi ui;
    auto* frm = new TfrmTeste;
    QPointer<TfrmTeste> alive(frm);
    frm->showScreen();
    frm->abortCloseBeforeBase = true;
    frm->sbtSair->click();
    EXPECT_EQ(frm->log.last(), QStringLiteral("FormClose"));
    EXPECT_TRUE(frm->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive);

    frm->abortCloseBeforeBase = false;
    frm->closeScreen();
    EXPECT_FALSE(frm->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive) << "the base close disposes of the screen";
}

TEST(TfrmPadraoGrid, ClosingTheScreenIsNoExitOfTheFocusedControl) {
    ore::test::RecordingUi ui;
    auto* frm = new TfrmTeste;
    QPointer<TfrmTeste> alive(frm);
    frm->show();
    QApplication::setActiveWindow(frm);
    frm->edtCampo->setFocus();
    ASSERT_TRUE(frm->edtCampo->hasFocus());
    QSignalSpy focus(qApp, &QApplication::focusChanged);
    frm->closeScreen();
    for (const auto& args : focus)
        EXPECT_EQ(args.at(1).value<QWidget*>(), nullptr) << "the focus went to another control";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST(TfrmPadraoGrid, InTheShellTheScreenIsAnMdiChildOfTheMainWindowAndActivatesThere) {
    ore::test::RecordingUi ui;
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(1000, 700);
    ore::host::setMainWindow(&main, area);
    main.show();
    QApplication::setActiveWindow(&main);

    auto* frm = new TfrmTeste;
    QPointer<TfrmTeste> alive(frm);
    frm->resize(795, 410);
    frm->showScreen();
    ASSERT_NE(frm->subWindow(), nullptr);
    EXPECT_EQ(frm->subWindow()->mdiArea(), area);
    EXPECT_EQ(frm->subWindow()->windowTitle(), QStringLiteral("Tela de teste"));
    // The screen's size is its window's, frame and title included.
    EXPECT_EQ(frm->subWindow()->size(), QSize(795, 410));
    QTRY_VERIFY(frm->log.contains(QStringLiteral("FormActivate")));

    frm->subWindow()->showMinimized();
    frm->showScreen();  // a second opening brings the same child back
    EXPECT_FALSE(frm->subWindow()->isMinimized());
    EXPECT_EQ(area->subWindowList().size(), 1);

    frm->subWindow()->close();  // the child window's own close button
    EXPECT_EQ(frm->log.last(), QStringLiteral("FormClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    ore::host::setMainWindow(nullptr, nullptr);
}
