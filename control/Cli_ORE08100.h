#pragma once

// Unit Cli_ORE08100: the raw-material control screen and the state it shares with the rest of
// the module. The filter record belongs to the filter dialog (Cli_ORE08101), which writes it; the
// retrievals here read it.

#include <filter/Cli_ORE08101.h>

#include <QString>

namespace Cli_ORE08100 {

class TfrmContMatPrim;

// The filter record, written by the filter dialog, under the names this unit has always given it.
using Cli_ORE08101::Filtro;
using Cli_ORE08101::TCliente;
using Cli_ORE08101::TFiltro;
using Cli_ORE08101::TNrOrcaEven;
using Cli_ORE08101::TTipoEven;
using Cli_ORE08101::TTipoServ;

// Module-wide state; lives as long as the module is loaded.
extern TfrmContMatPrim* frmContMatPrim;
extern bool boStCriado;
extern bool boPrimVez;
extern bool boPanel;
extern bool boInsGrid;

// Resets the filter as a new screen needs it: the period is kept, because the operator usually
// comes back to the same dates.
void ResetFiltro();

// Opens the screen (once) and brings it forward; from then on a confirmed filter dialog retrieves
// again on it (VerificaAposFiltro, in the dialog's hook).
void IniProc();
void VerificaAposFiltro();

// Unit initialisation and finalisation, run by the package entry.
void Initialization();
void Finalization();

}  // namespace Cli_ORE08100
