// Branch and period of the raw-material control screen, the quote retrieval and the texts of the
// quote list's codes.

#include "TfrmContMatPrim.h"

#include "ContMatPrimServidor.h"

#include <filter/Cli_ORE08101.h>
#include <purchase/Cli_ORE08103.h>
#include <report/Cli_ORE08102.h>

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/errors.h>
#include <data/field.h>
#include <host/busy.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/scoped.h>
#include <host/session.h>
#include <widgets/accessibility.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>
#include <widgets/pagecontrol.h>

#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>

using ore::data::ClientDataSet;
using ore::data::DataPacket;
using ore::data::Field;
using ore::host::MensErro;

namespace Cli_ORE08100 {

namespace {

// The cursor is moved to the first row explicitly, so a new retrieval starts at the top whatever
// row was current before.
void carrega(ClientDataSet* cds, const DataPacket& p) {
    cds->setData(p);
    cds->first();
}

}  // namespace

// --- Branch ----------------------------------------------------------------------------------

void TfrmContMatPrim::medCdFilialChange(QObject* Sender) {
    // A name on screen must belong to the code beside it, so any change of the code blanks it
    // until Vd_Filial or the branch search fills it again.
    edtNmFilial->clear();
}

void TfrmContMatPrim::medCdFilialExit(QObject* Sender) {
    Vd_Filial();
}

void TfrmContMatPrim::Vd_Filial() {
    // The focus is back in the code before a message is shown: once the message box has closed, the
    // window manager hands the focus back to where the window's focus stands, and a move made after
    // that would come too late (the focus would stay where the Tab was heading). A database error
    // is shown by the guard after this unwinds, so the focus moves on the way out.
    const ore::host::OnFailure foco([this] { medCdFilial->setFocus(); });
    if (ore::host::EmptyString(medCdFilial->text())) {
        medCdFilial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("FILIAL")), true);
    }
    medCdFilial->setText(ore::host::Ajusta(medCdFilial->text(), 4));
    qryVd_Filial->Close();
    qryVd_Filial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(medCdFilial->text());
    qryVd_Filial->Open();
    if (qryVd_Filial->IsEmpty()) {
        medCdFilial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("FILI_N_CAD")), true);
    }
    ClientDataSet& row = qryVd_Filial->Query();
    // The code first: any change of its text clears the name.
    medCdFilial->setText(row.fieldByName(QStringLiteral("CDFILIAL")).asString());
    edtNmFilial->setText(row.fieldByName(QStringLiteral("NMFILIAL")).asString());
    avisaFilial();
}

void TfrmContMatPrim::btnFilialAfterPesq(QObject* Sender) {
    ClientDataSet& row = qryFilial->Query();
    medCdFilial->setText(row.fieldByName(QStringLiteral("CDFILIAL")).asString());
    edtNmFilial->setText(row.fieldByName(QStringLiteral("NMFILIAL")).asString());
    avisaFilial();
}

// --- Period ----------------------------------------------------------------------------------

void TfrmContMatPrim::depDtInicialExit(QObject* Sender) {
    depDtInicial->CheckValidDate();
}

void TfrmContMatPrim::depDtFinalExit(QObject* Sender) {
    depDtFinal->CheckValidDate();
}

// Tests run from missing to unreadable to out of order, so the comparison gets two usable dates.
// Equal dates pass: 10 March to 10 March is accepted, 11 March to 10 March is refused. With
// boVdOrdem false the order is not tested.
void TfrmContMatPrim::Vd_Data(bool boVdOrdem) {
    if (ore::host::EmptyString(depDtInicial->text())) {
        depDtInicial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("DTINICIAL_INF")), true);
    }
    if (ore::host::EmptyString(depDtFinal->text())) {
        depDtFinal->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("DTFINAL")), true);
    }
    depDtInicial->CheckValidDate();
    depDtFinal->CheckValidDate();
    if (boVdOrdem && depDtFinal->GetDate() < depDtInicial->GetDate()) {
        depDtInicial->setFocus();
        MensErro(msgPadrao->Msg(QStringLiteral("DT_INV")), true);
    }
}

// --- Leaving the panel: filter, then quote work --------------------------------------------------

void TfrmContMatPrim::panFilialExit(QObject* Sender) {
    // A bad period stops the method here, before boPanel is set, so the commands that depend on it
    // stay disabled. The flag must be set before HabilitaBotoes, which reads it; panFilialEnter
    // undoes both the flag and the navigator panel.
    Vd_Data(true);
    sbtFiltroClick(Sender);
    mostraPagina(tshPadrao);
    boPanel = true;
    HabilitaBotoes();
    panNavegador->setEnabled(true);
}

void TfrmContMatPrim::sbtFiltroClick(QObject* Sender) {
    Cli_ORE08101::CriaFiltroContMatPrim();
}

// The report screen takes its branch and period from the host session, not from this screen.
void TfrmContMatPrim::sbtNecCompraClick(QObject*) {
    if (!cdsOrcaLancReti->active())
        MensErro(QStringLiteral("Consulte os orçamentos do período antes de ver a necessidade de compra."),
                 true);
    Cli_ORE08103::TPedido pedido;
    pedido.Filial = medCdFilial->text();
    pedido.NomeFilial = edtNmFilial->text();
    pedido.NrOrcaDe = Filtro.NrOrcaEven.De;
    pedido.NrOrcaAte = Filtro.NrOrcaEven.Ate;
    pedido.DtInicial = Filtro.DtInicial;
    pedido.DtFinal = Filtro.DtFinal;
    pedido.TipoServ = Selecao(Filtro.TipoServ.Todos, Filtro.TipoServ.Lista).toString();
    pedido.TipoEven = Selecao(Filtro.TipoEven.Todos, Filtro.TipoEven.Lista).toString();
    pedido.Cliente = Selecao(Filtro.Cliente.Todos, Filtro.Cliente.Lista).toString();
    Cli_ORE08103::CriaNecCompra(pedido);
}

// The report screen takes its branch and period from the host session, not from this screen.
void TfrmContMatPrim::sbtImprimirClick(QObject* Sender) {
    Cli_ORE08102::CriaRelControleMateria();
}

// --- Retrieval ---------------------------------------------------------------------------------

void TfrmContMatPrim::sbtVerificarClick(QObject* Sender) {
    QVariant cliente = Selecao(Filtro.Cliente.Todos, Filtro.Cliente.Lista);
    QVariant tipoServ = Selecao(Filtro.TipoServ.Todos, Filtro.TipoServ.Lista);
    QVariant tipoEven = Selecao(Filtro.TipoEven.Todos, Filtro.TipoEven.Lista);
    Filtro.DtInicial = depDtInicial->GetDate();
    Filtro.DtFinal = depDtFinal->GetDate();

    ore::host::OperationScope operacao;
    // The lists reloading move the focus around in them: a screen reader hears only where it ends.
    const ore::widgets::QuietFocus quieto(this);
    ComAnimacaoParada([&](Animacao& animacao) {
        animacao.inicia(6);
        ore::contracts::rdmContMatPrim& server = NetContMatPrim->appServer();
        // What the server leaves in the interval and the period stays in the filter.
        auto chama = [&](auto&& call) {
            QVariant de = Filtro.NrOrcaEven.De;
            QVariant ate = Filtro.NrOrcaEven.Ate;
            QVariant dtInicial = Filtro.DtInicial;
            QVariant dtFinal = Filtro.DtFinal;
            QVariant resposta = call(de, ate, dtInicial, dtFinal);
            Filtro.NrOrcaEven.De = de.toString();
            Filtro.NrOrcaEven.Ate = ate.toString();
            Filtro.DtInicial = dtInicial.toDateTime();
            Filtro.DtFinal = dtFinal.toDateTime();
            return animacao.confere(resposta);
        };

        const QVariantList lista =
            Resposta(chama([&](QVariant& de, QVariant& ate, QVariant& dtIni, QVariant& dtFim) {
                         return server.GetOrcaEvento(medCdFilial->text(), de, ate, dtIni, dtFim, tipoServ,
                                                     tipoEven, cliente);
                     }),
                     2);
        const DataPacket orcamentos = Pacote(lista.at(0));
        const DataPacket produtos = Pacote(lista.at(1));
        auto carregaOrcamentos = [&] {
            carrega(cdsOrcaLancReti, orcamentos);
            carrega(cdsVd_Orca, cdsOrcaLancReti->data());
            carrega(cdsProduto, produtos);
        };

        // The quote lists wait for the raw materials: a retrieval the operator cancels leaves every
        // list as it was. Any other failure keeps what had come.
        QVariant materiais;
        try {
            materiais = chama([&](QVariant& de, QVariant& ate, QVariant& dtIni, QVariant& dtFim) {
                return server.GetMateriaPrima(medCdFilial->text(), de, ate, dtIni, dtFim, tipoServ, tipoEven,
                                              cliente, ore::host::Operador(), medCdFilial->text());
            });
        } catch (const ore::host::CallCancelled&) {
            throw;
        } catch (...) {
            carregaOrcamentos();
            throw;
        }
        carregaOrcamentos();
        carrega(cdsMateriaPrima, Pacote(materiais));
        // The quote list opened before its products and raw materials came in; what depends on
        // those must be judged on the lists as they now stand.
        HabilitaBotoes();
    });
}

void TfrmContMatPrim::cdsOrcaLancRetiAfterOpen(ClientDataSet& DataSet) {
    // The count must restart with the new list: a leftover value above zero would enable the
    // cancel commands and lock the product and raw-material pages.
    qtMarcados = 0;
    HabilitaBotoes();
}

// --- Texts of the codes --------------------------------------------------------------------------

void TfrmContMatPrim::cdsOrcaLancRetiIDSITUORCEVEGetText(Field& Sender, QString& Text, bool DisplayText) {
    // The stored code is itself the catalogue key: "4" is shown as "Executado Produção".
    Text = msgPadrao->Msg(Sender.asString());
}

void TfrmContMatPrim::cdsOrcaLancRetiIDTPORCAEVENGetText(Field& Sender, QString& Text, bool DisplayText) {
    // The same catalogue serves the origin letters, "O" and "E"; they cannot collide with the
    // situation codes, which are digits.
    Text = msgPadrao->Msg(Sender.asString());
}

// The text comes from ENT and SAI of the same row, not from the field's own value. ENT 1 with SAI
// 0 gives "Entrada", both at 1 give "Atualizado", and both at 0, or any other number such as 2,
// leave the cell blank.
void TfrmContMatPrim::cdsOrcaLancRetiQTSITGetText(Field& Sender, QString& Text, bool DisplayText) {
    ClientDataSet& cds = Sender.dataSet();
    const double ent = cds.fieldByName(QStringLiteral("ENT")).asFloat();
    const double sai = cds.fieldByName(QStringLiteral("SAI")).asFloat();
    if (ent == 1 && sai == 1)
        Text = msgPadrao->Msg(QStringLiteral("Atualizado"));
    else if (ent == 1 && sai == 0)
        Text = msgPadrao->Msg(QStringLiteral("Entrada"));
    else if (ent == 0 && sai == 1)
        Text = msgPadrao->Msg(QStringLiteral("Retirada"));
    else
        Text.clear();
}

// Just the presence of a value counts, not which one it is. In the product list it reads as an
// entry into stock.
void TfrmContMatPrim::cdsProdutoTIDLANCRETIOREGetText(Field& Sender, QString& Text, bool DisplayText) {
    Text = ore::host::EmptyString(Sender.asString()) ? QString() : msgPadrao->Msg(QStringLiteral("Entrada"));
}

// The raw-material list has a field of the same name, but here a value means a withdrawal, so the
// two lists need separate handlers.
void TfrmContMatPrim::cdsMateriaPrimaTIDLANCRETIOREGetText(Field& Sender, QString& Text, bool DisplayText) {
    Text = ore::host::EmptyString(Sender.asString()) ? QString() : msgPadrao->Msg(QStringLiteral("Retirada"));
}

}  // namespace Cli_ORE08100
