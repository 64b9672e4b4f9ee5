// Marks of the quote grid: they choose the quotes whose stock movements are to be cancelled.

#include "TfrmContMatPrim.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/field.h>
#include <host/consist.h>
#include <host/scoped.h>
#include <widgets/datagrid.h>

#include <QBitmap>
#include <QPainter>

using ore::data::ClientDataSet;
using ore::data::Field;

namespace Cli_ORE08100 {

namespace {

const QString kIdCheck = QStringLiteral("IDCHECK");

// Olive is the transparent colour of the mark pictures.
QPixmap transparente(const QPixmap& p) {
    QPixmap out = p;
    out.setMask(p.createMaskFromColor(QColor(128, 128, 0), Qt::MaskInColor));
    return out;
}

// Inverts the mark of the current row and keeps the count.
void inverte(ClientDataSet& cds, int& qtMarcados) {
    Field& marca = cds.fieldByName(kIdCheck);
    cds.edit();
    if (marca.asString() == QLatin1String("S")) {
        marca.setValue(QStringLiteral("N"));
        --qtMarcados;
    } else {
        marca.setValue(QStringLiteral("S"));
        ++qtMarcados;
    }
    cds.post();
}

}  // namespace

void TfrmContMatPrim::dbgPadraoDrawColumnCell(QPainter& Canvas, const QRect& Rect, int Column, Field& Field,
                                              ore::widgets::DrawState State) {
    if (Field.fieldName().compare(kIdCheck, Qt::CaseInsensitive) != 0) return;
    // The mark is a fixed one-character field: an empty mark comes padded to a blank.
    const QString valor = Field.asString().trimmed();
    const QPixmap* figura = valor == QLatin1String("N")   ? &imgUncheck
                            : valor == QLatin1String("S") ? &imgCheck
                            : valor.isEmpty()             ? &imgDescheck
                                                          : nullptr;
    const QPalette& pal = dbgPadrao->palette();
    Canvas.fillRect(Rect, State.selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
    if (!figura) return;
    const int altura = qMin(Rect.height(), figura->height());
    Canvas.drawPixmap(QPoint(Rect.left() + 1, Rect.top()), transparente(*figura),
                      QRect(0, 0, figura->width(), altura));
}

void TfrmContMatPrim::dbgPadraoCellClick(int Column) {
    // The commands once the reaction is back, also after a failed edit or post.
    const ore::host::AtExit botoes([this] { HabilitaBotoes(); });
    // The edit and post below must not re-evaluate the commands one by one.
    const ore::host::ReactionSuspended suspensa(*dtsPadrao);
    const Field* campo = dbgPadrao->selectedField();
    if (campo && campo->fieldName().compare(kIdCheck, Qt::CaseInsensitive) == 0 &&
        !cdsOrcaLancReti->isEmpty())
        inverte(*cdsOrcaLancReti, qtMarcados);
}

void TfrmContMatPrim::dbgPadraoTitleClick(int Column) {
    ClientDataSet& cds = *cdsOrcaLancReti;
    QVariantList chave;
    {
        // The commands once the list follows its data set again, whichever way this ends.
        const ore::host::AtExit botoes([this] { HabilitaBotoes(); });
        const ore::host::ControlsDisabled desligados(cds);
        // Every row's edit and post would re-evaluate the commands; once at the end is enough.
        const ore::host::ReactionSuspended suspensa(*dtsPadrao);
        if (cds.active())
            chave = {cds.fieldByName(QStringLiteral("CDFILIAL")).value(),
                     cds.fieldByName(QStringLiteral("NRORCAEVENTO")).value()};
        if (Column >= 0 && Column < dbgPadrao->columnCount() &&
            dbgPadrao->column(Column).fieldName.compare(kIdCheck, Qt::CaseInsensitive) == 0) {
            // This title is the inversion; the list is never sorted by its marks.
            dbgPadrao->setColumnSortable(Column, false);
            for (cds.first(); !cds.eof(); cds.next()) inverte(cds, qtMarcados);
        }
    }
    if (!chave.isEmpty())
        cds.locate(QStringLiteral("CDFILIAL;NRORCAEVENTO"), chave, ore::data::LocateCaseInsensitive);
}

void TfrmContMatPrim::dbgPadraoKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    TfrmPadraoGrid::dbgPadraoKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_Delete) {
        Key = 0;  // a quote is never deleted here
    } else if (Key == Qt::Key_Space) {
        const int coluna = ore::host::IndiceCol(*dbgPadrao, kIdCheck);
        const bool todas = Shift & Qt::ControlModifier;
        if (todas)
            dbgPadraoTitleClick(coluna);
        else
            dbgPadraoCellClick(coluna);
        avisaMarcas(todas);
    }
}

}  // namespace Cli_ORE08100
