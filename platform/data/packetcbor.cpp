// CBOR bytes of a packet read in one pass straight into the columns, without a QCborValue tree.
#include "columnstore.h"
#include "datapacket.h"
#include "packet_p.h"

#include <QCborStreamReader>
#include <cmath>
#include <cstring>
#include <limits>

namespace ore::data {

namespace {

// Thrown by CborDecoder when rows or log come before the fields, as cells cannot be typed without
// columns. fromCborBytes catches it and goes through the value tree instead.
struct RowsBeforeFields {};

// The tolerant reader, built on Qt's stream reader. It accepts tags, chunked strings, indefinite
// lengths and unknown keys, and words the error for a faulty packet. Each helper leaves the reader
// just past what it consumed, so the calls must follow the order of the bytes.
class CborDecoder {
public:
    CborDecoder(QCborStreamReader& rd, qsizetype size) : m_rd(rd), m_size(size) {}

    DataPacket run() {
        if (!m_rd.isMap() || !m_rd.enterContainer()) bad(QStringLiteral("o pacote deve ser um mapa"));
        bool haveRows = false, haveLog = false;
        while (m_rd.hasNext()) {
            const QString key = text();
            if (key == u"fields") {
                if (m_store) bad(QStringLiteral("'fields' repetido"));
                readFields();
            } else if (key == u"rows") {
                if (!m_store) throw RowsBeforeFields{};
                if (haveRows) bad(QStringLiteral("'rows' repetido"));
                readRows();
                haveRows = true;
            } else if (key == u"log") {
                if (!m_store) throw RowsBeforeFields{};
                if (haveLog) bad(QStringLiteral("'log' repetido"));
                readLog();
                haveLog = true;
            } else {
                skip();
            }
        }
        leave();
        if (!m_store) bad(QStringLiteral("falta a lista 'fields'"));
        if (!haveRows) bad(QStringLiteral("falta a lista 'rows'"));
        // Leaving the outer map must land exactly on the end of the input.
        if (m_rd.currentOffset() != m_size) bad(QStringLiteral("dados após o fim do pacote"));
        // Waits until the whole map is read because the log may stand before the rows, and its
        // indexes can be checked only once the row count is known.
        detail::checkLog(*m_store, m_log);
        m_store->shrink();
        return DataPacket(m_store, m_log);
    }

private:
    [[noreturn]] void bad(const QString& why) {
        // A stream error takes precedence: it usually makes the following type test fail too, and
        // the caller's wording would then hide the real cause.
        if (m_rd.lastError() != QCborError::NoError)
            detail::malformed(QStringLiteral("CBOR ilegível (%1)").arg(m_rd.lastError().toString()));
        detail::malformed(why);
    }

    void skip() {
        // next() passes a nested list or map as a whole, but for a tag it moves just to the tagged
        // item, which is what untag relies on.
        if (!m_rd.next()) bad(QStringLiteral("CBOR ilegível"));
    }
    void enter(bool array) {
        if ((array ? !m_rd.isArray() : !m_rd.isMap()) || !m_rd.enterContainer())
            bad(array ? QStringLiteral("lista esperada") : QStringLiteral("mapa esperado"));
    }
    void leave() {
        // hasNext() turns false on a read error as well as at the end of a container, so the error
        // is tested here before the loop's end is believed.
        if (m_rd.lastError() != QCborError::NoError || !m_rd.leaveContainer())
            bad(QStringLiteral("CBOR ilegível"));
    }
    void untag() {
        while (m_rd.isTag()) skip();
    }
    // Consumes the item only when it is null or undefined; otherwise the reader stays put for the
    // caller to try another type.
    bool null() {
        if (!m_rd.isNull() && !m_rd.isUndefined()) return false;
        skip();
        return true;
    }

    QString text() {
        untag();
        if (!m_rd.isString()) bad(QStringLiteral("texto esperado"));
        QString s;
        // A string may come in chunks, and readString() must be called until it reports the end
        // before the reader moves on to the next item.
        auto r = m_rd.readString();
        while (r.status == QCborStreamReader::Ok) {
            s += r.data;
            r = m_rd.readString();
        }
        if (r.status == QCborStreamReader::Error) bad(QStringLiteral("texto ilegível"));
        return s;
    }

    // On false nothing has been consumed, which lets real() and cell() try the same item as
    // another type.
    bool integer(qint64* out) {
        if (m_rd.isUnsignedInteger()) {
            const quint64 v = m_rd.toUnsignedInteger();
            if (v > quint64(std::numeric_limits<qint64>::max())) return false;
            *out = qint64(v);
        } else if (m_rd.isNegativeInteger()) {
            // Qt hands the magnitude: -1 comes as 1, and -2^64 as 0.
            const quint64 v = quint64(m_rd.toNegativeInteger());
            // The limit is 2^63, the magnitude of the smallest qint64. That one value is given
            // directly, as 2^63 itself does not fit in a qint64 to be negated.
            const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
            if (v == 0 || v > limit) return false;
            *out = v == limit ? std::numeric_limits<qint64>::min() : -qint64(v);
        } else {
            return false;
        }
        skip();
        return true;
    }

    // Takes all three float widths and also integers, since a writer may send 5 for 5.0. Integers
    // beyond 2^53 are rounded to a double.
    bool real(double* out) {
        qint64 n = 0;
        if (m_rd.isDouble())
            *out = m_rd.toDouble();
        else if (m_rd.isFloat())
            *out = double(m_rd.toFloat());
        else if (m_rd.isFloat16())
            *out = double(float(m_rd.toFloat16()));
        else if (integer(&n)) {
            *out = double(n);
            return true;
        } else
            return false;
        skip();
        return std::isfinite(*out);  // the wire's JSON form has no room for the others
    }

    void readFields() {
        QList<PacketField> fields;
        enter(true);
        while (m_rd.hasNext()) {
            enter(false);
            PacketField pf;
            bool haveType = false;
            while (m_rd.hasNext()) {
                const QString key = text();
                if (key == u"name") {
                    pf.name = text();
                } else if (key == u"type") {
                    const QString t = text();
                    const auto k = kindFromName(t);
                    if (!k) bad(QStringLiteral("tipo '%1' desconhecido").arg(t));
                    pf.kind = *k;
                    haveType = true;
                } else if (key == u"size") {
                    qint64 n = 0;
                    if (!null()) {
                        // A null size leaves the field's default; a number must lie between 0 and
                        // 2^30, so the narrowing to int is exact.
                        if (!integer(&n) || n < 0 || n > (1 << 30)) bad(QStringLiteral("tamanho inválido"));
                        pf.size = int(n);
                    }
                } else {
                    skip();
                }
            }
            leave();
            if (pf.name.isEmpty()) bad(QStringLiteral("campo sem nome"));
            if (!haveType) bad(QStringLiteral("campo %1 sem tipo").arg(pf.name));
            for (const PacketField& other : fields)
                if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0)
                    bad(QStringLiteral("campo %1 repetido").arg(pf.name));
            fields.append(pf);
        }
        leave();
        // From here on m_store is set, which run() takes as the sign that the fields are known.
        m_store = std::make_shared<ColumnStore>(fields);
    }

    [[noreturn]] void badCell(int row, int c) {
        bad(QStringLiteral("linha %1: valor incompatível com o campo %2 (%3)")
                .arg(row)
                .arg(m_store->fields[c].name, kindName(m_store->fields[c].kind)));
    }

    // Appends exactly one value to the column or does not return. A case that breaks out of the
    // switch has found a wrong type or an unreadable value and ends in badCell.
    void cell(Column& col, int row, int c) {
        untag();
        if (null()) return col.appendNull();
        switch (col.kind) {
            case FieldKind::String:
            case FieldKind::Fixed: {
                if (!m_rd.isString()) break;
                const QByteArray u = text().toUtf8();
                return col.appendString(std::string_view(u.constData(), size_t(u.size())));
            }
            case FieldKind::Float: {
                double d = 0;
                if (real(&d)) return col.appendDouble(d);
                break;
            }
            case FieldKind::Integer: {
                qint64 n = 0;
                // Order matters: integer() leaves a float unread, so real() can then look at the
                // same item.
                if (integer(&n)) return col.appendInt(n);
                double d = 0;
                // Whole floats are accepted, so 5.0 is stored as 5 while 5.5 is refused. The bound
                // lies just under 2^63 (about 9.223e18), which keeps the cast in range.
                if (real(&d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return col.appendInt(qint64(d));
                break;
            }
            case FieldKind::DateTime: {
                if (!m_rd.isString()) break;
                const QByteArray u = text().toUtf8();
                qint64 ms = 0;
                // Date-times arrive as ISO text and are stored as integer milliseconds.
                if (parseIsoDateTime(std::string_view(u.constData(), size_t(u.size())), &ms))
                    return col.appendInt(ms);
                break;
            }
            case FieldKind::Boolean:
                if (!m_rd.isBool()) break;
                col.appendBool(m_rd.toBool());
                skip();
                return;
        }
        badCell(row, c);
    }

    void readRows() {
        const int ncols = int(m_store->cols.size());
        // An indefinite-length list has no count, and then nothing is reserved. A known count is
        // compared by dividing the packet size, which cannot overflow: 1000 bytes and 10 columns
        // allow a reservation for up to 100 rows. A larger count is not refused here, the columns
        // simply grow as cells arrive.
        const bool known = m_rd.isLengthKnown();
        const quint64 expected = known ? m_rd.length() : 0;
        enter(true);
        // Every cell takes at least a byte: a length beyond that is a lie, not a reason to allocate.
        if (known && expected <= quint64(m_size) / quint64(std::max(ncols, 1)))
            for (auto& c : m_store->cols) c->reserve(size_t(expected));
        int row = 0;
        while (m_rd.hasNext()) {
            enter(true);
            int c = 0;
            while (m_rd.hasNext()) {
                // Tested before the cell is read, as there is no column to index for an extra
                // value.
                if (c >= ncols) bad(QStringLiteral("linha %1 com valores demais").arg(row));
                cell(*m_store->cols[size_t(c)], row, c);
                ++c;
            }
            leave();
            // A short row would leave the columns with different lengths, so it is refused too.
            if (c != ncols)
                bad(QStringLiteral("linha %1 com %2 valores em vez de %3").arg(row).arg(c).arg(ncols));
            ++row;
        }
        leave();
        m_store->rows = row;
    }

    // Reads the former values of one row, in column order, and needs as many as there are columns.
    QVariantList oldValues() {
        const int ncols = int(m_store->cols.size());
        QVariantList out;
        enter(true);
        int c = 0;
        while (m_rd.hasNext()) {
            if (c >= ncols) bad(QStringLiteral("valores anteriores demais"));
            // A throwaway one-cell column puts old values through the same type rules and
            // conversions as the rows.
            Column one(m_store->fields[c].kind);
            cell(one, -1, c);
            out.append(one.value(0));
            ++c;
        }
        leave();
        if (c != ncols)
            bad(QStringLiteral("valores anteriores com %1 colunas em vez de %2").arg(c).arg(ncols));
        return out;
    }

    void readLog() {
        if (null()) return;
        enter(true);
        while (m_rd.hasNext()) {
            enter(false);
            LogEntry e;
            bool haveOp = false, haveRow = false, haveOld = false;
            while (m_rd.hasNext()) {
                const QString key = text();
                if (key == u"op") {
                    const QString op = text();
                    if (!detail::logOpFromName(op, &e.op))
                        bad(QStringLiteral("operação '%1' desconhecida").arg(op));
                    haveOp = true;
                } else if (key == u"row") {
                    qint64 r = 0;
                    if (!integer(&r)) bad(QStringLiteral("'row' deve ser um número inteiro"));
                    // Clamped so that the narrowing to int cannot wrap a huge index into a
                    // plausible one; checkLog then judges the range.
                    e.row = int(std::clamp<qint64>(r, -1, std::numeric_limits<int>::max()));
                    haveRow = true;
                } else if (key == u"old") {
                    e.old = oldValues();
                    haveOld = true;
                } else {
                    skip();
                }
            }
            leave();
            if (!haveOp) bad(QStringLiteral("alteração sem 'op'"));
            // What an entry must carry depends on its operation: an insert needs a row, a delete
            // needs old values, and any other operation needs both.
            if (e.op != LogEntry::Op::Delete && !haveRow) bad(QStringLiteral("alteração sem 'row'"));
            if (e.op != LogEntry::Op::Insert && !haveOld) bad(QStringLiteral("alteração sem 'old'"));
            // The parts an operation does not use are reset whatever the packet held, so later
            // code sees one form per operation.
            if (e.op == LogEntry::Op::Delete) e.row = -1;
            if (e.op == LogEntry::Op::Insert) e.old.clear();
            m_log.append(std::move(e));
        }
        leave();
    }

    // Borrowed from the caller, as fromCborBytes keeps the reader alive for the whole run.
    QCborStreamReader& m_rd;
    qsizetype m_size;
    // Null until the fields have been read, and so also the flag for their presence.
    std::shared_ptr<ColumnStore> m_store;
    QList<LogEntry> m_log;
};

// The CBOR that packets are written in (definite lengths, no tags): read byte by byte into the
// columns. Anything else, and any fault, is left to the stream reader above, which also words the
// error.
class FastCbor {
public:
    // Means that the bytes are not handled here, not that they are wrong. The object and its
    // half-filled columns are dropped, and reading starts again from the first byte with
    // CborDecoder.
    struct Unsupported {};

    FastCbor(const char* p, qsizetype n)
        : m_p(reinterpret_cast<const quint8*>(p)), m_end(reinterpret_cast<const quint8*>(p) + n) {}

    DataPacket run() {
        // Major type 5 is a map, and its argument is the number of key and value pairs.
        const quint64 entries = head(5);
        bool haveRows = false;
        QList<LogEntry> log;
        for (quint64 k = 0; k < entries; ++k) {
            const std::string_view key = text();
            if (key == "fields" && !m_store) {
                readFields();
            } else if (key == "rows" && m_store && !haveRows) {
                readRows();
                haveRows = true;
            } else if (key == "log" && m_store) {
                readLog(log);
            } else {
                // Covers an unknown key as well as rows or a log that come before the fields.
                throw Unsupported{};
            }
        }
        if (!m_store || !haveRows || m_p != m_end) throw Unsupported{};
        detail::checkLog(*m_store, log);
        m_store->shrink();
        return DataPacket(m_store, log);
    }

private:
    // Bounds are tested before each read here and in argument() and text(), so the cursor never
    // passes the end.
    quint8 byte() {
        if (m_p >= m_end) throw Unsupported{};
        return *m_p++;
    }
    quint64 argument(quint8 info) {
        if (info < 24) return info;
        // Values under 24 are the argument itself; 24 to 27 announce 1, 2, 4 or 8 big-endian
        // bytes. The bytes 19 01 00 have info 25 and give 256. Info 28 to 31, which includes
        // indefinite lengths, gives n = 0 and is refused.
        int n = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (!n || m_end - m_p < n) throw Unsupported{};
        quint64 v = 0;
        while (n--) v = v << 8 | *m_p++;
        return v;
    }
    quint64 head(quint8 major) {
        const quint8 b = byte();
        // The top three bits are the major type and the low five the info: 0x83 is major type 4
        // with argument 3, a list of three items.
        if (b >> 5 != major) throw Unsupported{};
        return argument(b & 0x1f);
    }
    // Returns a view into the input, without a copy, so it is valid only as long as the packet's
    // bytes are.
    std::string_view text() {
        const quint64 n = head(3);
        // Compared with what is left before the cursor moves, so a huge length cannot carry it
        // past the end.
        if (n > quint64(m_end - m_p)) throw Unsupported{};
        const std::string_view s(reinterpret_cast<const char*>(m_p), size_t(n));
        m_p += n;
        if (!validUtf8(s)) throw Unsupported{};
        return s;
    }
    static bool validUtf8(std::string_view s) {
        const auto* p = reinterpret_cast<const quint8*>(s.data());
        const auto* e = p + s.size();
        while (p < e) {
            const quint8 c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int n;
            quint32 cp;
            // The lead byte tells how many continuation bytes follow (n) and supplies the top
            // bits. For C3 A9, n is 1 and cp goes from 3 to 3 << 6 | 0x29 = 0xE9.
            if ((c & 0xe0) == 0xc0) {
                n = 1;
                cp = c & 0x1f;
            } else if ((c & 0xf0) == 0xe0) {
                n = 2;
                cp = c & 0x0f;
            } else if ((c & 0xf8) == 0xf0) {
                n = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            // The whole sequence must fit before its continuation bytes are read.
            if (e - p < n + 1) return false;
            for (int k = 1; k <= n; ++k) {
                if ((p[k] & 0xc0) != 0x80) return false;
                cp = cp << 6 | (p[k] & 0x3f);
            }
            static const quint32 least[] = {0, 0x80, 0x800, 0x10000};
            // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes
            // to 0, below the least value 0x80 for two bytes.
            if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
            p += n + 1;
        }
        return true;
    }

    // One value: its major type and argument, a double for floats.
    struct Item {
        quint8 major;
        // For major type 7 this holds the simple value itself: 20 false, 21 true, 22 null, 23
        // undefined.
        quint8 info;
        quint64 arg;
        double real;
    };
    // For strings, lists and maps just the head is consumed and arg holds the length; the content
    // is still to be read.
    Item item() {
        const quint8 b = byte();
        Item it{quint8(b >> 5), quint8(b & 0x1f), 0, 0};
        if (it.major == 7) {
            if (it.info == 25) {
                const quint16 h = quint16(argument(25));
                const int e = (h >> 10) & 0x1f, m = h & 0x3ff;
                if (e == 31) throw Unsupported{};
                // Half precision: a normal value is (1024 + m) * 2^(e - 25), so 0x3C00, with e =
                // 15 and m = 0, gives 1024 * 2^-10 = 1. Exponent 0 marks subnormals, which lack
                // the implied 1024.
                it.real = e ? std::ldexp(double(m + 1024), e - 25) : std::ldexp(double(m), -24);
                if (h & 0x8000) it.real = -it.real;
            } else if (it.info == 26) {
                const quint32 bits = quint32(argument(26));
                float f;
                std::memcpy(&f, &bits, 4);
                it.real = f;
            } else if (it.info == 27) {
                const quint64 bits = argument(27);
                std::memcpy(&it.real, &bits, 8);
            } else if (it.info >= 24) {
                // Refuses the one-byte simple values, the reserved codes and the break mark.
                throw Unsupported{};
            }
            return it;
        }
        if (it.major == 6 || it.info > 27) throw Unsupported{};  // tags, indefinite lengths
        it.arg = argument(it.info);
        return it;
    }
    static bool isNull(const Item& it) { return it.major == 7 && (it.info == 22 || it.info == 23); }

    void readFields() {
        QList<PacketField> fields;
        const quint64 n = head(4);
        for (quint64 k = 0; k < n; ++k) {
            const quint64 entries = head(5);
            PacketField pf;
            bool haveType = false;
            for (quint64 e = 0; e < entries; ++e) {
                const std::string_view key = text();
                if (key == "name") {
                    const std::string_view v = text();
                    pf.name = QString::fromUtf8(v.data(), qsizetype(v.size()));
                } else if (key == "type") {
                    const std::string_view v = text();
                    const auto kind = kindFromName(QString::fromUtf8(v.data(), qsizetype(v.size())));
                    if (!kind) throw Unsupported{};
                    pf.kind = *kind;
                    haveType = true;
                } else if (key == "size") {
                    const Item it = item();
                    // A null size is also turned away here; CborDecoder accepts it.
                    if (it.major != 0 || it.arg > (1u << 30)) throw Unsupported{};
                    pf.size = int(it.arg);
                } else {
                    throw Unsupported{};
                }
            }
            if (pf.name.isEmpty() || !haveType) throw Unsupported{};
            for (const PacketField& other : fields)
                if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0) throw Unsupported{};
            fields.append(pf);
        }
        m_store = std::make_shared<ColumnStore>(fields);
    }

    void cell(Column& col) {
        // Remembered because item() consumes a string's head, and text() has to start from that
        // head again.
        const quint8* at = m_p;
        const Item it = item();
        if (isNull(it)) return col.appendNull();
        switch (col.kind) {
            case FieldKind::String:
            case FieldKind::Fixed:
            case FieldKind::DateTime: {
                if (it.major != 3) break;
                m_p = at;
                const std::string_view s = text();
                if (col.kind != FieldKind::DateTime) return col.appendString(s);
                qint64 ms = 0;
                if (parseIsoDateTime(s, &ms)) return col.appendInt(ms);
                break;
            }
            case FieldKind::Float:
                // The info test keeps simple values such as true out of a float column, as their
                // real is 0 and would pass as a number.
                if (it.major == 7 && it.info >= 25 && std::isfinite(it.real))
                    return col.appendDouble(it.real);
                // Up to 2^53 every integer is exact as a double. Larger ones go to CborDecoder,
                // which rounds them.
                if (it.major == 0 && it.arg <= (quint64(1) << 53)) return col.appendDouble(double(it.arg));
                if (it.major == 1 && it.arg < (quint64(1) << 53))
                    return col.appendDouble(-1.0 - double(it.arg));
                break;
            case FieldKind::Integer:
                if (it.major == 0 && it.arg <= quint64(std::numeric_limits<qint64>::max()))
                    return col.appendInt(qint64(it.arg));
                // Major type 1 encodes -1 - arg, so the largest arg allowed, 2^63 - 1, gives
                // exactly the smallest qint64 without overflow.
                if (it.major == 1 && it.arg <= quint64(std::numeric_limits<qint64>::max()))
                    return col.appendInt(-1 - qint64(it.arg));
                break;
            case FieldKind::Boolean:
                if (it.major == 7 && (it.info == 20 || it.info == 21)) return col.appendBool(it.info == 21);
                break;
        }
        // Also reached by valid cells that are rare, such as 5.0 in an integer column, which
        // CborDecoder accepts.
        throw Unsupported{};
    }

    void readRows() {
        const int ncols = int(m_store->cols.size());
        const quint64 n = head(4);
        // Each row takes at least the byte of its list head, so a count above the bytes left
        // cannot be true. The test must come before the reservation that uses the count.
        if (n > quint64(m_end - m_p)) throw Unsupported{};
        for (auto& c : m_store->cols) c->reserve(size_t(n));
        // Plain pointers for the inner loop; the store keeps ownership and its column list does
        // not change while rows are read.
        std::vector<Column*> cols;
        for (auto& c : m_store->cols) cols.push_back(c.get());
        for (quint64 r = 0; r < n; ++r) {
            if (head(4) != quint64(ncols)) throw Unsupported{};
            for (int c = 0; c < ncols; ++c) cell(*cols[size_t(c)]);
        }
        m_store->rows = int(n);
    }

    void readLog(QList<LogEntry>& log) {
        const quint64 n = head(4);
        for (quint64 k = 0; k < n; ++k) {
            const quint64 entries = head(5);
            LogEntry e;
            bool haveOp = false, haveRow = false, haveOld = false;
            for (quint64 f = 0; f < entries; ++f) {
                const std::string_view key = text();
                if (key == "op") {
                    const std::string_view op = text();
                    if (!detail::logOpFromName(QUtf8StringView(op.data(), qsizetype(op.size())), &e.op))
                        throw Unsupported{};
                    haveOp = true;
                } else if (key == "row") {
                    const Item it = item();
                    // A negative index is left to CborDecoder, even the -1 of a delete, for which
                    // the row does not matter.
                    if (it.major != 0 || it.arg > quint64(std::numeric_limits<int>::max()))
                        throw Unsupported{};
                    e.row = int(it.arg);
                    haveRow = true;
                } else if (key == "old") {
                    const int ncols = int(m_store->cols.size());
                    if (head(4) != quint64(ncols)) throw Unsupported{};
                    for (int c = 0; c < ncols; ++c) {
                        Column one(m_store->fields[c].kind);
                        cell(one);
                        e.old.append(one.value(0));
                    }
                    haveOld = true;
                } else {
                    throw Unsupported{};
                }
            }
            // The same demands per operation, and the same resets after them, as in
            // CborDecoder::readLog, so both readers give equal entries.
            if (!haveOp || (e.op != LogEntry::Op::Delete && !haveRow) ||
                (e.op != LogEntry::Op::Insert && !haveOld))
                throw Unsupported{};
            if (e.op == LogEntry::Op::Delete) e.row = -1;
            if (e.op == LogEntry::Op::Insert) e.old.clear();
            log.append(std::move(e));
        }
    }

    const quint8* m_p;
    const quint8* m_end;
    // Null until readFields has run; run() relies on that to refuse rows or a log that come first.
    std::shared_ptr<ColumnStore> m_store;
};

}  // namespace

// Tries up to three readers, from the fastest to the most general, each starting again from the
// first byte. A failure in the fast one is never final, so the errors a caller sees come from the
// later two.
DataPacket DataPacket::fromCborBytes(QByteArrayView bytes) {
    try {
        return FastCbor(bytes.data(), bytes.size()).run();
    } catch (const FastCbor::Unsupported&) {
    } catch (const DataError&) {
        // Faults of the log (rows out of range) are worded again below, with the rest.
    }
    // The reader works on the caller's bytes in place, so they must stay valid until the packet is
    // built.
    QCborStreamReader reader(reinterpret_cast<const quint8*>(bytes.data()), bytes.size());
    try {
        return CborDecoder(reader, bytes.size()).run();
    } catch (const RowsBeforeFields&) {
        return detail::packetFromCborTree(bytes);
    }
}

}  // namespace ore::data
