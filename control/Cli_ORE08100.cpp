#include "Cli_ORE08100.h"

// The unit's variables are built before the package entry initialises the units and destroyed
// after it finalises them, whatever the order of the objects in the library.
#define ORE_UNIT_STATE __attribute__((init_priority(1000)))

namespace Cli_ORE08100 {

TFiltro Filtro ORE_UNIT_STATE;
TfrmContMatPrim* frmContMatPrim = nullptr;
bool boStCriado = false;
bool boPrimVez = false;
bool boPanel = false;
bool boInsGrid = false;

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
