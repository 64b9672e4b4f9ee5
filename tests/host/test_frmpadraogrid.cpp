// The base grid screen: where it calls the derived screen's handlers and what its own ones do.
#include <host/consist.h>
#include <host/frmpadraogrid.h>
#include <host/messages.h>
#include <host/session.h>
#include <host/workplace.h>
#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/listcommands.h>
#include <widgets/pagecontrol.h>

#include <gtest/gtest.h>
#include <host/loadbpl.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using ore::data::FieldKind;
using ore::host::TfrmPadraoGrid;

namespace {

// A derived screen as the module writes them: its constructor ends with FormCreate, and its
// handlers log and call the base where it chooses.
class TfrmTeste : public TfrmPadraoGrid {
public:
    // The handlers that ran, in order, some with their key or sender. Tests compare whole lists,
    // so a handler that runs twice or out of turn shows up.
    QStringList log;
    // When set, FormClose throws before it reaches the base, and the base's disposal of the screen
    // doesn't happen.
    bool abortCloseBeforeBase = false;
    // When set, FormKeyDown turns Delete into 0, which keeps the key from the focused control.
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
        // Appending leaves the cursor on the last record; the tests count on starting at "Ana",
        // record 0.
        cds.first();
        dtsPadrao->setDataSet(&cds);
        edtCampo = new QLineEdit;
        edtCampo->setObjectName(QStringLiteral("edtCampo"));
        addBodyWidget(edtCampo);
        setWindowTitle(QStringLiteral("Tela de teste"));
        // The size for an operator with nothing stored: the workplace test expects 600 by 300 on
        // the first opening and again for BIA.
        resize(600, 300);
        // Called from this constructor so that the override below runs; from the base's
        // constructor a virtual call would stop at the base's version. It comes last because the
        // data set and the controls have to be in place by then.
        FormCreate(this);
    }
    void FormCreate(QObject* s) override {
        TfrmPadraoGrid::FormCreate(s);
        log << QStringLiteral("FormCreate");
        setNameField(QStringLiteral("NOME"));
    }
    void FormClose(QObject* s) override {
        // Logged before the possible throw, so a refused close still leaves a trace.
        log << QStringLiteral("FormClose");
        if (abortCloseBeforeBase) throw ore::Abort();
        TfrmPadraoGrid::FormClose(s);
    }
    void FormKeyDown(QObject* s, int& key, Qt::KeyboardModifiers m) override {
        // The base sees the key first and may change it, as key is a reference. The log therefore
        // holds the value the base left, and a key it had used up would show as 0.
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
        // The sender's name is logged because the menu item is expected to pass the button, not
        // itself.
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
    // A closed data set has no current record, so the label has to empty and not keep "Bruno".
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
    // Positions are compared with each other and not with fixed numbers, so the test holds when
    // the base gains a button. Of two added buttons, the one added first stays in front.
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
    // mid(1) leaves out the "FormCreate" entry that the constructor wrote. That entry and the two
    // runs make the 3 expected after the disabled item is triggered.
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
    // Records count from 0, so this is "Bruno", the second one. Starting away from the first
    // record shows that editing stays on the current one.
    frm.cds.moveTo(1);
    frm.sbtAlterar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Edit);
    EXPECT_EQ(frm.cds.recNo(), 1);
    frm.cds.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("Bruna"));
    // Cancelling drops the pending "Bruna", so the field reads "Bruno" again; the same edit is
    // then confirmed and has to stay.
    frm.sbtCancelar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Browse);
    EXPECT_EQ(frm.cds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Bruno"));

    frm.sbtAlterar->click();
    frm.cds.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("Bruna"));
    frm.sbtConfirmar->click();
    EXPECT_EQ(frm.cds.state(), ore::data::DataSetState::Browse);
    EXPECT_EQ(frm.cds.fieldByName(QStringLiteral("NOME")).asString(), QStringLiteral("Bruna"));
    // The label follows a posted change too, although the cursor hasn't moved.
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
    // A control gets the keyboard only in an active window, so the window is made active before
    // setFocus.
    QApplication::setActiveWindow(&frm);
    frm.edtCampo->setFocus();
    frm.edtCampo->setText(QStringLiteral("abc"));
    // Delete removes the character to the right of the cursor, and setText leaves the cursor at
    // the end. There Delete would change nothing, and "abc" would pass even if the key had not
    // been swallowed. From position 0 the second press gives "bc".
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
    // The screen's handler comes first, then the grid's, each once. Both leave the key as it is,
    // so the grid still acts on it and moves from record 0 to 1.
    EXPECT_EQ(frm.log, (QStringList{QStringLiteral("FormKeyDown %1").arg(int(Qt::Key_Down)),
                                    QStringLiteral("dbgPadraoKeyDown %1").arg(int(Qt::Key_Down))}));
    EXPECT_EQ(frm.cds.recNo(), 1);
}

TEST(TfrmPadraoGrid, ClosingRunsFormCloseAndAnAbortBeforeTheBaseKeepsTheScreen) {
    ore::test::RecordingUi ui;
    // On the heap, because closing the screen deletes it. The QPointer turns null at that moment,
    // which is how the test sees the deletion.
    auto* frm = new TfrmTeste;
    QPointer<TfrmTeste> alive(frm);
    frm->showScreen();
    frm->abortCloseBeforeBase = true;
    frm->sbtSair->click();
    EXPECT_EQ(frm->log.last(), QStringLiteral("FormClose"));
    EXPECT_TRUE(frm->isVisible());
    // Deferred deletions wait for an event loop, which this test doesn't run. Delivering them here
    // would expose a deletion scheduled in spite of the abort, before the test goes on using frm.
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
    // The second argument of focusChanged is the control that gets the focus. Null is allowed, as
    // the focus may simply vanish with the window; another control there would mean that edtCampo
    // was left as if the person had moved on.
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
    // Activation may arrive with a later event, so the check is repeated while events are
    // processed.
    QTRY_VERIFY(frm->log.contains(QStringLiteral("FormActivate")));

    frm->subWindow()->showMinimized();
    frm->showScreen();  // a second opening brings the same child back
    EXPECT_FALSE(frm->subWindow()->isMinimized());
    // Still one child: the second showScreen restored the minimised window and didn't wrap the
    // screen in another.
    EXPECT_EQ(area->subWindowList().size(), 1);

    frm->subWindow()->close();  // the child window's own close button
    // The child window's own close goes through FormClose as well, so a screen's closing code
    // isn't passed by.
    EXPECT_EQ(frm->log.last(), QStringLiteral("FormClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    // The host holds these pointers globally while main lives on this stack, so they are cleared
    // before main is destroyed.
    ore::host::setMainWindow(nullptr, nullptr);
}

// --- The person's workplace, lists and page keys ---------------------------------------------

namespace {

// The shell's main window with its MDI area, as the screens find it.
struct Shell {
    QMainWindow main;
    // Owned by main, which has to be declared first because it is the parent given here.
    QMdiArea* area = new QMdiArea(&main);
    Shell() {
        main.setCentralWidget(area);
        main.resize(1000, 700);
        ore::host::setMainWindow(&main, area);
        main.show();
        QApplication::setActiveWindow(&main);
    }
    // A destructor's body runs before the members are destroyed, so the host drops its pointers
    // while the window still exists. This also holds when a failed assertion leaves the test
    // early.
    ~Shell() { ore::host::setMainWindow(nullptr, nullptr); }
};

// Closes the screen and delivers its deferred deletion, so frm dangles afterwards and the caller
// has to assign a new screen before using it again. What the screen stores about its workplace is
// on the disk by the time this returns.
void closeAndDispose(TfrmTeste* frm) {
    QPointer<TfrmTeste> alive(frm);
    frm->closeScreen();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

void setOperator(const QString& code) {
    // Changes a copy and sets it whole, so the session's other values stay as they were.
    ore::host::Session s = ore::host::session();
    s.operatorCode = code;
    ore::host::setSession(s);
}

}  // namespace

TEST(TfrmPadraoGrid, TheScreenAndItsColumnsComeBackAsTheOperatorLeftThem) {
    ore::test::RecordingUi ui;
    Shell shell;
    const QString before = ore::host::session().operatorCode;
    setOperator(QStringLiteral("ANA"));
    const QString file = ore::host::workplaceFile();
    // A file left by an earlier run would bring back its own size, and the first opening would not
    // be 600 by 300.
    QFile::remove(file);
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << file.toStdString();

    auto* frm = new TfrmTeste;
    frm->showScreen();
    EXPECT_EQ(frm->subWindow()->size(), QSize(600, 300));
    frm->subWindow()->resize(700, 350);
    QHeaderView* titles = frm->dbgPadrao->horizontalHeader();
    titles->resizeSection(1, 222);
    // moveSection takes positions on the screen, while resizeSection takes the column's fixed
    // index. Both are 1 for "Nome" only because nothing has moved yet; afterwards column 1 stands
    // at position 0.
    titles->moveSection(1, 0);
    closeAndDispose(frm);
    EXPECT_TRUE(QFile::exists(file));

    frm = new TfrmTeste;
    frm->showScreen();
    EXPECT_EQ(frm->subWindow()->size(), QSize(700, 350));
    // The width is asked for by the column's fixed index, so it is still 1 although the column now
    // stands first.
    EXPECT_EQ(frm->dbgPadrao->columnWidth(1), 222);
    EXPECT_EQ(frm->dbgPadrao->horizontalHeader()->visualIndex(1), 0);
    closeAndDispose(frm);

    // Another operator has a workplace of their own.
    setOperator(QStringLiteral("BIA"));
    frm = new TfrmTeste;
    frm->showScreen();
    // ANA's 700 by 350 and her column order must not leak: BIA gets the constructor's size, with
    // "Nome" back at position 1.
    EXPECT_EQ(frm->subWindow()->size(), QSize(600, 300));
    EXPECT_EQ(frm->dbgPadrao->horizontalHeader()->visualIndex(1), 1);
    closeAndDispose(frm);
    QFile::remove(ore::host::workplaceFile());
    QFile::remove(file);
    setOperator(before);
}

TEST(TfrmPadraoGrid, PageKeysShowTheNextUsablePageTheWayItsMenuItemDoes) {
    ore::test::RecordingUi ui;
    Shell shell;  // the MDI area has Ctrl+Tab of its own
    auto* frm = new TfrmTeste;
    QStringList items;
    // Adds a page with a field that can take the focus and, if asked, a menu item under the same
    // caption. The item records its caption before it shows the page, so a page shown without its
    // item leaves no entry in items.
    auto page = [&](const char* name, const QString& caption, bool withItem) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        (new QVBoxLayout(w))->addWidget(new QLineEdit);
        frm->pgcPadrao->addPage(w, caption);
        // With frm as the context object, the connection ends when the screen is deleted.
        if (withItem)
            QObject::connect(frm->mnuOperacao->addAction(caption), &QAction::triggered, frm,
                             [&items, frm, w, caption] {
                                 items << caption;
                                 frm->pgcPadrao->SetActivePage(w);
                             });
        return w;
    };
    QWidget* a = page("tshA", QStringLiteral("Página &A"), true);
    QWidget* b = page("tshB", QStringLiteral("Página B"), true);
    QWidget* c = page("tshC", QStringLiteral("Página C"), false);
    frm->pgcPadrao->setPageEnabled(b, false);
    frm->showScreen();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.main));
    frm->dbgPadrao->setFocus();
    // Sends the key to whatever has the focus at that moment, since changing the page can move it,
    // and returns the page that is then active.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
        return frm->pgcPadrao->activePage();
    };
    // The pages stand in the order tshPadrao, A, B, C, with B disabled. The five presses go to A,
    // over B to C, round the end to tshPadrao, back round to C, and over B to A.
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), a);
    EXPECT_EQ(items, QStringList{QStringLiteral("Página &A")});
    // A disabled page is passed over; a page without an item is shown as its tab shows it.
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), c);
    EXPECT_EQ(press(Qt::Key_PageDown, Qt::ControlModifier), frm->tshPadrao);
    // Qt reports Tab with Shift held as Key_Backtab, so going backwards needs this key and not
    // Key_Tab.
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), c);
    EXPECT_EQ(press(Qt::Key_PageUp, Qt::ControlModifier), a);
    // A was reached twice through its item. C has no item and B was passed over, so neither adds
    // an entry.
    EXPECT_EQ(items.size(), 2);
    EXPECT_EQ(shell.area->activeSubWindow(), frm->subWindow()) << "no other window was switched to";
    closeAndDispose(frm);
}

TEST(TfrmPadraoGrid, ExportingAListWritesTheKindChosenAndSaysWhyWhenItCannot) {
    ore::test::RecordingUi ui;
    TfrmTeste frm;
    QTemporaryDir dir;
    ore::widgets::ListCommands* commands = ore::widgets::ListCommands::of(frm.dbgPadrao);
    ASSERT_TRUE(commands);

    // A name without its ending takes the kind chosen.
    ui.answerExportFile(dir.filePath(QStringLiteral("clientes")), 2);
    // The answer has to be in place before the trigger, as the export asks for the file and writes
    // it within this call. Kinds count from 0 in the order of the filters, so 2 is the CSV and
    // "clientes" becomes "clientes.csv".
    commands->exportAction()->trigger();
    ASSERT_EQ(ui.exportChoices().size(), 1);
    EXPECT_EQ(
        ui.exportChoices().at(0).filters,
        (QStringList{QStringLiteral("Planilha OpenDocument (*.ods)"),
                     QStringLiteral("Planilha do Excel (*.xlsx)"),
                     QStringLiteral("CSV separado por ponto e vírgula - códigos perdem os zeros à esquerda; "
                                    "a .ods e a .xlsx os mantêm (*.csv)")}));
    EXPECT_EQ(QFileInfo(ui.exportChoices().at(0).suggested).fileName(), QStringLiteral("Padrão.ods"));
    QFile csv(dir.filePath(QStringLiteral("clientes.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The text starts with the UTF-8 byte order mark and its lines end in CRLF. The file itself
    // keeps "0001"; the zeros that the filter's text warns about are lost when a spreadsheet reads
    // the codes as numbers.
    EXPECT_EQ(
        csv.readAll(),
        "\xEF\xBB\xBF" + QStringLiteral("Código;Nome\r\n0001;Ana\r\n0002;Bruno\r\n0003;Carla\r\n").toUtf8());

    // The ending decides over the kind; the next export starts where the last one went.
    ui.answerExportFile(dir.filePath(QStringLiteral("clientes.ods")), 1);
    commands->exportAction()->trigger();
    QFile ods(dir.filePath(QStringLiteral("clientes.ods")));
    ASSERT_TRUE(ods.open(QIODevice::ReadOnly));
    // An .ods is a zip package whose first entry is named "mimetype". The fixed part of a zip
    // entry's header takes 30 bytes and the name follows, so bytes 30 to 37 hold these 8 letters.
    // Had the kind decided, this would be an .xlsx, which has no such entry.
    EXPECT_EQ(ods.read(38).mid(30), QByteArray("mimetype"));
    EXPECT_EQ(ui.exportChoices().at(1).suggested, QDir(dir.path()).filePath(QStringLiteral("Padrão.ods")));

    // The earlier answer has been used up, so this request gets none and has to end without a file
    // or an error.
    commands->exportAction()->trigger();  // cancelled
    const QString nowhere = dir.filePath(QStringLiteral("nao/existe/clientes.csv"));
    ui.answerExportFile(nowhere, 1);
    commands->exportAction()->trigger();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Não foi possível gravar o arquivo \"%1\": o arquivo "
                                                      "ou a pasta não pôde ser aberto.")
                                           .arg(QDir::toNativeSeparators(nowhere))});
    // Only clientes.csv and clientes.ods: neither the cancelled export nor the failed one left a
    // file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}
