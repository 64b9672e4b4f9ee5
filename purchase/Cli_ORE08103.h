#pragma once

// Unit Cli_ORE08103: the purchase-needs screen, over the quotes the control screen retrieved.

#include <QDateTime>
#include <QString>

namespace Cli_ORE08103 {

class TfrmNecCompra;

// What the control screen retrieved: the branch, the period and the filter's selections, as
// GetOrcaEvento took them (a list is empty when its group takes all).
struct TPedido {
    QString Filial;
    QString NomeFilial;
    QString NrOrcaDe;
    QString NrOrcaAte;
    QDateTime DtInicial;
    QDateTime DtFinal;
    QString TipoServ;
    QString TipoEven;
    QString Cliente;
};

// The open screen; null while none is.
extern TfrmNecCompra* frmNecCompra;

// Opens the screen in the host's work area for the request, or gives the open one the new request and
// brings it to the front; either way the plan is read again.
void CriaNecCompra(const TPedido& pedido);

void Initialization();
void Finalization();

}  // namespace Cli_ORE08103
