// Command availability of the raw-material control screen, its page switching and its keys.

#include "TfrmContMatPrim.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/field.h>
#include <host/busy.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>

using ore::data::ClientDataSet;
using ore::data::DataSetState;
using ore::data::DataSource;

namespace Cli_ORE08100 {

namespace {

// The focus is in the grid or in its cell editor.
bool focoEm(const ore::widgets::DataGrid* grid) {
    const QWidget* w = QApplication::focusWidget();
    return w && (w == grid || grid->isAncestorOf(w));
}

}  // namespace

void TfrmContMatPrim::HabilitaBotoes() {
    const bool P = boPanel;
    const bool qEdit = cdsOrcaLancReti->inEditMode();
    const bool prEdit = cdsProduto->inEditMode();
    const bool mEdit = cdsMateriaPrima->inEditMode();
    const bool qVazio = cdsOrcaLancReti->isEmpty();
    const bool prVazio = cdsProduto->isEmpty();
    const bool mVazio = cdsMateriaPrima->isEmpty();
    const int m = qtMarcados;
    const QWidget* page = pgcPadrao->activePage();

    const bool incluir = false;
    const bool alterar = (page == tshProduto && !prEdit && !prVazio && P) ||
                         (page == tshMateriaPrima && !mEdit && !mVazio && P && !qEdit && m == 0);
    const bool excluir = false;
    const bool verificar = P && !mEdit && !prEdit;
    const bool imprimir = verificar;
    const bool procurar = verificar && !qVazio;
    const bool cancelar = prEdit || mEdit;
    const bool confirmar = cancelar;
    const bool filtro = verificar;
    const bool retEst = !mEdit && !mVazio && P && !prEdit && !prVazio && m == 0;
    const bool lancEst = retEst;
    const bool cancReti = !mEdit && P && m > 0;
    const bool cancLanc = !prEdit && !prVazio && P && m > 0;
    const bool pagPadrao = !prEdit && !mEdit;
    const bool pagProduto = !mEdit && m == 0 && !prVazio;
    const bool pagMateriaPrima = !prEdit && m == 0 && !mVazio;

    sbtIncluir->setEnabled(incluir);
    sbtAlterar->setEnabled(alterar);
    sbtExcluir->setEnabled(excluir);
    sbtVerificar->setEnabled(verificar);
    sbtImprimir->setEnabled(imprimir);
    sbtProcurar->setEnabled(procurar);
    sbtCancelar->setEnabled(cancelar);
    sbtConfirmar->setEnabled(confirmar);
    sbtFiltro->setEnabled(filtro);
    sbtRetEst->setEnabled(retEst);
    sbtLancEst->setEnabled(lancEst);
    sbtCancReti->setEnabled(cancReti);
    sbtCancLanc->setEnabled(cancLanc);
    pgcPadrao->setPageEnabled(tshPadrao, pagPadrao);
    pgcPadrao->setPageEnabled(tshProduto, pagProduto);
    pgcPadrao->setPageEnabled(tshMateriaPrima, pagMateriaPrima);

    mnuFiltro->setEnabled(filtro);
    mnuIncluir->setEnabled(incluir);
    mnuAlterar->setEnabled(alterar);
    mnuExcluir->setEnabled(excluir);
    mnuVerificar->setEnabled(verificar);
    mnuImprimir->setEnabled(imprimir);
    mnuProcurar->setEnabled(procurar);
    mnuCancelar->setEnabled(cancelar);
    mnuConfirmar->setEnabled(confirmar);
    mnuRetEst->setEnabled(retEst);
    mnuLancEst->setEnabled(lancEst);
    mnuCancRetirada->setEnabled(cancReti);
    mnuCanclanc->setEnabled(cancLanc);
    mnuProduto->setEnabled(pagProduto);
    mnuMatPrim->setEnabled(pagMateriaPrima);
    mnuOrcaEnco->setEnabled(pagPadrao);

    mnuProduto->setChecked(page == tshProduto);
    mnuMatPrim->setChecked(page == tshMateriaPrima);
    mnuOrcaEnco->setChecked(page == tshPadrao);
}

void TfrmContMatPrim::dtsPadraoStateChange(DataSource& Sender) {
    HabilitaBotoes();
}

// Starting to edit a detail row puts the quote list into edit as well, so that the quote list's
// state change re-evaluates the commands and the quote list holds the edit until confirm or cancel.
void TfrmContMatPrim::dtsProdutoStateChange(DataSource& Sender) {
    if (cdsOrcaLancReti->state() == DataSetState::Browse && cdsProduto->inEditMode()) cdsOrcaLancReti->edit();
}

void TfrmContMatPrim::dtsMateriaPrimaStateChange(DataSource& Sender) {
    if (cdsOrcaLancReti->state() == DataSetState::Browse && cdsMateriaPrima->inEditMode())
        cdsOrcaLancReti->edit();
}

// Hiding the page that holds the focus would send the focus on along the tab order, into the branch
// panel, whose entry closes every list. The focus stays with the pages instead, on the new one.
void TfrmContMatPrim::mostraPagina(QWidget* pagina) {
    QWidget* foco = QApplication::focusWidget();
    // The tabs are no page: a focus on them stays there (back from the filter, which leaves the
    // screen before its retrieval).
    const bool focoNasPaginas = foco && pgcPadrao->isAncestorOf(foco) && !pagina->isAncestorOf(foco) &&
                                foco != pgcPadrao->tabBar() && !pgcPadrao->tabBar()->isAncestorOf(foco);
    if (focoNasPaginas) pgcPadrao->setFocus();
    pgcPadrao->SetActivePage(pagina);
    if (focoNasPaginas && pgcPadrao->pageEnabled(pagina)) {
        QWidget* grade = pagina == tshPadrao    ? static_cast<QWidget*>(dbgPadrao)
                         : pagina == tshProduto ? static_cast<QWidget*>(dbgProduto)
                                                : static_cast<QWidget*>(dbgMateriaPrima);
        grade->setFocus();
    }
}

void TfrmContMatPrim::pgcPadraoChange(QObject* Sender) {
    HabilitaBotoes();
}

void TfrmContMatPrim::pgcPadraoExit(QObject* Sender) {
    // Going into the branch panel closes the lists: quantities not saved are asked for first, while
    // the page they were typed on still shows, so that Cancelar finds it as it was.
    QWidget* foco = QApplication::focusWidget();
    if (foco && panFilial->isAncestorOf(foco)) {
        QWidget* pagina = pgcPadrao->activePage();
        ore::widgets::DataGrid* grade = pagina == tshProduto        ? dbgProduto
                                        : pagina == tshMateriaPrima ? dbgMateriaPrima
                                                                    : dbgPadrao;
        perguntaAlteracoes(grade->editor() ? static_cast<QWidget*>(grade->editor()) : grade);
    }
    pgcPadrao->SetActivePage(tshPadrao);
}

void TfrmContMatPrim::mnuOrcaEncoClick(QObject* Sender) {
    mostraPagina(tshPadrao);
    HabilitaBotoes();
}

void TfrmContMatPrim::mnuMatPrimClick(QObject* Sender) {
    mostraPagina(tshMateriaPrima);
    HabilitaBotoes();
}

void TfrmContMatPrim::mnuProdutoClick(QObject* Sender) {
    mostraPagina(tshProduto);
    HabilitaBotoes();
}

void TfrmContMatPrim::panFilialEnter(QObject* Sender) {
    // The lists an operation works on stay as they are until it ends, whatever moves the focus
    // meanwhile.
    if (ore::host::operationRunning()) return;
    qtMarcados = 0;
    cdsOrcaLancReti->close();
    cdsProduto->close();
    cdsMateriaPrima->close();
    boPanel = false;
    HabilitaBotoes();
    panNavegador->setEnabled(false);
}

void TfrmContMatPrim::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    TfrmPadraoGrid::FormKeyDown(Sender, Key, Shift);
    if (Key != Qt::Key_Delete && Key != Qt::Key_Backspace) return;
    // A locked column keeps its text even with the cell editor open; a new row may still be typed.
    const struct {
        ore::widgets::DataGrid* grid;
        DataSource* source;
    } grades[] = {{dbgProduto, dtsProduto}, {dbgMateriaPrima, dtsMateriaPrima}};
    for (const auto& g : grades) {
        const ore::data::Field* campo = g.grid->selectedField();
        if (focoEm(g.grid) && g.grid->editorOpen() && campo && (campo->tag() & 1) &&
            g.source->state() != DataSetState::Insert) {
            Key = 0;
            return;
        }
    }
}

}  // namespace Cli_ORE08100
