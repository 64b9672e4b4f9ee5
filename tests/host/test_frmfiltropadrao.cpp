// The base filter dialog: the option list, its storage per operator and screen, and the order of
// closing after a command.
#include <host/frmfiltropadrao.h>
#include <host/session.h>
#include <recordingui.h>

#include <data/errors.h>
#include <widgets/buttonflat.h>

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using ore::host::TfrmFiltroPadrao;

namespace {

// Drives a filter dialog through its buttons, keys and close paths, and judges the order of events
// by a log that the overridden handlers fill. The derived dialog copies its fields into the base's
// list of name=value options before the base saves them, and copies them back after the base has
// loaded, so both directions share the same option names. The fixture points the configuration
// folder at a temporary one and sets the operator in the shared session, and the place of the
// stored options follows from these and the screen's code.
class FiltroTeste : public TfrmFiltroPadrao {
public:
    QStringList log;
    QString stCliente, stTipoServ;
    bool visibleDuringConfirm = false;

    // The label's text serves as the screen's code: saving creates the file that optionsFile names
    // for ORE08101.
    FiltroTeste() { lblCodTela->setText(QStringLiteral("ORE08101")); }

    void btfSaveOpcClick(QObject* s) override {
        setOptionValue(QStringLiteral("stCliente"), stCliente);
        setOptionValue(QStringLiteral("stTipoServ"), stTipoServ);
        TfrmFiltroPadrao::btfSaveOpcClick(s);
    }
    void btfLoadOpcClick(QObject* s) override {
        TfrmFiltroPadrao::btfLoadOpcClick(s);
        // A name missing from the list reads as an empty string, so loading overwrites the fields
        // even when nothing was saved: "meu" becomes empty for operator BETO.
        stCliente = optionValue(QStringLiteral("stCliente"));
        stTipoServ = optionValue(QStringLiteral("stTipoServ"));
        log << QStringLiteral("loaded");
    }
    void sbtConfirmaClick(QObject*) override {
        // Only asks for the close. The dialog has to stay visible until this handler returns, so
        // "confirm end" comes before "FormClose" in the log.
        requestClose(QDialog::Accepted);
        visibleDuringConfirm = isVisible();  // the retrieval runs here, with the dialog on the screen
        log << QStringLiteral("confirm end");
    }
    void FormActivate(QObject*) override { log << QStringLiteral("FormActivate"); }
    void FormClose(QObject* s) override {
        TfrmFiltroPadrao::FormClose(s);
        log << QStringLiteral("FormClose");
    }
};

// Each case has a configuration folder of its own: cases run in parallel processes.
struct FilterOptions : ::testing::Test {
    ore::test::RecordingUi ui;
    ore::host::Session saved = ore::host::session();
    QTemporaryDir config;
    QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Has to be set before an options path is worked out, because the path is built from the
        // configuration folder in force at that moment.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // An assertion, so that the test's body doesn't run, and write into the person's real
        // configuration, on a platform where the variable has no effect.
        ASSERT_TRUE(
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).startsWith(config.path()));
        ore::host::session().operatorCode = QStringLiteral("ANA");
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", savedXdg);
        ore::host::setSession(saved);
    }
};

}  // namespace

TEST_F(FilterOptions, SavedOptionsComeBackInAnotherDialogOfTheSameOperatorAndScreen) {
    {
        FiltroTeste dlg;
        dlg.stCliente = QStringLiteral("000001,000004");
        // An empty value is stored as well: the other dialog starts with "antes" here and has to
        // end up empty.
        dlg.stTipoServ = QString();
        dlg.btfSaveOpc->click();
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(QFile::exists(TfrmFiltroPadrao::optionsFile(QStringLiteral("ORE08101"))));
    }
    FiltroTeste other;
    other.stCliente = QStringLiteral("antes");
    other.stTipoServ = QStringLiteral("antes");
    other.btfLoadOpc->click();
    EXPECT_EQ(other.stCliente, QStringLiteral("000001,000004"));
    EXPECT_EQ(other.stTipoServ, QString());
    EXPECT_EQ(other.optionValue(QStringLiteral("ausente")), QString());

    // Another operator has options of their own; with none saved, the screen's load still runs and
    // finds every name missing.
    ore::host::session().operatorCode = QStringLiteral("BETO");
    FiltroTeste third;
    // An entry from before the load. If the load left the list alone when there is no file,
    // stCliente would come back as "de antes" and not empty.
    third.Opcoes = QStringList{QStringLiteral("stCliente=de antes")};
    third.stCliente = QStringLiteral("meu");
    third.btfLoadOpc->click();
    EXPECT_EQ(ui.informations(), QStringList{QStringLiteral("Não há opções salvas para esta tela.")});
    EXPECT_TRUE(third.log.contains(QStringLiteral("loaded")));
    EXPECT_EQ(third.stCliente, QString());
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(FilterOptions, OptionListReplacesValuesInPlace) {
    FiltroTeste dlg;
    dlg.setOptionValue(QStringLiteral("stCliente"), QStringLiteral("1"));
    dlg.setOptionValue(QStringLiteral("stTipoEven"), QStringLiteral("2"));
    // The value holds the separator itself. Only the first "=" splits an entry, so "stCliente=3=4"
    // reads back as "3=4", and the entry keeps its place ahead of stTipoEven.
    dlg.setOptionValue(QStringLiteral("stCliente"), QStringLiteral("3=4"));
    EXPECT_EQ(dlg.Opcoes, (QStringList{QStringLiteral("stCliente=3=4"), QStringLiteral("stTipoEven=2")}));
    EXPECT_EQ(dlg.optionValue(QStringLiteral("stCliente")), QStringLiteral("3=4"));
    // Names match whole: "stClient" is only the beginning of a stored name and finds nothing.
    EXPECT_EQ(dlg.optionValue(QStringLiteral("stClient")), QString());
}

TEST_F(FilterOptions, CodesThatAreNoFileNamesStayInsideTheOptionsFolder) {
    const QString base = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    ore::host::session().operatorCode = QStringLiteral("../../x");
    // cleanPath folds the ".." steps first; otherwise a path that climbs out could still begin
    // with the base folder's text. In the screen's code each dot and slash becomes "_", so
    // "../ORE/08101" gives "___ORE_08101".
    const QString path = QDir::cleanPath(TfrmFiltroPadrao::optionsFile(QStringLiteral("../ORE/08101")));
    EXPECT_TRUE(path.startsWith(base + QStringLiteral("/filtros/"))) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("___ORE_08101.ini"));
}

TEST_F(FilterOptions, ConfirmClosesAfterItsHandlerAndFormCloseRunsOnce) {
    FiltroTeste dlg;
    dlg.show();
    EXPECT_EQ(dlg.log, QStringList{QStringLiteral("FormActivate")});
    dlg.sbtConfirma->click();
    EXPECT_TRUE(dlg.visibleDuringConfirm);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.log, (QStringList{QStringLiteral("FormActivate"), QStringLiteral("confirm end"),
                                    QStringLiteral("FormClose")}));
    // Closing a dialog that is already closed must not run FormClose a second time.
    dlg.close();
    EXPECT_EQ(dlg.log.count(QStringLiteral("FormClose")), 1);
}

TEST_F(FilterOptions, ClosingWithoutConfirmingRunsFormCloseAndRejects) {
    FiltroTeste dlg;
    dlg.show();
    dlg.sbtSair->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.log.count(QStringLiteral("FormClose")), 1);
    FiltroTeste never;  // closed without ever being shown (a scripted modal run)
    never.close();
    // FormClose doesn't depend on an earlier showing, and no FormActivate is logged because
    // nothing was shown.
    EXPECT_EQ(never.log, QStringList{QStringLiteral("FormClose")});
}

// The confirm command takes no focus: Enter is how the keyboard reaches it, unless a control of the
// dialog wants the key itself.
TEST_F(FilterOptions, EnterConfirmsUnlessAControlTakesItAndEscCloses) {
    const struct {
        const char* name;
        std::function<void(FiltroTeste&, QLineEdit&, QComboBox&)> keys;
        // Whether the confirm handler ran to its end; the next field tells whether the dialog is
        // still on the screen. Both false means closed by rejecting, as with Esc.
        bool confirmed;
        bool open;
    } cases[] = {
        {"Enter num campo",
         [](FiltroTeste&, QLineEdit& e, QComboBox&) { QTest::keyClick(&e, Qt::Key_Return); }, true, false},
        {"Enter do teclado numérico",
         [](FiltroTeste&, QLineEdit& e, QComboBox&) {
             QTest::keyClick(&e, Qt::Key_Enter, Qt::KeypadModifier);
         },
         true, false},
        {"Enter repetido por tecla presa",
         [](FiltroTeste&, QLineEdit& e, QComboBox&) {
             // Built by hand because the last argument, which marks the press as an auto-repeat,
             // can't be given to keyClick. A key held down from an earlier window must not confirm
             // this one.
             QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
             QApplication::sendEvent(&e, &repeat);
         },
         false, true},
        {"Enter na lista aberta escolhe o item",
         [](FiltroTeste&, QLineEdit&, QComboBox& c) {
             c.setFocus();
             c.showPopup();
             // The open list is a window of its own and has to be on the screen before it gets
             // keys. Down goes from "um" at index 0 to "dois" at index 1, and Enter picks it, so
             // index 1 proves that the list used the key.
             ASSERT_TRUE(QTest::qWaitForWindowExposed(c.view()->window()));
             QTest::keyClick(c.view(), Qt::Key_Down);
             QTest::keyClick(c.view(), Qt::Key_Return);
             EXPECT_EQ(c.currentIndex(), 1);
         },
         false, true},
        {"Enter com o comando desabilitado",
         [](FiltroTeste& d, QLineEdit& e, QComboBox&) {
             d.sbtConfirma->setEnabled(false);
             QTest::keyClick(&e, Qt::Key_Return);
         },
         false, true},
        {"Esc", [](FiltroTeste&, QLineEdit& e, QComboBox&) { QTest::keyClick(&e, Qt::Key_Escape); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, since a case may leave it closed or with its command
        // disabled.
        FiltroTeste dlg;
        auto* lay = new QVBoxLayout(dlg.grbFiltroPadrao);
        auto* edit = new QLineEdit(dlg.grbFiltroPadrao);
        auto* combo = new QComboBox(dlg.grbFiltroPadrao);
        combo->addItems({QStringLiteral("um"), QStringLiteral("dois")});
        lay->addWidget(edit);
        lay->addWidget(combo);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        edit->setFocus();
        c.keys(dlg, *edit, *combo);
        EXPECT_EQ(dlg.log.contains(QStringLiteral("confirm end")), c.confirmed);
        EXPECT_EQ(dlg.isVisible(), c.open);
        // The result is compared only after a close; while the dialog is open it has no outcome
        // yet.
        if (!c.open) {
            EXPECT_EQ(dlg.result(), c.confirmed ? QDialog::Accepted : QDialog::Rejected);
        }
    }
}
