#pragma once

#include "Cli_ORE08102.h"

#include <host/frmdadosgerrel.h>

// Forward declarations are enough because this header uses these types only through pointers and
// references. Code that dereferences one of them has to include its full header.
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace ore::data {
class ClientDataSet;
class DataSource;
class Field;
}  // namespace ore::data
namespace ore::widgets {
class MaskEdit;
class TButtonFlat;
class TDateEditPlus;
}  // namespace ore::widgets
namespace ore::host {
class TADOIBQuery;
class TBtnPesquisa;
class TNetConnection;
}  // namespace ore::host
namespace ore::report {
class TReportParams;
}

namespace Cli_ORE08102 {

// Declares the fields of the composition data (the report's data set and anything that stands for it).
void DeclaraComposicaoProd(ore::data::ClientDataSet& cds);

// "Controle de Matéria Prima" (ORE08102): the parameters of report ORE081 — branch, period of
// event dates, quote-number interval and clients — and the composition data its layouts print.
class TfrmRelControleMateria : public ore::host::TfrmDadosGerRel {
    Q_OBJECT
public:
    explicit TfrmRelControleMateria(QWidget* parent = nullptr);
    ~TfrmRelControleMateria() override;

    // The member pointers start as null, so an event that arrives before they are assigned must
    // not dereference them.
    QLabel* lblFilial = nullptr;
    ore::widgets::MaskEdit* medFilial = nullptr;
    ore::host::TBtnPesquisa* btnFilial = nullptr;
    QLineEdit* edtFilial = nullptr;

    QGroupBox* grpPeriodo = nullptr;
    QLabel* lblPrDe = nullptr;
    ore::widgets::TDateEditPlus* depDePeriodo = nullptr;
    QLabel* lblPrAte = nullptr;
    ore::widgets::TDateEditPlus* depAtePeriodo = nullptr;

    QGroupBox* grbNrOrca = nullptr;
    QLabel* lblNrDe = nullptr;
    ore::widgets::MaskEdit* medNrOrcaDe = nullptr;
    QLabel* lblNrAte = nullptr;
    ore::widgets::MaskEdit* medNrOrcaAte = nullptr;

    QGroupBox* grbCli = nullptr;
    QRadioButton* rbtTCliente = nullptr;
    QRadioButton* rbtLCliente = nullptr;
    ore::host::TBtnPesquisa* sbtCliente = nullptr;

    ore::host::TADOIBQuery* qryFilial = nullptr;
    ore::host::TADOIBQuery* qryVd_Filial = nullptr;
    ore::host::TADOIBQuery* qryCliente = nullptr;
    ore::data::DataSource* dtsFilial = nullptr;
    ore::data::DataSource* dtsCliente_ = nullptr;

    ore::host::TNetConnection* netCompProd = nullptr;
    ore::data::ClientDataSet* cdsComposicaoProd = nullptr;
    ore::data::DataSource* dtsComposicaoProd = nullptr;
    // The quotes and clients of the period as the server gives them (GetRelOrca), for the shipped quote
    // and client layouts: the station's database role never reads the quotes.
    ore::data::ClientDataSet* cdsOrcamentosRel = nullptr;
    ore::data::DataSource* dtsOrcamentosRel = nullptr;
    ore::data::ClientDataSet* cdsClientesRel = nullptr;
    ore::data::DataSource* dtsClientesRel = nullptr;

    void FormCreate(QObject* Sender) override;
    void FormActivate(QObject* Sender) override;
    void FormClose(QObject* Sender) override;
    void medFilialExit(QObject* Sender);
    void btnFilialAfterPesq(QObject* Sender);
    void depDePeriodoExit(QObject* Sender);
    void depAtePeriodoExit(QObject* Sender);
    void medNrOrcaDeChange(QObject* Sender);
    void medNrOrcaDeExit(QObject* Sender);
    void medNrOrcaAteExit(QObject* Sender);
    void rbtTClienteClick(QObject* Sender);
    void rbtLClienteClick(QObject* Sender);
    void rbtLClienteKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void sbtClienteClick(QObject* Sender);
    void qryClienteNRINSJURCLIEGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    void netCompProdBeforeConnect(ore::host::TNetConnection& Sender);
    void sbtPrintClick(QObject* Sender) override;
    void sbtPreviewClick(QObject* Sender) override;
    void sbtSalvarComoClick(QObject* Sender) override;
    void rpddPadraoBeforeGetQueryParams(ore::report::TReportParams& Params, bool& Handled);
    // The layout list's menu: the editor over the current data, and the user's own layouts
    // renamed or deleted.
    void mnuEditarModeloClick(QObject* Sender);
    void mnuRenomearModeloClick(QObject* Sender);
    void mnuExcluirModeloClick(QObject* Sender);
    void Vd_Filial();
    void Vd_Geral();
    // Keeps the branch and period just checked for the operator's next opening of the screen.
    void rememberChoice();

protected:
    // Qt calls this only for objects on which the form was installed as an event filter; returning
    // true stops the event before it reaches watched.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preencheCabecalho(ore::report::TReportParams& Params, bool semIntervalo);
    void carregaOrcamentos(const QString& todosClientes, const QString& todosOrcamentos);
    QString nomesDosClientes();
    void menuDosModelos(const QPoint& at);
    void criaLayout();
    void criaConsultas();
    void criaComposicao();
    void ligaEventos();
};

}  // namespace Cli_ORE08102
