// Stock movements of the listed quotes: withdrawal of the raw materials, entry of the products,
// the cancellation of both, and the checks that run before them.

#include "TfrmContMatPrim.h"

#include "ContMatPrimServidor.h"

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/errors.h>
#include <data/field.h>
#include <host/busy.h>
#include <host/consist.h>
#include <host/hostui.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/scoped.h>
#include <host/session.h>
#include <widgets/accessibility.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>

#include <QMainWindow>

using ore::data::ClientDataSet;
using ore::data::DataPacket;
using ore::data::Field;

namespace Cli_ORE08100 {

namespace {

void carrega(ClientDataSet* cds, const QVariant& v) {
    cds->setData(Pacote(v));
}

// Copies the named fields of the origin's current row into one new, posted row. Both lists must
// have each of those fields, and the caller does the walking: the origin's cursor is not moved
// here.
void acrescenta(ClientDataSet* destino, ClientDataSet* origem, const QStringList& campos) {
    destino->append();
    for (const QString& c : campos) destino->fieldByName(c).setValue(origem->fieldByName(c).value());
    destino->post();
}

}  // namespace

// The list is handed to the ORE00610 package as the number registerObject gives it, and chave is a
// message key that is looked up here.
void TfrmContMatPrim::listaProblemas(ClientDataSet* lista, const QString& chave) {
    const QVariantList parametros{QVariant(qint32(ore::host::registerObject(lista))), msgPadrao->Msg(chave)};
    ore::host::LoadBPL(QStringLiteral("ORE00610"), parametros);
}

// --- Checks -------------------------------------------------------------------------------------

void TfrmContMatPrim::Vd_RetiraLancEst(const QString& Tipo) {
    // Tipo doubles as a field name of the quote list, ENT or SAI, and a quote with text in that
    // field goes to the error list. That list is emptied first, or the rows of an earlier run
    // would be reported again.
    cdsErroRetiLanc->emptyDataSet();
    for (cdsOrcaLancReti->first(); !cdsOrcaLancReti->eof(); cdsOrcaLancReti->next())
        if (!ore::host::EmptyString(cdsOrcaLancReti->fieldByName(Tipo).asString()))
            acrescenta(cdsErroRetiLanc, cdsOrcaLancReti,
                       {QStringLiteral("NRORCAEVENTO"), QStringLiteral("DTEVENTO")});
    if (cdsErroRetiLanc->isEmpty()) return;
    listaProblemas(cdsErroRetiLanc,
                   Tipo == QLatin1String("ENT") ? QStringLiteral("ERRO_ENT") : QStringLiteral("ERRO_SAI"));
    // Thrown inside the caller's ComAnimacaoParada, so both the server call and the retrieval that
    // would follow are skipped.
    throw ore::Abort();
}

// Runs from the before-post handlers of the two detail lists and tests cdsVd_Orca instead of
// cdsOrcaLancReti. Besides reporting, it takes back what the user has changed.
void TfrmContMatPrim::Vd_AltRetiraLancEst(const QString& Tipo) {
    cdsErroRetiLanc->emptyDataSet();
    for (cdsVd_Orca->first(); !cdsVd_Orca->eof(); cdsVd_Orca->next())
        if (!ore::host::EmptyString(cdsVd_Orca->fieldByName(Tipo).asString()))
            acrescenta(cdsErroRetiLanc, cdsVd_Orca,
                       {QStringLiteral("NRORCAEVENTO"), QStringLiteral("DTEVENTO")});
    if (cdsErroRetiLanc->isEmpty()) return;
    const bool entrada = Tipo == QLatin1String("ENT");
    // The report comes first, then the undoing: cancelUpdates drops the logged changes of the
    // whole detail list, not just the row being posted, and those of the quote list with them.
    listaProblemas(cdsErroRetiLanc, entrada ? QStringLiteral("ERRO_ENT") : QStringLiteral("ERRO_SAI"));
    (entrada ? cdsProduto : cdsMateriaPrima)->cancelUpdates();
    cdsOrcaLancReti->cancelUpdates();
    HabilitaBotoes();
    throw ore::Abort();
}

// Only reports: unlike the checks above it does not throw, so a movement goes on with some rows at
// zero. Quantities of 5, 0 and 2.5 put one row in cdsErroProdZero, whose count sbtRetEstClick uses
// later.
void TfrmContMatPrim::Vd_ProdZero(const QString& Tipo) {
    cdsErroProdZero->emptyDataSet();
    // The entry is asked for as ENT_E here, not ENT; any other value walks the raw materials.
    const bool entrada = Tipo == QLatin1String("ENT_E");
    ClientDataSet* itens = entrada ? cdsProduto : cdsMateriaPrima;
    for (itens->first(); !itens->eof(); itens->next())
        if (itens->fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat() <= 0.0)
            acrescenta(cdsErroProdZero, itens, {QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO")});
    if (!cdsErroProdZero->isEmpty())
        listaProblemas(cdsErroProdZero,
                       entrada ? QStringLiteral("ERRO_ZERO_ENT_E") : QStringLiteral("ERRO_ZERO_SAI"));
}

// Tipo again names the field to read. One quote holding exactly 1 is enough to pass; the error
// comes only when the count stays at 0.
void TfrmContMatPrim::Vd_CancOrca(const QString& Tipo) {
    int quantos = 0;
    for (cdsVd_Orca->first(); !cdsVd_Orca->eof(); cdsVd_Orca->next()) {
        const Field& f = cdsVd_Orca->fieldByName(Tipo);
        // Null is excluded before the number is read, so an unset field cannot count.
        if (!f.isNull() && f.asFloat() == 1.0) ++quantos;
    }
    if (quantos == 0)
        ore::host::MensErro(msgPadrao->Msg(Tipo == QLatin1String("SAI") ? QStringLiteral("N_ORCA_SAI")
                                                                        : QStringLiteral("N_ORCA_ENT")),
                            true);
}

// --- Withdrawal ---------------------------------------------------------------------------------

void TfrmContMatPrim::sbtRetEstClick(QObject* Sender) {
    // From the first check to the retrieval after it.
    ore::host::OperationScope operacao;
    // The checks walk the lists row by row: a screen reader hears only where the keyboard ends.
    const ore::widgets::QuietFocus quieto(this);
    ComAnimacaoParada([&](Animacao& animacao) {
        // The check that aborts comes before the one that only reports, and both come before
        // inicia, so their lists do not open over the animation.
        Vd_RetiraLancEst(QStringLiteral("SAI"));
        Vd_ProdZero(QStringLiteral("SAI"));
        QString tipoRetirada;
        animacao.inicia(1);
        ore::contracts::rdmContMatPrim& server = NetContMatPrim->appServer();
        // confere deals with a server failure before Resposta counts the elements. The six are
        // four lists, the withdrawal type as text at index 4, and one more list at index 5.
        const QVariantList r = Resposta(
            animacao.confere(server.GetRetEst(
                QVariant::fromValue(cdsOrcaLancReti->data()), QVariant::fromValue(cdsMateriaPrima->data()),
                medCdFilial->text(), ore::host::Operador(), medCdFilial->text())),
            6);
        carrega(cdsNRetiEst, r.at(0));
        carrega(cdsRetiQtEst, r.at(1));
        carrega(cdsRetiCompEst, r.at(2));
        carrega(cdsProdSemAlmox, r.at(3));
        tipoRetirada = r.at(4).toString();
        carrega(cdsProdIna, r.at(5));
        // Anything but exactly S ends here, empty text included; the lists just loaded are then
        // not shown.
        if (tipoRetirada != QLatin1String("S")) animacao.erro(msgPadrao->Msg(QStringLiteral("CDTIPORETI")));

        const std::pair<ClientDataSet*, const char*> listas[] = {{cdsProdIna, "PROD_INA_RETI"},
                                                                 {cdsProdSemAlmox, "SEM_ALMOX_RETI"},
                                                                 {cdsNRetiEst, "PROD_N_RETI"},
                                                                 {cdsRetiQtEst, "RETI_SO_EST"},
                                                                 {cdsRetiCompEst, "RETI_COMP"}};
        bool algumaLista = false;
        for (const auto& [lista, chave] : listas) {
            if (lista->isEmpty()) continue;
            algumaLista = true;
            listaProblemas(lista, QString::fromLatin1(chave));
        }
        // Every quantity to withdraw zero: the server withdrew nothing, which is no success.
        if (!algumaLista && cdsErroProdZero->recordCount() == cdsMateriaPrima->recordCount())
            animacao.erro(msgPadrao->Msg(QStringLiteral("N_RETI_EST")));
        // erro does not return. Of 3 raw materials, 3 reported as zero end in the error above,
        // while 1 reported as zero still reaches this message. An empty raw-material list compares
        // 0 with 0 and is an error too.
        if (!algumaLista)
            ore::host::hostUi().showInformation(msgPadrao->Msg(QStringLiteral("RETI_EST_SUCESSO")));
    });
    // Reached only when the block above ends normally, and with its animation already gone.
    sbtVerificarClick(Sender);
}

// --- Entry --------------------------------------------------------------------------------------

void TfrmContMatPrim::sbtLancEstClick(QObject* Sender) {
    // From the first check to the retrieval after it.
    ore::host::OperationScope operacao;
    // The checks walk the lists row by row: a screen reader hears only where the keyboard ends.
    const ore::widgets::QuietFocus quieto(this);
    ComAnimacaoParada([&](Animacao& animacao) {
        Vd_RetiraLancEst(QStringLiteral("ENT"));
        Vd_ProdZero(QStringLiteral("ENT_E"));
        QVariant tipoServ = Selecao(Filtro.TipoServ.Todos, Filtro.TipoServ.Lista);
        QVariant tipoEven = Selecao(Filtro.TipoEven.Todos, Filtro.TipoEven.Lista);
        Filtro.DtInicial = depDtInicial->GetDate();
        Filtro.DtFinal = depDtFinal->GetDate();
        animacao.inicia(1);
        ore::contracts::rdmContMatPrim& server = NetContMatPrim->appServer();
        // The dates go out in local variants that are read back after the call, so that the filter
        // follows if the server changes them.
        QVariant dtInicial = Filtro.DtInicial;
        QVariant dtFinal = Filtro.DtFinal;
        const QVariant bruta = server.SetLancEst(QVariant::fromValue(cdsProduto->data()),
                                                 QVariant::fromValue(cdsOrcaLancReti->data()),
                                                 medCdFilial->text(), ore::host::Operador(),
                                                 medCdFilial->text(), dtInicial, dtFinal, tipoServ, tipoEven);
        // Taken over before the answer is checked, so the filter is updated even when confere or
        // Resposta then throws.
        Filtro.DtInicial = dtInicial.toDateTime();
        Filtro.DtFinal = dtFinal.toDateTime();
        const QVariantList r = Resposta(animacao.confere(bruta), 2);
        carrega(cdsProdSemAlmox, r.at(0));
        carrega(cdsProdIna, r.at(1));
        if (!cdsProdSemAlmox->isEmpty()) listaProblemas(cdsProdSemAlmox, QStringLiteral("SEM_ALMOX_ENT"));
        if (!cdsProdIna->isEmpty()) listaProblemas(cdsProdIna, QStringLiteral("PROD_INA_ENT"));
    });
    // Has to precede the filter below, which counts entries in the product rows as they stand
    // after the retrieval.
    sbtVerificarClick(Sender);

    // Success only when nothing was skipped and some product has its entry now.
    ore::host::ControlsDisabled desligados(*cdsProduto);
    // The whole list again before its controls follow it, whichever way this ends.
    const ore::host::AtExit semFiltro([this] { cdsProduto->setFiltered(false); });
    cdsProduto->setFiltered(false);
    // With this filter on, recordCount counts just the products whose TIDLANCRETIORE is set: 4
    // products with 1 entered give 1, which is enough for success.
    cdsProduto->setFilter(QStringLiteral("TIDLANCRETIORE <> NULL "));
    cdsProduto->setFiltered(true);
    if (cdsProdSemAlmox->isEmpty() && cdsProdIna->isEmpty() && cdsProduto->recordCount() >= 1) {
        // Off before the controls are enabled, or they would show the filtered rows behind the
        // message.
        cdsProduto->setFiltered(false);
        // The message stands over the whole product list, as it is now.
        desligados.enable();
        ore::host::hostUi().showInformation(msgPadrao->Msg(QStringLiteral("ENT_EST_SUCESSO")));
    }
}

// --- Cancellations ------------------------------------------------------------------------------

void TfrmContMatPrim::cancela(QObject* Sender, const QString& tipo, const QString& codigo,
                              const QString& chaveSucesso) {
    // From the first check to the retrieval after it.
    ore::host::OperationScope operacao;
    // The checks walk the lists row by row: a screen reader hears only where the keyboard ends.
    const ore::widgets::QuietFocus quieto(this);
    ComAnimacaoParada([&](Animacao& animacao) {
        animacao.inicia(1);
        // The pre-check's error is shown while the animation still runs, as the cancellations have it.
        Vd_CancOrca(tipo);
        ore::contracts::rdmContMatPrim& server = NetContMatPrim->appServer();
        animacao.confere(
            server.SetCancela(QVariant::fromValue(cdsOrcaLancReti->data()), codigo, medCdFilial->text()));
        // The animation is still in scope here and would otherwise run on behind the message.
        animacao.para();
        ore::host::hostUi().showInformation(msgPadrao->Msg(chaveSucesso));
    });
    sbtVerificarClick(Sender);
}

// SAI is the field the pre-check reads, S the code sent to the server; the two must name the same
// movement, as ENT and E do for the entry.
void TfrmContMatPrim::sbtCancRetiClick(QObject* Sender) {
    cancela(Sender, QStringLiteral("SAI"), QStringLiteral("S"), QStringLiteral("Canc_Reti_Sucesso"));
}

void TfrmContMatPrim::sbtCancLancClick(QObject* Sender) {
    cancela(Sender, QStringLiteral("ENT"), QStringLiteral("E"), QStringLiteral("Canc_Ent_Sucesso"));
}

}  // namespace Cli_ORE08100
