/*
 * Presents the records of a ClientDataSet as a Qt table and keeps a view's current row and the
 * data set's cursor on the same record. Signals from the data set update the cached counts and the
 * two order lists inside the begin/end calls Qt expects. Cell reads and edits go the other way:
 * sourceRow() turns the shown row into the data set's row, and fieldAt() finds the field. Three
 * flags, m_syncing, m_changing and m_resetting, keep the view's own moves from reaching the cursor
 * while a sync, a row change or a reset is under way.
 */
#include "datatablemodel.h"

#include "guard.h"
#include "listexport.h"

#include <QCollator>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace ore::widgets {

using ore::data::ClientDataSet;
using ore::data::DataSetState;
using ore::data::Field;
using ore::data::FieldKind;

DataTableModel::DataTableModel(QObject* parent) : QAbstractTableModel(parent) {}

DataTableModel::~DataTableModel() {
    // QObject's destructor would cut these connections too, but by then m_order and the other
    // members they use would be gone.
    for (const auto& c : m_conns) disconnect(c);
}

void DataTableModel::setDataSet(ClientDataSet* dataSet) {
    if (dataSet == m_ds) return;
    beginResetModel();
    for (const auto& c : m_conns) disconnect(c);
    m_conns.clear();
    m_ds = dataSet;
    connectDataSet();
    // Both counts must be set before computeOrder(), which looks up the sort column within m_cols
    // and compares m_rows with the data set.
    m_rows = m_ds ? m_ds->recordCount() : 0;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    computeOrder();
    endResetModel();
    // Comes after endResetModel() because the reset clears the view's current index.
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::setColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    // If the new columns no longer include the sort field, this also forgets the sort.
    computeOrder();
    endResetModel();
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::connectDataSet() {
    if (!m_ds) return;
    ClientDataSet* ds = m_ds;
    m_conns << connect(ds, &ClientDataSet::aboutToReset, this, &DataTableModel::onAboutToReset);
    m_conns << connect(ds, &ClientDataSet::reset, this, &DataTableModel::onReset);
    // A sorted list shows a new row where the row it pushes down was shown (at the end when appended).
    m_conns << connect(ds, &ClientDataSet::rowAboutToBeInserted, this, [this](int row) {
        m_changing = true;
        m_insertAt = m_order.isEmpty() || row >= m_rows ? row : viewRow(row);
        beginInsertRows({}, m_insertAt, m_insertAt);
    });
    m_conns << connect(ds, &ClientDataSet::rowInserted, this, [this](int row) {
        // The old rows are renumbered before the new one goes in, or its own number would be
        // raised too. With m_order [2,0,1] and a row inserted at 0, m_insertAt is 1; the numbers
        // become [3,1,2] and then [3,0,1,2].
        if (!m_order.isEmpty()) {
            for (int& r : m_order)
                if (r >= row) ++r;
            m_order.insert(m_insertAt, row);
            rebuildPositions();
        }
        // The count must be right before endInsertRows(), since views ask for it from there.
        // m_changing stays set until that call is over, so a current index shifted by it does not
        // move the cursor.
        ++m_rows;
        endInsertRows();
        m_changing = false;
    });
    m_conns << connect(ds, &ClientDataSet::rowAboutToBeRemoved, this, [this](int row) {
        m_changing = true;
        // Looked up while m_positions still describes the order on screen.
        const int shown = viewRow(row);
        beginRemoveRows({}, shown, shown);
    });
    m_conns << connect(ds, &ClientDataSet::rowRemoved, this, [this](int row) {
        // viewRow() still answers from the old positions here, so the entry is removed before the
        // lists are rebuilt. Removing row 0 from [2,0,1] gives [2,1], then [1,0]. Once the last
        // row is gone both lists are empty, and rows added later show in the data set's order
        // until the order is computed again.
        if (!m_order.isEmpty()) {
            m_order.removeAt(viewRow(row));
            for (int& r : m_order)
                if (r > row) --r;
            rebuildPositions();
        }
        --m_rows;
        endRemoveRows();
        m_changing = false;
    });
    // A changed value does not re-sort: the row is repainted where it stands.
    m_conns << connect(ds, &ClientDataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows && m_cols > 0) {
            const int shown = viewRow(row);
            Q_EMIT dataChanged(index(shown, 0), index(shown, m_cols - 1));
        }
    });
    m_conns << connect(ds, &ClientDataSet::cursorMoved, this, [this](int row) {
        syncViewToCursor(row);
        Q_EMIT cursorRowChanged(row);
    });
    // m_ds is a QPointer and already null when this signal arrives. Explicit columns keep their
    // headers, derived ones vanish, and m_sortField stays for a data set set later.
    m_conns << connect(ds, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_conns.clear();
        m_order.clear();
        m_positions.clear();
        m_rows = 0;
        m_cols = int(m_columns.size());
        endResetModel();
    });
}

void DataTableModel::onAboutToReset() {
    // Repeated announcements open one reset, because onReset() closes just one.
    if (m_resetting) return;
    m_resetting = true;
    beginResetModel();
}

void DataTableModel::onReset() {
    if (!m_resetting) beginResetModel();  // a reset announced without aboutToReset
    m_rows = m_ds ? m_ds->recordCount() : 0;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    computeOrder();
    m_resetting = false;
    endResetModel();
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

Field* DataTableModel::fieldAt(int column) const {
    if (!m_ds || column < 0 || column >= m_cols) return nullptr;
    // m_cols dates from the last count, so the field list is checked again before indexing.
    if (m_columns.isEmpty()) return column < m_ds->fieldCount() ? &m_ds->field(column) : nullptr;
    return m_ds->findField(m_columns.at(column).fieldName);
}

QString DataTableModel::fieldNameAt(int column) const {
    if (column < 0 || column >= m_cols) return {};
    // Answers even without a data set or a matching field, so a sort on an explicit column
    // survives while no data set is there.
    if (!m_columns.isEmpty()) return m_columns.at(column).fieldName;
    Field* f = fieldAt(column);
    return f ? f->fieldName() : QString();
}

int DataTableModel::columnOf(const QString& fieldName) const {
    // When two columns show the same field, the first is found.
    for (int c = 0; c < m_cols; ++c)
        if (fieldNameAt(c).compare(fieldName, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

GridColumn DataTableModel::columnAt(int column) const {
    GridColumn col;
    if (column >= 0 && column < m_columns.size()) col = m_columns.at(column);
    Field* f = fieldAt(column);
    // A column without a field name takes its visibility from the field; an explicit one keeps its
    // own flag.
    if (col.fieldName.isEmpty() && f) {
        col.fieldName = f->fieldName();
        col.visible = f->visible();
    }
    if (col.title.isEmpty() && f) col.title = f->displayLabel();
    if (!col.alignment && f) {
        const bool number = f->kind() == FieldKind::Float || f->kind() == FieldKind::Integer;
        col.alignment = (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    // Reached when there is no field to judge by, so callers get an alignment in every case.
    if (!col.alignment) col.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    return col;
}

// Out-of-range input is accepted: -1 starts the search at 0, and 9 in a table of 4 columns skips
// the first loop and searches left from 3.
int DataTableModel::shownColumn(int column) const {
    for (int c = qMax(column, 0); c < m_cols; ++c)
        if (columnAt(c).visible) return c;
    for (int c = qMin(column, m_cols) - 1; c >= 0; --c)
        if (columnAt(c).visible) return c;
    return -1;
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    // The cached count is returned, not the data set's, because Qt lets it change only within a
    // begin/end pair.
    return parent.isValid() ? 0 : m_rows;
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_cols;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_ds || !m_ds->active()) return {};
    const int row = sourceRow(index.row());
    // While the data set's controls are disabled it may hold fewer rows than were last announced.
    if (row < 0 || row >= m_ds->recordCount()) return {};
    Field* f = fieldAt(index.column());
    if (!f) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            QString text;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, row);
                text = role == Qt::DisplayRole ? f->displayText() : f->text();
            });
            return text;
        }
        case CellValueRole: {
            QVariant value;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, row);
                value = listValue(*f);
            });
            return value;
        }
        case ListTextRole: {
            if (!columnAt(index.column()).mark) return {};
            QString text;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, row);
                text = f->text().trimmed();
            });
            // Anything but S counts as no, blanks included: " s " gives "Sim", an empty field
            // "Não".
            return text.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Sim")
                                                                              : QStringLiteral("Não");
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columnAt(index.column()).alignment);
        case Qt::AccessibleTextRole: {
            if (!accessibleText) return {};
            QString text;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, row);
                text = accessibleText(index.column(), *f);
            });
            if (text.isEmpty()) return {};
            return text;
        }
        default:
            return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        // The base class would number the rows here; an empty text leaves their headers blank.
        if (role == Qt::DisplayRole) return QString();
        return {};
    }
    if (section < 0 || section >= m_cols) return {};
    // On a header this role tells whether the column is a mark; on a cell it gives the text.
    if (role == ListTextRole) return columnAt(section).mark;
    if (role == Qt::DisplayRole) return columnAt(section).title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columnAt(section).titleAlignment);
    if (role == ColumnFormatRole) {
        const Field* f = fieldAt(section);
        return f ? listFormat(*f) : QString();
    }
    return {};
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_readOnly && fieldAt(index.column()) && !columnAt(index.column()).readOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !m_ds || m_readOnly) return false;
    Field* f = fieldAt(index.column());
    if (!f) return false;
    const int row = sourceRow(index.row());
    return guarded([&] {
        if (m_ds->recNo() != row) m_ds->moveTo(row);
        // The move can be refused, and the text would then land in another record.
        if (m_ds->recNo() != row) return;
        // A record already being edited or inserted stays in that state.
        if (m_ds->state() == DataSetState::Browse) m_ds->edit();
        f->setText(value.toString());
        // Some data sets signal the edit buffer only on post; the cell shows the new text now.
        Q_EMIT dataChanged(index, index);
    });
}

// One selection is bound at a time. It must belong to this model and not to a proxy, as the
// indexes passed to it are this model's own.
void DataTableModel::bindSelection(QItemSelectionModel* selection) {
    if (m_selection) disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    if (!selection) return;
    connect(selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // Noted even for moves made by syncViewToCursor(), so that the column is known
                // after a reset has cleared the current index.
                if (current.isValid()) m_lastColumn = current.column();
                syncCursorToView(current);
            });
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::syncViewToCursor(int row) {
    if (!m_selection || m_syncing) return;
    const QModelIndex cur = m_selection->currentIndex();
    // With no valid cursor row the view keeps its current cell, unless the table is empty.
    if (row < 0 || row >= m_rows) {
        if (cur.isValid() && m_rows == 0) {
            m_syncing = true;
            m_selection->clearCurrentIndex();
            m_syncing = false;
        }
        return;
    }
    row = viewRow(row);
    // Leaving here keeps a wider selection, which ClearAndSelect below would drop.
    if (cur.isValid() && cur.row() == row) return;
    // After a reset the view has no current index; the grid stays in the column it was in, and
    // never stands in a hidden one (a data set opened behind a hidden page would otherwise put the
    // cell on its first field, which the grid may not show).
    const int column = shownColumn(cur.isValid() ? cur.column() : qMin(m_lastColumn, m_cols - 1));
    if (column < 0) return;
    // setCurrentIndex() emits currentChanged at once, which would otherwise come back through
    // syncCursorToView().
    m_syncing = true;
    m_selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void DataTableModel::syncCursorToView(const QModelIndex& current) {
    // While rows come and go the view moves its current index on its own; the data set places
    // its cursor itself and announces it afterwards. Moving it here would post a pending insert.
    if (m_syncing || m_changing || m_resetting || !m_ds || !current.isValid()) return;
    const int row = sourceRow(current.row());
    if (m_ds->recNo() == row) return;
    // The cursorMoved this causes ends in syncViewToCursor(), which finds the view already on that
    // row. Handlers run by the move may destroy the data set, so m_ds is tested again afterwards.
    guarded([&] { m_ds->moveTo(row); });
    // A refused move (a pending edit that cannot be posted) keeps the view on the cursor's row.
    if (m_ds && m_ds->recNo() != row) {
        const int back = viewRow(m_ds->recNo());
        if (back >= 0 && back < m_rows) {
            m_syncing = true;
            m_selection->setCurrentIndex(index(back, current.column()), QItemSelectionModel::ClearAndSelect);
            m_syncing = false;
        }
    }
}

void DataTableModel::setColumnSortable(int column, bool on) {
    // Has no effect on columns derived from the fields.
    if (column >= 0 && column < m_columns.size()) m_columns[column].sortable = on;
}

int DataTableModel::sortColumn() const {
    // The sort is kept by field name, so it follows its column when the columns are rearranged.
    return m_sortField.isEmpty() ? -1 : columnOf(m_sortField);
}

int DataTableModel::sourceRow(int viewRow) const {
    // A row outside the list comes back unchanged, which covers both the unsorted table and -1.
    return viewRow >= 0 && viewRow < m_order.size() ? m_order.at(viewRow) : viewRow;
}

int DataTableModel::viewRow(int sourceRow) const {
    return sourceRow >= 0 && sourceRow < m_positions.size() ? m_positions.at(sourceRow) : sourceRow;
}

void DataTableModel::sortBy(int column, Qt::SortOrder order) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The current cell, the selection and an open editor stay on their rows of the data set.
    const QModelIndexList before = persistentIndexList();
    QList<int> rows;
    // Translated with the old order, before computeOrder() replaces it. A cell at shown row 0 of
    // [2,0,1] is on data set row 2; if the new order is [1,2,0], it moves to shown row 1.
    for (const QModelIndex& i : before) rows << sourceRow(i.row());
    m_sortField = column >= 0 ? fieldNameAt(column) : QString();
    m_sortOrder = order;
    computeOrder();
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k) after << index(viewRow(rows.at(k)), before.at(k).column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Inverts m_order, so it must follow every change to that list: [2,0,1] gives positions [1,2,0].
void DataTableModel::rebuildPositions() {
    m_positions.fill(-1, m_order.size());
    for (qsizetype v = 0; v < m_order.size(); ++v)
        if (m_order.at(v) >= 0 && m_order.at(v) < m_positions.size()) m_positions[m_order.at(v)] = int(v);
}

void DataTableModel::computeOrder() {
    m_order.clear();
    m_positions.clear();
    if (m_sortField.isEmpty()) return;
    if (columnOf(m_sortField) < 0) {
        m_sortField.clear();
        return;
    }
    Field* f = fieldAt(columnOf(m_sortField));
    // Leaves the rows unsorted but keeps m_sortField, so the sort returns with the next reset.
    // Differing counts would give an order for rows not yet announced to the views.
    if (!f || !m_ds || !m_ds->active() || m_rows != m_ds->recordCount()) return;

    // One key per row, taken once: a comparison that formatted texts would cost a sort of many rows
    // its time.
    const int n = m_rows;
    // A field with a text handler sorts by what it shows, since its value may order differently.
    const bool byValue = !f->onGetText() && f->kind() != FieldKind::String && f->kind() != FieldKind::Fixed;
    std::vector<std::optional<double>> values;
    std::vector<QCollatorSortKey> texts;
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Item 9" comes before "Item 10".
    collator.setNumericMode(true);
    for (int r = 0; r < n; ++r) {
        if (byValue) {
            const QVariant v = m_ds->valueAt(r, f->index());
            if (v.isNull())
                values.emplace_back();
            else
                values.emplace_back(f->kind() == FieldKind::DateTime
                                        ? double(v.toDateTime().toMSecsSinceEpoch())
                                        : v.toDouble());
        } else {
            QString text;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, r);
                text = f->displayText();
            });
            // Added outside the guarded block, so that each row has a key, if only an empty one,
            // and texts[r] belongs to row r.
            texts.push_back(collator.sortKey(text.trimmed()));
        }
    }
    auto less = [&](int a, int b) {
        if (!byValue) return texts[size_t(a)].compare(texts[size_t(b)]) < 0;
        const auto& va = values[size_t(a)];
        const auto& vb = values[size_t(b)];
        // A blank is less than any value but not than another blank, which keeps the ordering
        // consistent. For the values 3, blank, 1 the ascending order is [1,2,0] and the descending
        // one [0,2,1], with the blank last.
        if (!va) return vb.has_value();
        return vb && *va < *vb;
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Descending swaps the arguments instead of reversing the result, so equal rows keep the data
    // set's order both ways.
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    m_order = QList<int>(order.begin(), order.end());
    rebuildPositions();
}

}  // namespace ore::widgets
