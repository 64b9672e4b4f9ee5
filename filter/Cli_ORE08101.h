#pragma once

// Unit Cli_ORE08101: the quote filter dialog and the lists it keeps between openings.

#include <QDateTime>
#include <QString>

namespace Cli_ORE08101 {

class TFiltroContMatPrim;

// The filter record: what the dialog's last confirmation chose, read by the control screen's
// retrievals (Cli_ORE08100 knows it under the same names).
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
extern TFiltro Filtro;

// Runs once a confirmation has written the record, with the dialog still on the screen: the control
// screen's retrieval, which that screen's unit puts here. None: the record is only written.
extern void (*AposConfirmar)();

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
