/*
 * Declares the modal filter dialog, which adds its own controls, queries and searches to the
 * standard filter form of the host. The constructor builds the widgets, then the queries, then
 * connects the events; after that the overridden form handlers load, confirm, save and close. The
 * codes picked in the searches are not members but the strings declared in Cli_ORE08101.h, so they
 * outlive the dialog.
 */
#pragma once

#include "Cli_ORE08101.h"

#include <host/frmfiltropadrao.h>

// Forward declarations are enough here because the header holds only pointers and references to
// these types.
class QGroupBox;
class QLabel;
class QRadioButton;

namespace ore::data {
class DataSource;
class Field;
}  // namespace ore::data
namespace ore::widgets {
class MaskEdit;
class TButtonFlat;
}  // namespace ore::widgets
namespace ore::host {
class TADOIBQuery;
}

namespace Cli_ORE08101 {

// "Filtro do Controle de Matéria Prima": the quote-number interval and the client, service-type and
// event-type choices of the retrieval, each all or a list picked from the database.
class TFiltroContMatPrim : public ore::host::TfrmFiltroPadrao {
    Q_OBJECT
public:
    explicit TFiltroContMatPrim(QWidget* parent = nullptr);
    ~TFiltroContMatPrim() override;

    // The widgets are null only until criaLayout has run. They are owned through Qt's parent chain
    // and must not be deleted by hand.
    QGroupBox* grbOrcamento = nullptr;
    QLabel* lblDe = nullptr;
    ore::widgets::MaskEdit* medDeIntervalo = nullptr;
    QLabel* lblAte = nullptr;
    ore::widgets::MaskEdit* medAteIntervalo = nullptr;

    QGroupBox* grbCliente = nullptr;
    QRadioButton* rbtTCliente = nullptr;
    QRadioButton* rbtLCliente = nullptr;
    // Enabled only while the list button beside it is chosen; the radio handlers keep the two in
    // step.
    ore::widgets::TButtonFlat* sbtCliente = nullptr;

    QGroupBox* gbrServico = nullptr;
    QRadioButton* rbtTTipoServ = nullptr;
    QRadioButton* rbtLTipoServ = nullptr;
    ore::widgets::TButtonFlat* sbtTipoServ = nullptr;

    QGroupBox* grbEvento = nullptr;
    QRadioButton* rbtTTipoEven = nullptr;
    QRadioButton* rbtLTipoEven = nullptr;
    ore::widgets::TButtonFlat* sbtTipoEven = nullptr;

    // Children of the dialog, created closed; each is opened by the search that uses it and feeds
    // the data source of the same subject below.
    ore::host::TADOIBQuery* qryCliente = nullptr;
    ore::host::TADOIBQuery* qryTipoServ = nullptr;
    ore::host::TADOIBQuery* qryTipoEvento = nullptr;
    ore::data::DataSource* dtsCliente = nullptr;
    ore::data::DataSource* dtsTipoServ = nullptr;
    ore::data::DataSource* dtsTipoEvento = nullptr;

    void FormActivate(QObject* Sender) override;
    void FormClose(QObject* Sender) override;
    void medDeIntervaloExit(QObject* Sender);
    void medAteIntervaloExit(QObject* Sender);
    void rbtTClienteClick(QObject* Sender);
    void rbtLClienteClick(QObject* Sender);
    void rbtTTipoServClick(QObject* Sender);
    void rbtLTipoServClick(QObject* Sender);
    void rbtTTipoEvenClick(QObject* Sender);
    void rbtLTipoEvenClick(QObject* Sender);
    // Key is a reference so that a handler can set it to 0 and stop the key from reaching the
    // radio button.
    void rbtLClienteKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void rbtLTipoServKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void rbtLTipoEvenKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void sbtClienteClick(QObject* Sender);
    void sbtTipoServClick(QObject* Sender);
    void sbtTipoEvenClick(QObject* Sender);
    void qryClienteNRINSJURCLIEGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    // Reports the first group set to list without codes. It returns no result: a failure reaches
    // sbtConfirmaClick as an exception and stops the confirmation.
    void Vd_Lista();
    void sbtConfirmaClick(QObject* Sender) override;
    void btfSaveOpcClick(QObject* Sender) override;
    void btfLoadOpcClick(QObject* Sender) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void criaLayout();
    void criaConsultas();
    void ligaEventos();
    void Pesquisa(ore::host::TADOIBQuery* qry, const QString& chaveVazia, QWidget* foco,
                  ore::data::DataSource* dts, const QString& campoChave, const QString& chaveTitulo,
                  QString& lista);
};

}  // namespace Cli_ORE08101
