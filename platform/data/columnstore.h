#pragma once

#include "dataexport.h"

#include "datapacket.h"
#include "errors.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ore::data {

// Date-times travel and are stored as wall-clock milliseconds since 1970-01-01T00:00:00, with no
// time zone: the host shows them as they were typed, so no conversion may shift them.
ORE_DATA_EXPORT qint64 msecsFromDateTime(const QDateTime& dt);
ORE_DATA_EXPORT qint64 msecsFromWallClock(QDate date, QTime time);  // an invalid time is midnight
ORE_DATA_EXPORT QDateTime dateTimeFromMsecs(qint64 ms);

// The one grammar of date-times, for every reader of the wire and of stored texts; years 0001 to 9999.
//   Strict (arguments):  YYYY-MM-DDTHH:MM:SS
//   Lenient (packet cells, database texts): also YYYY-MM-DD, a space in place of the T, the seconds
//   left off (HH:MM), and one to three digits of a second's fraction after the seconds (.5, .25, .125).
enum class DateForm { Strict, Lenient };
ORE_DATA_EXPORT bool parseIsoDateTime(std::string_view text, qint64* ms, DateForm form = DateForm::Lenient);
// Writes "YYYY-MM-DDTHH:MM:SS", with ".zzz" when the milliseconds are not zero; needs 32 bytes, returns
// the length. Throws DataError for a year outside 0001 to 9999, which no reader would take back.
ORE_DATA_EXPORT int writeIsoDateTime(qint64 ms, char* out);
ORE_DATA_EXPORT QString isoDateTime(qint64 ms);

// One typed column. A string takes one 4-byte slot: strings of up to 3 bytes live in the slot itself
// (codes such as "S", "001" are most of the short columns), longer ones at an offset into the
// column's UTF-8 arena, behind a varint length. Rows with the same text may share one offset: while
// a column is being filled, a string seen lately (a branch code, a product, a quote number on each of
// its rows) is stored once. Rewriting a string appends to the arena; the garbage is compacted when it
// outgrows the live bytes.
// One bit per row; appending is the hot path while a packet loads.
class NullMask {
public:
    size_t size() const { return m_n; }
    size_t capacity() const { return m_w.capacity() * 64; }
    bool operator[](size_t r) const { return (m_w[r >> 6] >> (r & 63)) & 1u; }
    void set(size_t r, bool v) {
        const quint64 bit = quint64(1) << (r & 63);
        m_w[r >> 6] = v ? (m_w[r >> 6] | bit) : (m_w[r >> 6] & ~bit);
    }
    void push_back(bool v) {
        if ((m_n & 63) == 0) m_w.push_back(0);
        if (v) m_w.back() |= quint64(1) << (m_n & 63);
        ++m_n;
    }
    void insert(size_t r, bool v) {
        push_back(false);
        for (size_t k = m_n - 1; k > r; --k) set(k, (*this)[k - 1]);
        set(r, v);
    }
    void erase(size_t r) {
        for (size_t k = r; k + 1 < m_n; ++k) set(k, (*this)[k + 1]);
        --m_n;
        if ((m_n & 63) == 0) m_w.pop_back();
    }
    void reserve(size_t bits) { m_w.reserve((bits + 63) / 64); }
    void shrink_to_fit() {
        if (m_w.capacity() > m_w.size() + m_w.size() / 8 + 8) m_w.shrink_to_fit();
    }

private:
    std::vector<quint64> m_w;
    size_t m_n = 0;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "inline strings rely on the slot's byte order");

struct ORE_DATA_EXPORT Column {
    explicit Column(FieldKind k = FieldKind::String) : kind(k) {}

    static constexpr quint32 kInline = 0x80000000u;

    FieldKind kind;
    NullMask nulls;
    std::vector<double> f;      // Float
    std::vector<qint64> i;      // Integer, DateTime
    std::vector<quint8> b;      // Boolean
    std::vector<quint32> refs;  // String, Fixed
    std::string arena;
    size_t garbage = 0;  // bytes no row uses any more (a shared text counts when any of its rows lets go)
    std::vector<quint32> recent;  // while filling: arena offset + 1 of a text, by its hash
    int trial = 0;                // texts not found so far, up to the end of the trial; -1: not looking
    quint32 hits = 0;             // texts found during the trial

    bool isString() const { return kind == FieldKind::String || kind == FieldKind::Fixed; }
    int size() const { return int(nulls.size()); }
    bool isNull(int r) const { return nulls[size_t(r)]; }
    std::string_view str(int r) const {
        const quint32& slot = refs[size_t(r)];
        if (slot & kInline) return {reinterpret_cast<const char*>(&slot), (slot >> 24) & 3u};
        return textAt(arena, slot);
    }
    // The text at an arena offset.
    static std::string_view textAt(const std::string& arena, quint32 at) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(arena.data()) + at;
        size_t n = *p++;
        if (n & 0x80) {
            n &= 0x7f;
            for (int shift = 7;; shift += 7) {
                const unsigned char c = *p++;
                n |= size_t(c & 0x7f) << shift;
                if (!(c & 0x80)) break;
            }
        }
        return {reinterpret_cast<const char*>(p), n};
    }
    // A slot for s: inline, or appended to the arena.
    quint32 makeSlot(std::string_view s);
    // The same, or the offset of the same text appended lately.
    quint32 sharedSlot(std::string_view s);

    // fn(v) with the vector that holds the cells (f, i, b or refs), for what is the same for every kind.
    template <class Fn>
    void withCells(Fn&& fn) {
        switch (kind) {
            case FieldKind::Float:
                return fn(f);
            case FieldKind::Integer:
            case FieldKind::DateTime:
                return fn(i);
            case FieldKind::Boolean:
                return fn(b);
            case FieldKind::String:
            case FieldKind::Fixed:
                break;
        }
        fn(refs);
    }
    // What a null cell holds in each of those vectors: nothing, or an empty inline text.
    template <class V>
    static typename V::value_type emptyCell() {
        using T = typename V::value_type;
        return std::is_same_v<T, quint32> ? T(kInline) : T(0);
    }

    QVariant value(int r) const;
    // The value must already have the column's kind (see convertValue).
    void set(int r, const QVariant& v);
    void setNull(int r);
    void setString(int r, std::string_view s);
    // Cell r takes the value of cell sr of a column with the same storage (kinds equal, or both strings).
    void copyCell(int r, const Column& src, int sr);
    bool sameCell(int r, const Column& other, int orow) const;

    void appendNull();
    void appendDouble(double v) {
        nulls.push_back(false);
        f.push_back(v);
    }
    void appendInt(qint64 v) {
        nulls.push_back(false);
        i.push_back(v);
    }
    void appendBool(bool v) {
        nulls.push_back(false);
        b.push_back(v ? 1 : 0);
    }
    void appendString(std::string_view s);
    void append(const QVariant& v);  // converted value or null

    void insertNull(int r);
    void remove(int r);
    void reserve(size_t rows);
    void reserveBytes(size_t bytes);
    void shrink();
    void compact();
    size_t memoryBytes() const;
    // Copies the rows whose keep flag is set, in order.
    std::shared_ptr<Column> select(const std::vector<int>& rows) const;
};

// Converts a value to a kind's surface type (QString, double, qint64, QDateTime, bool) or throws
// DataError naming the field. A null or invalid QVariant stays null.
ORE_DATA_EXPORT QVariant convertValue(FieldKind kind, const QVariant& v, const QString& fieldLabel);

// Typed, column-wise rows. Columns are shared between stores and copied only when written.
class ORE_DATA_EXPORT ColumnStore {
public:
    QList<PacketField> fields;
    std::vector<std::shared_ptr<Column>> cols;
    int rows = 0;

    ColumnStore() = default;
    explicit ColumnStore(const QList<PacketField>& f);

    const Column& col(int c) const { return *cols[size_t(c)]; }
    Column& mutableCol(int c);  // detaches the column when shared
    QVariant value(int r, int c) const { return col(c).value(r); }
    QVariantList row(int r) const;
    void appendRow(const QVariantList& converted);
    void insertRow(int r);  // all null
    void removeRow(int r);
    void shrink();
    size_t memoryBytes() const;
};

}  // namespace ore::data
