#pragma once

// The raw-material control screen opened through its entry routine, against the real application
// server and its database, with the host's dialogs recorded.

#include <control/Cli_ORE08100.h>
#include <control/TfrmContMatPrim.h>

#include <recordingui.h>
#include <testserver.h>

#include <data/clientdataset.h>
#include <data/field.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/session.h>
#include <widgets/datagrid.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDate>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>

namespace teste {

// How long a window may take to come up or go under a loaded machine (sanitizers, parallel runs).
// Waits end as soon as their condition holds, so this costs nothing when all is well.
constexpr int kEspera = 30000;

// After a server operation the host drops, for a few passes of the event loop, input that waited in
// the queues during it; a test's next key or click comes after those passes, as a person's would.
inline void assenta() {
    for (int i = 0; i < 16; ++i) QCoreApplication::processEvents();
}

// A case's description as a test name: "página de matérias-primas" -> "pagina_de_materias_primas".
inline std::string nomeDeCaso(const char* descricao) {
    const QString decomposto = QString::fromUtf8(descricao).normalized(QString::NormalizationForm_D);
    std::string nome;
    for (const QChar c : decomposto) {
        if (c.isMark()) continue;
        if (c.unicode() < 128 && c.isLetterOrNumber())
            nome += char(c.toLower().unicode());
        else if (!nome.empty() && nome.back() != '_')
            nome += '_';
    }
    while (!nome.empty() && nome.back() == '_') nome.pop_back();
    return nome;
}

inline QString dataTexto(const QDate& d) {
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The seeded quotes of branch 0001 fall within the next four weeks.
inline QDate inicioPeriodo() {
    return QDate::currentDate().addDays(-1);
}
inline QDate fimPeriodo() {
    return QDate::currentDate().addDays(40);
}

class TelaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servidor = std::make_unique<ore::test::TestServer>(); }
    static void TearDownTestSuite() { servidor.reset(); }

    void SetUp() override {
        servidor->applyToDemoBranch();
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
        if (!QTest::qWaitForWindowActive(janela, teste::kEspera)) ADD_FAILURE() << "a tela não foi ativada";
        [] { QTRY_VERIFY_WITH_TIMEOUT(!Cli_ORE08100::boPrimVez, kEspera); }();
        return tela;
    }

    // Closes the screen; quantities a test left unsaved are dropped first, so that closing asks
    // nothing and saves nothing behind the next test.
    void fecha() {
        if (!tela) return;
        for (ore::data::ClientDataSet* cds : {tela->cdsProduto, tela->cdsMateriaPrima})
            if (cds->active()) {
                if (cds->inEditMode()) cds->cancel();
                if (cds->changeCount() > 0) cds->cancelUpdates();
            }
        tela->closeScreen();
        QTRY_VERIFY_WITH_TIMEOUT(tela.isNull(), kEspera);
    }

    // Fills a valid period and leaves the panel for the quote grid (the filter dialog is answered by
    // the script, cancelled unless one was given).
    void saiDoPainel(QWidget* destino = nullptr) {
        tela->depDtInicial->setText(dataTexto(inicioPeriodo()));
        tela->depDtFinal->setText(dataTexto(fimPeriodo()));
        (destino ? destino : tela->dbgPadrao)->setFocus();
    }

public:
    // Replaces the rows of a data set the way a server answer does (no insert or edit on the way).
    static void dados(ore::data::ClientDataSet* cds, const QList<QVariantMap>& linhas) {
        QList<ore::data::PacketField> campos;
        for (int i = 0; i < cds->fieldCount(); ++i) {
            const ore::data::Field& f = cds->field(i);
            campos.append({f.fieldName(), f.kind(), f.size()});
        }
        ore::data::DataPacket p(campos);
        for (const QVariantMap& l : linhas) {
            QVariantList valores;
            for (const ore::data::PacketField& c : campos) valores.append(l.value(c.name));
            p.appendRow(valores);
        }
        cds->setData(p);
        cds->first();
    }

protected:
    // One quote, one product and one raw material, as a retrieval leaves them, and the commands
    // evaluated on them.
    void umDeCada() {
        dados(tela->cdsOrcaLancReti, {{{QStringLiteral("NRORCAEVENTO"), QStringLiteral("1")}}});
        dados(tela->cdsProduto, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("P001")}}});
        dados(tela->cdsMateriaPrima, {{{QStringLiteral("CDPRODUTO"), QStringLiteral("M101")}}});
        tela->HabilitaBotoes();
    }

    static inline std::unique_ptr<ore::test::TestServer> servidor;
    std::unique_ptr<ore::test::RecordingUi> ui;
    QPointer<Cli_ORE08100::TfrmContMatPrim> tela;
};

}  // namespace teste
