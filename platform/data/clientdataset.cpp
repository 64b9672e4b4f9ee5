/*
 * Keeps rows by column in a store and shows them through view, a list of store rows shaped by
 * filter, index and deletions. The cursor counts in view; the change log and the edit slot count
 * in store rows, so adding or removing a store row must renumber them all. An edit changes the
 * store itself: edit() saves the old values, post() logs the change and cancel() puts them back.
 * Deleting a loaded row only hides it, which lets cancelUpdates() bring it back until
 * mergeChangeLog() drops it. Navigation posts a pending edit first.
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

// The two kinds between which setData() converts a column's values.
bool numeric(FieldKind k) {
    return k == FieldKind::Float || k == FieldKind::Integer;
}
// The two kinds that carry a size and are accepted for each other by setData().
bool textual(FieldKind k) {
    return k == FieldKind::String || k == FieldKind::Fixed;
}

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
            // Only whole numbers pass: 3.0 becomes 3, 3.5 throws, and NaN throws because it
            // differs from itself. The bound lies just under 2^63 (about 9.22e18), so the cast to
            // qint64 cannot overflow.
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

// Gives -1, 0 or 1 for two store rows. Nulls sort before every value and equal each other; text is
// compared byte by byte, without regard to language or letter case, so "Z" comes before "a".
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

// Copy on write: data() may hand the store itself to a packet, so a store with another owner is
// copied before it changes. Code that writes to the store must come through here first, or packets
// already given out would change too.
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

// Goes from the field's name to its column in the store, whose order may differ from that of the
// fields. It is -1 for an unknown name and for a declared field not yet bound to data.
int ClientDataSet::Impl::columnOfName(const QString& name) const {
    for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k]->fieldName().compare(name, Qt::CaseInsensitive) == 0) return colOf[k];
    return -1;
}

// The store row that counts as current: the one set by an ActiveRowScope if there is one,
// otherwise the one under the cursor, otherwise -1.
int ClientDataSet::Impl::activePhys() const {
    if (!active) return -1;
    if (scopeRow != -1) return scopeRow >= 0 ? scopeRow : -1;  // -2: a scope on no row
    if (cursor >= 0 && cursor < int(view.size())) return view[size_t(cursor)];
    return -1;
}

// Searches from the newest entry back, so the latest one for the row is found when a loaded log
// names it more than once.
int ClientDataSet::Impl::findChange(int phys) const {
    for (int k = int(log.size()) - 1; k >= 0; --k)
        if (log[size_t(k)].phys == phys) return k;
    return -1;
}

void ClientDataSet::Impl::setState(DataSetState s) {
    // Setting the same state again is silent; setData() therefore passes through Inactive to make
    // a reload noticeable.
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
    // The handler's condition is separate from that of the signal above: it needs only an open
    // data set.
    if (active && q->afterScroll) q->afterScroll(*q);
}

void ClientDataSet::Impl::moveCursor(int row) {
    if (row == cursor) return;
    cursor = row;
    announceCursor();
}

// Resolves the index names and the filter's names to columns of the present store. It must run
// again whenever the store's columns change, and it throws on an unknown index name. indexCols is
// assigned last, so a failure keeps the former index.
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

// Works out the visible rows afresh: store order, less the rows logged as deleted and those the
// filter refuses, then sorted by the index columns. It changes nothing itself, so post() can
// compare the result with the current view.
std::vector<int> ClientDataSet::Impl::buildView() const {
    std::vector<int> v;
    if (!active) return v;
    std::vector<char> gone;
    for (const Change& c : log)
        if (c.op == LogEntry::Op::Delete) {
            // The marks are made only when something was deleted. They turn the test of each row
            // into one lookup instead of a search through the log.
            if (gone.empty()) gone.assign(size_t(store->rows), 0);
            gone[size_t(c.phys)] = 1;
        }
    const bool useFilter = filtered && filter;
    v.reserve(size_t(store->rows));
    for (int r = 0; r < store->rows; ++r) {
        if (!gone.empty() && gone[size_t(r)]) continue;
        if (useFilter && !filter->matches(*store, r)) continue;
        v.push_back(r);
    }
    if (!indexCols.empty()) {
        std::vector<const Column*> cols;
        for (int c : indexCols) cols.push_back(&store->col(c));
        // The first index column that differs decides. The stable sort leaves rows with equal keys
        // in store order, so rebuilding does not shuffle them.
        std::stable_sort(v.begin(), v.end(), [&cols](int a, int b) {
            for (const Column* c : cols) {
                const int r = compareForIndex(*c, a, b);
                if (r) return r < 0;
            }
            return false;
        });
    }
    return v;
}

// Puts a new view in place and keeps the cursor on store row keepPhys if it is still visible.
// Otherwise the cursor keeps its position, limited to the new length: at 7 with 5 rows left it
// becomes 4. Pass announced as true when the caller had to emit aboutToReset() earlier, before
// changing rows.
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

// Makes room for a store row at p and moves up every row number held elsewhere. The new row is not
// yet in view; insertRow() adds it afterwards, so its own number is not shifted along with the
// others.
void ClientDataSet::Impl::physInsert(int p) {
    detach();
    const bool atEnd = p >= store->rows;
    store->insertRow(p);
    if (atEnd) return;  // appending moves no other row
    for (int& r : view)
        if (r >= p) ++r;
    for (Change& c : log)
        if (c.phys >= p) ++c.phys;
    if (editPhys >= p) ++editPhys;
}

// Removes several store rows in one pass instead of renumbering after each. Duplicates are
// allowed, and the order of the list does not matter.
void ClientDataSet::Impl::physRemoveMany(std::vector<int> rows) {
    if (rows.empty()) return;
    if (rows.size() == 1) return physRemove(rows.front());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    detach();
    // newIndex[r]: the row's place once the others are gone, -1 for a removed row.
    std::vector<int> newIndex(size_t(store->rows), 0);
    std::vector<int> keep;
    keep.reserve(size_t(store->rows) - rows.size());
    size_t k = 0;
    for (int r = 0; r < store->rows; ++r) {
        // With 5 rows, removing 1 and 3 gives newIndex 0, -1, 1, -1, 2 and keep 0, 2, 4; a view of
        // 4, 1, 0 then becomes 2, 0.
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
    std::vector<Change> l;
    for (Change& c : log)
        if (newIndex[size_t(c.phys)] >= 0) {
            c.phys = newIndex[size_t(c.phys)];
            l.push_back(std::move(c));
        }
    log.swap(l);
    // An edit slot on a removed row becomes -1; cancelUpdates() relies on this to follow a row
    // through the removal.
    if (editPhys >= 0) editPhys = newIndex[size_t(editPhys)];
}

// The caller must already have taken p out of view and log: an entry equal to p is not dropped
// here and would from then on name the row that followed it.
void ClientDataSet::Impl::physRemove(int p) {
    detach();
    store->removeRow(p);
    for (int& r : view)
        if (r > p) --r;
    for (Change& c : log)
        if (c.phys > p) --c.phys;
    if (editPhys == p)
        editPhys = -1;
    else if (editPhys > p)
        --editPhys;
}

// Needs one value for each store column, in store order, as rowValues() and the log's old values
// supply them.
void ClientDataSet::Impl::writeRow(int phys, const QVariantList& values) {
    for (int c = 0; c < int(store->cols.size()); ++c) {
        const QVariant& v = values.at(c);
        const Column& cur = store->col(c);
        // Null over null is skipped, which spares the copy that mutableCol() may have to make.
        if (!v.isValid() && cur.isNull(phys)) continue;
        mutableCol(c).set(phys, v);
    }
}

void ClientDataSet::Impl::checkBrowseMode() {
    // A failing post() throws from here, so the caller's move or rule change is not carried out
    // and the row stays in edit mode.
    if (active && q->inEditMode()) q->post();
}

// Undoes the pending edit in the data only; signals and the change of state are left to the
// caller. In other states it just clears the edit slot.
void ClientDataSet::Impl::discardEdit() {
    if (state == DataSetState::Edit) {
        writeRow(editPhys, editOld);
    } else if (state == DataSetState::Insert) {
        // The row leaves view before the store, as physRemove() expects. An unposted insert has no
        // log entry yet, so the log needs no care.
        const auto it = std::find(view.begin(), view.end(), editPhys);
        if (it != view.end()) view.erase(it);
        physRemove(editPhys);
        // Back to where the insert began: append() with the cursor on 1 of 4 rows moves it to 4,
        // and cancelling returns it to 1.
        cursor = view.empty() ? -1 : std::clamp(cursorBeforeInsert, 0, int(view.size()) - 1);
    }
    editPhys = -1;
    editOld.clear();
    editModified = false;
}

void ClientDataSet::Impl::open() {
    active = true;
    try {
        bindRules();
    } catch (...) {
        // A filter or index that does not fit the columns leaves the data set closed and empty,
        // not half open.
        active = false;
        clearContent();
        throw;
    }
    resetView(buildView(), -1);
    cursor = view.empty() ? -1 : 0;
    eofFlag = false;
    bofFlag = true;
    // The state changes before the cursor is announced and afterOpen runs, so the handlers meet a
    // data set that is already browsing on its first row.
    setState(DataSetState::Browse);
    announceCursor();
    if (q->afterOpen) q->afterOpen(*q);
}

// Returns to the declared fields alone. Fields made by setData() for undeclared columns are
// destroyed here, so pointers to them do not outlive a close or a reload.
void ClientDataSet::Impl::clearContent() {
    view.clear();
    log.clear();
    cursor = -1;
    editPhys = -1;
    editOld.clear();
    editModified = false;
    store = std::make_shared<ColumnStore>();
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

// The returned reference stays good while more fields are added, because each field is allocated
// on its own. Names are compared without letter case, so "Code" and "CODE" cannot both be
// declared.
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

// Opens an empty data set with the declared fields, closing an open one first, which drops its
// rows and its log.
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
    // The store was built from the declared fields in their order, so field k is column k.
    std::iota(d->colOf.begin(), d->colOf.end(), 0);
    d->open();
}

// Loads a packet in two stages. First the columns are matched, converted and checked in a private
// copy, where an error leaves the present content as it was; then the old content is replaced.
// Pending edits are discarded, not posted.
void ClientDataSet::setData(const DataPacket& packet) {
    const std::shared_ptr<ColumnStore> src =
        packet.store() ? packet.store() : std::make_shared<ColumnStore>();
    detail::checkLog(*src, packet.log());
    // Work on a copy: columns are renamed and converted and deleted rows are appended below, none
    // of which may show in the packet.
    auto st = std::make_shared<ColumnStore>(*src);
    const int ncols = int(st->cols.size());
    std::vector<int> colOf(size_t(d->declared), -1);
    std::vector<bool> used(size_t(ncols), false);
    for (int k = 0; k < d->declared; ++k) {
        const Field& f = *d->fields[size_t(k)];
        int c = -1;
        for (int j = 0; j < ncols; ++j)
            if (!used[size_t(j)] && st->fields[j].name.compare(f.fieldName(), Qt::CaseInsensitive) == 0)
                c = j;
        if (c < 0)
            throw DataError(
                QStringLiteral("O campo %1 não foi encontrado no pacote de dados.").arg(f.fieldName()));
        PacketField& pf = st->fields[c];
        // String and Fixed are accepted for each other, as are Integer and Float after conversion;
        // other differences of kind are refused.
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
    for (const LogEntry& e : packet.log()) {
        QVariantList old;
        if (e.op != LogEntry::Op::Insert) {
            for (int c = 0; c < ncols; ++c)
                old.append(convertValue(st->fields[c].kind, e.old.value(c), st->fields[c].name));
        }
        if (e.op == LogEntry::Op::Delete)
            deleted.push_back(std::move(old));
        else
            log.push_back(Change{e.op, e.row, std::move(old)});
    }
    // The log holds deleted rows only as old values, so they are appended as real store rows and
    // hidden by their Delete entry. A packet of 3 rows with 2 deletions gives 5 store rows, the
    // deleted ones being 3 and 4. Appending keeps the row numbers of the other entries valid.
    for (QVariantList& old : deleted) {
        const int phys = st->rows;
        st->appendRow(old);
        log.push_back(Change{LogEntry::Op::Delete, phys, {}});
    }

    // Everything checked: replace the content.
    if (d->on()) Q_EMIT aboutToReset();
    // Must come before clearContent(), while the store still holds the row being edited.
    if (d->active) d->discardEdit();
    d->active = false;
    d->clearContent();
    // Reloading an open data set closes and reopens it: its state-change reactions see both.
    d->setState(DataSetState::Inactive);
    d->store = st;
    d->colOf = colOf;
    // Columns that no declared field took still get a field, after the declared ones. They are
    // visible only when nothing was declared, so a screen with declared fields does not show extra
    // columns.
    for (int c = 0; c < ncols; ++c) {
        if (used[size_t(c)]) continue;
        const PacketField& pf = st->fields[c];
        d->fields.push_back(std::make_unique<Field>(*this, pf.name, pf.kind, pf.size));
        d->fields.back()->setVisible(d->declared == 0);
        d->colOf.push_back(c);
    }
    d->log = std::move(log);
    d->eofFlag = false;
    d->bofFlag = true;
    d->active = true;
    try {
        d->bindRules();
    } catch (...) {
        // The filter or index names a column this data lacks. The old content is already gone, so
        // the data set ends closed and empty.
        d->active = false;
        d->clearContent();
        if (d->on()) Q_EMIT reset();
        d->setState(DataSetState::Inactive);
        throw;
    }
    // Built directly rather than through resetView(), as aboutToReset() went out before the
    // content was replaced.
    d->view = d->buildView();
    d->cursor = d->view.empty() ? -1 : 0;
    if (d->on()) Q_EMIT reset();
    d->setState(DataSetState::Browse);
    d->announceCursor();
    if (afterOpen) afterOpen(*this);
}

// Packs the posted rows and the change log, without ending a pending edit. A closed data set gives
// just the structure of its declared fields.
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
    // A row in edit mode already has its new values in the store, so the packet needs its own copy
    // with the old ones put back.
    const bool patch = d->state == DataSetState::Edit && d->editModified;

    std::shared_ptr<ColumnStore> out;
    std::vector<int> rowOf;  // store row -> packet row
    if (skip.empty()) {
        // With nothing to leave out or put back, the packet shares the store itself; detach()
        // separates the two at the next write.
        out = patch ? std::make_shared<ColumnStore>(s) : d->store;
    } else {
        std::vector<int> keep;
        keep.reserve(size_t(s.rows));
        rowOf.assign(size_t(s.rows), -1);
        for (int r = 0; r < s.rows; ++r)
            if (!skip[size_t(r)]) {
                // With row 1 of 4 deleted, keep is 0, 2, 3 and rowOf is 0, -1, 1, 2. An empty
                // rowOf means that the numbers did not change.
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
        for (int c = 0; c < int(out->cols.size()); ++c) {
            const QVariant& v = d->editOld.at(c);
            if (!v.isValid() && out->col(c).isNull(r)) continue;
            out->mutableCol(c).set(r, v);
        }
    }
    QList<LogEntry> log;
    for (const Change& c : d->log) {
        LogEntry e;
        e.op = c.op;
        if (c.op == LogEntry::Op::Delete) {
            // Delete entries hold no values of their own; the hidden store row supplies them.
            e.old = s.row(c.phys);
        } else {
            e.row = rowOf.empty() ? c.phys : rowOf[size_t(c.phys)];
            if (c.op == LogEntry::Op::Update) e.old = c.old;
        }
        log.append(std::move(e));
    }
    return DataPacket(out, log);
}

// Discards a pending edit and the unsent changes with the rows. Closing a closed data set does
// nothing and signals nothing.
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

// Drops the rows and the log but stays open with the same columns. The removed rows are not logged
// as deletions, so changeCount() is 0 afterwards.
void ClientDataSet::emptyDataSet() {
    d->checkActive();
    if (d->on()) Q_EMIT aboutToReset();
    d->editPhys = -1;
    d->editOld.clear();
    d->editModified = false;
    auto fresh = std::make_shared<ColumnStore>(d->store->fields);
    d->store = fresh;
    d->log.clear();
    d->view.clear();
    d->cursor = -1;
    if (d->on()) Q_EMIT reset();
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

// Counts the visible rows: filtered and deleted ones are left out, and a row being inserted is
// included.
int ClientDataSet::recordCount() const {
    return d->active ? int(d->view.size()) : 0;
}
bool ClientDataSet::isEmpty() const {
    return recordCount() == 0;
}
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
    // On an empty view this is -1, the cursor's value for no row.
    d->moveCursor(int(d->view.size()) - 1);
}

void ClientDataSet::next() {
    if (!d->active) return;
    // Posting may re-sort or filter the view and move the cursor, so both are read only after it.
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

void ClientDataSet::moveTo(int row) {
    if (!d->active || d->view.empty()) return;
    d->checkBrowseMode();
    // A row out of range goes to the nearest end without setting bof or eof.
    row = std::clamp(row, 0, int(d->view.size()) - 1);
    d->eofFlag = false;
    d->bofFlag = false;
    d->moveCursor(row);
}

// Moves to the first visible row whose fields all match, searching from the top whatever the
// cursor. If none matches, the cursor stays, but a pending edit has been posted all the same.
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
        // Values are converted to the field's kind once, before the search, so that a number given
        // as text can be compared with a numeric column.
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
            if (!key.value.isValid() || c.isNull(phys)) {
                // A null key matches only a null field, and a null field only a null key.
                all = !key.value.isValid() && c.isNull(phys);
            } else if (c.isString()) {
                QString have = c.value(phys).toString();
                QString want = key.value.toString();
                // Trailing blanks are padding in this kind and are ignored on both sides: "AB  "
                // is found by "AB".
                if (c.kind == FieldKind::Fixed) {
                    while (have.endsWith(u' ')) have.chop(1);
                    while (want.endsWith(u' ')) want.chop(1);
                }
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
    // With no row to edit, editing starts a new one.
    if (d->view.empty()) {
        insert();
        return;
    }
    d->editPhys = d->view[size_t(d->cursor)];
    // The whole row is saved, since discardEdit(), data() and the log each need the values from
    // before the edit.
    d->editOld = d->rowValues(d->editPhys);
    d->editModified = false;
    d->setState(DataSetState::Edit);
}

// Adds an empty row before the current one, or at the end, and leaves it in Insert state. It
// enters the log only when posted. beforeInsert runs after the former edit was posted but before
// any position is computed, so it may still move the cursor.
void ClientDataSet::insertRow(bool atEnd) {
    ClientDataSet& ds = *this;
    Impl& d = *this->d;
    d.checkActive();
    d.checkBrowseMode();
    if (ds.beforeInsert) ds.beforeInsert(ds);
    const int vis = atEnd || d.view.empty() ? int(d.view.size()) : std::max(d.cursor, 0);
    const int phys = atEnd || d.view.empty() ? d.store->rows : d.view[size_t(vis)];
    if (d.on()) Q_EMIT ds.rowAboutToBeInserted(vis);
    // The order matters: for view 4, 1, 3 with the cursor on 1, the new store row is 1.
    // physInsert() makes the view 5, 2, 4, and inserting the row at position 1 then gives 5, 1, 2,
    // 4.
    d.physInsert(phys);
    d.view.insert(d.view.begin() + vis, phys);
    d.cursorBeforeInsert = d.cursor;
    d.editPhys = phys;
    d.editOld.clear();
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

// Checks the row, logs the change and returns to Browse. If beforePost throws or a required field
// is empty, the row stays in edit mode with its values, to be corrected and posted again.
void ClientDataSet::post() {
    d->checkEditing();
    if (beforePost) {
        beforePost(*this);
        // The handler may have posted or cancelled the row itself.
        if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) return;
    }
    for (const auto& f : d->fields)
        if (f->required() && f->isNull())
            throw DataError(QStringLiteral("O campo %1 deve ser informado.").arg(f->displayLabel()));
    const int phys = d->editPhys;
    if (d->state == DataSetState::Insert) {
        d->log.push_back(Change{LogEntry::Op::Insert, phys, {}});
    } else if (d->editModified && d->rowValues(phys) != d->editOld) {
        // An earlier entry for the row is kept: an inserted row remains an insert, and an updated
        // one keeps its oldest values.
        if (d->findChange(phys) < 0) d->log.push_back(Change{LogEntry::Op::Update, phys, d->editOld});
    }
    d->editPhys = -1;
    d->editOld.clear();
    d->editModified = false;
    // The new values may move the row or filter it out. Only when the visible order really differs
    // is the view reset; otherwise a single rowChanged() is enough.
    if ((d->filtered && d->filter) || !d->indexCols.empty()) {
        std::vector<int> v = d->buildView();
        if (v != d->view) {
            d->resetView(std::move(v), phys);
            d->setState(DataSetState::Browse);
            d->announceCursor();
            if (afterPost) afterPost(*this);
            return;
        }
    }
    if (d->on() && d->cursor >= 0) Q_EMIT rowChanged(d->cursor);
    d->setState(DataSetState::Browse);
    if (afterPost) afterPost(*this);
}

// Ends the pending edit without logging it. An edited row gets its old values back in place, while
// an inserted row disappears, so it is announced as a removal.
void ClientDataSet::cancel() {
    if (!d->active || d->state == DataSetState::Browse) return;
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

// Deletes the current row; what remains in the log depends on what it held for the row. A row
// still being inserted is simply cancelled.
void ClientDataSet::deleteRecord() {
    d->checkActive();
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->view.empty()) throw DataError(emptyMessage());
    // Unposted values are undone first, so that the deletion records the row as it was last
    // posted.
    if (d->state == DataSetState::Edit) d->discardEdit();
    const int row = d->cursor;
    const int phys = d->view[size_t(row)];
    if (d->on()) Q_EMIT rowAboutToBeRemoved(row);
    d->view.erase(d->view.begin() + row);
    const int k = d->findChange(phys);
    if (k >= 0 && d->log[size_t(k)].op == LogEntry::Op::Insert) {
        // The row was added since the last load or merge, so insert and delete cancel out and it
        // leaves the store altogether.
        d->log.erase(d->log.begin() + k);
        d->physRemove(phys);
    } else if (k >= 0) {
        // The original values go back into the hidden row, because data() reads a deletion's old
        // values from the store.
        d->writeRow(phys, d->log[size_t(k)].old);
        d->log[size_t(k)] = Change{LogEntry::Op::Delete, phys, {}};
    } else {
        d->log.push_back(Change{LogEntry::Op::Delete, phys, {}});
    }
    // The following row takes the deleted one's place: deleting row 1 of 3 leaves the cursor on 1,
    // deleting row 2 moves it to 1.
    d->cursor = d->view.empty() ? -1 : std::min(row, int(d->view.size()) - 1);
    if (d->on()) Q_EMIT rowRemoved(row);
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

int ClientDataSet::changeCount() const {
    return d->active ? int(d->log.size()) : 0;
}

// Accepts the changes as the new baseline: the log is emptied and the deleted rows leave the store
// for good. They were already out of view, so the visible rows and the cursor stay and no reset is
// needed.
void ClientDataSet::mergeChangeLog() {
    if (!d->active) return;
    d->checkBrowseMode();
    std::vector<int> gone;
    for (const Change& c : d->log)
        if (c.op == LogEntry::Op::Delete) gone.push_back(c.phys);
    d->log.clear();
    d->physRemoveMany(std::move(gone));
}

// Returns to the rows of the last load or merge. Updates are written back and inserted rows
// removed; deleted rows need only the log cleared, since their values are still in the store.
void ClientDataSet::cancelUpdates() {
    if (!d->active) return;
    // Rows come and go below: a table over the data set must hear of it before anything changes.
    if (d->on()) Q_EMIT aboutToReset();
    int keep = -1;
    if (d->state == DataSetState::Edit) keep = d->editPhys;
    d->discardEdit();
    // Read after discardEdit(), which for a cancelled insert has put the cursor back on an
    // existing row.
    if (keep < 0) keep = d->activePhys();
    std::vector<int> inserted;
    // Newest first: a foreign packet may log one row more than once, and its oldest values win.
    for (auto it = d->log.rbegin(); it != d->log.rend(); ++it) {
        if (it->op == LogEntry::Op::Update) d->writeRow(it->phys, it->old);
        if (it->op == LogEntry::Op::Insert) inserted.push_back(it->phys);
    }
    d->log.clear();
    // Follow the kept row through the removal by a marker in the edit slot.
    const int savedEdit = d->editPhys;
    d->editPhys = keep;
    d->physRemoveMany(std::move(inserted));
    keep = d->editPhys;
    d->editPhys = savedEdit;
    // A kept row that was itself an insert is -1 by now, and the cursor then just keeps its
    // position within the new length.
    d->resetView(d->buildView(), keep, true);
    d->setState(DataSetState::Browse);
    d->announceCursor();
}

void ClientDataSet::setFilter(const QString& expression) {
    std::unique_ptr<FilterExpr> parsed = FilterExpr::parse(expression);
    // Bound before it replaces the old filter, so an expression that fails to parse or bind leaves
    // the former one in force. On a closed data set the binding waits until it is opened.
    if (d->active && parsed) parsed->bind(*d->store, [this](const QString& n) { return d->columnOfName(n); });
    d->filter = std::move(parsed);
    d->filterText = expression;
    // While filtering is switched off, the new expression is only stored and the view stays as it
    // is.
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
    // The edit is posted under the old setting, before the view changes.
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
    try {
        d->bindRules();
    } catch (...) {
        // An unknown name throws after the old index is restored and bound again, so text and
        // columns still agree.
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

void ClientDataSet::disableControls() {
    // Calls nest: each one needs its own enableControls(), and surplus enable calls are ignored.
    ++d->disabled;
}

void ClientDataSet::enableControls() {
    if (d->disabled == 0) return;
    if (--d->disabled > 0) return;
    // Once the last disable is undone, listeners get one full reset and the current row, however
    // many changes happened in between.
    Q_EMIT aboutToReset();
    Q_EMIT reset();
    Q_EMIT cursorMoved(recNo());
}

bool ClientDataSet::controlsDisabled() const {
    return d->disabled > 0;
}

int ClientDataSet::addStateListener(StateListener listener) {
    // Numbers are not reused after removal, so a stale one cannot remove somebody else's listener.
    const int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

void ClientDataSet::removeStateListener(int id) {
    d->listeners.erase(id);
}

QVariant ClientDataSet::valueAt(int row, int fieldIndex) const {
    if (!d->active || row < 0 || row >= int(d->view.size())) return {};
    // Makes activePhys() answer with this row while the field is read, so the cursor stays and
    // nothing is signalled.
    ActiveRowScope scope(*this, row);
    return field(fieldIndex).value();
}

bool ClientDataSet::modified() const {
    return inEditMode() && d->editModified;
}

ClientDataSet::ActiveRowScope::ActiveRowScope(const ClientDataSet& ds, int row)
    : m_ds(ds), m_saved(ds.d->scopeRow) {
    const auto& view = ds.d->view;
    // A row out of range gives -2, no row at all; -1 would mean no scope, and activePhys() would
    // fall back to the cursor.
    ds.d->scopeRow = ds.d->active && row >= 0 && row < int(view.size()) ? view[size_t(row)] : -2;
}

ClientDataSet::ActiveRowScope::~ActiveRowScope() {
    // The former value comes back, not -1, so scopes may be nested if they end in reverse order.
    m_ds.d->scopeRow = m_saved;
}

}  // namespace ore::data
