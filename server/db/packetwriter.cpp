/*
 * Fills a column store one value at a time and hands it over as a data packet. Each value call
 * takes the next column through next(), checks the column's kind where it matters and adds an
 * estimate of the value's JSON size. endRow() closes the row and tests the limits; packet() gives
 * the store away and starts a fresh one with the same fields.
 */
#include "server/db/packetwriter.h"

#include "server/db/rpcerror.h"

#include <rpc/envelope.h>

#include <charconv>

namespace ore::server {

using data::FieldKind;

PacketWriter::PacketWriter(QList<data::PacketField> fields)
    : m_store(std::make_shared<data::ColumnStore>(fields)) {}

data::Column& PacketWriter::next() {
    if (m_field >= int(m_store->cols.size()))
        throw DbError(QStringLiteral("linha do pacote com mais valores que campos"));
    return m_store->mutableCol(m_field++);
}

PacketWriter& PacketWriter::null() {
    next().appendNull();
    m_bytes += 5;  // null,
    return *this;
}

PacketWriter& PacketWriter::text(std::string_view utf8) {
    data::Column& c = next();
    switch (c.kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            c.appendString(utf8);
            // "AB" adds 5: two letters, two quotes and a comma.
            m_bytes += qint64(utf8.size()) + 3;  // "...",
            break;
        default:
            throw DbError(QStringLiteral("texto em campo não textual do pacote"));
    }
    return *this;
}

PacketWriter& PacketWriter::text(const QString& s) {
    const QByteArray b = s.toUtf8();
    return text(std::string_view(b.constData(), size_t(b.size())));
}

PacketWriter& PacketWriter::real(double v) {
    data::Column& c = next();
    if (c.kind != FieldKind::Float) throw DbError(QStringLiteral("número em campo não decimal do pacote"));
    c.appendDouble(v);
    // The shortest number is one digit, plus a comma.
    m_bytes += 2;
    return *this;
}

PacketWriter& PacketWriter::integer(qint64 v) {
    data::Column& c = next();
    // A whole number may fill a decimal field, widened to a double. The reverse is refused by
    // real().
    if (c.kind == FieldKind::Float)
        c.appendDouble(double(v));
    else if (c.kind == FieldKind::Integer)
        c.appendInt(v);
    else
        throw DbError(QStringLiteral("inteiro em campo não numérico do pacote"));
    m_bytes += 2;
    return *this;
}

PacketWriter& PacketWriter::dateTime(qint64 msecs) {
    data::Column& c = next();
    if (c.kind != FieldKind::DateTime)
        throw DbError(QStringLiteral("data em campo que não é data do pacote"));
    c.appendInt(msecs);
    m_bytes += 22;  // "YYYY-MM-DDTHH:MM:SS",
    return *this;
}

PacketWriter& PacketWriter::column(const Cursor& q, int col, bool emptyIsNull) {
    // The kind is read before next() gets to check the position, so the bound has to be tested
    // here as well.
    if (m_field >= int(m_store->cols.size()))
        throw DbError(QStringLiteral("linha do pacote com mais valores que campos"));
    if (q.isNull(col)) return null();
    switch (m_store->col(m_field).kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const std::string_view b = q.bytes(col);
            if (emptyIsNull && b.empty()) return null();
            return text(b);
        }
        case FieldKind::Float:
            return real(q.real(col));
        case FieldKind::Integer:
            return integer(q.int64(col));
        case FieldKind::DateTime: {
            qint64 ms = 0;
            // A text that does not parse as a date becomes null instead of failing the row.
            if (!data::parseIsoDateTime(q.bytes(col), &ms)) return null();
            return dateTime(ms);
        }
        case FieldKind::Boolean: {
            data::Column& c = next();
            c.appendBool(q.int64(col) != 0);
            m_bytes += 5;
            return *this;
        }
    }
    return *this;
}

void PacketWriter::endRow() {
    // A short row would leave the columns with different lengths, and values after it would land
    // in the wrong row.
    if (m_field != int(m_store->cols.size()))
        throw DbError(QStringLiteral("linha do pacote com %1 valores para %2 campos")
                          .arg(m_field)
                          .arg(m_store->cols.size()));
    m_field = 0;
    ++m_store->rows;
    m_bytes += 3;  // [],
    // The row is counted before the test: with maxRows at 100 the hundredth row passes and the
    // next one throws. The byte figure is passed on only when the byte limit is exceeded,
    // otherwise it is 0.
    if ((m_maxRows > 0 && m_store->rows > m_maxRows) || (m_maxBytes > 0 && m_bytes > m_maxBytes))
        throw rpc::AnswerTooLarge{m_store->rows, m_maxBytes > 0 && m_bytes > m_maxBytes ? m_bytes : 0,
                                  m_maxRows, m_maxBytes, true};
}

void PacketWriter::limit(int maxRows, qint64 maxBytes) {
    m_maxRows = maxRows;
    m_maxBytes = maxBytes;
}

void PacketWriter::reserve(int rows) {
    for (size_t c = 0; c < m_store->cols.size(); ++c) m_store->mutableCol(int(c)).reserve(size_t(rows));
}

// Refused in the middle of a row, when some columns hold one value more than others. The limits
// stay in force for the next packet, while the byte count starts again.
data::DataPacket PacketWriter::packet() {
    if (m_field != 0) throw DbError(QStringLiteral("pacote com uma linha incompleta"));
    auto store = std::move(m_store);
    m_store = std::make_shared<data::ColumnStore>(store->fields);
    m_bytes = 0;
    return data::DataPacket(std::move(store), {});
}

}  // namespace ore::server
