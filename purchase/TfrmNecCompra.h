#pragma once

#include "Cli_ORE08103.h"

#include <data/datapacket.h>
#include <host/frmpadraogrid.h>

class QCheckBox;
class QLabel;

namespace ore::data {
class ClientDataSet;
class DataSource;
class Field;
}  // namespace ore::data
namespace ore::host {
class TNetConnection;
}
namespace ore::widgets {
class DataGrid;
struct DrawState;
}  // namespace ore::widgets

namespace Cli_ORE08103 {

// "Necessidade de Compra" (ORE08103): per raw material, what the period's quotes not yet withdrawn need,
// what the branch holds, what to buy and by which event; below, the events that consume the selected
// material in the order they do.
class TfrmNecCompra : public ore::host::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmNecCompra(QWidget* parent = nullptr);
    ~TfrmNecCompra() override;

    // The request, shown above the lists; the next Verificar reads the plan for it.
    void setPedido(const TPedido& pedido);
    const TPedido& pedido() const { return m_pedido; }

    QLabel* lblPedido = nullptr;
    QCheckBox* chkTodos = nullptr;  // "Mostrar também os cobertos"
    ore::data::ClientDataSet* cdsNecCompra = nullptr;
    ore::data::ClientDataSet* cdsEventos = nullptr;
    ore::data::DataSource* dtsEventos = nullptr;
    ore::widgets::DataGrid* dbgEventos = nullptr;
    QLabel* lblEventos = nullptr;
    QLabel* lblTotais = nullptr;
    ore::host::TNetConnection* NetNecCompra = nullptr;

    void FormCreate(QObject* Sender) override;
    void FormClose(QObject* Sender) override;
    void sbtVerificarClick(QObject* Sender) override;

private:
    void criaDados();
    void criaCorpo();
    void mostraEventos();
    void mostraTotais();
    void dbgPadraoDrawColumnCell(QPainter& canvas, const QRect& rect, int column, ore::data::Field& field,
                                 ore::widgets::DrawState state);

    TPedido m_pedido;
    ore::data::DataPacket m_eventos;  // every event of every listed material
};

}  // namespace Cli_ORE08103
