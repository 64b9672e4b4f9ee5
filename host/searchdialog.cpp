/*
 * Shows the rows of a data set in dialogs, either to pick from a list or to find one row by its
 * text. The list copies the visible fields into a table once, when the dialog is built, and typing
 * then only hides and shows lines of that copy. Table line r stands for data set row r, so the
 * picked row numbers fit the data set as long as neither is reordered meanwhile. The find dialog
 * keeps no copy: it reads the data set on each click, and its result is the row the data set is
 * left on.
 */
#include "searchdialog.h"

#include "qthostui.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/field.h>
#include <widgets/accessibility.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ore::host {

// --- Row tables -----------------------------------------------------------------------------

void fillRowsTable(QTableWidget& table, ore::data::ClientDataSet& rows) {
    // Position c in this list is table column c; hidden fields are skipped, so it can differ from
    // the field's index in the data set.
    QList<ore::data::Field*> fields;
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (rows.field(i).visible()) fields << &rows.field(i);
    // clear() drops items and headers but keeps the dimensions, so both counts are set anew; the
    // columns must exist before their labels are given.
    table.clear();
    table.setColumnCount(int(fields.size()));
    QStringList labels;
    for (auto* f : fields) labels << f->displayLabel();
    table.setHorizontalHeaderLabels(labels);
    const int n = rows.recordCount();
    table.setRowCount(n);
    for (int r = 0; r < n; ++r) {
        // displayText() takes no row: it reads the active one, so row r is made active while its
        // cells are copied.
        ore::data::ClientDataSet::ActiveRowScope scope(rows, r);
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QTableWidgetItem(fields[c]->displayText());
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (fields[c]->kind() == ore::data::FieldKind::Float ||
                fields[c]->kind() == ore::data::FieldKind::Integer)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table.setItem(r, c, item);
        }
    }
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.verticalHeader()->setVisible(false);
    table.horizontalHeader()->setHighlightSections(false);
    table.horizontalHeader()->setStretchLastSection(true);
    table.resizeColumnsToContents();
    for (int c = 0; c < fields.size(); ++c) {
        // Width from the field's display width, so that short codes do not take half the dialog.
        const int byWidth =
            table.fontMetrics().horizontalAdvance(QLatin1Char('0')) * qMin(fields[c]->displayWidth(), 50) +
            16;
        // The display width only sets a minimum, capped at 360 pixels, and wider contents keep
        // their width. With digits 8 pixels wide, a display width of 5 asks for 56; one of 60
        // counts as 50, asks for 416 and gets 360.
        table.setColumnWidth(c, qMax(table.columnWidth(c), qMin(byWidth, 360)));
    }
}

// --- Searches -------------------------------------------------------------------------------

SearchDialog::SearchDialog(ore::data::ClientDataSet& rows, const QString& title, bool several,
                           QWidget* parent)
    : QDialog(parent), m_several(several) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* lbl = new QLabel(QStringLiteral("&Localizar:"), this);
    m_find = new QLineEdit(this);
    lbl->setBuddy(m_find);
    top->addWidget(lbl);
    top->addWidget(m_find, 1);
    lay->addLayout(top);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("tabela"));
    // The list is called by what it lists: the search's title.
    m_table->setAccessibleName(windowTitle());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(several ? QAbstractItemView::ExtendedSelection
                                      : QAbstractItemView::SingleSelection);
    fillRowsTable(*m_table, rows);
    lay->addWidget(m_table, 1);
    if (several) {
        auto* hint = new QLabel(
            QStringLiteral("Use Ctrl ou Shift com o clique, ou Ctrl+setas e Ctrl+Espaço, para escolher "
                           "várias linhas."),
            this);
        hint->setWordWrap(true);
        lay->addWidget(hint);
    }
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &QTableWidget::itemDoubleClicked, this, [this]() { accept(); });
    connect(m_find, &QLineEdit::textChanged, this, [this](const QString& t) { narrow(t); });
    m_find->installEventFilter(this);
    // Needs the filled table, whose column widths add up to the header's length. Columns of 300
    // pixels give the minimum of 460, 600 give 640, and 1200 stop at 900.
    resize(qMin(900, qMax(460, m_table->horizontalHeader()->length() + 40)), 420);
    // A one-row search can be confirmed at once with its first line. A several-row search starts
    // with nothing picked here, since a line picked unasked would count in the result even when
    // hidden.
    if (m_table->rowCount() > 0 && !several) m_table->selectRow(0);
    ore::widgets::nameControls(this);
}

// The selection model gives its rows in no promised order, hence the sort. The list can be empty
// although OK was pressed: nothing was picked, or the one-row pick is hidden by the text.
QList<int> SearchDialog::pickedRows() const {
    QList<int> out;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows())
        if (m_several || !m_table->isRowHidden(i.row())) out << i.row();
    std::sort(out.begin(), out.end());
    return out;
}

bool SearchDialog::eventFilter(QObject* o, QEvent* e) {
    // Arrows in the text move through the lines, as in the host's searches; in a several-row
    // search Ctrl+Space there picks or drops the current line, as in the list itself.
    if (o == m_find && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool toggle = m_several && k->key() == Qt::Key_Space && (k->modifiers() & Qt::ControlModifier);
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up || k->key() == Qt::Key_PageDown ||
            k->key() == Qt::Key_PageUp || toggle) {
            // Before any line is current, Ctrl+Space starts on the first line shown.
            if (toggle && !m_table->currentIndex().isValid())
                for (int r = 0; r < m_table->rowCount(); ++r)
                    if (!m_table->isRowHidden(r)) {
                        // NoUpdate makes the line current without selecting it. The forwarded
                        // Ctrl+Space then toggles it on; were it selected here, the same key would
                        // drop it again.
                        m_table->selectionModel()->setCurrentIndex(m_table->model()->index(r, 0),
                                                                   QItemSelectionModel::NoUpdate);
                        break;
                    }
            // The table handles the key while the focus stays in the text; returning true keeps
            // the line edit from acting on it too.
            QApplication::sendEvent(m_table, e);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// A line stays when any of its cells contains the text, so "ana" keeps both "Ana" and "Mariana";
// an empty text shows every line. In a one-row search the pick jumps to the first line shown. When
// no line fits, the old selection stays on a hidden line, which pickedRows() leaves out.
void SearchDialog::narrow(const QString& text) {
    int first = -1;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        bool hit = text.isEmpty();
        for (int c = 0; !hit && c < m_table->columnCount(); ++c)
            hit = m_table->item(r, c) && m_table->item(r, c)->text().contains(text, Qt::CaseInsensitive);
        m_table->setRowHidden(r, !hit);
        if (hit && first < 0) first = r;
    }
    if (first >= 0 && m_table->selectionMode() == QAbstractItemView::SingleSelection)
        m_table->selectRow(first);
}

// --- Find -----------------------------------------------------------------------------------

void runFindDialog(ore::data::ClientDataSet& dataSet, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Procurar"));
    auto* lay = new QVBoxLayout(&dlg);
    auto* row1 = new QHBoxLayout;
    auto* combo = new QComboBox(&dlg);
    // Filled in step with the combo box, so the combo's index is also the index into this list.
    QList<ore::data::Field*> fields;
    for (int i = 0; i < dataSet.fieldCount(); ++i)
        if (dataSet.field(i).visible()) {
            fields << &dataSet.field(i);
            combo->addItem(dataSet.field(i).displayLabel());
        }
    auto* lblCampo = new QLabel(QStringLiteral("&Campo:"), &dlg);
    lblCampo->setBuddy(combo);
    row1->addWidget(lblCampo);
    row1->addWidget(combo, 1);
    lay->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    auto* edit = new QLineEdit(&dlg);
    auto* lbl = new QLabel(QStringLiteral("&Procurar por:"), &dlg);
    lbl->setBuddy(edit);
    row2->addWidget(lbl);
    row2->addWidget(edit, 1);
    lay->addLayout(row2);
    auto* status = new QLabel(&dlg);
    lay->addWidget(status);
    auto* buttons = new QDialogButtonBox(&dlg);
    QPushButton* next = buttons->addButton(QStringLiteral("&Próximo"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    next->setDefault(true);
    lay->addWidget(buttons);
    ore::widgets::nameControls(&dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // The locals are captured by reference, which holds because exec() below keeps this function
    // running for as long as the button can be clicked.
    QObject::connect(next, &QPushButton::clicked, &dlg, [&]() {
        const int fi = combo->currentIndex();
        const QString text = edit->text().trimmed();
        if (fi < 0 || text.isEmpty()) return;
        const int n = dataSet.recordCount();
        const int start = qMax(0, dataSet.recNo());
        for (int k = 1; k <= n; ++k) {
            // With 5 rows and start 3, the rows tried are 4, 0, 1, 2 and 3: the starting row comes
            // last, so it is found again when it is the only match. An empty data set never enters
            // the loop, so there is no division by zero.
            const int r = (start + k) % n;
            bool hit;
            {
                // The inner block ends the scope before moveTo() below, so the lasting move is not
                // made while a row is active just for reading.
                ore::data::ClientDataSet::ActiveRowScope scope(dataSet, r);
                hit = fields[fi]->displayText().contains(text, Qt::CaseInsensitive);
            }
            if (hit) {
                dataSet.moveTo(r);
                status->clear();
                return;
            }
        }
        // Reached only after a full round without a match; the data set has not been moved. A
        // later hit clears this text.
        status->setText(QStringLiteral("Nenhum registro encontrado."));
        ore::widgets::announce(status);
    });
    dlg.exec();
}

}  // namespace ore::host
