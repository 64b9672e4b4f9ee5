#include "rdmcontmatprimclient_p.h"

#include "netconnection.h"

#include <rpc/methods.h>

namespace ore::host {

QVariant RdmContMatPrimClient::call(std::string_view name, std::initializer_list<Arg> args) {
    const rpc::Method& method = rpc::kMethods[size_t(rpc::methodIndex(name))];
    QVariantList values;
    values.reserve(qsizetype(args.size()));
    for (const Arg& a : args) values.append(*a.in);
    QVariant answer = m_connection->call(method.nameText(), values);
    // What the server leaves in the by-reference arguments; the connection has kept the others as sent.
    qsizetype i = 0;
    for (const Arg& a : args) {
        const bool byRef = i < method.count() && method.params[size_t(i)].byRef;
        Q_ASSERT(!byRef || a.out);  // the interface takes every by-reference argument as QVariant&
        if (byRef && a.out) *a.out = values[i];
        ++i;
    }
    return answer;
}

QVariant RdmContMatPrimClient::GetOrcaEvento(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                             QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                             QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente) {
    return call("GetOrcaEvento",
                {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven, cliente});
}

QVariant RdmContMatPrimClient::GetMateriaPrima(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                               QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                               QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                               const QVariant& operador, const QVariant& cdFilial2) {
    return call("GetMateriaPrima", {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven,
                                    cliente, operador, cdFilial2});
}

QVariant RdmContMatPrimClient::SetProdReti(const QVariant& produto, const QVariant& orcamento,
                                           const QVariant& dtInicial, const QVariant& dtFinal,
                                           const QVariant& cdFilial, const QVariant& operador,
                                           const QVariant& tipo, const QVariant& cdFilial2,
                                           QVariant& dtInicial2, QVariant& dtFinal2, QVariant& tipoServ,
                                           QVariant& tipoEven) {
    return call("SetProdReti", {produto, orcamento, dtInicial, dtFinal, cdFilial, operador, tipo, cdFilial2,
                                dtInicial2, dtFinal2, tipoServ, tipoEven});
}

QVariant RdmContMatPrimClient::SetMatPrimReti(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                              QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                              QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                              const QVariant& materiaPrima) {
    return call("SetMatPrimReti", {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven,
                                   cliente, materiaPrima});
}

QVariant RdmContMatPrimClient::SetLancEst(const QVariant& produto, const QVariant& orcamento,
                                          const QVariant& cdFilial, const QVariant& operador,
                                          const QVariant& cdFilial2, QVariant& dtInicial, QVariant& dtFinal,
                                          QVariant& tipoServ, QVariant& tipoEven) {
    return call("SetLancEst",
                {produto, orcamento, cdFilial, operador, cdFilial2, dtInicial, dtFinal, tipoServ, tipoEven});
}

QVariant RdmContMatPrimClient::SetCancela(const QVariant& orcamento, const QVariant& tipo,
                                          const QVariant& cdFilial) {
    return call("SetCancela", {orcamento, tipo, cdFilial});
}

QVariant RdmContMatPrimClient::GetRetEst(const QVariant& orcamento, const QVariant& materiaPrima,
                                         const QVariant& cdFilial, const QVariant& operador,
                                         const QVariant& cdFilial2) {
    return call("GetRetEst", {orcamento, materiaPrima, cdFilial, operador, cdFilial2});
}

QVariant RdmContMatPrimClient::GetCompProd(QVariant& cliente, const QVariant& nrOrcaDe,
                                           const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                           const QVariant& dtFinal, QVariant& todosClientes,
                                           QVariant& todosOrcamentos, const QVariant& cdFilial) {
    return call("GetCompProd",
                {cliente, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, todosClientes, todosOrcamentos, cdFilial});
}

}  // namespace ore::host
