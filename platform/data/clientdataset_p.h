#pragma once

#include "clientdataset.h"
#include "columnstore.h"
#include "filterexpr.h"

#include <map>

namespace ore::data {

// One changed row: its original values for an update, nothing for an insert. A deleted row stays
// in the store, invisible and holding its original values, until the log is merged.
struct Change {
    LogEntry::Op op;
    int phys;
    QVariantList old;
};

struct ClientDataSet::Impl {
    ClientDataSet* q;
    std::vector<std::unique_ptr<Field>> fields;
    int declared = 0;        // fields from addField; later ones came from the last packet
    std::vector<int> colOf;  // field index -> store column
    std::shared_ptr<ColumnStore> store = std::make_shared<ColumnStore>();
    std::vector<Change> log;
    std::vector<int> view;  // visible rows, in order, as store rows
    bool active = false;
    DataSetState state = DataSetState::Inactive;
    int cursor = -1;
    int scopeRow = -1;  // store row that an ActiveRowScope shows (-2: a row that does not exist)
    int editPhys = -1;
    QVariantList editOld;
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
    int findChange(int phys) const;

    void setState(DataSetState s);
    void moveCursor(int row);  // signals and afterScroll when the row changes
    void announceCursor();     // cursorMoved + afterScroll unconditionally

    void bindRules();  // resolves filter and index against the current fields (throws)
    std::vector<int> buildView() const;
    void resetView(std::vector<int> v, int keepPhys, bool announced = false);

    void physInsert(int p);
    void physRemove(int p);
    void physRemoveMany(std::vector<int> rows);  // one pass, for merges and cancels
    QVariantList rowValues(int phys) const { return store->row(phys); }
    void writeRow(int phys, const QVariantList& values);

    void checkBrowseMode();  // posts a pending edit
    void discardEdit();      // cancels a pending edit without row signals
    void open();
    void clearContent();
};

}  // namespace ore::data
