// JSON text of data packets. Written by hand and read with simdjson's on-demand parser when it is
// available: packets of hundreds of thousands of rows travel on every retrieval.
#include "columnstore.h"
#include "datapacket.h"
#include "jsonread.h"
#include "packet_p.h"

#include <QAbstractEventDispatcher>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <cstring>

#include <simdjson.h>

namespace ore::data {

namespace {

// Writes JSON text straight into the caller's byte array, which is kept larger than its content
// while writing. Until finish() cuts it to length, the array ends in bytes that aren't part of the
// text.
class JsonOut {
public:
    // Starts behind whatever the array already holds. The hint only saves growing, since need()
    // makes more room when it turns out too small.
    explicit JsonOut(QByteArray& a, qsizetype hint) : m_a(a), m_start(a.size()) {
        m_a.resize(m_start + std::max<qsizetype>(hint, 256));
        m_p = m_a.data() + m_start;
        m_end = m_a.data() + m_a.size();
    }
    void finish() { m_a.resize(m_p - m_a.data()); }

    // Must come before any direct write through m_p. Resizing can move the buffer, so the cursor
    // is kept as an offset and both pointers are set again; at least doubling keeps the number of
    // moves low.
    void need(size_t n) {
        if (size_t(m_end - m_p) >= n) return;
        const qsizetype used = m_p - m_a.data();
        m_a.resize(std::max<qsizetype>(m_a.size() * 2, used + qsizetype(n) + 256));
        m_p = m_a.data() + used;
        m_end = m_a.data() + m_a.size();
    }
    void put(char c) {
        need(1);
        *m_p++ = c;
    }
    void put(const char* s, size_t n) {
        need(n);
        std::memcpy(m_p, s, n);
        m_p += n;
    }
    void lit(const char* s) { put(s, std::strlen(s)); }

    void string(std::string_view s) {
        // Eight bytes at a time up to the first that needs an escape: most texts have none.
        size_t k = 0;
        while (k + 8 <= s.size()) {
            quint64 w;
            std::memcpy(&w, s.data() + k, 8);
            if (!plainBytes(w)) break;
            k += 8;
        }
        // Covers the text and both quotes when nothing is escaped. Escapes take more, and the
        // put() calls check for that themselves.
        need(s.size() + 2);
        *m_p++ = '"';
        // The run starts at 0 and not at k, so the bytes skipped above are copied with the first
        // piece. For a, newline, b the pieces are "a", the two-character escape and "b".
        size_t run = 0;
        for (; k < s.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(s[k]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            put(s.data() + run, k - run);
            run = k + 1;
            char esc[8];
            switch (c) {
                case '"':
                    put("\\\"", 2);
                    break;
                case '\\':
                    put("\\\\", 2);
                    break;
                case '\n':
                    put("\\n", 2);
                    break;
                case '\r':
                    put("\\r", 2);
                    break;
                case '\t':
                    put("\\t", 2);
                    break;
                case '\b':
                    put("\\b", 2);
                    break;
                case '\f':
                    put("\\f", 2);
                    break;
                default:
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    put(esc, 6);
            }
        }
        put(s.data() + run, s.size() - run);
        put('"');
    }
    void string(const QString& s) {
        const QByteArray u = s.toUtf8();
        string(std::string_view(u.constData(), size_t(u.size())));
    }
    void number(double d) {
        // This room also serves thousandths(), which writes through m_p without a check of its
        // own.
        need(32);
        if (thousandths(d)) return;
        const auto r = std::to_chars(m_p, m_p + 32, d);
        // Keep a float recognisable as one for readers that look at the text.
        bool plain = true;
        for (char* q = m_p; q < r.ptr; ++q)
            if (*q == '.' || *q == 'e' || *q == 'E') plain = false;
        m_p = r.ptr;
        // 123456 comes out of to_chars without a point and is written as 123456.0, while 1e+20 is
        // left as it is.
        if (plain) put(".0", 2);
    }
    void integer(qint64 n) {
        // The longest qint64 takes 20 characters with its sign.
        need(24);
        m_p = std::to_chars(m_p, m_p + 24, n).ptr;
    }
    void dateTime(qint64 ms) {
        // Two quotes and 32 characters for the text that writeIsoDateTime puts at the cursor; its
        // result is the length to advance by.
        need(34);
        *m_p++ = '"';
        m_p += writeIsoDateTime(ms, m_p);
        *m_p++ = '"';
    }

private:
    // No byte of w is below 0x20, a quote or a backslash (bytes from 0x80 up never need an escape).
    static bool plainBytes(quint64 w) {
        // Tests eight bytes with one expression. The XOR turns a quote or backslash into a zero
        // byte, and subtracting then sets the top bit of a byte that was zero, or below 0x20 in
        // the first term: 0x0A - 0x20 gives 0xEA, 0x41 - 0x20 gives 0x21. The ~ terms exclude
        // bytes that had the top bit already. A borrow into the next byte can only start at a real
        // match, so the yes or no answer stays exact.
        constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        const quint64 q = w ^ (ones * '"'), b = w ^ (ones * '\\');
        return !((((w - ones * 0x20) & ~w) | ((q - ones) & ~q) | ((b - ones) & ~b)) & highs);
    }

    // Quantities are kept in thousandths, so nearly every float is k / 1000. Such a value below 10^5 has
    // exactly one shortest text that reads back as it, its own decimal digits (any other text that short
    // is at least 0.001 away), and the fixed form is never longer than the exponent form there: that
    // text is written without the general shortest-digits search. Anything else goes to to_chars.
    bool thousandths(double d) {
        // The limit keeps the whole part to five digits, within the 8 characters given to to_chars
        // below. Zero is left to the general path, which keeps the sign of -0.0.
        if (!(d > -1e5 && d < 1e5) || d == 0) return false;
        const qint64 k = std::llround(d * 1000);
        // Dividing back proves that d is the double nearest to k / 1000: 12.34 gives k = 12340 and
        // passes, 0.1234 gives 123 and fails.
        if (double(k) / 1000 != d) return false;
        const quint64 u = quint64(k < 0 ? -k : k);
        if (k < 0) *m_p++ = '-';
        m_p = std::to_chars(m_p, m_p + 8, u / 1000).ptr;
        *m_p++ = '.';
        // For 12.34, u is 12340: the whole part is 12, frac is 340, and the digits "340" lose
        // their last zero. As frac isn't 0 here, the trimming loop stops at a nonzero digit.
        const unsigned frac = unsigned(u % 1000);
        if (frac == 0) {
            *m_p++ = '0';
            return true;
        }
        char digits[3] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
        int n = 3;
        while (digits[n - 1] == '0') --n;
        std::memcpy(m_p, digits, size_t(n));
        m_p += n;
        return true;
    }

    // The caller's array, not owned. Nothing else may resize it while this object is writing, as
    // m_p and m_end point into its buffer.
    QByteArray& m_a;
    qsizetype m_start;
    char* m_p;
    char* m_end;
};

// Null is tested before the kind, so it looks the same for each kind. Date-times share the integer
// vector with Integer and differ only in how they are written.
void writeCell(JsonOut& o, const Column& col, int r) {
    if (col.isNull(r)) {
        o.put("null", 4);
        return;
    }
    switch (col.kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            o.string(col.str(r));
            break;
        case FieldKind::Float:
            o.number(col.f[size_t(r)]);
            break;
        case FieldKind::Integer:
            o.integer(col.i[size_t(r)]);
            break;
        case FieldKind::DateTime:
            o.dateTime(col.i[size_t(r)]);
            break;
        case FieldKind::Boolean:
            if (col.b[size_t(r)])
                o.put("true", 4);
            else
                o.put("false", 5);
            break;
    }
}

// Goes through a one-row column, so that an old value in the log gets the same conversion and the
// same text as a cell of the rows.
void writeValue(JsonOut& o, FieldKind kind, const QVariant& v) {
    Column one(kind);
    one.append(v);
    writeCell(o, one, 0);
}

}  // namespace

// These names are part of the wire format, written as the "type" of each field. A kind that no
// case names goes out as "string".
const char* wireKind(FieldKind k) {
    switch (k) {
        case FieldKind::String:
            return "string";
        case FieldKind::Fixed:
            return "fixed";
        case FieldKind::Float:
            return "float";
        case FieldKind::Integer:
            return "integer";
        case FieldKind::DateTime:
            return "datetime";
        case FieldKind::Boolean:
            return "boolean";
    }
    return "string";
}

// Writes the fields ahead of the rows and the log, which lets decodePacket decode both in place;
// in another order it has to set their text aside. A packet without a store is written as one with
// no fields and no rows.
void DataPacket::appendJson(QByteArray& out) const {
    static const ColumnStore none;
    const ColumnStore& s = m_store ? *m_store : none;
    // A starting size only: the bytes of the text columns plus 12 for each cell.
    size_t hint = 64;
    for (const auto& c : s.cols) hint += c->arena.size() + size_t(s.rows) * 12;
    JsonOut o(out, qsizetype(hint));
    o.lit("{\"fields\":[");
    for (qsizetype k = 0; k < s.fields.size(); ++k) {
        const PacketField& f = s.fields[k];
        if (k) o.put(',');
        o.lit("{\"name\":");
        o.string(f.name);
        o.lit(",\"type\":\"");
        o.lit(wireKind(f.kind));
        o.put('"');
        if ((f.kind == FieldKind::String || f.kind == FieldKind::Fixed) && f.size > 0) {
            o.lit(",\"size\":");
            o.integer(f.size);
        }
        o.put('}');
    }
    o.lit("],\"rows\":[");
    const int ncols = int(s.cols.size());
    std::vector<const Column*> cols;
    for (const auto& c : s.cols) cols.push_back(c.get());
    for (int r = 0; r < s.rows; ++r) {
        if (r) o.put(',');
        o.put('[');
        for (int c = 0; c < ncols; ++c) {
            if (c) o.put(',');
            writeCell(o, *cols[size_t(c)], r);
        }
        o.put(']');
    }
    o.lit("],\"log\":[");
    for (qsizetype k = 0; k < m_log.size(); ++k) {
        const LogEntry& e = m_log[k];
        if (k) o.put(',');
        o.lit(e.op == LogEntry::Op::Update   ? "{\"op\":\"update\""
              : e.op == LogEntry::Op::Insert ? "{\"op\":\"insert\""
                                             : "{\"op\":\"delete\"");
        // An update carries both the row and its old values, an insert only the row, a delete only
        // the old values. readLog asks for the same members.
        if (e.op != LogEntry::Op::Delete) {
            o.lit(",\"row\":");
            o.integer(e.row);
        }
        if (e.op != LogEntry::Op::Insert) {
            o.lit(",\"old\":[");
            for (int c = 0; c < ncols; ++c) {
                if (c) o.put(',');
                // QList::value gives an empty variant past the end, so one entry is written per
                // column even from a short list, which is the count oldValues() insists on.
                writeValue(o, s.fields[c].kind, e.old.value(c));
            }
            o.put(']');
        }
        o.put('}');
    }
    o.lit("]}");
    o.finish();
}

QByteArray DataPacket::toJson() const {
    QByteArray out;
    appendJson(out);
    return out;
}

namespace {

using namespace simdjson;

// Working state for decoding one packet. The store exists only after readFields(), and rows, log
// and cells all need it for their columns and kinds, so that call must come first. Errors leave
// either through detail::malformed or as simdjson_error, which the callers translate.
struct JsonDecoder {
    std::shared_ptr<ColumnStore> store;
    QList<LogEntry> log;
    bool haveFields = false;
    bool haveRows = false;
    // Set while reading inside the main document; null for text that was set aside, where no
    // position is measured.
    ondemand::document* doc = nullptr;
    // End of the whole text being read, not of this packet. It also bounds the scan of date-times,
    // including those in rows that were set aside, as they lie in the same text.
    const char* end = nullptr;

    const char* where() {
        const char* p = nullptr;
        return doc && doc->current_location().get(p) == SUCCESS ? p : nullptr;
    }

    // Sizes the columns from the first rows, so that they grow once instead of doubling.
    void reserveFrom(const char* start, int rowsSeen) {
        // Without a usable position the columns simply grow as they fill.
        const char* now = where();
        if (!start || !now || now <= start || !end) return;
        // 256 rows in 25,600 bytes make 100 bytes per row; with 1,000,000 bytes left that means
        // 10,000 more, and the total becomes 256 + 10,300 + 16 = 10,572. The text left may hold
        // more than rows, so this is an estimate and nothing may depend on it.
        const double perRow = double(now - start) / rowsSeen;
        const double rest = double(end - now) / perRow;
        const size_t total = size_t(rowsSeen + rest * 1.03 + 16);
        for (auto& c : store->cols) {
            c->reserve(total);
            // Text columns also need room for their bytes, scaled from the average so far: 2,560
            // bytes in 256 rows are 10 per row, times the estimated total, plus 3 percent and 64.
            if (c->isString())
                c->reserveBytes(size_t(double(c->arena.size()) / rowsSeen * total * 1.03) + 64);
        }
    }

    static QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
    [[noreturn]] static void twice(std::string_view key) {
        detail::malformed(QStringLiteral("'%1' repetido").arg(text(key)));
    }

    // Members may come in any order. The On-Demand parser hands over repeated keys as they stand,
    // so they are caught here.
    void readFields(ondemand::value v) {
        QList<PacketField> fields;
        for (ondemand::value fv : v.get_array()) {
            PacketField pf;
            bool haveName = false, haveType = false, haveSize = false;
            for (ondemand::field kv : fv.get_object()) {
                const std::string_view key = kv.unescaped_key();
                // Other keys are accepted and ignored; the parser skips a value that nobody reads.
                if (key == "name" || key == "type" || key == "size") {
                    bool& seen = key == "name" ? haveName : key == "type" ? haveType : haveSize;
                    if (seen) twice(key);
                    seen = true;
                }
                if (key == "name") {
                    pf.name = text(kv.value().get_string());
                } else if (key == "type") {
                    const std::string_view t = kv.value().get_string();
                    const auto k = kindFromName(text(t));
                    if (!k) detail::malformed(QStringLiteral("tipo '%1' desconhecido").arg(text(t)));
                    pf.kind = *k;
                } else if (key == "size") {
                    ondemand::value sv = kv.value();
                    // A null size counts as none given and leaves the default.
                    if (sv.type() != ondemand::json_type::null) {
                        const int64_t n = sv.get_int64();
                        // The upper limit of 1,073,741,824 makes the conversion to int exact.
                        if (n < 0 || n > (1 << 30)) detail::malformed(QStringLiteral("tamanho inválido"));
                        pf.size = int(n);
                    }
                }
            }
            if (!haveName || pf.name.isEmpty()) detail::malformed(QStringLiteral("campo sem nome"));
            if (!haveType) detail::malformed(QStringLiteral("campo %1 sem tipo").arg(pf.name));
            // Names that differ only in case count as the same field, so "Id" next to "ID" is
            // refused.
            for (const PacketField& other : fields)
                if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0)
                    detail::malformed(QStringLiteral("campo %1 repetido").arg(pf.name));
            fields.append(pf);
        }
        store = std::make_shared<ColumnStore>(fields);
        haveFields = true;
    }

    // The row is counted from zero; an old value from the log comes with -1, having no row of its
    // own.
    [[noreturn]] void badCell(int row, int c) {
        detail::malformed(QStringLiteral("linha %1: valor incompatível com o campo %2 (%3)")
                              .arg(row)
                              .arg(store->fields[c].name, kindName(store->fields[c].kind)));
    }

    // The expected kind is tried first; only a miss looks at what the value is.
    void cell(Column& col, ondemand::value v, int row, int c) {
        // Each path appends exactly one entry or throws, which keeps the columns equally long. It
        // relies on a failed typed read leaving the value in place, so that another type, or null,
        // can still be tried.
        switch (col.kind) {
            case FieldKind::String:
            case FieldKind::Fixed: {
                std::string_view sv;
                if (v.get_string().get(sv) == SUCCESS) return col.appendString(sv);
                break;
            }
            case FieldKind::Float: {
                double d;
                if (v.get_double().get(d) == SUCCESS) return col.appendDouble(d);
                break;
            }
            case FieldKind::Integer: {
                int64_t n;
                if (v.get_int64().get(n) == SUCCESS) return col.appendInt(n);
                double d;
                // Accepts whole numbers written as floats, such as 3.0 or 1e3, and refuses 2.5.
                // The limit stays below 2^63, about 9.223e18, beyond which the cast would be
                // undefined.
                if (v.type() == ondemand::json_type::number && v.get_double().get(d) == SUCCESS &&
                    d == std::trunc(d) && std::fabs(d) < 9.2e18)
                    return col.appendInt(qint64(d));
                break;
            }
            case FieldKind::DateTime: {
                // A date-time has no escapes: read it in place instead of unescaping a copy.
                ondemand::raw_json_string raw;
                // The raw string starts after the opening quote and has no length, so the closing
                // quote is searched for, within 32 characters and the end of the text. A backslash
                // stops the search and the cell is refused. Being a string, the value can't be
                // null, hence badCell directly.
                if (v.get_raw_json_string().get(raw) == SUCCESS) {
                    const char* p = raw.raw();
                    const char* q = p;
                    while (q < end && q - p < 32 && *q != '"' && *q != '\\') ++q;
                    qint64 ms = 0;
                    if (q < end && *q == '"' && parseIsoDateTime(std::string_view(p, size_t(q - p)), &ms))
                        return col.appendInt(ms);
                    badCell(row, c);
                }
                break;
            }
            case FieldKind::Boolean: {
                bool b;
                if (v.get_bool().get(b) == SUCCESS) return col.appendBool(b);
                break;
            }
        }
        bool isNull = false;
        // Null is accepted for any kind, whatever the field.
        if (v.is_null().get(isNull) == SUCCESS && isNull) return col.appendNull();
        badCell(row, c);
    }

    // Needs the store from readFields(). The row count is set only once the whole array has been
    // read.
    void readRows(ondemand::value v) {
        ColumnStore& s = *store;
        const int ncols = int(s.cols.size());
        std::vector<Column*> cols;
        for (auto& c : s.cols) cols.push_back(c.get());
        int row = 0;
        const char* start = where();
        for (ondemand::value rv : v.get_array()) {
            // Reached once, when a 257th row arrives, so the average rests on 256 complete rows.
            // Smaller packets do without the estimate.
            if (row == 256) reserveFrom(start, row);
            int c = 0;
            for (ondemand::value cv : rv.get_array()) {
                // Checked before the column is looked up, as c would otherwise run past the end of
                // cols.
                if (c >= ncols) detail::malformed(QStringLiteral("linha %1 com valores demais").arg(row));
                cell(*cols[size_t(c)], cv, row, c);
                ++c;
            }
            if (c != ncols)
                detail::malformed(
                    QStringLiteral("linha %1 com %2 valores em vez de %3").arg(row).arg(c).arg(ncols));
            ++row;
        }
        s.rows = row;
        haveRows = true;
    }

    // Old values are read by the same cell() as the rows, each into a one-row column of its
    // field's kind, so they follow the same type rules. There must be exactly one for each field.
    QVariantList oldValues(ondemand::value v) {
        QVariantList out;
        const int ncols = int(store->cols.size());
        int c = 0;
        for (ondemand::value cv : v.get_array()) {
            if (c >= ncols) detail::malformed(QStringLiteral("valores anteriores demais"));
            Column one(store->fields[c].kind);
            cell(one, cv, -1, c);
            out.append(one.value(0));
            ++c;
        }
        if (c != ncols)
            detail::malformed(
                QStringLiteral("valores anteriores com %1 colunas em vez de %2").arg(c).arg(ncols));
        return out;
    }

    void readLog(ondemand::value v) {
        // A null log stands for an empty one.
        if (v.type() == ondemand::json_type::null) return;
        for (ondemand::value ev : v.get_array()) {
            LogEntry e;
            bool haveOp = false, haveRow = false, haveOld = false;
            for (ondemand::field kv : ev.get_object()) {
                const std::string_view key = kv.unescaped_key();
                if (key == "op" || key == "row" || key == "old") {
                    const bool seen = key == "op" ? haveOp : key == "row" ? haveRow : haveOld;
                    if (seen) twice(key);
                }
                if (key == "op") {
                    const std::string_view op = kv.value().get_string();
                    if (!detail::logOpFromName(QUtf8StringView(op.data(), qsizetype(op.size())), &e.op))
                        detail::malformed(QStringLiteral("operação '%1' desconhecida").arg(text(op)));
                    haveOp = true;
                } else if (key == "row") {
                    const int64_t r = kv.value().get_int64();
                    // Clamping keeps the conversion from wrapping: 4294967296 cast to int would
                    // become 0, a valid looking row. Clamped, it stays far out of range for
                    // checkLog to judge.
                    e.row = int(std::clamp<int64_t>(r, -1, std::numeric_limits<int>::max()));
                    haveRow = true;
                } else if (key == "old") {
                    // Needs the kinds of the fields, which is why a log ahead of the fields has to
                    // wait.
                    e.old = oldValues(kv.value());
                    haveOld = true;
                }
            }
            // Checked after the whole object, since "op" may come after the members it calls for.
            if (!haveOp) detail::malformed(QStringLiteral("alteração sem 'op'"));
            if (e.op != LogEntry::Op::Delete && !haveRow)
                detail::malformed(QStringLiteral("alteração sem 'row'"));
            if (e.op != LogEntry::Op::Insert && !haveOld)
                detail::malformed(QStringLiteral("alteração sem 'old'"));
            // A row given with a delete, or old values given with an insert, are read and then
            // dropped, so entries of one operation have the same form in memory.
            if (e.op == LogEntry::Op::Delete) e.row = -1;
            if (e.op == LogEntry::Op::Insert) e.old.clear();
            log.append(std::move(e));
        }
    }
};

}  // namespace

namespace {

// The thread's parser. Its buffers come to about six times the text of the largest packet it read;
// those of a small packet are kept for the next one, those of a large packet only until the thread
// is back in its event loop (the other packets of the same answer or operation reuse them), or not
// at all on a thread without one (the server's workers). Back in the event loop, the heap's pages
// freed meanwhile (the lists that the new packets replaced) go back to the system too.
constexpr size_t kKeptParserCapacity = size_t(1) << 20;
// Documents point into this parser's buffers, so it may be replaced only when none is being read;
// read() asks for the release only after its outermost document is gone.
thread_local ondemand::parser t_parser;
// Keeps one queued release per thread, however many packets are read before the event loop runs.
thread_local bool t_releasePending = false;

// Runs later than it was asked for, so the size is tested again. The flag is cleared first, or an
// early return would block further releases on this thread.
void releaseInLoop() {
    t_releasePending = false;
    if (t_parser.capacity() <= kKeptParserCapacity) return;
    t_parser = ondemand::parser{};
    detail::releaseFreedMemory();
}

void scheduleRelease() {
    if (t_releasePending || t_parser.capacity() <= kKeptParserCapacity) return;
    // The dispatcher of the current thread; as the queued call is delivered in the thread the
    // object lives in, it reaches the right t_parser.
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (!loop) {
        t_parser = ondemand::parser{};
        return;
    }
    t_releasePending = true;
    QMetaObject::invokeMethod(loop, &releaseInLoop, Qt::QueuedConnection);
}

// A text that a parser of its own reads while the thread's parser is in the middle of a document:
// rows ahead of their field list.
thread_local ondemand::parser t_laterParser;
// The document the thread's parser is reading, and where its padded text ends.
thread_local ondemand::document* t_doc = nullptr;
thread_local const char* t_end = nullptr;

[[noreturn]] void unreadableJson(const simdjson_error& e) {
    // Nesting that is too deep gets a message with the limit, as simdjson's own text is otherwise
    // passed on.
    if (e.error() == DEPTH_ERROR)
        detail::malformed(QStringLiteral("valores aninhados demais (no máximo %1)").arg(DEFAULT_MAX_DEPTH));
    detail::malformed(QStringLiteral("JSON ilegível (%1)").arg(QString::fromUtf8(e.what())));
}

// The packet object at v, in the document being read. Rows or a log ahead of the field list are read
// from their own text once the fields are known.
DataPacket decodePacket(ondemand::value v) {
    // Reads the members in whatever order they come, then the parts set aside, and checks the log
    // last.
    JsonDecoder dec;
    dec.doc = t_doc;
    dec.end = t_end;
    std::string_view rowsText, logText;
    int rowsSeen = 0, logSeen = 0;
    ondemand::object obj;
    if (v.get_object().get(obj) != SUCCESS) detail::malformed(QStringLiteral("o pacote deve ser um objeto"));
    for (ondemand::field kv : obj) {
        const std::string_view key = kv.unescaped_key();
        if (key == "fields") {
            if (dec.haveFields) detail::malformed(QStringLiteral("'fields' repetido"));
            dec.readFields(kv.value());
        } else if (key == "rows" || key == "log") {
            const bool rows = key == "rows";
            // Counted here because haveRows says nothing yet about rows that were only set aside.
            if (++(rows ? rowsSeen : logSeen) > 1) JsonDecoder::twice(key);
            ondemand::value later = kv.value();
            // With the fields known the value is decoded on the spot. Otherwise raw_json() only
            // steps over the array and keeps its text; a null log has nothing to keep and is let
            // through.
            if (dec.haveFields)
                rows ? dec.readRows(later) : dec.readLog(later);
            else if (later.type() == ondemand::json_type::array)
                (rows ? rowsText : logText) = ondemand::array(later.get_array()).raw_json();
            else if (rows || later.type() != ondemand::json_type::null)
                detail::malformed(QStringLiteral("'%1' deve ser uma lista").arg(rows ? "rows" : "log"));
        }
    }
    if (!dec.haveFields) detail::malformed(QStringLiteral("falta a lista 'fields'"));
    for (const bool rows : {true, false}) {
        const std::string_view later = rows ? rowsText : logText;
        // An array's text has at least its two brackets, so an empty view means that nothing was
        // set aside.
        if (later.empty()) continue;
        // Inside the padded text: what follows the value there serves as its padding.
        const padded_string_view view(later.data(), later.size(),
                                      size_t(t_end - later.data()) + SIMDJSON_PADDING);
        // The thread's own parser is still in the middle of the outer document, hence the second
        // one. This document ends with each turn of the loop, which frees the parser for the log.
        ondemand::document doc = t_laterParser.iterate(view);
        dec.doc = nullptr;
        rows ? dec.readRows(doc.get_value()) : dec.readLog(doc.get_value());
    }
    // Rows are required, even if empty; a packet without a log just has an empty one.
    if (!dec.haveRows) detail::malformed(QStringLiteral("falta a lista 'rows'"));
    // Compares the log with the rows, so both must be complete, whatever their order in the text.
    detail::checkLog(*dec.store, dec.log);
    dec.store->shrink();
    return DataPacket(dec.store, dec.log);
}

}  // namespace

namespace json {

// Makes the text the thread's current document while fn runs; packet() finds it through t_doc and
// t_end and so works only inside fn.
void read(QByteArrayView text, const std::function<void(ondemand::document&)>& fn) {
    ondemand::parser& parser = t_parser;
    // Puts the former document back on each way out, exceptions included. Being declared before
    // the padded copy and the document, it is destroyed after them, when no one uses the parser's
    // buffers any more and they can be let go.
    struct Release {
        ondemand::document* doc = t_doc;
        const char* end = t_end;
        ~Release() {
            t_doc = doc;
            t_end = end;
            if (!doc) scheduleRelease();
        }
    } release;
    // A parser serves one document at a time; starting another would invalidate the one being
    // read. The release object then restores what was there and schedules nothing.
    if (t_doc) detail::malformed(QStringLiteral("leitura de JSON dentro de outra"));
    // simdjson reads some bytes past the end of its input, so it works on a copy with padding.
    // Views into the text are valid only until read() returns.
    const padded_string padded(text.data(), size_t(text.size()));
    try {
        ondemand::document doc = parser.iterate(padded);
        t_doc = &doc;
        t_end = padded.data() + padded.size();
        fn(doc);
        // The position can be read only while something is left, so success means trailing text,
        // as in "{} x". It follows that fn has to read its value to the end.
        const char* rest = nullptr;
        if (doc.current_location().get(rest) == SUCCESS)
            detail::malformed(QStringLiteral("texto após o fim do valor"));
    } catch (const simdjson_error& e) {
        unreadableJson(e);
    }
}

// Translates simdjson's errors itself, so that code inside fn already sees them in the packets'
// own form.
DataPacket packet(ondemand::value v) {
    try {
        return decodePacket(v);
    } catch (const simdjson_error& e) {
        unreadableJson(e);
    }
}

void appendString(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    // Exact for a text without escapes; the writer grows by itself for others.
    JsonOut o(out, utf8.size() + 2);
    o.string(std::string_view(utf8.constData(), size_t(utf8.size())));
    o.finish();
}

}  // namespace json

DataPacket DataPacket::fromJson(QByteArrayView json) {
    DataPacket p;
    // Calls decodePacket and not packet(), as read() already translates the parser's errors.
    json::read(json, [&](ondemand::document& doc) { p = decodePacket(doc.get_value()); });
    return p;
}

}  // namespace ore::data
