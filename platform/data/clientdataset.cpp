/*
 * Holds a table in memory with a cursor, filter, index order, row editing and a log of changes.
 * Values live in a ColumnStore; view lists the physical rows shown, in order, and the cursor is a
 * place in view, not a store row. edit or insert opens a row, post logs it, cancel undoes it, and
 * moving away posts it first. A loaded row that is deleted stays in the store, out of view, so its
 * old values can still be sent or brought back. Packets may share the store, so writes detach it
 * first.
 */
#include "clientdataset.h"

#include "clientdataset_p.h"
#include "packet_p.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ore::data {

namespace {

[[noreturn]] void closedError() {
    throw DataError(QStringLiteral("Não é possível executar esta operação com o conjunto de dados fechado."));
}

QString emptyMessage() {
    return QStringLiteral("Não é possível executar esta operação com o conjunto de dados vazio.");
}

bool numeric(FieldKind k) {
    return k == FieldKind::Float || k == FieldKind::Integer;
}
bool textual(FieldKind k) {
    return k == FieldKind::String || k == FieldKind::Fixed;
}

// Expects one numeric kind on each side, Integer to Float or Float to Integer, as setData makes
// sure before calling. Nulls stay null.
std::shared_ptr<Column> convertColumn(const Column& src, FieldKind to, const QString& name) {
    auto c = std::make_shared<Column>(to);
    c->reserve(size_t(src.size()));
    for (int r = 0; r < src.size(); ++r) {
        if (src.isNull(r)) {
            c->appendNull();
        } else if (to == FieldKind::Float) {
            c->appendDouble(double(src.i[size_t(r)]));
        } else {
            const double d = src.f[size_t(r)];
            // A fraction is refused, not rounded: 3.0 becomes 3 and 3.5 throws. NaN fails the
            // first test and infinity the second. The bound lies just below 2^63, so the cast that
            // follows cannot overflow.
            if (d != std::trunc(d) || std::fabs(d) >= 9.2e18)
                throw DataError(
                    QStringLiteral("O campo %1 do pacote de dados tem o valor %2, que não é inteiro.")
                        .arg(name)
                        .arg(d));
            c->appendInt(qint64(d));
        }
    }
    return c;
}

// Nulls sort before values and equal each other. Texts are compared byte by byte with no locale,
// so "Z" comes before "a".
int compareForIndex(const Column& c, int a, int b) {
    const bool na = c.isNull(a), nb = c.isNull(b);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    switch (c.kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const std::string_view x = c.str(a), y = c.str(b);
            const int r = x.compare(y);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        case FieldKind::Float: {
            const double x = c.f[size_t(a)], y = c.f[size_t(b)];
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case FieldKind::Integer:
        case FieldKind::DateTime: {
            const qint64 x = c.i[size_t(a)], y = c.i[size_t(b)];
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case FieldKind::Boolean:
            return int(c.b[size_t(a)]) - int(c.b[size_t(b)]);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Impl

void ClientDataSet::Impl::checkActive() const {
    if (!active) closedError();
}

void ClientDataSet::Impl::checkEditing() const {
    checkActive();
    if (state != DataSetState::Edit && state != DataSetState::Insert)
        throw DataError(QStringLiteral("O conjunto de dados não está em modo de edição ou inserção."));
}

// Copy on write: a count above one means a packet or a caller holds the same store and must not
// see the change. The copy replaces store, so a reference taken from it earlier still points at
// the old one.
void ClientDataSet::Impl::detach() {
    if (store.use_count() > 1) store = std::make_shared<ColumnStore>(*store);
}

Column& ClientDataSet::Impl::mutableCol(int c) {
    detach();
    return store->mutableCol(c);
}

int ClientDataSet::Impl::fieldIndex(const Field* f) const {
    for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k].get() == f) return int(k);
    return -1;
}

// Gives the store column, not the field's own position; colOf translates between the two. A
// declared field with no column yet also gives -1.
int ClientDataSet::Impl::columnOfName(const QString& name) const {
    for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k]->fieldName().compare(name, Qt::CaseInsensitive) == 0) return colOf[k];
    return -1;
}

int ClientDataSet::Impl::activePhys() const {
    if (!active) return -1;
    // scopeRow is -1 while no ActiveRowScope is in force, and then the cursor decides. A scope on
    // a row overrides the cursor without moving it.
    if (scopeRow != -1) return scopeRow >= 0 ? scopeRow : -1;  // -2: a scope on no row
    if (cursor >= 0 && cursor < int(view.size())) return view[size_t(cursor)];
    return -1;
}

// ---------------------------------------------------------------------------------------------
// ChangeLog

void ChangeLog::rebuild() const {
    // m_at maps a store row to its entry: entries for rows 4 and 1 give {-1, 1, -1, -1, 0}. If a
    // row is logged twice, the later entry wins.
    m_at.clear();
    for (size_t k = 0; k < m_entries.size(); ++k) {
        const size_t r = size_t(m_entries[k].phys);
        if (r >= m_at.size()) m_at.resize(r + 1, -1);
        m_at[r] = int(k);
    }
    m_indexed = true;
}

int ChangeLog::find(int phys) const {
    // The index is rebuilt here on demand, so a series of erasures pays for one rebuild at the
    // next lookup and not for one each.
    if (!m_indexed) rebuild();
    return phys >= 0 && size_t(phys) < m_at.size() ? m_at[size_t(phys)] : -1;
}

void ChangeLog::append(Change c) {
    if (m_indexed) {
        const size_t r = size_t(c.phys);
        // Doubling keeps a long run of appended rows from resizing the index at each one.
        if (r >= m_at.size()) m_at.resize(std::max(r + 1, m_at.size() * 2), -1);
        m_at[r] = int(m_entries.size());
    }
    m_entries.push_back(std::move(c));
}

// The index is left alone, so the new change must be for the same store row as the one it
// replaces.
void ChangeLog::replace(size_t k, Change c) {
    m_entries[k] = std::move(c);
}

void ChangeLog::erase(size_t k) {
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(k));
    // Entries after k have moved down by one, so their indexed places no longer hold.
    m_indexed = false;
}

void ChangeLog::clear() {
    m_entries.clear();
    m_at.clear();
    m_indexed = true;
}

void ChangeLog::assign(std::vector<Change> entries) {
    m_entries = std::move(entries);
    m_indexed = false;
}

// Follows a row inserted into or removed from the store: changes at from or later move by the
// given step. The index goes stale only if some entry moved.
void ChangeLog::shiftRows(int from, int by) {
    bool moved = false;
    for (Change& c : m_entries)
        if (c.phys >= from) {
            c.phys += by;
            moved = true;
        }
    if (moved) m_indexed = false;
}

// newIndex gives each old store row its new number, or -1 for a removed row, whose entries are
// dropped. The remaining entries keep their order.
void ChangeLog::renumber(const std::vector<int>& newIndex) {
    std::vector<Change> kept;
    kept.reserve(m_entries.size());
    for (Change& c : m_entries)
        if (newIndex[size_t(c.phys)] >= 0) {
            c.phys = newIndex[size_t(c.phys)];
            kept.push_back(std::move(c));
        }
    m_entries.swap(kept);
    m_indexed = false;
}

void ClientDataSet::Impl::setState(DataSetState s) {
    // Setting the same state again tells nobody. The new state is stored before the listeners run,
    // so a listener that asks state() gets the new one.
    if (s == state) return;
    state = s;
    // Copy: a listener may detach itself or others while it runs.
    const auto current = listeners;
    for (const auto& [id, l] : current)
        if (l) l(s);
    Q_EMIT q->stateChanged(s);
}

void ClientDataSet::Impl::announceCursor() {
    if (on()) Q_EMIT q->cursorMoved(cursor);
    // The callback does not depend on on(), so it runs even when the signal is withheld.
    if (active && q->afterScroll) q->afterScroll(*q);
}

void ClientDataSet::Impl::moveCursor(int row) {
    if (row == cursor) return;
    cursor = row;
    announceCursor();
}

// Turns the index names into store columns and binds the filter to the store. indexCols is
// replaced last, so an unknown name throws with the old columns still in place. Call it again when
// the store's columns change.
void ClientDataSet::Impl::bindRules() {
    std::vector<int> idx;
    for (const QString& raw : indexNames.split(u';', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) continue;
        const int c = columnOfName(name);
        if (c < 0) throw DataError(QStringLiteral("Campo '%1' do índice não encontrado.").arg(name));
        idx.push_back(c);
    }
    if (filter) filter->bind(*store, [this](const QString& n) { return columnOfName(n); });
    indexCols = std::move(idx);
}

std::vector<int> ClientDataSet::Impl::buildView() const {
    std::vector<int> v;
    if (!active) return v;
    std::vector<char> gone;
    // The mark array is allocated at the first delete found, so a log without deletes costs no
    // memory here.
    for (const Change& c : log)
        if (c.op == LogEntry::Op::Delete) {
            if (gone.empty()) gone.assign(size_t(store->rows), 0);
            gone[size_t(c.phys)] = 1;
        }
    v.reserve(size_t(store->rows));
    for (int r = 0; r < store->rows; ++r) {
        if (!gone.empty() && gone[size_t(r)]) continue;
        if (!visibleByFilter(r)) continue;
        v.push_back(r);
    }
    // std::sort is not stable, but viewBefore falls back on the row number, so no two rows tie and
    // the order is fully determined.
    if (!indexCols.empty()) std::sort(v.begin(), v.end(), [this](int a, int b) { return viewBefore(a, b); });
    return v;
}

bool ClientDataSet::Impl::visibleByFilter(int phys) const {
    // Without a parsed filter, or with filtering off, a row passes.
    return !(filtered && filter) || filter->matches(*store, phys);
}

// Rows equal on the index fields keep their store order, as a stable sort of the store would.
bool ClientDataSet::Impl::viewBefore(int a, int b) const {
    for (int c : indexCols) {
        const int r = compareForIndex(store->col(c), a, b);
        if (r) return r < 0;
    }
    return a < b;
}

// Moves a just posted row to where filter and index want it. Returns true when it did, having sent
// a whole reset and set the cursor; false leaves view and cursor alone, and post() reports a
// single changed row instead.
bool ClientDataSet::Impl::placePosted(int phys, bool keyChanged) {
    if (!(filtered && filter) && (indexCols.empty() || !keyChanged)) return false;
    const auto before = [this](int a, int b) { return viewBefore(a, b); };
    const int n = int(view.size());
    // The posted row is normally under the cursor, so that place is tried before the linear
    // search.
    int pos = cursor >= 0 && cursor < n && view[size_t(cursor)] == phys ? cursor : -1;
    if (pos < 0) {
        const auto it = std::find(view.begin(), view.end(), phys);
        if (it != view.end()) pos = int(it - view.begin());
    }
    const bool visible = visibleByFilter(phys);
    if (pos < 0 && !visible) return false;
    // The rest of the view is in order already, so comparing the row with its two neighbours is
    // enough to know it can stay.
    if (pos >= 0 && visible &&
        (!keyChanged || ((pos == 0 || before(view[size_t(pos - 1)], phys)) &&
                         (pos + 1 == n || before(phys, view[size_t(pos + 1)])))))
        return false;  // still in its place: the usual post

    if (on()) Q_EMIT q->aboutToReset();
    const auto at = view.begin() + std::max(pos, 0);
    if (!visible) {
        // The row no longer passes the filter. The cursor keeps its place, now held by the
        // following row, or falls back to the new last one.
        view.erase(at);
        cursor = view.empty() ? -1 : std::clamp(cursor, 0, int(view.size()) - 1);
    } else if (pos < 0) {
        // The row was out of view and now passes the filter, so it is inserted at its sorted
        // place.
        const auto to = std::lower_bound(view.begin(), view.end(), phys, before);
        cursor = int(to - view.begin());
        view.insert(to, phys);
    } else if (pos > 0 && before(phys, view[size_t(pos - 1)])) {
        // Searches just the part before the row, since the row itself is out of order. Rotating a
        // b c X with to at place 1 gives a X b c, and the cursor becomes 1.
        const auto to = std::lower_bound(view.begin(), at, phys, before);
        std::rotate(to, at, at + 1);
        cursor = int(to - view.begin());
    } else {
        // The row moves back. Rotating a X b c with to at place 3 gives a b X c; the row's old
        // slot closes up, so the cursor is 3 - 1 = 2.
        const auto to = std::lower_bound(at + 1, view.end(), phys, before);
        std::rotate(at, at + 1, to);
        cursor = int(to - view.begin()) - 1;
    }
    if (on()) Q_EMIT q->reset();
    return true;
}

// Replaces the view and keeps the cursor on store row keepPhys if it is still shown. Otherwise the
// old place is kept within bounds: place 7 becomes 2 in a view of three rows. announced says the
// caller has already sent aboutToReset.
void ClientDataSet::Impl::resetView(std::vector<int> v, int keepPhys, bool announced) {
    if (on() && !announced) Q_EMIT q->aboutToReset();
    view = std::move(v);
    int row = -1;
    if (keepPhys >= 0) {
        const auto it = std::find(view.begin(), view.end(), keepPhys);
        if (it != view.end()) row = int(it - view.begin());
    }
    if (row < 0 && !view.empty()) row = std::clamp(cursor, 0, int(view.size()) - 1);
    cursor = view.empty() ? -1 : row;
    if (on()) Q_EMIT q->reset();
}

// Opens a gap at store row p and renumbers what refers to rows behind it: with p = 2, a view {0,
// 2, 3} becomes {0, 3, 4}. The new row itself is not in the view yet; insertRow adds it.
void ClientDataSet::Impl::physInsert(int p) {
    detach();
    const bool atEnd = p >= store->rows;
    store->insertRow(p);
    if (atEnd) return;  // appending moves no other row
    for (int& r : view)
        if (r >= p) ++r;
    log.shiftRows(p, 1);
    if (editPhys >= p) ++editPhys;
}

void ClientDataSet::Impl::physRemoveMany(std::vector<int> rows) {
    if (rows.empty()) return;
    // For several rows, one pass that selects the kept rows in each column replaces a shift of the
    // rest for each removal.
    if (rows.size() == 1) return physRemove(rows.front());
    std::sort(rows.begin(), rows.end());
    // The loop below walks rows once in step with the store, so they must be sorted and without
    // duplicates; a log may name a row twice.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    detach();
    // newIndex[r]: the row's place once the others are gone, -1 for a removed row.
    std::vector<int> newIndex(size_t(store->rows), 0);
    std::vector<int> keep;
    keep.reserve(size_t(store->rows) - rows.size());
    size_t k = 0;
    // With 5 rows and rows {1, 3}, keep becomes {0, 2, 4} and newIndex {0, -1, 1, -1, 2}.
    for (int r = 0; r < store->rows; ++r) {
        if (k < rows.size() && rows[k] == r) {
            newIndex[size_t(r)] = -1;
            ++k;
        } else {
            newIndex[size_t(r)] = int(keep.size());
            keep.push_back(r);
        }
    }
    for (auto& c : store->cols) c = c->select(keep);
    store->rows = int(keep.size());
    std::vector<int> v;
    v.reserve(view.size());
    for (int r : view)
        if (newIndex[size_t(r)] >= 0) v.push_back(newIndex[size_t(r)]);
    view.swap(v);
    log.renumber(newIndex);
    if (editPhys >= 0) editPhys = newIndex[size_t(editPhys)];
}

// References to rows behind p move down by one. A view or log entry for p itself is left as it is
// and would then mean the next row, so callers drop it before or rebuild the view after.
void ClientDataSet::Impl::physRemove(int p) {
    detach();
    store->removeRow(p);
    for (int& r : view)
        if (r > p) --r;
    log.shiftRows(p + 1, -1);
    if (editPhys == p)
        editPhys = -1;
    else if (editPhys > p)
        --editPhys;
}

// Keeps the value a cell had before the edit, and so must run before the cell is written. A second
// write to the same column changes nothing here. An inserted row needs no copy, as cancelling
// removes it whole.
void ClientDataSet::Impl::touch(int col) {
    if (state != DataSetState::Edit || editIsTouched[size_t(col)]) return;
    editCells.mutableCol(col).copyCell(0, store->col(col), editPhys);
    editIsTouched[size_t(col)] = 1;
    editTouched.push_back(col);
}

// Compares values instead of trusting that a column was touched, so a cell changed and set back
// does not count.
bool ClientDataSet::Impl::editChanged() const {
    for (int c : editTouched)
        if (!store->col(c).sameCell(editPhys, editCells.col(c), 0)) return true;
    return false;
}

bool ClientDataSet::Impl::editTouchedIndex() const {
    for (int c : indexCols)
        if (editIsTouched[size_t(c)]) return true;
    return false;
}

void ClientDataSet::Impl::clearTouched() {
    // Resets just the flags that were set, so the cost follows the touched columns and not the
    // width of the table.
    for (int c : editTouched) editIsTouched[size_t(c)] = 0;
    editTouched.clear();
}

// Puts an old value at the front of a change's chain and returns the new head. The value goes to
// the column's own list in savedValues; the cell records where, and links to the previous head, -1
// ending the chain.
int ClientDataSet::Impl::saveCell(int head, int col, const Column& from, int row) {
    Column& values = savedValues[size_t(col)];
    values.appendNull();
    values.copyCell(values.size() - 1, from, row);
    savedCells.push_back(SavedCell{col, values.size() - 1, head});
    return int(savedCells.size()) - 1;
}

// The value must already be of the column's kind, as setData sees to with convertValue.
int ClientDataSet::Impl::saveCell(int head, int col, const QVariant& converted) {
    Column& values = savedValues[size_t(col)];
    values.append(converted);
    savedCells.push_back(SavedCell{col, values.size() - 1, head});
    return int(savedCells.size()) - 1;
}

// Saves the old values of an edit under a log entry, keeping the oldest for each column. A cell
// posted from 10 to 12 and later from 12 to 15 keeps 10, because the second post finds the column
// in the chain. Needs editPhys and editTouched still set.
void ClientDataSet::Impl::saveEdit(size_t change) {
    int head = log[change].saved;
    for (int c : editTouched) {
        if (store->col(c).sameCell(editPhys, editCells.col(c), 0)) continue;
        bool known = false;
        for (int k = log[change].saved; k >= 0 && !known; k = savedCells[size_t(k)].next)
            known = savedCells[size_t(k)].col == c;
        if (!known) head = saveCell(head, c, editCells.col(c), 0);
    }
    log.setSaved(change, head);
}

// Starts from the present row and lays the saved cells over it; a column without a saved cell has
// not changed.
QVariantList ClientDataSet::Impl::originalRow(const Change& c) const {
    QVariantList old = store->row(c.phys);
    for (int k = c.saved; k >= 0; k = savedCells[size_t(k)].next) {
        const SavedCell& cell = savedCells[size_t(k)];
        old[cell.col] = savedValues[size_t(cell.col)].value(cell.at);
    }
    return old;
}

// Writes the saved cells back into the store and leaves the log entry to the caller.
void ClientDataSet::Impl::restoreRow(const Change& c) {
    for (int k = c.saved; k >= 0; k = savedCells[size_t(k)].next) {
        const SavedCell& cell = savedCells[size_t(k)];
        mutableCol(cell.col).copyCell(c.phys, savedValues[size_t(cell.col)], cell.at);
    }
}

// Sizes the saved values and the one-row edit buffer to the store's columns, so it must follow
// each change of store. Chains held by log entries lose their cells, so the log has to be cleared
// or its chains built anew.
void ClientDataSet::Impl::resetSaved() {
    savedValues.clear();
    savedCells.clear();
    editCells = ColumnStore();
    editCells.fields = store->fields;
    for (const auto& c : store->cols) {
        savedValues.emplace_back(c->kind);
        editCells.cols.push_back(std::make_shared<Column>(c->kind));
    }
    editCells.insertRow(0);
    editTouched.clear();
    editIsTouched.assign(store->cols.size(), 0);
}

// Posts an open row before an operation that leaves it. post() throws when a required field is
// empty, and the calling move then does not happen.
void ClientDataSet::Impl::checkBrowseMode() {
    if (active && q->inEditMode()) q->post();
}

// Undoes the open row without signals and without changing the state; the caller does both. An
// edited row gets its touched cells back, an inserted one is removed.
void ClientDataSet::Impl::discardEdit() {
    if (state == DataSetState::Edit) {
        for (int c : editTouched) mutableCol(c).copyCell(editPhys, editCells.col(c), 0);
    } else if (state == DataSetState::Insert) {
        // The row leaves the view first, because physRemove renumbers the others but does not take
        // this one out.
        const auto it = std::find(view.begin(), view.end(), editPhys);
        if (it != view.end()) view.erase(it);
        physRemove(editPhys);
        cursor = view.empty() ? -1 : std::clamp(cursorBeforeInsert, 0, int(view.size()) - 1);
    }
    editPhys = -1;
    clearTouched();
    editModified = false;
}

void ClientDataSet::Impl::open() {
    active = true;
    // An index or filter that names a field this data lacks must not leave a half-open data set:
    // the content is dropped and the error passed on.
    try {
        bindRules();
    } catch (...) {
        active = false;
        clearContent();
        throw;
    }
    resetView(buildView(), -1);
    cursor = view.empty() ? -1 : 0;
    eofFlag = false;
    bofFlag = true;
    setState(DataSetState::Browse);
    announceCursor();
    if (q->afterOpen) q->afterOpen(*q);
}

// Also cuts the fields back to the declared ones. Those made for a packet's extra columns are
// destroyed here, so a reference to one must not be kept across a close or reload.
void ClientDataSet::Impl::clearContent() {
    view.clear();
    log.clear();
    cursor = -1;
    editPhys = -1;
    editModified = false;
    store = std::make_shared<ColumnStore>();
    resetSaved();
    colOf.assign(size_t(declared), -1);
    fields.resize(size_t(declared));
}

// ---------------------------------------------------------------------------------------------

ClientDataSet::ClientDataSet(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)), d(std::make_unique<Impl>()) {
    d->q = this;
    setObjectName(m_name);
}

ClientDataSet::~ClientDataSet() = default;

// Each Field has its own allocation, so the reference returned stays good when more fields are
// declared. Names are compared without regard to case.
Field& ClientDataSet::addField(const QString& name, FieldKind kind, int size) {
    if (d->active)
        throw DataError(QStringLiteral("Não é possível declarar campos com o conjunto de dados aberto."));
    if (name.trimmed().isEmpty()) throw DataError(QStringLiteral("O nome do campo deve ser informado."));
    if (findField(name)) throw DataError(QStringLiteral("O campo %1 já foi declarado.").arg(name));
    d->fields.resize(size_t(d->declared));
    d->fields.push_back(std::make_unique<Field>(*this, name, kind, size));
    d->declared = int(d->fields.size());
    d->colOf.assign(d->fields.size(), -1);
    return *d->fields.back();
}

Field* ClientDataSet::findField(const QString& name) const {
    for (const auto& f : d->fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

Field& ClientDataSet::fieldByName(const QString& name) const {
    if (Field* f = findField(name)) return *f;
    throw DataError(QStringLiteral("Campo '%1' não encontrado.").arg(name));
}

int ClientDataSet::fieldCount() const {
    return int(d->fields.size());
}

Field& ClientDataSet::field(int index) const {
    if (index < 0 || index >= int(d->fields.size()))
        throw DataError(QStringLiteral("Índice de campo %1 fora do intervalo.").arg(index));
    return *d->fields[size_t(index)];
}

void ClientDataSet::createDataSet() {
    if (d->declared == 0)
        throw DataError(QStringLiteral("Nenhum campo foi declarado para o conjunto de dados."));
    if (d->active) close();
    QList<PacketField> defs;
    for (int k = 0; k < d->declared; ++k) {
        const Field& f = *d->fields[size_t(k)];
        defs.append(PacketField{f.fieldName(), f.kind(), textual(f.kind()) ? f.size() : 0});
    }
    d->clearContent();
    d->store = std::make_shared<ColumnStore>(defs);
    d->resetSaved();
    // The store was built from the declared fields in order, so field k reads column k.
    std::iota(d->colOf.begin(), d->colOf.end(), 0);
    d->open();
}

// Works on local copies until the packet is known to fit: a missing field, a wrong kind or a value
// that cannot be converted throws with the present content untouched. A failure to bind index or
// filter comes later and leaves the data set closed.
void ClientDataSet::setData(const DataPacket& packet) {
    const std::shared_ptr<ColumnStore> src =
        packet.store() ? packet.store() : std::make_shared<ColumnStore>();
    detail::checkLog(*src, packet.log());
    auto st = std::make_shared<ColumnStore>(*src);
    const int ncols = int(st->cols.size());
    std::vector<int> colOf(size_t(d->declared), -1);
    std::vector<bool> used(size_t(ncols), false);
    for (int k = 0; k < d->declared; ++k) {
        const Field& f = *d->fields[size_t(k)];
        int c = -1;
        // The loop does not stop at a match, so of several free columns with the same name the
        // last is bound. used keeps a column from serving two fields.
        for (int j = 0; j < ncols; ++j)
            if (!used[size_t(j)] && st->fields[j].name.compare(f.fieldName(), Qt::CaseInsensitive) == 0)
                c = j;
        if (c < 0)
            throw DataError(
                QStringLiteral("O campo %1 não foi encontrado no pacote de dados.").arg(f.fieldName()));
        PacketField& pf = st->fields[c];
        const bool same = pf.kind == f.kind() || (textual(pf.kind) && textual(f.kind()));
        if (!same && !(numeric(pf.kind) && numeric(f.kind())))
            throw DataError(
                QStringLiteral(
                    "O campo %1 do pacote de dados é do tipo %2, incompatível com o tipo %3 declarado.")
                    .arg(f.fieldName(), kindName(pf.kind), kindName(f.kind())));
        if (!same) st->cols[size_t(c)] = convertColumn(st->col(c), f.kind(), f.fieldName());
        if (pf.kind != f.kind() && textual(f.kind())) {
            // Same storage, only the padding rule differs: share the column, relabel it.
            auto relabeled = std::make_shared<Column>(st->col(c));
            relabeled->kind = f.kind();
            st->cols[size_t(c)] = relabeled;
        }
        pf.name = f.fieldName();
        pf.kind = f.kind();
        pf.size = textual(f.kind()) ? f.size() : 0;
        colOf[size_t(k)] = c;
        used[size_t(c)] = true;
    }
    // The log travels in the packet's kinds; bring its old values to the bound kinds.
    std::vector<Change> log;
    std::vector<QVariantList> deleted;
    std::vector<QVariantList> updated;  // saved rows of the updates, in order
    // A packet holds the living rows, and its log the old ones. For an update, saved holds for now
    // a place in updated; it becomes the head of a saved chain once the new store is in.
    for (const LogEntry& e : packet.log()) {
        QVariantList old;
        if (e.op != LogEntry::Op::Insert) {
            for (int c = 0; c < ncols; ++c)
                old.append(convertValue(st->fields[c].kind, e.old.value(c), st->fields[c].name));
        }
        if (e.op == LogEntry::Op::Delete) {
            deleted.push_back(std::move(old));
        } else if (e.op == LogEntry::Op::Update) {
            log.push_back(Change{e.op, e.row, int(updated.size())});
            updated.push_back(std::move(old));
        } else {
            log.push_back(Change{e.op, e.row, -1});
        }
    }
    // Deleted rows are not among the packet's rows, so they are added behind them: with 10 rows
    // and two deletes they become store rows 10 and 11, which buildView hides by the log.
    for (QVariantList& old : deleted) {
        const int phys = st->rows;
        st->appendRow(old);
        log.push_back(Change{LogEntry::Op::Delete, phys, -1});
    }

    // Everything checked: replace the content.
    if (d->on()) Q_EMIT aboutToReset();
    // Must run while the old store, view and log are still there, since undoing an insert
    // renumbers all three.
    if (d->active) d->discardEdit();
    d->active = false;
    d->clearContent();
    // Reloading an open data set closes and reopens it: its state-change reactions see both.
    d->setState(DataSetState::Inactive);
    d->store = st;
    d->resetSaved();
    for (size_t k = 0; k < log.size(); ++k) {
        if (log[k].op != LogEntry::Op::Update) continue;
        const QVariantList& old = updated[size_t(log[k].saved)];
        int head = -1;
        // The packet gives the whole old row, so each column is saved, changed or not. This needs
        // resetSaved to have run for the new store.
        for (int c = 0; c < ncols; ++c) head = d->saveCell(head, c, old.at(c));
        log[k].saved = head;
    }
    d->colOf = colOf;
    for (int c = 0; c < ncols; ++c) {
        // Columns that no declared field took get a field of their own, visible only when nothing
        // was declared.
        if (used[size_t(c)]) continue;
        const PacketField& pf = st->fields[c];
        d->fields.push_back(std::make_unique<Field>(*this, pf.name, pf.kind, pf.size));
        d->fields.back()->setVisible(d->declared == 0);
        d->colOf.push_back(c);
    }
    d->log.assign(std::move(log));
    d->eofFlag = false;
    d->bofFlag = true;
    // buildView gives no rows for an inactive data set, so this comes before it.
    d->active = true;
    try {
        d->bindRules();
    } catch (...) {
        d->active = false;
        d->clearContent();
        if (d->on()) Q_EMIT reset();
        d->setState(DataSetState::Inactive);
        throw;
    }
    d->view = d->buildView();
    d->cursor = d->view.empty() ? -1 : 0;
    if (d->on()) Q_EMIT reset();
    d->setState(DataSetState::Browse);
    d->announceCursor();
    if (afterOpen) afterOpen(*this);
}

// Packs the visible and the filtered-out rows with the change log, as of the last post. A closed
// data set gives an empty packet with the declared fields.
DataPacket ClientDataSet::data() const {
    if (!d->active) {
        QList<PacketField> defs;
        for (int k = 0; k < d->declared; ++k) {
            const Field& f = *d->fields[size_t(k)];
            defs.append(PacketField{f.fieldName(), f.kind(), textual(f.kind()) ? f.size() : 0});
        }
        return DataPacket(defs);
    }
    const ColumnStore& s = *d->store;
    std::vector<char> skip;
    auto mark = [&](int phys) {
        if (skip.empty()) skip.assign(size_t(s.rows), 0);
        skip[size_t(phys)] = 1;
    };
    for (const Change& c : d->log)
        if (c.op == LogEntry::Op::Delete) mark(c.phys);
    // A row still being inserted is not part of the data yet; one being edited shows its old values.
    if (d->state == DataSetState::Insert && d->editPhys >= 0) mark(d->editPhys);
    const bool patch = d->state == DataSetState::Edit && d->editModified;

    std::shared_ptr<ColumnStore> out;
    std::vector<int> rowOf;  // store row -> packet row
    // With no row to leave out, the packet shares the store and nothing is copied; the next write
    // detaches it. An edit in progress needs a copy, since old values are put back into it.
    if (skip.empty()) {
        out = patch ? std::make_shared<ColumnStore>(s) : d->store;
    } else {
        std::vector<int> keep;
        keep.reserve(size_t(s.rows));
        rowOf.assign(size_t(s.rows), -1);
        // With row 1 of 4 left out, rowOf is {0, -1, 1, 2}, so a change logged for store row 3
        // goes out as packet row 2.
        for (int r = 0; r < s.rows; ++r)
            if (!skip[size_t(r)]) {
                rowOf[size_t(r)] = int(keep.size());
                keep.push_back(r);
            }
        out = std::make_shared<ColumnStore>();
        out->fields = s.fields;
        for (const auto& c : s.cols) out->cols.push_back(c->select(keep));
        out->rows = int(keep.size());
    }
    if (patch) {
        const int r = rowOf.empty() ? d->editPhys : rowOf[size_t(d->editPhys)];
        for (int c : d->editTouched) {
            // Cells that did not change are skipped, which spares a write to their column.
            if (out->col(c).sameCell(r, d->editCells.col(c), 0)) continue;
            out->mutableCol(c).copyCell(r, d->editCells.col(c), 0);
        }
    }
    QList<LogEntry> log;
    // A delete has no row in the packet and carries its whole old row instead. An update names its
    // packet row and gives the row as it was before the first logged change.
    for (const Change& c : d->log) {
        LogEntry e;
        e.op = c.op;
        if (c.op == LogEntry::Op::Delete) {
            e.old = s.row(c.phys);
        } else {
            e.row = rowOf.empty() ? c.phys : rowOf[size_t(c.phys)];
            if (c.op == LogEntry::Op::Update) e.old = d->originalRow(c);
        }
        log.append(std::move(e));
    }
    return DataPacket(out, log);
}

// An open row is undone, not posted, and changes still in the log are lost. The state changes
// after the content is gone, so a listener finds the data set already closed.
void ClientDataSet::close() {
    if (!d->active) return;
    if (d->on()) Q_EMIT aboutToReset();
    d->discardEdit();
    d->active = false;
    d->clearContent();
    if (d->on()) Q_EMIT reset();
    d->setState(DataSetState::Inactive);
    if (d->on()) Q_EMIT cursorMoved(-1);
}

bool ClientDataSet::active() const {
    return d->active;
}

// Stays open with the same columns. The rows are not logged as deletes, so a packet taken
// afterwards shows no trace of them. A packet that shares the old store keeps its rows.
void ClientDataSet::emptyDataSet() {
    d->checkActive();
    if (d->on()) Q_EMIT aboutToReset();
    d->editPhys = -1;
    d->editModified = false;
    auto fresh = std::make_shared<ColumnStore>(d->store->fields);
    d->store = fresh;
    d->resetSaved();
    d->log.clear();
    d->view.clear();
    d->cursor = -1;
    if (d->on()) Q_EMIT reset();
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

int ClientDataSet::recordCount() const {
    return d->active ? int(d->view.size()) : 0;
}
bool ClientDataSet::isEmpty() const {
    return recordCount() == 0;
}
// Counts from 0 in view order; -1 when closed or empty.
int ClientDataSet::recNo() const {
    return d->active && !d->view.empty() ? d->cursor : -1;
}

// bof/eof follow the last move: next() past the last row sets eof, prior() before the first sets bof.
bool ClientDataSet::bof() const {
    return !d->active || d->view.empty() || d->bofFlag;
}
bool ClientDataSet::eof() const {
    return !d->active || d->view.empty() || d->eofFlag;
}

void ClientDataSet::first() {
    if (!d->active) return;
    d->checkBrowseMode();
    d->eofFlag = false;
    d->bofFlag = true;
    d->moveCursor(d->view.empty() ? -1 : 0);
}

void ClientDataSet::last() {
    if (!d->active) return;
    d->checkBrowseMode();
    d->eofFlag = true;
    d->bofFlag = false;
    d->moveCursor(int(d->view.size()) - 1);
}

// On the last row the cursor stays and eof turns true. With two rows the first call moves from 0
// to 1 and the second sets eof, so a loop until eof sees each row once.
void ClientDataSet::next() {
    if (!d->active) return;
    d->checkBrowseMode();
    d->bofFlag = false;
    if (d->cursor + 1 < int(d->view.size()))
        d->moveCursor(d->cursor + 1);
    else
        d->eofFlag = true;
}

void ClientDataSet::prior() {
    if (!d->active) return;
    d->checkBrowseMode();
    d->eofFlag = false;
    if (d->cursor > 0)
        d->moveCursor(d->cursor - 1);
    else
        d->bofFlag = true;
}

// Out-of-range rows are brought to the nearest end: 12 among five rows becomes 4. Both flags are
// cleared, so bof stays false even on row 0.
void ClientDataSet::moveTo(int row) {
    if (!d->active || d->view.empty()) return;
    d->checkBrowseMode();
    row = std::clamp(row, 0, int(d->view.size()) - 1);
    d->eofFlag = false;
    d->bofFlag = false;
    d->moveCursor(row);
}

// Scans the view from the top, so a row the filter hides is not found and the first match in index
// order wins. Without a match the cursor stays, though an open row has been posted.
bool ClientDataSet::locate(const QString& fieldNames, const QVariantList& values, LocateOptions options) {
    if (!d->active) return false;
    d->checkBrowseMode();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw DataError(
            QStringLiteral("A procura recebeu %1 campos e %2 valores.").arg(names.size()).arg(values.size()));
    struct Key {
        const Field* field;
        int col;
        QVariant value;
    };
    std::vector<Key> keys;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const Field& f = fieldByName(names[k].trimmed());
        // Converted once to the field's kind, so the scan compares like with like and a value that
        // does not fit fails before it starts.
        keys.push_back(Key{&f, d->colOf[size_t(d->fieldIndex(&f))],
                           convertValue(f.kind(), values[k], f.displayLabel())});
    }
    const Qt::CaseSensitivity cs =
        (options & LocateCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options & LocatePartialKey;
    for (int row = 0; row < int(d->view.size()); ++row) {
        const int phys = d->view[size_t(row)];
        bool all = true;
        for (const Key& key : keys) {
            const Column& c = d->store->col(key.col);
            // An invalid value looks for null and matches nothing else; a null cell never matches
            // a real value.
            if (!key.value.isValid() || c.isNull(phys)) {
                all = !key.value.isValid() && c.isNull(phys);
            } else if (c.isString()) {
                QString have = c.value(phys).toString();
                QString want = key.value.toString();
                // Fixed-width text may carry padding, so trailing blanks do not count on either
                // side: "AB" finds "AB  ".
                if (c.kind == FieldKind::Fixed) {
                    while (have.endsWith(u' ')) have.chop(1);
                    while (want.endsWith(u' ')) want.chop(1);
                }
                // A partial key applies to texts alone; the other kinds must match whole.
                all = partial ? have.startsWith(want, cs) : have.compare(want, cs) == 0;
            } else {
                all = c.value(phys) == key.value;
            }
            if (!all) break;
        }
        if (all) {
            d->eofFlag = false;
            d->bofFlag = false;
            d->moveCursor(row);
            return true;
        }
    }
    return false;
}

DataSetState ClientDataSet::state() const {
    return d->state;
}

bool ClientDataSet::inEditMode() const {
    return d->state == DataSetState::Edit || d->state == DataSetState::Insert;
}

void ClientDataSet::edit() {
    d->checkActive();
    if (inEditMode()) return;
    // There is no row to edit, so an empty view gets a new one.
    if (d->view.empty()) {
        insert();
        return;
    }
    d->editPhys = d->view[size_t(d->cursor)];
    d->clearTouched();
    d->editModified = false;
    d->setState(DataSetState::Edit);
}

void ClientDataSet::insertRow(bool atEnd) {
    ClientDataSet& ds = *this;
    Impl& d = *this->d;
    d.checkActive();
    d.checkBrowseMode();
    if (ds.beforeInsert) ds.beforeInsert(ds);
    // insert places the row before the current one in both view and store; append, or an empty
    // view, puts it at the end of both.
    const int vis = atEnd || d.view.empty() ? int(d.view.size()) : std::max(d.cursor, 0);
    const int phys = atEnd || d.view.empty() ? d.store->rows : d.view[size_t(vis)];
    if (d.on()) Q_EMIT ds.rowAboutToBeInserted(vis);
    d.physInsert(phys);
    // With view {4, 2, 7} and the cursor at 1, phys is 2. physInsert has turned the view into {5,
    // 3, 8}, and adding 2 at place 1 gives {5, 2, 3, 8}.
    d.view.insert(d.view.begin() + vis, phys);
    // Remembered so that cancelling puts the cursor back where it was.
    d.cursorBeforeInsert = d.cursor;
    d.editPhys = phys;
    d.clearTouched();
    d.editModified = false;
    d.cursor = vis;
    d.eofFlag = false;
    d.bofFlag = false;
    if (d.on()) Q_EMIT ds.rowInserted(vis);
    d.setState(DataSetState::Insert);
    d.announceCursor();
}

void ClientDataSet::insert() {
    insertRow(false);
}
void ClientDataSet::append() {
    insertRow(true);
}

// Checks the open row, logs the change, then lets placePosted move the row if filter or index ask
// for it. Values are in the store already, so nothing is copied there.
void ClientDataSet::post() {
    d->checkEditing();
    if (beforePost) {
        beforePost(*this);
        // The handler may have posted or cancelled the row itself.
        if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    }
    // A throw here leaves the row open with its values, so it can be completed and posted again.
    for (const auto& f : d->fields)
        if (f->required() && f->isNull())
            throw DataError(QStringLiteral("O campo %1 deve ser informado.").arg(f->displayLabel()));
    const int phys = d->editPhys;
    if (d->state == DataSetState::Insert) {
        d->log.append(Change{LogEntry::Op::Insert, phys, -1});
    } else if (d->editModified) {
        // A row already logged as an insert needs no second entry, as it is sent with its present
        // values. An update adds just the old values not yet saved. An unlogged row gets an entry
        // if some value really differs.
        const int k = d->log.find(phys);
        if (k >= 0 && d->log[size_t(k)].op == LogEntry::Op::Update) {
            d->saveEdit(size_t(k));
        } else if (k < 0 && d->editChanged()) {
            d->log.append(Change{LogEntry::Op::Update, phys, -1});
            d->saveEdit(d->log.size() - 1);
        }
    }
    // Only an inserted row or a changed index field can move the row among the others.
    const bool keyChanged = d->state == DataSetState::Insert || d->editTouchedIndex();
    // saveEdit and editTouchedIndex above read these, so they are cleared only now.
    d->editPhys = -1;
    d->clearTouched();
    d->editModified = false;
    // The views have had a whole reset and the cursor may stand elsewhere, so the cursor is
    // announced and rowChanged is not sent.
    if (d->placePosted(phys, keyChanged)) {
        d->setState(DataSetState::Browse);
        d->announceCursor();
        if (afterPost) afterPost(*this);
        return;
    }
    if (d->on() && d->cursor >= 0) Q_EMIT rowChanged(d->cursor);
    d->setState(DataSetState::Browse);
    if (afterPost) afterPost(*this);
}

void ClientDataSet::cancel() {
    if (!d->active || d->state == DataSetState::Browse) return;
    // An edited row stays where it is, so one changed row is all there is to tell. A cancelled
    // insert takes its row away, between the two removal signals.
    if (d->state == DataSetState::Edit) {
        d->discardEdit();
        if (d->on()) Q_EMIT rowChanged(d->cursor);
        d->setState(DataSetState::Browse);
        return;
    }
    const int row = d->cursor;
    if (d->on()) Q_EMIT rowAboutToBeRemoved(row);
    d->discardEdit();
    if (d->on()) Q_EMIT rowRemoved(row);
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

void ClientDataSet::deleteRecord() {
    d->checkActive();
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->view.empty()) throw DataError(emptyMessage());
    // The unposted values are undone first, so they cannot end up as the old values of the delete.
    if (d->state == DataSetState::Edit) d->discardEdit();
    const int row = d->cursor;
    const int phys = d->view[size_t(row)];
    if (d->on()) Q_EMIT rowAboutToBeRemoved(row);
    d->view.erase(d->view.begin() + row);
    const int k = d->log.find(phys);
    // A row inserted since the last merge or load never existed outside, so its log entry and the
    // row both go without trace.
    if (k >= 0 && d->log[size_t(k)].op == LogEntry::Op::Insert) {
        d->log.erase(size_t(k));
        d->physRemove(phys);
    } else if (k >= 0) {
        // data() sends the stored row as the old values of a delete, so an updated row must first
        // get its original values back.
        d->restoreRow(d->log[size_t(k)]);
        d->log.replace(size_t(k), Change{LogEntry::Op::Delete, phys, -1});
    } else {
        d->log.append(Change{LogEntry::Op::Delete, phys, -1});
    }
    // The next row moves into the place; after deleting the last one the cursor steps back.
    d->cursor = d->view.empty() ? -1 : std::min(row, int(d->view.size()) - 1);
    if (d->on()) Q_EMIT rowRemoved(row);
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

int ClientDataSet::changeCount() const {
    return d->active ? int(d->log.size()) : 0;
}

// Makes the present rows the new starting point for the log.
void ClientDataSet::mergeChangeLog() {
    if (!d->active) return;
    d->checkBrowseMode();
    std::vector<int> gone;
    for (const Change& c : d->log)
        if (c.op == LogEntry::Op::Delete) gone.push_back(c.phys);
    // The rows to remove were collected first, as the log is what names them. They were already
    // out of view, so the rows shown and the cursor's place stay the same and no signal is needed.
    d->log.clear();
    d->resetSaved();
    d->physRemoveMany(std::move(gone));
}

void ClientDataSet::cancelUpdates() {
    if (!d->active) return;
    // Rows come and go below: a table over the data set must hear of it before anything changes.
    if (d->on()) Q_EMIT aboutToReset();
    // The edited row is noted before discardEdit forgets it. In the other states the row under the
    // cursor is kept, after an open insert has been undone.
    int keep = -1;
    if (d->state == DataSetState::Edit) keep = d->editPhys;
    d->discardEdit();
    if (keep < 0) keep = d->activePhys();
    std::vector<int> inserted;
    // Newest first: a foreign packet may log one row more than once, and its oldest values win.
    for (auto it = d->log.rbegin(); it != d->log.rend(); ++it) {
        if (it->op == LogEntry::Op::Update) d->restoreRow(*it);
        if (it->op == LogEntry::Op::Insert) inserted.push_back(it->phys);
    }
    d->log.clear();
    d->resetSaved();
    // Follow the kept row through the removal by a marker in the edit slot.
    const int savedEdit = d->editPhys;
    // physRemoveMany renumbers editPhys along with the rows and sets it to -1 if that row is
    // removed, which is what keep needs.
    d->editPhys = keep;
    d->physRemoveMany(std::move(inserted));
    keep = d->editPhys;
    d->editPhys = savedEdit;
    // With the log empty the deleted rows show again. aboutToReset went out at the top, so it is
    // not repeated.
    d->resetView(d->buildView(), keep, true);
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

void ClientDataSet::setFilter(const QString& expression) {
    // Parsed, and bound when open, before it replaces the present filter, so an exception from
    // either leaves the old filter and its text in force.
    std::unique_ptr<FilterExpr> parsed = FilterExpr::parse(expression);
    if (d->active && parsed) parsed->bind(*d->store, [this](const QString& n) { return d->columnOfName(n); });
    d->filter = std::move(parsed);
    d->filterText = expression;
    if (d->active && d->filtered) {
        d->checkBrowseMode();
        d->resetView(d->buildView(), d->activePhys());
        d->announceCursor();
    }
}

const QString& ClientDataSet::filter() const {
    return d->filterText;
}

void ClientDataSet::setFiltered(bool on) {
    if (on == d->filtered) return;
    // An open row is posted under the old setting; a post that throws leaves the filter switch as
    // it was.
    if (d->active) d->checkBrowseMode();
    d->filtered = on;
    if (d->active) {
        const int keep = d->activePhys();
        d->resetView(d->buildView(), keep);
        d->announceCursor();
    }
}

bool ClientDataSet::filtered() const {
    return d->filtered;
}

void ClientDataSet::setIndexFieldNames(const QString& names) {
    const QString old = d->indexNames;
    d->indexNames = names;
    if (!d->active) return;
    // The names are checked against the open data. If one is unknown, the old names are restored
    // and bound before the error goes on. While closed, they are just kept and checked on opening.
    try {
        d->bindRules();
    } catch (...) {
        d->indexNames = old;
        d->bindRules();
        throw;
    }
    d->checkBrowseMode();
    d->resetView(d->buildView(), d->activePhys());
    d->announceCursor();
}

const QString& ClientDataSet::indexFieldNames() const {
    return d->indexNames;
}

// Calls nest: each needs its own enableControls, and the last of those brings the views up to
// date.
void ClientDataSet::disableControls() {
    ++d->disabled;
}

void ClientDataSet::enableControls() {
    if (d->disabled == 0) return;
    if (--d->disabled > 0) return;
    // Changes made meanwhile were not signalled one by one, so views are told to read everything
    // again and are given the cursor.
    Q_EMIT aboutToReset();
    Q_EMIT reset();
    Q_EMIT cursorMoved(recNo());
}

bool ClientDataSet::controlsDisabled() const {
    return d->disabled > 0;
}

int ClientDataSet::addStateListener(StateListener listener) {
    const int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

// A listener removed while setState is running is still called that once, since setState walks a
// copy.
void ClientDataSet::removeStateListener(int id) {
    d->listeners.erase(id);
}

QVariant ClientDataSet::valueAt(int row, int fieldIndex) const {
    if (!d->active || row < 0 || row >= int(d->view.size())) return {};
    // The scope points field reads at this row while the value is taken; the cursor does not move
    // and no signal is sent.
    ActiveRowScope scope(*this, row);
    return field(fieldIndex).value();
}

bool ClientDataSet::modified() const {
    return inEditMode() && d->editModified;
}

// The previous scope is saved and put back by the destructor, so scopes can nest as long as they
// end in reverse order. A closed data set or a row out of range gives -2, which reads as no row
// instead of falling back on the cursor.
ClientDataSet::ActiveRowScope::ActiveRowScope(const ClientDataSet& ds, int row)
    : m_ds(ds), m_saved(ds.d->scopeRow) {
    const auto& view = ds.d->view;
    ds.d->scopeRow = ds.d->active && row >= 0 && row < int(view.size()) ? view[size_t(row)] : -2;
}

ClientDataSet::ActiveRowScope::~ActiveRowScope() {
    m_ds.d->scopeRow = m_saved;
}

}  // namespace ore::data
