/*
 * Keeps at most one purchase-needs screen: a request builds or reuses it and reads the plan at
 * once, and Finalization destroys it.
 */
#include "Cli_ORE08103.h"

#include "TfrmNecCompra.h"

#include <host/consist.h>
#include <widgets/buttonflat.h>

namespace Cli_ORE08103 {

TfrmNecCompra* frmNecCompra = nullptr;

void CriaNecCompra(const TPedido& pedido) {
    if (!frmNecCompra) frmNecCompra = new TfrmNecCompra;
    frmNecCompra->setPedido(pedido);
    frmNecCompra->showScreen();
    frmNecCompra->sbtVerificarClick(frmNecCompra->sbtVerificar);
}

void Initialization() {}

void Finalization() {
    // No window may outlive the code that drives it.
    if (frmNecCompra) {
        // Fetched first, because the deleted screen can no longer be asked.
        QWidget* janela = frmNecCompra->subWindow();
        delete frmNecCompra;
        delete janela;
    }
}

}  // namespace Cli_ORE08103
