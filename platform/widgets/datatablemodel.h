#pragma once

#include "widgetsexport.h"

#include <data/clientdataset.h>

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include <functional>

class QItemSelectionModel;

namespace ore::widgets {

// One column of a data grid.
struct GridColumn {
    QString fieldName;
    QString title;  // the field's display label when empty
    bool visible = true;
    int width = -1;  // pixels; -1: from the field's display width
    Qt::Alignment titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment alignment = {};  // empty: numbers right, everything else left
    bool readOnly = false;
    bool sortable = true;  // a title that is a command of the screen's own is no sort key
    bool mark = false;     // a mark ("S" or "N") painted by the screen; copied and exported as "Sim"/"Não"
};

// A table model over a ClientDataSet: one row per visible row of the data set, one column per
// GridColumn (all the data set's fields when no columns are set). Follows the data set's
// signals in Qt's order; display text is Field::displayText(), edit text Field::text(), and
// setData stores through Field::setText after putting the data set in edit state.
//
// The rows may be sorted by a column. Sorting is the view's alone: the data set keeps its rows, its
// order, its cursor and its change log, so that what the commands act on never depends on it. Model
// rows are the rows in the order shown; sourceRow() and viewRow() translate.
class ORE_WIDGETS_EXPORT DataTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataTableModel(QObject* parent = nullptr);
    ~DataTableModel() override;

    void setDataSet(ore::data::ClientDataSet* dataSet);
    ore::data::ClientDataSet* dataSet() const { return m_ds; }

    void setColumns(const QList<GridColumn>& columns);
    const QList<GridColumn>& columns() const { return m_columns; }  // explicit columns only
    // The field shown in a column (nullptr when the data set lacks it).
    ore::data::Field* fieldAt(int column) const;
    QString fieldNameAt(int column) const;
    int columnOf(const QString& fieldName) const;  // case-insensitive; -1 when not shown
    GridColumn columnAt(int column) const;         // explicit or derived from the field
    // column when it is shown, else the nearest shown one to its right, else to its left; -1 when
    // none is shown.
    int shownColumn(int column) const;

    void setReadOnly(bool on) { m_readOnly = on; }
    bool readOnly() const { return m_readOnly; }
    void setColumnSortable(int column, bool on);

    // Sorted by a column's shown values (numbers and dates by value, texts as shown, blanks first),
    // equal values in the data set's order; -1 restores the data set's order. The sort holds while
    // the data set is reloaded; rows added meanwhile stay where they were added until the next sort.
    void sortBy(int column, Qt::SortOrder order);
    int sortColumn() const;  // -1: the data set's order
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    int sourceRow(int viewRow) const;  // the data set's row shown at a model row
    int viewRow(int sourceRow) const;  // -1 for -1

    // Keeps the current row of a view in step with the data set's cursor, both ways.
    void bindSelection(QItemSelectionModel* selection);

    // What a screen reader says of a cell, with the fields on its row current; an empty answer
    // leaves it the shown text. For cells whose picture or colour says more than their text.
    std::function<QString(int column, ore::data::Field& field)> accessibleText;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // The data set's cursor moved to row (-1: none).
    void cursorRowChanged(int row);

private:
    void connectDataSet();
    void onAboutToReset();
    void onReset();
    void syncViewToCursor(int row);
    void syncCursorToView(const QModelIndex& current);
    void computeOrder();
    void rebuildPositions();

    QPointer<ore::data::ClientDataSet> m_ds;
    QList<GridColumn> m_columns;
    QList<QMetaObject::Connection> m_conns;
    QPointer<QItemSelectionModel> m_selection;
    int m_rows = 0;
    int m_cols = 0;
    int m_lastColumn = 0;
    bool m_resetting = false;
    bool m_readOnly = false;
    bool m_syncing = false;
    bool m_changing = false;
    QString m_sortField;  // empty: not sorted
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QList<int> m_order;      // model row -> data set row; empty while not sorted
    QList<int> m_positions;  // data set row -> model row
    int m_insertAt = -1;     // model row of the data set's row being inserted
};

}  // namespace ore::widgets
