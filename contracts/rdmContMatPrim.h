#pragma once

#include <QString>
#include <QVariant>

namespace ore::contracts {

// The application server's remote data module "ore08100.rdmContMatPrim".
// Arguments are QVariant: QString, QDateTime, ore::data::DataPacket, or null; a reference
// argument receives the value the server leaves in it. An answer is either the method's value
// (a DataPacket, a QVariantList of them, or null) or a ServerFailure, which CheckResultServ stops.
class rdmContMatPrim {
public:
    virtual ~rdmContMatPrim() = default;

    virtual QVariant GetOrcaEvento(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                                   QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ,
                                   QVariant& tipoEven, QVariant& cliente) = 0;
    virtual QVariant GetMateriaPrima(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                                     QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ,
                                     QVariant& tipoEven, QVariant& cliente, const QVariant& operador,
                                     const QVariant& cdFilial2) = 0;
    virtual QVariant SetProdReti(const QVariant& produto, const QVariant& orcamento,
                                 const QVariant& dtInicial, const QVariant& dtFinal, const QVariant& cdFilial,
                                 const QVariant& operador, const QVariant& tipo, const QVariant& cdFilial2,
                                 QVariant& dtInicial2, QVariant& dtFinal2, QVariant& tipoServ,
                                 QVariant& tipoEven) = 0;
    virtual QVariant SetMatPrimReti(const QVariant& cdFilial, QVariant& nrOrcaDe, QVariant& nrOrcaAte,
                                    QVariant& dtInicial, QVariant& dtFinal, QVariant& tipoServ,
                                    QVariant& tipoEven, QVariant& cliente, const QVariant& materiaPrima) = 0;
    virtual QVariant SetLancEst(const QVariant& produto, const QVariant& orcamento, const QVariant& cdFilial,
                                const QVariant& operador, const QVariant& cdFilial2, QVariant& dtInicial,
                                QVariant& dtFinal, QVariant& tipoServ, QVariant& tipoEven) = 0;
    virtual QVariant SetCancela(const QVariant& orcamento, const QVariant& tipo,
                                const QVariant& cdFilial) = 0;
    virtual QVariant GetRetEst(const QVariant& orcamento, const QVariant& materiaPrima,
                               const QVariant& cdFilial, const QVariant& operador,
                               const QVariant& cdFilial2) = 0;
    virtual QVariant GetCompProd(QVariant& cliente, const QVariant& nrOrcaDe, const QVariant& nrOrcaAte,
                                 const QVariant& dtInicial, const QVariant& dtFinal, QVariant& todosClientes,
                                 QVariant& todosOrcamentos, const QVariant& cdFilial) = 0;
    // What to buy for the period: [0] per raw material, [1] the events that consume each. todos "T" lists
    // the materials that stock covers too.
    virtual QVariant GetNecCompra(const QVariant& cdFilial, const QVariant& nrOrcaDe,
                                  const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                  const QVariant& dtFinal, const QVariant& tipoServ, const QVariant& tipoEven,
                                  const QVariant& cliente, const QVariant& todos) = 0;
    // The quotes of the report's period, interval and clients on its branch, one row each with its client:
    // the data of the shipped quote and client layouts, under the operator's branch rights.
    virtual QVariant GetRelOrca(const QVariant& cliente, const QVariant& nrOrcaDe, const QVariant& nrOrcaAte,
                                const QVariant& dtInicial, const QVariant& dtFinal,
                                const QVariant& todosClientes, const QVariant& todosOrcamentos,
                                const QVariant& cdFilial) = 0;
};

// A failure carried in an answer: the JSON-RPC error code and the operator's Portuguese text.
struct ServerFailure {
    int code = 0;
    QString message;
};

}  // namespace ore::contracts

Q_DECLARE_METATYPE(ore::contracts::ServerFailure)
