// The print command of the raw-material control screen opens the report screen.

#include <control/Cli_ORE08100.h>
#include <control/TfrmContMatPrim.h>
#include <report/Cli_ORE08102.h>

#include <recordingui.h>
#include <testserver.h>

#include <host/session.h>
#include <widgets/buttonflat.h>

#include <gtest/gtest.h>
#include <QPointer>
#include <QTest>

// The recorder answers the modal run in place of a user. The name of the widget handed to it shows
// which screen the command opened.
TEST(LigacaoTest, MainScreenPrintCommandOpensTheReportScreen) {
    ore::test::TestServer servidor;
    servidor.applyToSession();
    ore::test::RecordingUi ui;
    Cli_ORE08100::IniProc();
    // A QPointer turns null when the screen is destroyed, and the last check needs that.
    QPointer<Cli_ORE08100::TfrmContMatPrim> principal = Cli_ORE08100::frmContMatPrim;
    ASSERT_TRUE(principal);
    QString aberta;
    ui.answerRunModal([&aberta](QWidget& w) {
        aberta = w.objectName();
        return ore::host::mrCancel;
    });
    principal->sbtImprimirClick(principal->sbtImprimir);
    EXPECT_EQ(aberta, QStringLiteral("frmRelControleMateria"));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(" | ").toStdString();
    principal->closeScreen();
    // Deletion may wait for the event loop, so this polls for up to 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(principal.isNull(), 5000);
}
