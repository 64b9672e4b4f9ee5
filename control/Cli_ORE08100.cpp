#include "Cli_ORE08100.h"

#include "TfrmContMatPrim.h"

#include <widgets/buttonflat.h>

namespace Cli_ORE08100 {

TfrmContMatPrim* frmContMatPrim = nullptr;
bool boStCriado = false;
bool boPrimVez = false;
bool boPanel = false;
bool boInsGrid = false;

// A confirmed filter dialog retrieves again on the open screen, also when the host opened the dialog
// on its own (the package's CriaFiltroContMatPrim). The screen puts it in the dialog's hook when it
// opens: the dialog never names this screen.
void VerificaAposFiltro() {
    if (frmContMatPrim) frmContMatPrim->sbtVerificarClick(frmContMatPrim->sbtVerificar);
}

void ResetFiltro() {
    Filtro.NrOrcaEven.De.clear();
    Filtro.NrOrcaEven.Ate.clear();
    Filtro.Cliente.Todos = true;
    Filtro.Cliente.Lista.clear();
    Filtro.TipoServ.Todos = true;
    Filtro.TipoServ.Lista.clear();
    Filtro.TipoEven.Todos = true;
    Filtro.TipoEven.Lista.clear();
}

}  // namespace Cli_ORE08100
