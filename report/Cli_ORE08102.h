#pragma once

// Unit Cli_ORE08102: the material-control report screen and the client list it keeps between
// openings.

#include <QString>

namespace Cli_ORE08102 {

class TfrmRelControleMateria;

// The screen made by the latest opening; null once it has gone.
extern TfrmRelControleMateria* frmRelControleMateria;
// True from the creation of a screen until its first activation has filled in the branch.
extern bool boPrimVez;
// Client codes of the last client search, as the host's list search writes them. Only the search
// sets it, so a choice outlives the screen.
extern QString stCliente;

// Opens a new report screen modally and returns when it has closed.
void CriaRelControleMateria();

void Initialization();
void Finalization();

}  // namespace Cli_ORE08102
