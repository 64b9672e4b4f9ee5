#pragma once

// Unit Cli_ORE08100: the raw-material control screen and the state it shares with the rest of
// the module. The filter record lives here because the filter dialog writes it and the retrieval
// reads it.

#include <QDateTime>
#include <QString>

namespace Cli_ORE08100 {

class TfrmContMatPrim;

struct TNrOrcaEven {
    QString De;
    QString Ate;
};

struct TCliente {
    bool Todos = true;
    QString Lista;
};

struct TTipoServ {
    bool Todos = true;
    QString Lista;
};

struct TTipoEven {
    bool Todos = true;
    QString Lista;
};

struct TFiltro {
    TNrOrcaEven NrOrcaEven;
    QDateTime DtInicial;
    QDateTime DtFinal;
    TCliente Cliente;
    TTipoServ TipoServ;
    TTipoEven TipoEven;
};

// Module-wide state; lives as long as the module is loaded.
extern TFiltro Filtro;
extern TfrmContMatPrim* frmContMatPrim;
extern bool boStCriado;
extern bool boPrimVez;
extern bool boPanel;
extern bool boInsGrid;

// Resets the filter as a new screen needs it: the period is kept, because the operator usually
// comes back to the same dates.
void ResetFiltro();

// Opens the screen (once) and brings it forward.
void IniProc();

// Unit initialisation and finalisation, run by the package entry.
void Initialization();
void Finalization();

}  // namespace Cli_ORE08100
