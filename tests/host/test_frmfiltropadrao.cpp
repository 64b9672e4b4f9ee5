// The base filter dialog: the option list, its storage per operator and screen, and the order of
// closing after a command.
#include <host/frmfiltropadrao.h>
#include <host/session.h>
#include <recordingui.h>

#include <data/errors.h>
#include <widgets/buttonflat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

using ore::host::TfrmFiltroPadrao;

namespace {

class FiltroTeste : public TfrmFiltroPadrao {
public:
    QStringList log;
    QString stCliente, stTipoServ;
    bool visibleDuringConfirm = false;

    FiltroTeste() { lblCodTela->setText(QStringLiteral("ORE08101")); }

    void btfSaveOpcClick(QObject* s) override {
        setOptionValue(QStringLiteral("stCliente"), stCliente);
        setOptionValue(QStringLiteral("stTipoServ"), stTipoServ);
        TfrmFiltroPadrao::btfSaveOpcClick(s);
    }
    void btfLoadOpcClick(QObject* s) override {
        TfrmFiltroPadrao::btfLoadOpcClick(s);
        stCliente = optionValue(QStringLiteral("stCliente"));
        stTipoServ = optionValue(QStringLiteral("stTipoServ"));
        log << QStringLiteral("loaded");
    }
    void sbtConfirmaClick(QObject*) override {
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
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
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

    // Another operator has options of their own.
    ore::host::session().operatorCode = QStringLiteral("BETO");
    FiltroTeste third;
    third.stCliente = QStringLiteral("meu");
    third.btfLoadOpc->click();
    EXPECT_EQ(third.stCliente, QStringLiteral("meu")) << "nothing saved for BETO: the lists stay";
    EXPECT_EQ(ui.informations(), QStringList{QStringLiteral("Não há opções salvas para esta tela.")});
    EXPECT_FALSE(third.log.contains(QStringLiteral("loaded"))) << "the derived load stops with the base";
}

TEST_F(FilterOptions, OptionListReplacesValuesInPlace) {
    FiltroTeste dlg;
    dlg.setOptionValue(QStringLiteral("stCliente"), QStringLiteral("1"));
    dlg.setOptionValue(QStringLiteral("stTipoEven"), QStringLiteral("2"));
    dlg.setOptionValue(QStringLiteral("stCliente"), QStringLiteral("3=4"));
    EXPECT_EQ(dlg.Opcoes, (QStringList{QStringLiteral("stCliente=3=4"), QStringLiteral("stTipoEven=2")}));
    EXPECT_EQ(dlg.optionValue(QStringLiteral("stCliente")), QStringLiteral("3=4"));
    EXPECT_EQ(dlg.optionValue(QStringLiteral("stClient")), QString());
}

TEST_F(FilterOptions, CodesThatAreNoFileNamesStayInsideTheOptionsFolder) {
    const QString base = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    ore::host::session().operatorCode = QStringLiteral("../../x");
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
    EXPECT_EQ(never.log, QStringList{QStringLiteral("FormClose")});
}
