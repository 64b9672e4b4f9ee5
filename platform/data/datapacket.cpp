/*
 * Holds a table of typed rows with a log of changes, and moves both to and from CBOR. Reading goes
 * through CborDecoder, which puts each cell straight into its column and checks the log once every
 * row is in. Writing goes through CborOut, which encodes the columns without building a tree.
 * Copies of a packet share one ColumnStore; reserve and appendRow first take their own when it is
 * shared. A moved-from packet has no store, so the accessors answer as for an empty packet.
 */
#include "datapacket.h"

#include "cbor.h"
#include "columnstore.h"
#include "packet_p.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ore::data {

QString kindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::String:
            return QStringLiteral("string");
        case FieldKind::Fixed:
            return QStringLiteral("fixed");
        case FieldKind::Float:
            return QStringLiteral("float");
        case FieldKind::Integer:
            return QStringLiteral("integer");
        case FieldKind::DateTime:
            return QStringLiteral("datetime");
        case FieldKind::Boolean:
            return QStringLiteral("boolean");
    }
    return {};
}

// Inverse of kindName, by trying each kind, so the two cannot drift apart. The match is exact:
// "String" or an empty text gives nullopt.
std::optional<FieldKind> kindFromName(const QString& name) {
    for (FieldKind k : {FieldKind::String, FieldKind::Fixed, FieldKind::Float, FieldKind::Integer,
                        FieldKind::DateTime, FieldKind::Boolean})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

namespace detail {

// Does not return: badCell is declared noreturn on the strength of this throw, and callers go on
// to use values that would be unset or out of range otherwise.
void malformed(const QString& why) {
    throw DataError(QStringLiteral("Pacote de dados inválido: %1.").arg(why));
}

const char* logOpName(LogEntry::Op op) {
    switch (op) {
        case LogEntry::Op::Update:
            return "update";
        case LogEntry::Op::Insert:
            return "insert";
        case LogEntry::Op::Delete:
            break;
    }
    return "delete";
}

// The match is case-sensitive; *op keeps its earlier value when the name is unknown.
bool logOpFromName(QAnyStringView name, LogEntry::Op* op) {
    for (LogEntry::Op o : {LogEntry::Op::Update, LogEntry::Op::Insert, LogEntry::Op::Delete}) {
        if (name == QLatin1StringView(logOpName(o))) {
            *op = o;
            return true;
        }
    }
    return false;
}

// malloc_trim hands free heap pages back to the system, which glibc may otherwise keep for later
// allocations. With another C library this does nothing.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Needs the final row count, so it must run after the rows are loaded. Updates and inserts must
// point at an existing row; updates and deletes must carry one old value per column. A delete's
// row is not looked at, since its row is no longer in the table.
void checkLog(const ColumnStore& store, const QList<LogEntry>& log) {
    const qsizetype width = qsizetype(store.cols.size());
    for (const LogEntry& e : log) {
        if (e.op != LogEntry::Op::Delete && (e.row < 0 || e.row >= store.rows))
            malformed(QStringLiteral("alteração aponta para a linha %1, que não existe").arg(e.row));
        if (e.op != LogEntry::Op::Insert && e.old.size() != width)
            malformed(QStringLiteral("valores anteriores com %1 colunas em vez de %2")
                          .arg(e.old.size())
                          .arg(width));
    }
}

namespace {

// A packet read in place from CBOR, each cell straight into its column.
class CborDecoder {
public:
    explicit CborDecoder(CborReader& r) : m_r(r) {}

    DataPacket run() {
        if (m_r.atEnd() || m_r.peek() != CborReader::Map)
            malformed(QStringLiteral("o pacote deve ser um objeto"));
        qint64 left = m_r.enterMap();
        // Bookmarks: copies of the reader, standing at a list that came before the fields.
        std::optional<CborReader> rowsAt, logAt;
        bool haveRows = false, haveLog = false;
        while (m_r.more(left)) {
            const std::string_view key = m_r.text();
            if (key == "fields") {
                if (m_store) malformed(QStringLiteral("'fields' repetido"));
                readFields();
            } else if (key == "rows" || key == "log") {
                // Marked as seen even when reading is put off, so a repeated list is caught
                // wherever the fields stand.
                bool& seen = key == "rows" ? haveRows : haveLog;
                if (seen)
                    malformed(QStringLiteral("'%1' repetido")
                                  .arg(QLatin1StringView(key.data(), qsizetype(key.size()))));
                seen = true;
                const bool rows = key == "rows";
                if (m_store) {
                    rows ? readRows(m_r) : readLog(m_r);
                } else {
                    // Ahead of the field list: read again once the fields are known.
                    (rows ? rowsAt : logAt) = m_r;
                    m_r.skip();
                }
            } else {
                m_r.skip();
            }
        }
        if (!m_store) malformed(QStringLiteral("falta a lista 'fields'"));
        if (!haveRows) malformed(QStringLiteral("falta a lista 'rows'"));
        // The copies advance on their own. m_r has already skipped these lists and stands after
        // the packet, where the caller goes on reading.
        if (rowsAt) readRows(*rowsAt);
        if (logAt) readLog(*logAt);
        // Only here are both lists complete, whichever order the keys came in.
        checkLog(*m_store, m_log);
        m_store->shrink();
        return DataPacket(m_store, m_log);
    }

private:
    QString text() {
        const std::string_view t = m_r.text();
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }

    void readFields() {
        if (m_r.peek() != CborReader::Array) malformed(QStringLiteral("falta a lista 'fields'"));
        QList<PacketField> fields;
        qint64 left = m_r.enterArray();
        while (m_r.more(left)) {
            if (m_r.peek() != CborReader::Map)
                malformed(QStringLiteral("definição de campo deve ser um objeto"));
            qint64 keys = m_r.enterMap();
            PacketField pf;
            QString type;
            while (m_r.more(keys)) {
                const std::string_view key = m_r.text();
                if (key == "name" && m_r.isText()) {
                    pf.name = text();
                } else if (key == "type" && m_r.isText()) {
                    type = text();
                } else if (key == "size" && !m_r.takeNull()) {
                    qint64 n = -1;
                    if (!m_r.integer(&n) || n < 0 || n > 1 << 30)
                        malformed(QStringLiteral("tamanho inválido no campo %1").arg(pf.name));
                    pf.size = int(n);
                } else {
                    m_r.skip();
                }
            }
            // Checked after the whole object is read, because its keys may come in any order. A
            // name that is not text was skipped above and so ends here too.
            if (pf.name.isEmpty()) malformed(QStringLiteral("campo sem nome"));
            const auto kind = kindFromName(type);
            if (!kind) malformed(QStringLiteral("tipo desconhecido no campo %1").arg(pf.name));
            pf.kind = *kind;
            // Names must differ by more than case, because fieldIndex ignores case and would only
            // ever find the first of two such fields.
            for (const PacketField& other : fields)
                if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0)
                    malformed(QStringLiteral("campo %1 repetido").arg(pf.name));
            fields.append(pf);
        }
        // From here on a non-null m_store means that the fields are known; run tests it to tell
        // whether rows can be decoded at once and whether 'fields' is repeated.
        m_store = std::make_shared<ColumnStore>(fields);
    }

    // Appends exactly one cell to col or throws, which keeps the columns equally long. Null is
    // accepted for every kind. A break out of the switch means that the item has the wrong type.
    void cell(CborReader& r, Column& col, int c, int row) {
        if (r.takeNull()) return col.appendNull();
        switch (col.kind) {
            case FieldKind::String:
            case FieldKind::Fixed:
                if (r.isText()) return col.appendString(r.text());
                break;
            case FieldKind::Float: {
                double d;
                if (r.number(&d)) {
                    // NaN and the infinities can be written in CBOR but are refused as cell
                    // values.
                    if (std::isfinite(d)) return col.appendDouble(d);
                    badCell(c, row);
                }
                break;
            }
            case FieldKind::Integer: {
                qint64 n;
                double d;
                if (r.integer(&n)) return col.appendInt(n);
                if (r.number(&d)) {
                    // A whole number sent as a float is taken: 5.0 becomes 5, while 5.5 is
                    // refused. The bound lies just under the qint64 maximum of about 9.223e18, so
                    // the cast stays defined; infinity equals its own trunc and is stopped by the
                    // bound, NaN by the comparison.
                    if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return col.appendInt(qint64(d));
                    badCell(c, row);
                }
                break;
            }
            case FieldKind::DateTime: {
                quint64 tag = 0;
                const bool tagged = r.tag(&tag);
                // Tag 0 is CBOR's standard mark for a date-time text. Any other tag makes the cell
                // invalid, even around a text that would parse.
                if (tagged && tag != 0) break;
                if (!r.isText()) break;
                const std::string_view t = r.text();
                qint64 ms = 0;
                if (parseIsoDateTime(t, &ms)) return col.appendInt(ms);
                // Only a tagged text may carry a zone. "2024-03-05T10:00:00-03:00" does not fit
                // the grammar above; under tag 0 it is stored as 10:00, without the tag it is
                // refused.
                if (tagged) {
                    // RFC 3339 with its zone: the wall clock it shows.
                    const QDateTime dt = QDateTime::fromString(
                        QString::fromUtf8(t.data(), qsizetype(t.size())), Qt::ISODateWithMs);
                    if (dt.isValid()) return col.appendInt(msecsFromDateTime(dt));
                }
                badCell(c, row);
            }
            case FieldKind::Boolean: {
                bool b;
                if (r.boolean(&b)) return col.appendBool(b);
                break;
            }
        }
        badCell(c, row);
    }

    // A negative row stands for the old values of a log entry, which have no line to name in the
    // message.
    [[noreturn]] void badCell(int c, int row) {
        const PacketField& f = m_store->fields[c];
        const QString where = row >= 0 ? QStringLiteral("linha %1: ").arg(row) : QString();
        malformed(
            QStringLiteral("%1valor incompatível com o campo %2 (%3)").arg(where, f.name, kindName(f.kind)));
    }

    // A row, or the old values of a change: one value per field.
    template <class ColumnOf>
    void values(CborReader& r, int row, const ColumnOf& columnOf) {
        // columnOf picks the column for each position, so table rows and old values go through the
        // same checks although they land in different places. The excess check comes before
        // columnOf is called, which keeps its index within the vector. A short list is noticed
        // only after its cells were appended; the throw then abandons the whole store.
        const int ncols = int(m_store->cols.size());
        if (r.peek() != CborReader::Array)
            malformed(row >= 0 ? QStringLiteral("linha %1 não é uma lista").arg(row)
                               : QStringLiteral("'old' deve ser uma lista"));
        qint64 left = r.enterArray();
        int c = 0;
        while (r.more(left)) {
            if (c >= ncols)
                malformed(row >= 0 ? QStringLiteral("linha %1 com valores demais").arg(row)
                                   : QStringLiteral("valores anteriores demais"));
            cell(r, columnOf(c), c, row);
            ++c;
        }
        if (c != ncols)
            malformed(
                row >= 0
                    ? QStringLiteral("linha %1 com %2 valores em vez de %3").arg(row).arg(c).arg(ncols)
                    : QStringLiteral("valores anteriores com %1 colunas em vez de %2").arg(c).arg(ncols));
    }

    void readRows(CborReader& r) {
        if (r.peek() != CborReader::Array) malformed(QStringLiteral("falta a lista 'rows'"));
        qint64 left = r.enterArray();
        // Room is set aside only when the count is positive; otherwise the columns grow as cells
        // arrive.
        if (left > 0)
            for (auto& col : m_store->cols) col->reserve(size_t(left));
        // Plain pointers spare a lookup through the shared pointers for each cell. They stay valid
        // because the list of columns does not change while rows are read, and writing without
        // mutableCol is right here as the new store is not shared yet.
        std::vector<Column*> cols;
        for (auto& col : m_store->cols) cols.push_back(col.get());
        while (r.more(left)) {
            values(r, m_store->rows, [&](int c) -> Column& { return *cols[size_t(c)]; });
            // Counted after the row is complete, so during decoding the count is also the
            // zero-based number of the current row, as error messages show it.
            ++m_store->rows;
        }
    }

    void readLog(CborReader& r) {
        // A null log counts as an empty one, and run does not require the key at all.
        if (r.takeNull()) return;
        if (r.peek() != CborReader::Array) malformed(QStringLiteral("'log' deve ser uma lista"));
        qint64 left = r.enterArray();
        while (r.more(left)) {
            if (r.peek() != CborReader::Map) malformed(QStringLiteral("alteração deve ser um objeto"));
            qint64 keys = r.enterMap();
            LogEntry e;
            bool haveOp = false, haveRow = false, haveOld = false;
            while (r.more(keys)) {
                const std::string_view key = r.text();
                if (key == "op" && r.isText()) {
                    const std::string_view op = r.text();
                    if (!logOpFromName(QUtf8StringView(op.data(), qsizetype(op.size())), &e.op))
                        malformed(QStringLiteral("operação '%1' desconhecida")
                                      .arg(QString::fromUtf8(op.data(), qsizetype(op.size()))));
                    haveOp = true;
                } else if (key == "row") {
                    qint64 row = 0;
                    if (!r.integer(&row)) malformed(QStringLiteral("alteração sem 'row'"));
                    // Clamped, since plain narrowing could turn a bad row into a good one:
                    // 4294967296 would become 0. It becomes 2147483647 instead, and -5 becomes -1;
                    // checkLog refuses both for an update or insert.
                    e.row = int(qBound<qint64>(-1, row, qint64(std::numeric_limits<int>::max())));
                    haveRow = true;
                } else if (key == "old") {
                    // One-row columns of the fields' kinds decode the old values, so they obey the
                    // same type rules as table cells and come out as the same QVariant types.
                    std::vector<Column> old;
                    for (const PacketField& f : m_store->fields) old.emplace_back(f.kind);
                    values(r, -1, [&](int c) -> Column& { return old[size_t(c)]; });
                    for (const Column& one : old) e.old.append(one.value(0));
                    haveOld = true;
                } else {
                    r.skip();
                }
            }
            if (!haveOp) malformed(QStringLiteral("alteração sem 'op'"));
            if (e.op != LogEntry::Op::Delete && !haveRow) malformed(QStringLiteral("alteração sem 'row'"));
            if (e.op != LogEntry::Op::Insert && !haveOld) malformed(QStringLiteral("alteração sem 'old'"));
            // Whatever the sender put in the parts an operation does not use is dropped, giving
            // the entry the same shape as one stored by appendLog.
            if (e.op == LogEntry::Op::Delete) e.row = -1;
            if (e.op == LogEntry::Op::Insert) e.old.clear();
            m_log.append(std::move(e));
        }
    }

    // The caller's reader, moved forward by decoding. readRows and readLog take a reader of their
    // own because they may run on a bookmark instead.
    CborReader& m_r;
    std::shared_ptr<ColumnStore> m_store;
    QList<LogEntry> m_log;
};

}  // namespace

DataPacket packetFromCbor(const QCborValue& v) {
    return DataPacket::fromCbor(v);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

DataPacket::DataPacket() : m_store(std::make_shared<ColumnStore>()) {}
DataPacket::DataPacket(QList<PacketField> fields) : m_store(std::make_shared<ColumnStore>(fields)) {}
// Copies share the store; the rows are duplicated only when one of the packets is about to write.
DataPacket::DataPacket(const DataPacket&) = default;
// Leaves the source without a store, the reason why the other methods test m_store. Such a packet
// can be filled again: reserve and appendRow give it a new store.
DataPacket::DataPacket(DataPacket&& o) noexcept : m_store(std::move(o.m_store)), m_log(std::move(o.m_log)) {
    o.m_store = nullptr;
}
DataPacket& DataPacket::operator=(const DataPacket&) = default;
DataPacket& DataPacket::operator=(DataPacket&& o) noexcept {
    m_store = std::move(o.m_store);
    m_log = std::move(o.m_log);
    return *this;
}
DataPacket::~DataPacket() = default;

// A null store is replaced by an empty one. The log is taken as it is, so checking it against the
// rows is up to the caller, as run does.
DataPacket::DataPacket(std::shared_ptr<ColumnStore> store, QList<LogEntry> log)
    : m_store(store ? std::move(store) : std::make_shared<ColumnStore>()), m_log(std::move(log)) {}

// A static object, so that fields() can return a reference that outlives the call.
static const ColumnStore& emptyStore() {
    static const ColumnStore s;
    return s;
}

const QList<PacketField>& DataPacket::fields() const {
    return (m_store ? *m_store : emptyStore()).fields;
}

// Ignores case and returns -1 when no field has the name.
int DataPacket::fieldIndex(const QString& name) const {
    const auto& f = fields();
    for (qsizetype k = 0; k < f.size(); ++k)
        if (f[k].name.compare(name, Qt::CaseInsensitive) == 0) return int(k);
    return -1;
}

int DataPacket::rowCount() const {
    return m_store ? m_store->rows : 0;
}

// An index out of range gives an invalid QVariant, not an exception.
QVariant DataPacket::value(int row, int column) const {
    if (!m_store || row < 0 || row >= m_store->rows || column < 0 || column >= int(m_store->cols.size()))
        return {};
    return m_store->value(row, column);
}

QVariantList DataPacket::row(int row) const {
    if (!m_store || row < 0 || row >= m_store->rows) return {};
    return m_store->row(row);
}

const QList<LogEntry>& DataPacket::log() const {
    return m_log;
}

void DataPacket::reserve(int rows) {
    if (!m_store) m_store = std::make_shared<ColumnStore>();
    // Copying a ColumnStore copies only the pointers to its columns; mutableCol then detaches each
    // column still shared with the other store. Without this copy the change would show in every
    // packet holding the store.
    if (m_store.use_count() > 1) m_store = std::make_shared<ColumnStore>(*m_store);
    for (int c = 0; c < int(m_store->cols.size()); ++c) m_store->mutableCol(c).reserve(size_t(rows));
}

void DataPacket::appendRow(const QVariantList& values) {
    if (!m_store) m_store = std::make_shared<ColumnStore>();
    const auto& f = m_store->fields;
    if (values.size() != f.size())
        throw DataError(QStringLiteral("A linha tem %1 valores, mas o pacote tem %2 campos.")
                            .arg(values.size())
                            .arg(f.size()));
    // All values are converted before the store is touched, so a value that convertValue rejects
    // leaves the packet as it was.
    QVariantList converted;
    converted.reserve(values.size());
    for (qsizetype c = 0; c < values.size(); ++c)
        converted.append(convertValue(f[c].kind, values[c], f[c].name));
    // f refers to the store being replaced here and is not used after this point.
    if (m_store.use_count() > 1) m_store = std::make_shared<ColumnStore>(*m_store);
    m_store->appendRow(converted);
}

// Checks the old values but not the row number: an entry whose row does not exist is stored here
// and refused by checkLog when the packet is decoded again.
void DataPacket::appendLog(LogEntry entry) {
    const auto& f = fields();
    if (entry.op != LogEntry::Op::Insert) {
        if (entry.old.size() != f.size())
            throw DataError(
                QStringLiteral("Os valores anteriores têm %1 colunas, mas o pacote tem %2 campos.")
                    .arg(entry.old.size())
                    .arg(f.size()));
        // Brings the old values to the fields' types, which Column::append expects when appendCbor
        // writes them.
        for (qsizetype c = 0; c < f.size(); ++c)
            entry.old[c] = convertValue(f[c].kind, entry.old[c], f[c].name);
    } else {
        entry.old.clear();
    }
    if (entry.op == LogEntry::Op::Delete) entry.row = -1;
    m_log.append(std::move(entry));
}

QCborValue DataPacket::toCbor() const {
    // The tree of the bytes that are sent: one writer for both.
    return QCborValue::fromCbor(toCborBytes());
}

// Goes back to bytes so that one decoder, with one set of checks, serves both forms.
DataPacket DataPacket::fromCbor(const QCborValue& value) {
    return fromCborBytes(value.toCbor());
}

// The bytes must hold one packet and nothing more. readCbor leaves that open, so a packet can also
// be read from the middle of a longer stream.
DataPacket DataPacket::fromCborBytes(QByteArrayView bytes) {
    CborReader reader(bytes);
    DataPacket p = readCbor(reader);
    if (!reader.atEnd()) detail::malformed(QStringLiteral("bytes após o fim do pacote"));
    return p;
}

DataPacket DataPacket::readCbor(CborReader& reader) {
    return detail::CborDecoder(reader).run();
}

namespace {

// CBOR written directly from the columns: the same bytes as toCbor().toCbor(), without the tree.
class CborOut {
public:
    // Kept larger than its content while writing: p is the next byte to write and end the end of
    // the array. Code that writes through p must call need first.
    QByteArray& a;
    char* p = nullptr;
    char* end = nullptr;

    // Starts after what the array already holds. The hint only saves regrowth; a low one does no
    // harm.
    CborOut(QByteArray& out, qsizetype hint) : a(out) {
        const qsizetype start = a.size();
        a.resize(start + std::max<qsizetype>(hint, 256));
        p = a.data() + start;
        end = a.data() + a.size();
    }
    // Makes room for n bytes, at least doubling the array so that regrowth stays rare. With 250 of
    // 256 bytes used, need(9) finds 6 free and resizes to 515, the larger of 512 and 250 + 9 +
    // 256.
    void need(size_t n) {
        if (size_t(end - p) >= n) return;
        // Saved as an offset because resize may move the data, which leaves p and end pointing
        // into the old block.
        const qsizetype used = p - a.data();
        a.resize(std::max<qsizetype>(a.size() * 2, used + qsizetype(n) + 256));
        p = a.data() + used;
        end = a.data() + a.size();
    }
    // Cuts off the unused tail; until then the array ends in bytes that are not part of the
    // packet.
    void finish() { a.resize(p - a.data()); }
    // Starts an item: the major type (0 and 1 integers, 3 text, 4 array, 5 map) with its value or
    // length. Nine bytes is the longest form, one type byte and a 64-bit number.
    void head(quint8 major, quint64 v) {
        need(9);
        p = writeCborHead(p, major, v);
    }
    void text(std::string_view s) {
        head(3, s.size());
        need(s.size());
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void text(const QString& s) {
        const QByteArray u = s.toUtf8();
        text(std::string_view(u.constData(), size_t(u.size())));
    }
    void integer(qint64 v) {
        // CBOR writes a negative n as -1 - n under major type 1, so -5 is sent as 4. The smallest
        // qint64 gives 2^63 - 1, without overflow.
        if (v >= 0)
            head(0, quint64(v));
        else
            head(1, quint64(-1 - v));
    }
    // Takes nine bytes for any value: the mark of a 64-bit float, then its bits with the highest
    // byte first, as CBOR orders them. Shifting gives that order whatever the host's own is.
    void real(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        need(9);
        *p++ = char(0xfb);
        for (int k = 7; k >= 0; --k) *p++ = char(bits >> (8 * k));
    }
    // Major type 7: 20 gives 0xf4 (false), 21 gives 0xf5 (true) and 22 gives 0xf6 (null).
    void simple(quint8 v) {
        need(1);
        *p++ = char(0xe0 | v);
    }
    void cell(const Column& c, int r) {
        // Tested first, since a null cell still has a filler in its vector that would go out as a
        // zero or an empty text.
        if (c.isNull(r)) return simple(22);
        switch (c.kind) {
            case FieldKind::String:
            case FieldKind::Fixed:
                return text(c.str(r));
            case FieldKind::Float:
                return real(c.f[size_t(r)]);
            case FieldKind::Integer:
                return integer(c.i[size_t(r)]);
            case FieldKind::DateTime: {
                char buf[32];
                // Written as plain text without tag 0; the decoder accepts it either way.
                return text(std::string_view(buf, size_t(writeIsoDateTime(c.i[size_t(r)], buf))));
            }
            case FieldKind::Boolean:
                return simple(c.b[size_t(r)] ? 21 : 20);
        }
    }
};

}  // namespace

QByteArray DataPacket::toCborBytes() const {
    QByteArray out;
    appendCbor(out);
    return out;
}

// Adds the packet to the end of out and keeps what is there. The fields go first, which lets the
// decoder fill its columns in one pass without bookmarks.
void DataPacket::appendCbor(QByteArray& out) const {
    static const ColumnStore none;
    const ColumnStore& s = m_store ? *m_store : none;
    size_t hint = 64;
    // An estimate: the long texts plus 6 bytes a cell. Two columns with empty arenas and 100 rows
    // give 64 + 2 * 600 = 1264.
    for (const auto& c : s.cols) hint += c->arena.size() + size_t(s.rows) * 6;
    CborOut o(out, qsizetype(hint));
    // Maps and arrays announce their length, so each count must match what is written after it:
    // here 'fields', 'rows' and 'log'.
    o.head(5, 3);
    o.text(std::string_view("fields"));
    o.head(4, quint64(s.fields.size()));
    for (const PacketField& f : s.fields) {
        // Only text fields with a positive size send it, and the map's count follows suit.
        const bool sized = (f.kind == FieldKind::String || f.kind == FieldKind::Fixed) && f.size > 0;
        o.head(5, sized ? 3 : 2);
        o.text(std::string_view("name"));
        o.text(f.name);
        o.text(std::string_view("type"));
        o.text(kindName(f.kind));
        if (sized) {
            o.text(std::string_view("size"));
            o.integer(f.size);
        }
    }
    o.text(std::string_view("rows"));
    o.head(4, quint64(s.rows));
    for (int r = 0; r < s.rows; ++r) {
        o.head(4, s.cols.size());
        for (const auto& c : s.cols) o.cell(*c, r);
    }
    o.text(std::string_view("log"));
    o.head(4, quint64(m_log.size()));
    for (const LogEntry& e : m_log) {
        // An update has op, row and old; an insert lacks old and a delete lacks row. The count
        // must agree with the two conditions below.
        o.head(5, e.op == LogEntry::Op::Update ? 3 : 2);
        o.text(std::string_view("op"));
        o.text(std::string_view(detail::logOpName(e.op)));
        if (e.op != LogEntry::Op::Delete) {
            o.text(std::string_view("row"));
            o.integer(e.row);
        }
        if (e.op != LogEntry::Op::Insert) {
            o.text(std::string_view("old"));
            o.head(4, s.cols.size());
            for (qsizetype c = 0; c < qsizetype(s.cols.size()); ++c) {
                // A one-row column gives the old value the same encoding as a table cell.
                // QList::value returns an invalid QVariant past the end, so the list always has
                // the announced width.
                Column one(s.fields[c].kind);
                one.append(e.old.value(c));
                o.cell(one, 0);
            }
        }
    }
    o.finish();
}

bool DataPacket::operator==(const DataPacket& other) const {
    if (fields() != other.fields() || rowCount() != other.rowCount() || m_log != other.m_log) return false;
    // One shared store needs no comparison. If either store is missing, the line above has already
    // shown that both sides have no rows and the same fields.
    if (m_store == other.m_store || !m_store || !other.m_store) return true;
    for (int c = 0; c < int(m_store->cols.size()); ++c) {
        const Column& a = m_store->col(c);
        const Column& b = other.m_store->col(c);
        // Stores copied from one another often still share columns, and a shared column is equal
        // to itself.
        if (&a == &b) continue;
        for (int r = 0; r < m_store->rows; ++r)
            if (!a.sameCell(r, b, r)) return false;
    }
    return true;
}

// Hands out the packet's own store, not a copy: writes through it show in this packet and in its
// copies. While the caller holds it, the next reserve or appendRow moves the packet to a new
// store.
std::shared_ptr<ColumnStore> DataPacket::store() const {
    return m_store;
}

}  // namespace ore::data
