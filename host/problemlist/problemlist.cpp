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
#include <widgets/listcommands.h>
#include <widgets/listexport.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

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
            // A cell without a value sorts before one that has it; two such cells are compared by
            // their texts below.
            if (!a.isValid() || !b.isValid()) return !a.isValid() && b.isValid();
            // Only a Double is compared as a number; any other value is read as a date-time, so a
            // new kind of value needs its own branch.
            if (a.typeId() == QMetaType::Double) return a.toDouble() < b.toDouble();
            return a.toDateTime() < b.toDateTime();
        }
        // Built once, because a sort compares many times. Numeric mode puts "Item 9" before "Item
        // 10", which plain text order would reverse.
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
    // The same choice of fields as in fillRowsTable, so that fields.at(c) belongs to column c.
    QList<ore::data::Field*> fields;
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (rows.field(i).visible()) fields << &rows.field(i);
    for (int c = 0; c < fields.size() && c < table.columnCount(); ++c)
        if (QTableWidgetItem* title = table.horizontalHeaderItem(c))
            title->setData(ore::widgets::ColumnFormatRole, ore::widgets::listFormat(*fields.at(c)));
    for (int r = 0; r < table.rowCount() && r < rows.recordCount(); ++r) {
        // While the scope lives, the fields read row r instead of the current row.
        ore::data::ClientDataSet::ActiveRowScope scope(rows, r);
        for (int c = 0; c < fields.size() && c < table.columnCount(); ++c) {
            const QTableWidgetItem* shown = table.item(r, c);
            if (!shown) continue;
            // The copy takes over text, flags and alignment. setItem then deletes the item it
            // replaces, so shown must not be used after it.
            auto* item = new ValueItem(*shown);
            item->setData(ore::widgets::CellValueRole, ore::widgets::listValue(*fields.at(c)));
            table.setItem(r, c, item);
        }
    }
}

// Every column as wide as its title and its texts, and the window's width that shows them all within
// room: where they do not fit, the widest columns give way (their texts elided), so the last one,
// the figure that explains the list, stays in view.
int fittingWidth(QTableWidget& table, const QLayout* layout, int room) {
    QHeaderView* titles = table.horizontalHeader();
    const QFontMetrics fm(table.font());
    QList<int> widths, floors;
    for (int c = 0; c < table.columnCount(); ++c) {
        int widest = titles->sectionSizeHint(c);
        // The last column keeps its title whole; the others may elide theirs to make room for it.
        floors << (c == table.columnCount() - 1 ? widest : std::min(widest, 72));
        // The first rows are enough to know a column's texts; a long list is not measured through.
        for (int r = 0; r < table.rowCount() && r < 500; ++r)
            if (const QTableWidgetItem* item = table.item(r, c))
                widest = std::max(widest, fm.horizontalAdvance(item->text()) + 12);
        widths << std::min(widest, 360);
    }
    const QMargins m = layout->contentsMargins();
    const int chrome = table.verticalHeader()->sizeHint().width() + 2 * table.frameWidth() +
                       table.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + m.left() + m.right() + 4;
    int total = std::accumulate(widths.begin(), widths.end(), 0);
    while (total + chrome > room) {
        // The widest column that can still give way gives a quarter of itself, or what is missing.
        qsizetype c = -1;
        for (qsizetype i = 0; i < widths.size(); ++i)
            if (widths.at(i) > floors.at(i) && (c < 0 || widths.at(i) > widths.at(c))) c = i;
        if (c < 0) break;
        const int give =
            std::min({total + chrome - room, widths.at(c) - floors.at(c), std::max(8, widths.at(c) / 4)});
        widths[c] -= give;
        total -= give;
    }
    for (int c = 0; c < widths.size(); ++c) titles->resizeSection(c, widths.at(c));
    return total + chrome;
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
    // Five lists share this window: each export is named after its own message.
    ore::host::installListCommands(*grdProblemas)->onExport = [message](QTableView& v) {
        ore::host::exportList(v, message);
    };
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
    // Each list keeps its own columns; the screen's size is one for all of them.
    const QString list = rows.name().isEmpty() ? QStringLiteral("lista") : rows.name();
    // Wide enough for every column, so the last ("Quantidade em estoque", the figure that explains
    // the list) is in view without scrolling, within the screen; never narrower than that when a
    // kept size was smaller.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() : 1024;
    const int fit = fittingWidth(*grdProblemas, lay, room);
    QSize start(qMax(420, fit), 360);
    if (const QSize kept = ore::host::keptScreenSize(kTela); kept.isValid())
        start = QSize(qMax(kept.width(), fit), kept.height());
    start.setWidth(qMin(start.width(), room));
    resize(start);
    // The columns as the person left them last time win over the fitted ones.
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
    // A first parameter that is no integer and a handle that resolves to nothing end in the same
    // error.
    ore::data::ClientDataSet* rows = ok ? ore::host::resolveDataSet(handle) : nullptr;
    if (!rows)
        throw ore::Error(QStringLiteral("Lista de problemas: o conjunto de dados informado não existe."));
    ore::problemlist::TfrmListaProblemas dlg(*rows, params->at(1).toString(),
                                             ore::host::QtHostUi::dialogParent());
    dlg.exec();
}
