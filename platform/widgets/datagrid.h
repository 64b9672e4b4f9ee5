#pragma once

#include "widgetsexport.h"

#include "datatablemodel.h"
#include "keyhooks.h"

#include <data/datasource.h>

#include <QHash>
#include <QPointer>
#include <QTableView>
#include <functional>

class QLineEdit;

namespace ore::widgets {

class DataGridDelegate;

struct DrawState {
    bool selected = false;  // the cell is selected (the current cell, or its row with row select)
    bool focused = false;   // the current cell of a grid that has the focus
};

// A data-aware grid: a QTableView over a DataTableModel bound to a DataSource. The current row
// is the data set's cursor and back; typing into a cell opens its editor with the typed
// character, Enter or F2 open it with the field's edit text, and the text is stored through
// Field::setText when the editor closes.
//
// A click on the title of a column the person cannot type into sorts the rows shown by it (again:
// the other way round), after the title-click hook has run; the data set itself is never reordered.
// Columns can be moved and resized; the widths a person gives survive the data set's reloads.
class ORE_WIDGETS_EXPORT DataGrid : public QTableView {
    Q_OBJECT
public:
    using DrawColumnCell = std::function<void(QPainter& painter, const QRect& rect, int column,
                                              ore::data::Field& field, DrawState state)>;

    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataSource(ore::data::DataSource* source);
    ore::data::DataSource* dataSource() const { return m_source; }
    ore::data::ClientDataSet* dataSet() const;
    DataTableModel* dataModel() const { return m_model; }

    // Columns: field name, title, visibility, width (from the display width when -1), alignment.
    void setColumns(const QList<GridColumn>& columns);
    int columnCount() const;
    GridColumn column(int index) const;
    int columnOf(const QString& fieldName) const;  // -1 when the grid shows no such column

    // Options
    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }
    void setTabs(bool on) {
        m_tabs = on;
        setTabKeyNavigation(on);
    }  // Tab moves between columns
    bool tabs() const { return m_tabs; }
    void setCancelOnExit(bool on) { m_cancelOnExit = on; }  // leaving the grid drops an untouched new row
    bool cancelOnExit() const { return m_cancelOnExit; }
    void setRowSelect(bool on);
    // Down on the last row, or Tab past the last cell, appends a row (refused by the data set's
    // before-insert event when it aborts). On unless read-only. A grid that appends no rows lets Tab
    // past its last cell go on to the next control, and Shift+Tab before its first cell to the
    // previous one, whatever the option.
    void setAppendOnMove(bool on) { m_appendOnMove = on; }

    // Sorting. A column sorts when it is sortable and read-only: the grid or the column is, or the
    // screen's lockedColumn says the person cannot change it.
    std::function<bool(int column)> lockedColumn;
    void setColumnSortable(int column, bool on);
    bool columnSorts(int column) const;
    void sortByColumn(int column, Qt::SortOrder order);  // -1: the data set's order
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;

    // The columns as the person arranged them: "FIELD:width;FIELD;..." in the order shown, with the
    // widths the person gave (the others follow the font). Setting it puts the named columns first,
    // in that order and at those widths; names the grid does not have are passed over.
    QString columnLayout() const;
    void setColumnLayout(const QString& layout);

    // State
    int selectedIndex() const;                // current column, -1 when none
    ore::data::Field* selectedField() const;  // the field of the current column
    bool editorOpen() const;
    QString editorText() const;  // text in the open cell editor ("" when closed)
    QLineEdit* editor() const;   // the open cell editor or nullptr
    void setSelectedField(const QString& fieldName);
    // Stores the open cell editor's text through its field, as leaving the cell does; true when
    // nothing was open. False when the field refused the text: its error has been shown, and the
    // editor keeps the text and gets the focus back.
    bool commitEditor();
    // A thousands point typed into a number stopped the typing: the editor is marked refused and
    // keeps its text; only the decimal separator, Backspace, Delete, the moves inside the text and
    // Escape go on, and nothing stores the text until the mark is gone.
    bool typingStopped() const { return m_typingStopped; }

    void reset() override;

    // Hooks. Key hooks see every key before the grid and before its open cell editor.
    KeyHooks keyHooks;
    DrawColumnCell onDrawColumnCell;  // after the default drawing, with the fields on the drawn row
    std::function<void(int column)> onCellClick;
    std::function<void(int column)> onCellStored;  // a cell editor's text taken by its field
    std::function<void(int column)> onTitleClick;

Q_SIGNALS:
    void cellClicked(int column);
    void titleClicked(int column);

protected:
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    // Letters typed into a grid that cannot edit do not jump between rows (that would move the cursor).
    void keyboardSearch(const QString&) override {}

private:
    friend class DataGridDelegate;
    void applyColumns();
    void rebind();
    bool handleKey(QKeyEvent* event);
    bool escapeKey(const QKeyEvent& event);
    bool acceptsChar(const QKeyEvent& event, int column);
    bool decimalKey(const QKeyEvent& event, int column) const;
    bool typedDecimal(QObject* receiver, const QKeyEvent& event, int column);
    void stopTyping();
    void clearStop();
    void editorEdited();
    void dataSetStateChanged(ore::data::DataSetState state);
    void refocusEditor();
    bool appendRow();
    bool atLastCell() const;
    bool atFirstCell() const;
    void drawHook(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index);
    void titleClick(int section);
    void showSortIndicator();

    DataTableModel* m_model;
    DataGridDelegate* m_delegate;
    QPointer<ore::data::DataSource> m_source;
    QMetaObject::Connection m_sourceConn;
    QMetaObject::Connection m_stateConn;
    QPointer<QLineEdit> m_editor;
    QPersistentModelIndex m_editorIndex;
    bool m_commitRefused = false;  // the last commit of the open editor was refused by its field
    bool m_typingStopped = false;  // see typingStopped()
    bool m_inFocusOut = false;     // the editor's focus-out is being handled
    bool m_readOnly = false;
    bool m_tabs = true;
    bool m_cancelOnExit = false;
    bool m_appendOnMove = true;
    int m_selectedColumn = 0;
    QHash<QString, int> m_widths;  // by upper-case field name: widths the person (or a layout) gave
    bool m_applying = false;       // the grid itself is setting widths
};

}  // namespace ore::widgets
