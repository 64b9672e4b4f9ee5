#include "datatablemodel.h"

#include "guard.h"

#include <QItemSelectionModel>

namespace ore::widgets {

using ore::data::ClientDataSet;
using ore::data::DataSetState;
using ore::data::Field;
using ore::data::FieldKind;

DataTableModel::DataTableModel(QObject* parent) : QAbstractTableModel(parent) {}

DataTableModel::~DataTableModel() {
    for (const auto& c : m_conns) disconnect(c);
}

void DataTableModel::setDataSet(ClientDataSet* dataSet) {
    if (dataSet == m_ds) return;
    beginResetModel();
    for (const auto& c : m_conns) disconnect(c);
    m_conns.clear();
    m_ds = dataSet;
    connectDataSet();
    m_rows = m_ds ? m_ds->recordCount() : 0;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    endResetModel();
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::setColumns(const QList<GridColumn>& columns) {
    beginResetModel();
    m_columns = columns;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    endResetModel();
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::connectDataSet() {
    if (!m_ds) return;
    ClientDataSet* ds = m_ds;
    m_conns << connect(ds, &ClientDataSet::aboutToReset, this, &DataTableModel::onAboutToReset);
    m_conns << connect(ds, &ClientDataSet::reset, this, &DataTableModel::onReset);
    m_conns << connect(ds, &ClientDataSet::rowAboutToBeInserted, this, [this](int row) {
        m_changing = true;
        beginInsertRows({}, row, row);
    });
    m_conns << connect(ds, &ClientDataSet::rowInserted, this, [this](int) {
        ++m_rows;
        endInsertRows();
        m_changing = false;
    });
    m_conns << connect(ds, &ClientDataSet::rowAboutToBeRemoved, this, [this](int row) {
        m_changing = true;
        beginRemoveRows({}, row, row);
    });
    m_conns << connect(ds, &ClientDataSet::rowRemoved, this, [this](int) {
        --m_rows;
        endRemoveRows();
        m_changing = false;
    });
    m_conns << connect(ds, &ClientDataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows && m_cols > 0) Q_EMIT dataChanged(index(row, 0), index(row, m_cols - 1));
    });
    m_conns << connect(ds, &ClientDataSet::cursorMoved, this, [this](int row) {
        syncViewToCursor(row);
        Q_EMIT cursorRowChanged(row);
    });
    m_conns << connect(ds, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_conns.clear();
        m_rows = 0;
        m_cols = int(m_columns.size());
        endResetModel();
    });
}

void DataTableModel::onAboutToReset() {
    if (m_resetting) return;
    m_resetting = true;
    beginResetModel();
}

void DataTableModel::onReset() {
    if (!m_resetting) beginResetModel();  // a reset announced without aboutToReset
    m_rows = m_ds ? m_ds->recordCount() : 0;
    m_cols = !m_columns.isEmpty() ? int(m_columns.size()) : (m_ds ? m_ds->fieldCount() : 0);
    m_resetting = false;
    endResetModel();
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

Field* DataTableModel::fieldAt(int column) const {
    if (!m_ds || column < 0 || column >= m_cols) return nullptr;
    if (m_columns.isEmpty()) return column < m_ds->fieldCount() ? &m_ds->field(column) : nullptr;
    return m_ds->findField(m_columns.at(column).fieldName);
}

QString DataTableModel::fieldNameAt(int column) const {
    if (column < 0 || column >= m_cols) return {};
    if (!m_columns.isEmpty()) return m_columns.at(column).fieldName;
    Field* f = fieldAt(column);
    return f ? f->fieldName() : QString();
}

int DataTableModel::columnOf(const QString& fieldName) const {
    for (int c = 0; c < m_cols; ++c)
        if (fieldNameAt(c).compare(fieldName, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

GridColumn DataTableModel::columnAt(int column) const {
    GridColumn col;
    if (column >= 0 && column < m_columns.size()) col = m_columns.at(column);
    Field* f = fieldAt(column);
    if (col.fieldName.isEmpty() && f) {
        col.fieldName = f->fieldName();
        col.visible = f->visible();
    }
    if (col.title.isEmpty() && f) col.title = f->displayLabel();
    if (!col.alignment && f) {
        const bool number = f->kind() == FieldKind::Float || f->kind() == FieldKind::Integer;
        col.alignment = (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    if (!col.alignment) col.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    return col;
}

int DataTableModel::shownColumn(int column) const {
    for (int c = qMax(column, 0); c < m_cols; ++c)
        if (columnAt(c).visible) return c;
    for (int c = qMin(column, m_cols) - 1; c >= 0; --c)
        if (columnAt(c).visible) return c;
    return -1;
}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DataTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_cols;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_ds || !m_ds->active()) return {};
    // While the data set's controls are disabled it may hold fewer rows than were last announced.
    if (index.row() >= m_ds->recordCount()) return {};
    Field* f = fieldAt(index.column());
    if (!f) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            QString text;
            guardedQuietly([&] {
                ClientDataSet::ActiveRowScope scope(*m_ds, index.row());
                text = role == Qt::DisplayRole ? f->displayText() : f->text();
            });
            return text;
        }
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(columnAt(index.column()).alignment);
        default:
            return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        if (role == Qt::DisplayRole) return QString();
        return {};
    }
    if (section < 0 || section >= m_cols) return {};
    if (role == Qt::DisplayRole) return columnAt(section).title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columnAt(section).titleAlignment);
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
    return guarded([&] {
        if (m_ds->recNo() != index.row()) m_ds->moveTo(index.row());
        if (m_ds->recNo() != index.row()) return;
        if (m_ds->state() == DataSetState::Browse) m_ds->edit();
        f->setText(value.toString());
        // Some data sets signal the edit buffer only on post; the cell shows the new text now.
        Q_EMIT dataChanged(index, index);
    });
}

void DataTableModel::bindSelection(QItemSelectionModel* selection) {
    if (m_selection) disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    if (!selection) return;
    connect(selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid()) m_lastColumn = current.column();
                syncCursorToView(current);
            });
    syncViewToCursor(m_ds ? m_ds->recNo() : -1);
}

void DataTableModel::syncViewToCursor(int row) {
    if (!m_selection || m_syncing) return;
    const QModelIndex cur = m_selection->currentIndex();
    if (row < 0 || row >= m_rows) {
        if (cur.isValid() && m_rows == 0) {
            m_syncing = true;
            m_selection->clearCurrentIndex();
            m_syncing = false;
        }
        return;
    }
    if (cur.isValid() && cur.row() == row) return;
    // After a reset the view has no current index; the grid stays in the column it was in, and
    // never stands in a hidden one (a data set opened behind a hidden page would otherwise put the
    // cell on its first field, which the grid may not show).
    const int column = shownColumn(cur.isValid() ? cur.column() : qMin(m_lastColumn, m_cols - 1));
    if (column < 0) return;
    m_syncing = true;
    m_selection->setCurrentIndex(index(row, column), QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void DataTableModel::syncCursorToView(const QModelIndex& current) {
    // While rows come and go the view moves its current index on its own; the data set places
    // its cursor itself and announces it afterwards. Moving it here would post a pending insert.
    if (m_syncing || m_changing || m_resetting || !m_ds || !current.isValid()) return;
    if (m_ds->recNo() == current.row()) return;
    const int row = current.row();
    guarded([&] { m_ds->moveTo(row); });
    // A refused move (a pending edit that cannot be posted) keeps the view on the cursor's row.
    if (m_ds && m_ds->recNo() != row) {
        const int back = m_ds->recNo();
        if (back >= 0 && back < m_rows) {
            m_syncing = true;
            m_selection->setCurrentIndex(index(back, current.column()), QItemSelectionModel::ClearAndSelect);
            m_syncing = false;
        }
    }
}

}  // namespace ore::widgets
