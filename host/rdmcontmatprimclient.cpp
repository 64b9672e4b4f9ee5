#include "rdmcontmatprimclient.h"

#include "netconnection.h"

namespace ore::host {

namespace {

// Writes the server's values back into the caller's by-reference arguments, by position.
void writeBack(const QVariantList& args, std::initializer_list<std::pair<int, QVariant*>> refs) {
    for (const auto& [index, target] : refs) *target = args.at(index);
}

}  // namespace

QVariant RdmContMatPrimClient::GetOrcaEvento(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                             QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                             QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente) {
    QVariantList args{cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven, cliente};
    QVariant answer = m_connection->call(QStringLiteral("GetOrcaEvento"), args);
    writeBack(args, {{1, &nrOrcaDe},
                     {2, &nrOrcaAte},
                     {3, &dtInicial},
                     {4, &dtFinal},
                     {5, &tipoServ},
                     {6, &tipoEven},
                     {7, &cliente}});
    return answer;
}

QVariant RdmContMatPrimClient::GetMateriaPrima(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                               QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                               QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                               const QVariant& operador, const QVariant& cdFilial2) {
    QVariantList args{cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal,
                      tipoServ, tipoEven, cliente,   operador,  cdFilial2};
    QVariant answer = m_connection->call(QStringLiteral("GetMateriaPrima"), args);
    writeBack(args, {{1, &nrOrcaDe},
                     {2, &nrOrcaAte},
                     {3, &dtInicial},
                     {4, &dtFinal},
                     {5, &tipoServ},
                     {6, &tipoEven},
                     {7, &cliente}});
    return answer;
}

QVariant RdmContMatPrimClient::SetProdReti(const QVariant& produto, const QVariant& orcamento,
                                           const QVariant& dtInicial, const QVariant& dtFinal,
                                           const QVariant& cdFilial, const QVariant& operador,
                                           const QVariant& tipo, const QVariant& cdFilial2,
                                           QVariant& dtInicial2, QVariant& dtFinal2, QVariant& tipoServ,
                                           QVariant& tipoEven) {
    QVariantList args{produto, orcamento, dtInicial,  dtFinal,  cdFilial, operador,
                      tipo,    cdFilial2, dtInicial2, dtFinal2, tipoServ, tipoEven};
    QVariant answer = m_connection->call(QStringLiteral("SetProdReti"), args);
    writeBack(args, {{8, &dtInicial2}, {9, &dtFinal2}, {10, &tipoServ}, {11, &tipoEven}});
    return answer;
}

QVariant RdmContMatPrimClient::SetMatPrimReti(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                              QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                              QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                              const QVariant& materiaPrima) {
    QVariantList args{cdFilial, nrOrcaDe, nrOrcaAte, dtInicial,   dtFinal,
                      tipoServ, tipoEven, cliente,   materiaPrima};
    QVariant answer = m_connection->call(QStringLiteral("SetMatPrimReti"), args);
    writeBack(args, {{1, &nrOrcaDe},
                     {2, &nrOrcaAte},
                     {3, &dtInicial},
                     {4, &dtFinal},
                     {5, &tipoServ},
                     {6, &tipoEven},
                     {7, &cliente}});
    return answer;
}

QVariant RdmContMatPrimClient::SetLancEst(const QVariant& produto, const QVariant& orcamento,
                                          const QVariant& cdFilial, const QVariant& operador,
                                          const QVariant& cdFilial2, QVariant& dtInicial, QVariant& dtFinal,
                                          QVariant& tipoServ, QVariant& tipoEven) {
    QVariantList args{produto,   orcamento, cdFilial, operador, cdFilial2,
                      dtInicial, dtFinal,   tipoServ, tipoEven};
    QVariant answer = m_connection->call(QStringLiteral("SetLancEst"), args);
    writeBack(args, {{5, &dtInicial}, {6, &dtFinal}, {7, &tipoServ}, {8, &tipoEven}});
    return answer;
}

QVariant RdmContMatPrimClient::SetCancela(const QVariant& orcamento, const QVariant& tipo,
                                          const QVariant& cdFilial) {
    QVariantList args{orcamento, tipo, cdFilial};
    return m_connection->call(QStringLiteral("SetCancela"), args);
}

QVariant RdmContMatPrimClient::GetRetEst(const QVariant& orcamento, const QVariant& materiaPrima,
                                         const QVariant& cdFilial, const QVariant& operador,
                                         const QVariant& cdFilial2) {
    QVariantList args{orcamento, materiaPrima, cdFilial, operador, cdFilial2};
    return m_connection->call(QStringLiteral("GetRetEst"), args);
}

QVariant RdmContMatPrimClient::GetCompProd(QVariant& cliente, const QVariant& nrOrcaDe,
                                           const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                           const QVariant& dtFinal, QVariant& todosClientes,
                                           QVariant& todosOrcamentos, const QVariant& cdFilial) {
    QVariantList args{cliente, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, todosClientes, todosOrcamentos,
                      cdFilial};
    QVariant answer = m_connection->call(QStringLiteral("GetCompProd"), args);
    writeBack(args, {{0, &cliente}, {5, &todosClientes}, {6, &todosOrcamentos}});
    return answer;
}

}  // namespace ore::host
