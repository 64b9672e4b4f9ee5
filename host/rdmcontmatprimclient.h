/*
 * Lets code written against the rdmContMatPrim contract work through a connection without knowing
 * of it. The parameter types carry the direction: a const QVariant& is only sent, while a
 * QVariant& is sent and then overwritten, so its value matters before the call as well as after
 * it. To change a direction, change the contract, the override here and the method table together.
 */
#pragma once

#include "hostexport.h"

#include <contracts/rdmContMatPrim.h>

namespace ore::host {

// Declared only, which is enough for the reference and the pointer used below.
class TNetConnection;

// rdmContMatPrim over a TNetConnection: every method is one synchronous call by name, and the
// by-reference arguments receive what the server leaves in them. The connection is not owned.
class ORE_HOST_EXPORT RdmContMatPrimClient : public ore::contracts::rdmContMatPrim {
public:
    // Taking a reference means there is a connection from the start. It must outlive this object,
    // which keeps only its address.
    explicit RdmContMatPrimClient(TNetConnection& connection) : m_connection(&connection) {}

    // Everything after cdFilial can come back changed, so a caller that wants to use the same
    // filter again has to keep its own copy.
    QVariant GetOrcaEvento(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                           QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ, QVariant& tipoEven,
                           QVariant& cliente) override;
    QVariant GetMateriaPrima(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                             QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ, QVariant& tipoEven,
                             QVariant& cliente, const QVariant& operador, const QVariant& cdFilial2) override;
    QVariant SetProdReti(const QVariant& produto, const QVariant& orcamento, const QVariant& dtInicial,
                         const QVariant& dtFinal, const QVariant& cdFilial, const QVariant& operador,
                         const QVariant& tipo, const QVariant& cdFilial2, QVariant& dtInicial2,
                         QVariant& dtFinal2, QVariant& tipoServ, QVariant& tipoEven) override;
    QVariant SetMatPrimReti(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                            QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ, QVariant& tipoEven,
                            QVariant& cliente, const QVariant& materiaPrima) override;
    QVariant SetLancEst(const QVariant& produto, const QVariant& orcamento, const QVariant& cdFilial,
                        const QVariant& operador, const QVariant& cdFilial2, QVariant& dtInicial,
                        QVariant& dtFinal, QVariant& tipoServ, QVariant& tipoEven) override;
    QVariant SetCancela(const QVariant& orcamento, const QVariant& tipo, const QVariant& cdFilial) override;
    QVariant GetRetEst(const QVariant& orcamento, const QVariant& materiaPrima, const QVariant& cdFilial,
                       const QVariant& operador, const QVariant& cdFilial2) override;
    QVariant GetCompProd(QVariant& cliente, const QVariant& nrOrcaDe, const QVariant& nrOrcaAte,
                         const QVariant& dtInicial, const QVariant& dtFinal, QVariant& todosClientes,
                         QVariant& todosOrcamentos,
                                 const QVariant& cdFilial) override;

    // The const covers this object's pointer, not the connection, which the caller may change.
    TNetConnection& connection() const { return *m_connection; }

private:
    TNetConnection* m_connection;
};

}  // namespace ore::host
