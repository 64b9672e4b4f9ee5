#pragma once

// Unit Cli_ORE08101: the quote filter dialog and the lists it keeps between openings.

#include <QString>

namespace Cli_ORE08101 {

class TFiltroContMatPrim;

// The dialog made by the last opening; null once it has gone.
extern TFiltroContMatPrim* FiltroContMatPrim;
// Codes picked in the list searches, as the host's list search writes them; empty: none picked.
extern QString stCliente;
extern QString stTipoServ;
extern QString stTipoEven;

// Opens the dialog modally and returns when it has closed.
void CriaFiltroContMatPrim();

void Initialization();
void Finalization();

}  // namespace Cli_ORE08101
