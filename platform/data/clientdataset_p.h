#pragma once

#include "clientdataset.h"
#include "columnstore.h"
#include "filterexpr.h"

#include <map>
#include <vector>

namespace ore::data {

// One changed row. An update keeps the original values of the cells that changed since the row's
// first change (a list in the data set's saved cells, -1 for none); its other cells still hold their
// original values. A deleted row stays in the store, invisible and holding its original values, until
// the log is merged.
struct Change {
    LogEntry::Op op;
    int phys;
    int saved = -1;
};

// One original value: column, row in that column's saved values, next cell of the same change.
struct SavedCell {
    int col;
    int at;
    int next;
};

// The change log in the order of the changes, with an index from store row to its newest entry, so
// that a post or a delete finds the row's entry without walking the log. Appending keeps the index;
// anything that moves entries or renumbers rows drops it, and the next look-up rebuilds it.
class ChangeLog {
public:
    using const_iterator = std::vector<Change>::const_iterator;
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::vector<Change>::const_reverse_iterator rbegin() const { return m_entries.rbegin(); }
    std::vector<Change>::const_reverse_iterator rend() const { return m_entries.rend(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Change& operator[](size_t k) const { return m_entries[k]; }

    int find(int phys) const;  // index of the row's newest entry, -1 when it has none
    void append(Change c);
    void replace(size_t k, Change c);  // same row
    void setSaved(size_t k, int saved) { m_entries[k].saved = saved; }
    void erase(size_t k);
    void clear();
    void assign(std::vector<Change> entries);
    // Store rows from `from` on move by `by` (a row inserted or removed before them).
    void shiftRows(int from, int by);
    // Store rows renumbered after a removal of several: newIndex[row], -1 drops the row's entries.
    void renumber(const std::vector<int>& newIndex);

private:
    void rebuild() const;
    std::vector<Change> m_entries;
    mutable std::vector<int> m_at;  // store row -> newest entry, -1 for none; valid when m_indexed
    mutable bool m_indexed = true;
};

struct ClientDataSet::Impl {
    ClientDataSet* q;
    std::vector<std::unique_ptr<Field>> fields;
    int declared = 0;        // fields from addField; later ones came from the last packet
    std::vector<int> colOf;  // field index -> store column
    std::shared_ptr<ColumnStore> store = std::make_shared<ColumnStore>();
    ChangeLog log;
    std::vector<int> view;  // visible rows, in order, as store rows
    bool active = false;
    DataSetState state = DataSetState::Inactive;
    int cursor = -1;
    int scopeRow = -1;  // store row that an ActiveRowScope shows (-2: a row that does not exist)
    int editPhys = -1;
    // Original values of the changed cells of updates: one column of values per store column, each
    // grown on its own, and the cells that link a change to them.
    std::vector<Column> savedValues;
    std::vector<SavedCell> savedCells;
    // The row in edit: the store columns written since edit(), with their values from before, in the
    // one row of editCells.
    ColumnStore editCells;
    std::vector<int> editTouched;
    std::vector<char> editIsTouched;
    bool editModified = false;
    int cursorBeforeInsert = -1;
    bool eofFlag = false;  // set by next() past the last row and by last()
    bool bofFlag = true;   // set by first(), prior() before the first row and on opening
    QString filterText;
    bool filtered = false;
    std::unique_ptr<FilterExpr> filter;
    QString indexNames;
    std::vector<int> indexCols;
    int disabled = 0;
    std::map<int, ClientDataSet::StateListener> listeners;
    int nextListener = 1;

    bool on() const { return disabled == 0; }
    void checkActive() const;
    void checkEditing() const;
    void detach();
    Column& mutableCol(int c);
    int fieldIndex(const Field* f) const;
    int columnOfName(const QString& name) const;
    int activePhys() const;

    void setState(DataSetState s);
    void moveCursor(int row);  // signals and afterScroll when the row changes
    void announceCursor();     // cursorMoved + afterScroll unconditionally

    void bindRules();  // resolves filter and index against the current fields (throws)
    std::vector<int> buildView() const;
    bool visibleByFilter(int phys) const;
    bool viewBefore(int a, int b) const;  // the order of the view: index fields, then store row
    // After a post: the posted row put where buildView() would put it, without rebuilding the view.
    // Returns whether the view changed (announced as a reset).
    bool placePosted(int phys, bool keyChanged);
    void resetView(std::vector<int> v, int keepPhys, bool announced = false);

    void physInsert(int p);
    void physRemove(int p);
    void physRemoveMany(std::vector<int> rows);  // one pass, for merges and cancels
    void touch(int col);                         // before a field writes the row in edit
    bool editChanged() const;
    bool editTouchedIndex() const;
    void clearTouched();
    // Adds the original value of a cell to a change's list; returns the list's new head.
    int saveCell(int head, int col, const Column& from, int row);
    int saveCell(int head, int col, const QVariant& converted);
    void saveEdit(size_t change);  // the changed cells of the row in edit, unless already saved
    QVariantList originalRow(const Change& c) const;
    void restoreRow(const Change& c);  // writes the change's saved cells back
    void resetSaved();                 // empty, with the store's column kinds

    void checkBrowseMode();  // posts a pending edit
    void discardEdit();      // cancels a pending edit without row signals
    void open();
    void clearContent();
};

}  // namespace ore::data
