/*
 * Gathers a stock-control screen in one window class: its controls, menu actions, datasets and the
 * handlers that tie them together. The overridden handlers are reached through the base grid
 * window. The others are ordinary methods that receive the sender, dataset, field or key they act
 * on, and have to be wired to their objects before they can run. The public members are shared
 * state, so commands, grids and checks work on the same datasets through this object. The private
 * methods at the end divide the building of the window from the wiring of its events.
 */
#pragma once

#include "Cli_ORE08100.h"

#include <host/frmpadraogrid.h>

#include <QPixmap>
#include <QString>

// Forward declarations are enough here because these classes appear below just as pointers and
// references. A source file that calls their methods has to include the full headers.
class QAction;
class QFrame;
class QLabel;
class QLineEdit;

namespace ore::data {
class ClientDataSet;
class DataSource;
class Field;
}  // namespace ore::data
class QPainter;
class QRect;

namespace ore::widgets {
// Passed by value to the draw handlers, yet an incomplete type is allowed in a declaration. The
// handlers' definitions and their callers need the complete struct.
struct DrawState;
class DataGrid;
class MaskEdit;
class TButtonFlat;
class TDateEditPlus;
}  // namespace ore::widgets
namespace ore::host {
class TADOIBQuery;
class TBtnPesquisa;
class TNetConnection;
}  // namespace ore::host

namespace Cli_ORE08100 {

// "Controle de Matéria Prima": the stock operator chooses a branch and a period, retrieves its
// quotes with their products and raw materials, and moves stock for them.
class TfrmContMatPrim : public ore::host::TfrmPadraoGrid {
    Q_OBJECT
public:
    // The pointers below start as null through their member initializers, so code that runs before
    // the controls are built finds null rather than a stray address.
    explicit TfrmContMatPrim(QWidget* parent = nullptr);
    ~TfrmContMatPrim() override;

    // Toolbar
    ore::widgets::TButtonFlat* sbtFiltro = nullptr;
    // By name, the six commands of this toolbar recur among the menu actions, as sbtRetEst and
    // mnuRetEst do. A change to when a command is available has to consider both members.
    ore::widgets::TButtonFlat* sbtRetEst = nullptr;
    ore::widgets::TButtonFlat* sbtLancEst = nullptr;
    ore::widgets::TButtonFlat* sbtCancReti = nullptr;
    ore::widgets::TButtonFlat* sbtCancLanc = nullptr;
    ore::widgets::TButtonFlat* sbtNecCompra = nullptr;

    // Branch-and-period panel
    QFrame* panFilial = nullptr;
    QLabel* lblFilial = nullptr;
    ore::widgets::MaskEdit* medCdFilial = nullptr;
    ore::host::TBtnPesquisa* btnFilial = nullptr;
    QLineEdit* edtNmFilial = nullptr;
    QLabel* lblPeriodo = nullptr;
    ore::widgets::TDateEditPlus* depDtInicial = nullptr;
    QLabel* lblAte = nullptr;
    ore::widgets::TDateEditPlus* depDtFinal = nullptr;
    // Pictures of the quote grid's mark column; never shown as controls.
    QPixmap imgCheck;
    // Held by value, unlike the controls, which is why the full QPixmap header is included above.
    // Qt needs the application object to exist before a pixmap can be made.
    QPixmap imgUncheck;
    QPixmap imgDescheck;

    // Pages
    QWidget* tshMateriaPrima = nullptr;
    QWidget* tshProduto = nullptr;
    ore::widgets::DataGrid* dbgMateriaPrima = nullptr;
    ore::widgets::DataGrid* dbgProduto = nullptr;

    // Menu items
    QAction* mnuOrcaEnco = nullptr;
    QAction* mnuMatPrim = nullptr;
    QAction* mnuProduto = nullptr;
    QAction* N2 = nullptr;
    QAction* N1 = nullptr;
    QAction* mnuFiltro = nullptr;
    QAction* mnuLancEst = nullptr;
    QAction* mnuRetEst = nullptr;
    QAction* mnuCanclanc = nullptr;
    QAction* mnuCancRetirada = nullptr;
    QAction* mnuNecCompra = nullptr;

    // Data
    ore::data::ClientDataSet* cdsOrcaLancReti = nullptr;
    ore::data::ClientDataSet* cdsVd_Orca = nullptr;
    ore::data::ClientDataSet* cdsProduto = nullptr;
    ore::data::ClientDataSet* cdsMateriaPrima = nullptr;
    ore::data::ClientDataSet* cdsNRetiEst = nullptr;
    ore::data::ClientDataSet* cdsRetiQtEst = nullptr;
    ore::data::ClientDataSet* cdsRetiCompEst = nullptr;
    ore::data::ClientDataSet* cdsProdSemAlmox = nullptr;
    ore::data::ClientDataSet* cdsProdIna = nullptr;
    ore::data::ClientDataSet* cdsErroRetiLanc = nullptr;
    ore::data::ClientDataSet* cdsErroProdZero = nullptr;
    ore::data::DataSource* dtsProduto = nullptr;
    ore::data::DataSource* dtsMateriaPrima = nullptr;
    ore::data::DataSource* dtsFilial = nullptr;
    ore::host::TADOIBQuery* qryFilial = nullptr;
    ore::host::TADOIBQuery* qryVd_Filial = nullptr;
    ore::host::TNetConnection* NetContMatPrim = nullptr;

    // Quotes marked "S" since the quote list was last opened.
    int qtMarcados = 0;

    // Lifecycle
    void FormCreate(QObject* Sender) override;
    // The handlers here are not declared as slots, so string-based connections cannot find them.
    // Connect them by member pointer or through a lambda.
    void FormActivate(QObject* Sender) override;
    void FormClose(QObject* Sender) override;
    // Key comes by reference so that a handler can change what its caller sees. The filter
    // dialog's eventFilter, for example, takes a key set to 0 as consumed.
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void NetContMatPrimBeforeConnect(ore::host::TNetConnection& Sender);

    // Command availability
    void HabilitaBotoes();
    void dtsPadraoStateChange(ore::data::DataSource& Sender);
    void dtsProdutoStateChange(ore::data::DataSource& Sender);
    void dtsMateriaPrimaStateChange(ore::data::DataSource& Sender);
    void pgcPadraoChange(QObject* Sender);
    void pgcPadraoExit(QObject* Sender);
    void mnuOrcaEncoClick(QObject* Sender);
    void mnuMatPrimClick(QObject* Sender);
    void mnuProdutoClick(QObject* Sender);

    // Branch, period and retrieval
    void panFilialEnter(QObject* Sender);
    void panFilialExit(QObject* Sender);
    void medCdFilialChange(QObject* Sender);
    void medCdFilialExit(QObject* Sender);
    void Vd_Filial();
    void btnFilialAfterPesq(QObject* Sender);
    void depDtInicialExit(QObject* Sender);
    void depDtFinalExit(QObject* Sender);
    void Vd_Data(bool boVdOrdem);
    void sbtFiltroClick(QObject* Sender);
    void sbtVerificarClick(QObject* Sender) override;
    void sbtImprimirClick(QObject* Sender) override;
    void cdsOrcaLancRetiAfterOpen(ore::data::ClientDataSet& DataSet);

    // Code-to-text rules
    void cdsOrcaLancRetiIDSITUORCEVEGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    // These handlers give their result through Text. The field hook used in the filter dialog
    // expects a returned string instead, so wiring such a handler takes a small adapter like the
    // one on NRINSJURCLIE there.
    void cdsOrcaLancRetiIDTPORCAEVENGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    void cdsOrcaLancRetiQTSITGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    void cdsProdutoTIDLANCRETIOREGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);
    void cdsMateriaPrimaTIDLANCRETIOREGetText(ore::data::Field& Sender, QString& Text, bool DisplayText);

    // Quote marks
    void dbgPadraoDrawColumnCell(QPainter& Canvas, const QRect& Rect, int Column, ore::data::Field& Field,
                                 ore::widgets::DrawState State);
    void dbgPadraoCellClick(int Column);
    void dbgPadraoTitleClick(int Column);
    void dbgPadraoKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;

    // Quantity grids
    void dbgProdutoKeyPress(QObject* Sender, QChar& Key);
    void dbgMateriaPrimaKeyPress(QObject* Sender, QChar& Key);
    // Takes the grid and the field name as arguments, so one rule can serve more than one quantity
    // grid. Key is a reference and can be changed for the caller.
    void Vd_Virgula(ore::widgets::DataGrid& Grid, const QString& Campo, QChar& Key);
    void dbgProdutoKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void dbgMateriaPrimaKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void cdsProdutoBeforeInsert(ore::data::ClientDataSet& DataSet);
    void cdsMateriaPrimaBeforeInsert(ore::data::ClientDataSet& DataSet);
    void dbgMateriaPrimaDrawColumnCell(QPainter& Canvas, const QRect& Rect, int Column,
                                       ore::data::Field& Field, ore::widgets::DrawState State);

    // Editing quantities
    void sbtAlterarClick(QObject* Sender) override;
    void sbtConfirmarClick(QObject* Sender) override;
    void sbtCancelarClick(QObject* Sender) override;
    void sbtProcurarClick(QObject* Sender) override;
    void cdsProdutoBeforePost(ore::data::ClientDataSet& DataSet);
    void cdsMateriaPrimaBeforePost(ore::data::ClientDataSet& DataSet);

    // Stock movements and their checks
    void sbtRetEstClick(QObject* Sender);
    void sbtLancEstClick(QObject* Sender);
    void sbtCancRetiClick(QObject* Sender);
    void sbtCancLancClick(QObject* Sender);
    // What to buy for the quotes of the last retrieval: the purchase-needs screen.
    void sbtNecCompraClick(QObject* Sender);
    // The kind of movement travels as plain text in this method and the three after it. The
    // compiler cannot catch a misspelt value, so callers and implementations must agree on the
    // exact strings.
    void Vd_RetiraLancEst(const QString& Tipo);
    void Vd_AltRetiraLancEst(const QString& Tipo);
    void Vd_ProdZero(const QString& Tipo);
    void Vd_CancOrca(const QString& Tipo);

    // What the screen reader is told (ContMatPrimFala.cpp).
    void preparaLeitor();
    void avisaMarcas(bool todas);
    void avisaFilial();  // the branch taken, with its name
    static QString textoMarca(const QString& marca);
    // Static, so it sees no window state and knows the row just through the dataset passed in. The
    // caller must have that dataset on the wanted row first.
    static bool faltaEstoque(ore::data::ClientDataSet& cds);  // on the raw material's current row
    static QString textoFalta(ore::data::ClientDataSet& cds);

private:
    void perguntaAlteracoes(QWidget* volta = nullptr);
    void mostraPagina(QWidget* pagina);
    void teclaGrade(ore::widgets::DataGrid& grade, QChar& Key);
    void teclaDesceGrade(ore::widgets::DataGrid& grade, int& Key);
    void listaProblemas(ore::data::ClientDataSet* lista, const QString& chave);
    void cancela(QObject* Sender, const QString& tipo, const QString& codigo, const QString& chaveSucesso);
    void criaDados();
    void criaPainelFilial();
    void criaPaginas();
    void criaComandos();
    void criaMenus();
    // A control has to exist before its events can be connected, so this belongs after the methods
    // that create the controls it wires.
    void ligaEventos();
};

}  // namespace Cli_ORE08100
