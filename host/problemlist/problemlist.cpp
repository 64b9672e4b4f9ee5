#include "problemlist.h"

#include <host/exportlist.h>
#include <host/loadbpl.h>
#include <host/qthostui.h>
#include <host/screenkit.h>
#include <host/workplace.h>

#include <data/clientdataset.h>
#include <data/errors.h>
#include <data/field.h>
#include <widgets/accessibility.h>
#include <widgets/listexport.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ore::problemlist {

namespace {

const QString kTela = QStringLiteral("ORE00610");

// Sorts by what stands behind the text: numbers and dates by value, texts as a person reads them.
class ValueItem : public QTableWidgetItem {
public:
    explicit ValueItem(const QTableWidgetItem& shown) : QTableWidgetItem(shown) {}

    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant a = data(ore::widgets::CellValueRole);
        const QVariant b = other.data(ore::widgets::CellValueRole);
        if (a.isValid() || b.isValid()) {
            if (!a.isValid() || !b.isValid()) return !a.isValid() && b.isValid();
            if (a.typeId() == QMetaType::Double) return a.toDouble() < b.toDouble();
            return a.toDateTime() < b.toDateTime();
        }
        static const QCollator collator = [] {
            QCollator c(QLocale(QLocale::Portuguese, QLocale::Brazil));
            c.setCaseSensitivity(Qt::CaseInsensitive);
            c.setNumericMode(true);
            return c;
        }();
        return collator.compare(text(), other.text()) < 0;
    }
};

// The table shows the visible fields, in order, one line per row in the data set's order; each cell
// also carries the value behind its text, for sorting and for what leaves the list.
void addValues(QTableWidget& table, ore::data::ClientDataSet& rows) {
    QList<ore::data::Field*> fields;
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (rows.field(i).visible()) fields << &rows.field(i);
    for (int c = 0; c < fields.size() && c < table.columnCount(); ++c)
        if (QTableWidgetItem* title = table.horizontalHeaderItem(c))
            title->setData(ore::widgets::ColumnFormatRole, ore::widgets::listFormat(*fields.at(c)));
    for (int r = 0; r < table.rowCount() && r < rows.recordCount(); ++r) {
        ore::data::ClientDataSet::ActiveRowScope scope(rows, r);
        for (int c = 0; c < fields.size() && c < table.columnCount(); ++c) {
            const QTableWidgetItem* shown = table.item(r, c);
            if (!shown) continue;
            auto* item = new ValueItem(*shown);
            item->setData(ore::widgets::CellValueRole, ore::widgets::listValue(*fields.at(c)));
            table.setItem(r, c, item);
        }
    }
}

}  // namespace

TfrmListaProblemas::TfrmListaProblemas(ore::data::ClientDataSet& rows, const QString& message,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmListaProblemas"));
    setWindowTitle(QStringLiteral("Lista de Problemas"));
    auto* lay = new QVBoxLayout(this);
    lblMensagem = new QLabel(message, this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setTextFormat(Qt::PlainText);
    lblMensagem->setWordWrap(true);
    ore::host::setBold(lblMensagem, true);
    lay->addWidget(lblMensagem);
    grdProblemas = new QTableWidget(this);
    grdProblemas->setObjectName(QStringLiteral("grdProblemas"));
    grdProblemas->setAccessibleName(QStringLiteral("Problemas"));
    grdProblemas->setAccessibleDescription(message);
    grdProblemas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdProblemas->setSelectionMode(QAbstractItemView::SingleSelection);
    ore::host::fillRowsTable(*grdProblemas, rows);
    addValues(*grdProblemas, rows);
    // A title sorts by its column (again: the other way round); the list opens in the order given.
    QHeaderView* titles = grdProblemas->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSectionsMovable(true);
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    connect(titles, &QHeaderView::sortIndicatorChanged, grdProblemas,
            [this](int column, Qt::SortOrder order) {
                if (column >= 0) grdProblemas->sortItems(column, order);
            });
    ore::host::installListCommands(*grdProblemas);
    lay->addWidget(grdProblemas, 1);
    const int n = grdProblemas->rowCount();
    lblTotal =
        new QLabel(n == 1 ? QStringLiteral("1 registro") : QStringLiteral("%1 registros").arg(n), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    // What is read out with the dialog's title: the message and how many problems there are.
    setAccessibleDescription(
        QStringLiteral("%1 %2")
            .arg(message, n == 1 ? QStringLiteral("1 problema.") : QStringLiteral("%1 problemas.").arg(n))
            .trimmed());
    lay->addWidget(lblTotal);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    resize(qBound(420, grdProblemas->horizontalHeader()->length() + 40, 900), 360);

    // Each list keeps its own columns; the screen's size is one for all of them.
    const QString list = rows.name().isEmpty() ? QStringLiteral("lista") : rows.name();
    if (const QSize kept = ore::host::keptScreenSize(kTela); kept.isValid()) resize(kept);
    ore::host::restoreColumns(kTela, list, *titles);
    connect(this, &QDialog::finished, this, [this, list] {
        ore::host::keepScreenSize(kTela, size());
        ore::host::keepColumns(kTela, list, *grdProblemas->horizontalHeader());
    });
}

void TfrmListaProblemas::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ore::widgets::announce(this);
}

}  // namespace ore::problemlist

extern "C" void IniProcParams(const QVariantList* params) {
    if (!params || params->size() != 2)
        throw ore::Error(QStringLiteral("Lista de problemas: são esperados 2 parâmetros."));
    bool ok = false;
    const qint32 handle = params->at(0).toInt(&ok);
    ore::data::ClientDataSet* rows = ok ? ore::host::resolveDataSet(handle) : nullptr;
    if (!rows)
        throw ore::Error(QStringLiteral("Lista de problemas: o conjunto de dados informado não existe."));
    ore::problemlist::TfrmListaProblemas dlg(*rows, params->at(1).toString(),
                                             ore::host::QtHostUi::dialogParent());
    dlg.exec();
}
