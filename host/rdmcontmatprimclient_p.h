/*
 * Lets host code use the rdmContMatPrim contract as a plain C++ object while the work is done on
 * the server. The constness in each signature gives the direction of an argument: a const
 * reference is only sent, a plain reference may come back changed. The private call() takes the
 * method name and the arguments as a list of Arg, which keeps that difference after the types have
 * been flattened into one list.
 */
#pragma once

// Private to the host library: the module reaches the server through TNetConnection::appServer().

#include <contracts/rdmContMatPrim.h>

#include <initializer_list>
#include <string_view>

namespace ore::host {

class TNetConnection;

// rdmContMatPrim over a TNetConnection: every method is one synchronous call by name, and the
// arguments that the method table (rpc/methods.h) marks by reference receive what the server leaves
// in them. The connection is not owned.
class RdmContMatPrimClient : public ore::contracts::rdmContMatPrim {
public:
    // Taken by reference so that it cannot be null, but kept as a pointer: the connection must
    // outlive this object.
    explicit RdmContMatPrimClient(TNetConnection& connection) : m_connection(&connection) {}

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
                         QVariant& todosOrcamentos, const QVariant& cdFilial) override;
    // Nothing is written back here, so constants and temporaries can be passed for every argument.
    QVariant GetNecCompra(const QVariant& cdFilial, const QVariant& nrOrcaDe, const QVariant& nrOrcaAte,
                          const QVariant& dtInicial, const QVariant& dtFinal, const QVariant& tipoServ,
                          const QVariant& tipoEven, const QVariant& cliente, const QVariant& todos) override;
    QVariant GetRelOrca(const QVariant& cliente, const QVariant& nrOrcaDe, const QVariant& nrOrcaAte,
                        const QVariant& dtInicial, const QVariant& dtFinal, const QVariant& todosClientes,
                        const QVariant& todosOrcamentos, const QVariant& cdFilial) override;

private:
    // One argument as the interface passes it: a reference one may be written back.
    struct Arg {
        // Overload resolution picks the direction: a modifiable QVariant lands here and gets an
        // out pointer, while a const one or a temporary takes the constructor below and leaves out
        // null.
        Arg(QVariant& v) : in(&v), out(&v) {}  // NOLINT: implicit on purpose
        Arg(const QVariant& v) : in(&v) {}     // NOLINT
        const QVariant* in;
        QVariant* out = nullptr;
    };
    // Each Arg only points at the caller's variable, so the list must be used up before this
    // returns and must not be stored.
    QVariant call(std::string_view method, std::initializer_list<Arg> args);

    TNetConnection* m_connection;
};

}  // namespace ore::host
