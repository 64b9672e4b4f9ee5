#pragma once

// The raw-material control screen opened through its entry routine, against the real application
// server and its database, with the host's dialogs recorded.

#include <control/Cli_ORE08100.h>
#include <control/TfrmContMatPrim.h>

#include <recordingui.h>
#include <testserver.h>

#include <data/clientdataset.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/session.h>
#include <widgets/datagrid.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>

#include <QApplication>
#include <QDate>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace teste {

inline QString dataTexto(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The seeded quotes of branch 0001 fall within the next four weeks.
inline QDate inicioPeriodo() { return QDate::currentDate().addDays(-1); }
inline QDate fimPeriodo() { return QDate::currentDate().addDays(40); }

class TelaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servidor = std::make_unique<ore::test::TestServer>(); }
    static void TearDownTestSuite() { servidor.reset(); }

    void SetUp() override {
        ore::host::Session s = ore::host::session();
        s.branch = QStringLiteral("0001");
        s.branchName = QStringLiteral("Matriz - São Paulo");
        s.moduFili = false;
        ore::host::setSession(s);
        servidor->applyToSession();
        ui = std::make_unique<ore::test::RecordingUi>();
    }

    void TearDown() override {
        fecha();
        ui.reset();
    }

    // Opens the screen the way the host does and waits for its first activation.
    Cli_ORE08100::TfrmContMatPrim* abre() {
        Cli_ORE08100::IniProc();
        tela = Cli_ORE08100::frmContMatPrim;
        if (!tela) return nullptr;
        QWidget* janela = tela->window();
        if (!QTest::qWaitForWindowActive(janela)) ADD_FAILURE() << "a tela não foi ativada";
        [] { QTRY_VERIFY_WITH_TIMEOUT(!Cli_ORE08100::boPrimVez, 5000); }();
        return tela;
    }

    void fecha() {
        if (!tela) return;
        tela->closeScreen();
        QTRY_VERIFY_WITH_TIMEOUT(tela.isNull(), 5000);
    }

    // Fills a valid period and leaves the panel for the quote grid (the filter dialog is answered by
    // the script, cancelled unless one was given).
    void saiDoPainel() {
        tela->depDtInicial->setText(dataTexto(inicioPeriodo()));
        tela->depDtFinal->setText(dataTexto(fimPeriodo()));
        tela->dbgPadrao->setFocus();
    }

public:
    static void linha(ore::data::ClientDataSet* cds, const QVariantMap& valores) {
        if (!cds->active()) cds->createDataSet();
        cds->append();
        for (auto it = valores.begin(); it != valores.end(); ++it) cds->fieldByName(it.key()).setValue(it.value());
        cds->post();
    }

protected:
    static inline std::unique_ptr<ore::test::TestServer> servidor;
    std::unique_ptr<ore::test::RecordingUi> ui;
    QPointer<Cli_ORE08100::TfrmContMatPrim> tela;
};

}  // namespace teste
