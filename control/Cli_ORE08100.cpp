#include "Cli_ORE08100.h"

#include "TfrmContMatPrim.h"

#include <widgets/buttonflat.h>

// The unit's variables are built before the package entry initialises the units and destroyed
// after it finalises them, whatever the order of the objects in the library.
#define ORE_UNIT_STATE __attribute__((init_priority(1000)))

namespace Cli_ORE08100 {

TfrmContMatPrim* frmContMatPrim = nullptr;
bool boStCriado = false;
bool boPrimVez = false;
bool boPanel = false;
bool boInsGrid = false;

namespace {

// A confirmed filter dialog retrieves again on the open screen, also when the host opened the dialog
// on its own (the package's CriaFiltroContMatPrim).
void verificaAposFiltro() {
    if (frmContMatPrim) frmContMatPrim->sbtVerificarClick(frmContMatPrim->sbtVerificar);
}

// Put in place as the library loads, before the package entry or a test opens anything: the dialog
// never names this screen.
[[maybe_unused]] const bool filtroLigado = (Cli_ORE08101::AposConfirmar = verificaAposFiltro, true);

}  // namespace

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
