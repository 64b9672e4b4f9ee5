// The product and raw-material grids: only the quantity may be typed, as a plain positive number
// of bounded size; the grids never grow rows; raw materials short of stock are drawn in red and bold.
// Editing and saving those quantities.

#include "TfrmContMatPrim.h"

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <data/format.h>
#include <host/busy.h>
#include <host/consist.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/pesquisa.h>
#include <host/scoped.h>
#include <host/session.h>
#include <widgets/accessibility.h>
#include <widgets/datagrid.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>
#include <widgets/pagecontrol.h>

#include <QApplication>
#include <QMainWindow>
#include <QPainter>

using ore::data::ClientDataSet;
using ore::data::DataSetState;
using ore::data::Field;

namespace Cli_ORE08100 {

namespace {

// Must stay in upper case: the drawing compares it with an upper-cased field name, though
// eQuantidade ignores case.
const QString kQuantidade = QStringLiteral("QTMOVIITRETIORE");

// Bit 0 of the field's tag is the lock, which FormCreate sets on the fields of CamposTravados. No
// selected field counts as not locked.
bool travado(const Field* f) {
    return f && (f->tag() & 1);
}

bool eQuantidade(const Field* f) {
    return f && f->fieldName().compare(kQuantidade, Qt::CaseInsensitive) == 0;
}

}  // namespace

// --- Typing -----------------------------------------------------------------------------------

void TfrmContMatPrim::teclaGrade(ore::widgets::DataGrid& grade, QChar& Key) {
    // A key set to 0 is swallowed. The steps run in turn on the same Key, and one already set to 0
    // passes through Vd_Virgula unchanged, being neither comma nor digit.
    const Field* campo = grade.selectedField();
    // In a locked column only Tab (9) and Enter (13) get through, so the keyboard can still leave
    // the cell.
    if (travado(campo) && Key != QChar(9) && Key != QChar(13)) Key = QChar(0);
    if (Key == QLatin1Char('+') || Key == QLatin1Char('-')) Key = QChar(0);
    if (eQuantidade(campo)) Vd_Virgula(grade, kQuantidade, Key);
}

void TfrmContMatPrim::dbgProdutoKeyPress(QObject* Sender, QChar& Key) {
    teclaGrade(*dbgProduto, Key);
}

void TfrmContMatPrim::dbgMateriaPrimaKeyPress(QObject* Sender, QChar& Key) {
    teclaGrade(*dbgMateriaPrima, Key);
}

// Lets a comma in only once and not as the first character, and a digit only while the number
// stays within 999999999.
void TfrmContMatPrim::Vd_Virgula(ore::widgets::DataGrid& Grid, const QString& Campo, QChar& Key) {
    const Field* selecionado = Grid.selectedField();
    const QChar virgula = QLatin1Char(',');
    if (selecionado && selecionado->fieldName().compare(Campo, Qt::CaseInsensitive) == 0 && Key == virgula) {
        const QString texto = ore::host::GridText(Grid, Campo, false);
        // The text 12 takes a comma; an empty cell and 12,5 refuse it.
        if (texto.isEmpty() || texto.count(virgula) >= 1) {
            Key = QChar(0);
            return;
        }
    }
    // The second test keeps the size check to ASCII digits, as isDigit is also true for the digits
    // of other scripts.
    if (Key.isDigit() && Key.unicode() < 128) {
        double valor = 0;
        // The digit is tried at the end of the text: 99999999 and 9 make 999999999, which passes,
        // while 999999999 and 0 make 9999999990, which does not. Text that does not parse is let
        // through.
        if (ore::data::parseFloat(ore::host::GridText(Grid, Campo, true) + Key, &valor) &&
            valor > 999999999.0)
            Key = QChar(0);
    }
}

// Both grids share boInsGrid. It is set afresh at each key down, so an insert is blocked only
// while the last key was Down, Tab or Shift+Tab, which Qt delivers as Key_Backtab.
void TfrmContMatPrim::teclaDesceGrade(ore::widgets::DataGrid& grade, int& Key) {
    if (Key == Qt::Key_Delete && !eQuantidade(grade.selectedField())) Key = 0;
    boInsGrid = Key == Qt::Key_Down || Key == Qt::Key_Tab || Key == Qt::Key_Backtab;
}

void TfrmContMatPrim::dbgProdutoKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    teclaDesceGrade(*dbgProduto, Key);
}

void TfrmContMatPrim::dbgMateriaPrimaKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    teclaDesceGrade(*dbgMateriaPrima, Key);
}

// Moving down from the last row, or tabbing past its last cell, must not add an empty row.
void TfrmContMatPrim::cdsProdutoBeforeInsert(ClientDataSet& DataSet) {
    if (boInsGrid) throw ore::Abort();
}

void TfrmContMatPrim::cdsMateriaPrimaBeforeInsert(ClientDataSet& DataSet) {
    if (boInsGrid) throw ore::Abort();
}

// --- Drawing of the raw materials -------------------------------------------------------------

void TfrmContMatPrim::dbgMateriaPrimaDrawColumnCell(QPainter& Canvas, const QRect& Rect, int Column,
                                                    Field& Field, ore::widgets::DrawState State) {
    // System colours, whatever the grid's own state: Qt keeps Windows' info background in ToolTipBase
    // (with its text in ToolTipText), its highlight in Highlight, and its caption text (the text of an
    // active title bar) in the active group's HighlightedText, where Qt's own window captions take it
    // from.
    const QPalette pal = QApplication::palette();
    QColor fundo = pal.color(QPalette::Active, QPalette::ToolTipBase);
    QString texto = Field.text();
    int esquerda = Rect.left() + 2;
    const QString nome = Field.fieldName().toUpper();
    ClientDataSet& cds = Field.dataSet();
    // One answer drives the bold font, the mark and the red, so the three cannot disagree within a
    // cell.
    const bool falta = faltaEstoque(cds);
    QFont fonte = Canvas.font();
    // Short of stock is told by more than its colour: the row in bold, the quantity marked with "!".
    fonte.setBold(falta);
    // Measured after the weight is set, since bold text can be wider and the right-aligned numbers
    // depend on the width.
    const QFontMetrics medida(fonte);
    if (nome == QLatin1String("CDARVPROD") && !Field.isNull()) {
        texto = ore::data::formatMaskText(ore::host::DBPict(0), Field.asString());
    } else if ((nome == QLatin1String("QTITEMORCEVE") || nome == kQuantidade) && !Field.isNull()) {
        texto = ore::data::formatFloat(QStringLiteral("##0.000"), Field.asFloat());
        if (falta && nome == kQuantidade) texto = QStringLiteral("! ") + texto;
        // Right-aligned with the mark included: in a cell that starts at 100 and is 80 wide, a
        // text of 40 starts at 138.
        esquerda = Rect.left() + Rect.width() - medida.horizontalAdvance(texto) - 2;
    }
    QColor cor = pal.color(QPalette::Active, QPalette::ToolTipText);
    // Selection takes precedence over red, but the bold and the mark stay, so a shortage still
    // shows on the selected row.
    if (State.selected) {
        fundo = pal.color(QPalette::Active, QPalette::Highlight);
        cor = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else if (falta) {
        // Red that reads on the info background, light or dark.
        cor = ore::widgets::readableOn(QColor(255, 0, 0), fundo);
    }
    Canvas.fillRect(Rect, fundo);
    // Font, pen and clip are restored at the end so that they do not carry over to the next cell
    // drawn with this painter.
    Canvas.save();
    Canvas.setFont(fonte);
    Canvas.setPen(cor);
    Canvas.setClipRect(Rect);
    // drawText with a point takes the baseline, hence the ascent: a cell top of 20 and an ascent
    // of 11 give 33.
    Canvas.drawText(QPoint(esquerda, Rect.top() + 2 + medida.ascent()), texto);
    Canvas.restore();
}

// --- Editing ----------------------------------------------------------------------------------

void TfrmContMatPrim::sbtAlterarClick(QObject* Sender) {
    QWidget* pagina = pgcPadrao->activePage();
    if (pagina == tshPadrao) {
        TfrmPadraoGrid::sbtAlterarClick(Sender);
        return;
    }
    const bool produto = pagina == tshProduto;
    ClientDataSet* cds = produto ? cdsProduto : cdsMateriaPrima;
    ore::widgets::DataGrid* grade = produto ? dbgProduto : dbgMateriaPrima;
    cds->edit();
    grade->setFocus();
    grade->setSelectedField(kQuantidade);
}

// The check comes first and throws when a quote has its ENT field filled, so the default
// description is set only for a post that goes ahead. A description already there is kept.
void TfrmContMatPrim::cdsProdutoBeforePost(ClientDataSet& DataSet) {
    Vd_AltRetiraLancEst(QStringLiteral("ENT"));
    Field& descricao = DataSet.fieldByName(QStringLiteral("DSLANCESTQ"));
    if (ore::host::EmptyString(descricao.asString()))
        descricao.setValue(msgPadrao->Msg(QStringLiteral("Cont_Lanc")));
}

void TfrmContMatPrim::cdsMateriaPrimaBeforePost(ClientDataSet& DataSet) {
    Vd_AltRetiraLancEst(QStringLiteral("SAI"));
    Field& descricao = DataSet.fieldByName(QStringLiteral("DSLANCESTQ"));
    if (ore::host::EmptyString(descricao.asString()))
        descricao.setValue(msgPadrao->Msg(QStringLiteral("Cont_Reti")));
}

void TfrmContMatPrim::sbtConfirmarClick(QObject* Sender) {
    ore::host::OperationScope operacao;
    TfrmPadraoGrid::sbtConfirmarClick(Sender);
    QWidget* pagina = pgcPadrao->activePage();
    ore::contracts::rdmContMatPrim& server = NetContMatPrim->appServer();
    // A refused save is shown over the recording animation, which stops afterwards.
    auto grava = [](auto&& chamada) {
        // Lives until the lambda returns, so it covers the server call. That call is passed as a
        // callable for this reason: a plain argument would be evaluated before the animation
        // starts.
        const ore::host::BusyAnimation animacao(ore::host::mainWindow(), 1);
        ore::host::CheckResultServ(chamada(), true, 0);
    };
    // What the open cell editor shows is what gets saved: its text is stored before the row is posted.
    if (pagina == tshProduto || pagina == tshMateriaPrima) {
        ore::widgets::DataGrid* grade = pagina == tshProduto ? dbgProduto : dbgMateriaPrima;
        // An editor whose text cannot be stored stops the save before the row is posted or sent.
        if (!grade->commitEditor()) throw ore::Abort();
    }
    if (pagina == tshProduto) {
        // post runs the before-post check. It must come before changeCount is read, since a row
        // still being edited is not in the change log yet.
        if (cdsProduto->inEditMode()) cdsProduto->post();
        if (cdsProduto->changeCount() > 0) {
            QVariant tipoServ = Filtro.TipoServ.Todos ? QStringLiteral("") : Filtro.TipoServ.Lista;
            QVariant tipoEven = Filtro.TipoEven.Todos ? QStringLiteral("") : Filtro.TipoEven.Lista;
            // The product save reads the panel's dates again; the raw-material save below goes
            // with those the filter already holds.
            Filtro.DtInicial = depDtInicial->GetDate();
            Filtro.DtFinal = depDtFinal->GetDate();
            QVariant dtInicial = Filtro.DtInicial;
            QVariant dtFinal = Filtro.DtFinal;
            grava([&] {
                return server.SetProdReti(QVariant::fromValue(cdsProduto->data()),
                                          QVariant::fromValue(cdsOrcaLancReti->data()),
                                          depDtInicial->GetDate(), depDtFinal->GetDate(), medCdFilial->text(),
                                          ore::host::Operador(), QStringLiteral("E"), medCdFilial->text(),
                                          dtInicial, dtFinal, tipoServ, tipoEven);
            });
            Filtro.DtInicial = dtInicial.toDateTime();
            Filtro.DtFinal = dtFinal.toDateTime();
            // Makes the saved values the new base. Without it changeCount would stay above 0, the
            // same rows would be sent again, and a later cancel would undo what is already saved.
            // It stands after grava, so a save that throws keeps the changes pending.
            cdsProduto->mergeChangeLog();
            aviso(QStringLiteral("Quantidades produzidas gravadas."));
        }
    } else if (pagina == tshMateriaPrima) {
        if (cdsMateriaPrima->inEditMode()) cdsMateriaPrima->post();
        if (cdsMateriaPrima->changeCount() > 0) {
            // The raw-material save goes out with every selection, as the retrievals do for "all".
            QVariant de = Filtro.NrOrcaEven.De;
            QVariant ate = Filtro.NrOrcaEven.Ate;
            QVariant dtInicial = Filtro.DtInicial;
            QVariant dtFinal = Filtro.DtFinal;
            QVariant tipoServ = QStringLiteral("");
            QVariant tipoEven = QStringLiteral("");
            QVariant cliente = QStringLiteral("");
            grava([&] {
                return server.SetMatPrimReti(medCdFilial->text(), de, ate, dtInicial, dtFinal, tipoServ,
                                             tipoEven, cliente, QVariant::fromValue(cdsMateriaPrima->data()));
            });
            // The limits come back through the same variants, so the filter follows if the server
            // changes them.
            Filtro.NrOrcaEven.De = de.toString();
            Filtro.NrOrcaEven.Ate = ate.toString();
            Filtro.DtInicial = dtInicial.toDateTime();
            Filtro.DtFinal = dtFinal.toDateTime();
            cdsMateriaPrima->mergeChangeLog();
            aviso(QStringLiteral("Quantidades a retirar gravadas."));
        }
    }
    HabilitaBotoes();
}

void TfrmContMatPrim::sbtCancelarClick(QObject* Sender) {
    auto confirma = [this] {
        return msgPadrao &&
               msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), ore::host::MsgDlgType::Confirmation,
                                            ore::host::mbYes | ore::host::mbNo, 0) == ore::host::mrYes;
    };
    QWidget* pagina = pgcPadrao->activePage();
    ClientDataSet* detalhe = pagina == tshProduto        ? cdsProduto
                             : pagina == tshMateriaPrima ? cdsMateriaPrima
                                                         : nullptr;
    if (detalhe && detalhe->inEditMode()) {
        if (!confirma()) return;
        // With a row in edit on a detail page only that list and the quotes go back, but with all
        // their logged changes, not just the current row.
        detalhe->cancelUpdates();
        cdsOrcaLancReti->cancelUpdates();
        return;
    }
    if (!confirma()) return;
    for (ClientDataSet* cds : {cdsMateriaPrima, cdsOrcaLancReti, cdsProduto}) {
        // The open row is left first, then the log of posted changes is dropped; a list with
        // neither is left alone.
        if (cds->inEditMode()) cds->cancel();
        if (cds->changeCount() > 0) cds->cancelUpdates();
    }
}

void TfrmContMatPrim::sbtProcurarClick(QObject* Sender) {
    QWidget* pagina = pgcPadrao->activePage();
    if (pagina == tshPadrao) {
        TfrmPadraoGrid::sbtProcurarClick(Sender);
        return;
    }
    ore::data::DataSource* fonte = pagina == tshProduto ? dtsProduto : dtsMateriaPrima;
    // A list that is closed or not attached is not searched, and the click does nothing.
    if (fonte->dataSet() && fonte->dataSet()->active()) ore::host::Procura(*fonte->dataSet());
}

}  // namespace Cli_ORE08100
