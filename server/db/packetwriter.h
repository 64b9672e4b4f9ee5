#pragma once

#include "server/db/sql.h"

#include <data/columnstore.h>
#include <data/datapacket.h>

namespace ore::server {

// Builds a data packet column by column, straight into its column store: texts go in as the UTF-8
// bytes the engine handed over, numbers as numbers, with no QVariant per value. Each row gives every
// field in order, then endRow().
class PacketWriter {
public:
    explicit PacketWriter(QList<data::PacketField> fields);

    PacketWriter& null();
    PacketWriter& text(std::string_view utf8);
    PacketWriter& text(const QString& s);
    PacketWriter& real(double v);
    PacketWriter& integer(qint64 v);
    PacketWriter& dateTime(qint64 msecs);

    // Column c of the cursor's row, read as the next field's kind asks: texts as bytes, numbers as
    // numbers, a date (yyyy-MM-dd, with or without a time) as a date-time. A null stays null; with
    // emptyIsNull an empty text too.
    PacketWriter& column(const Cursor& q, int c, bool emptyIsNull = false);

    void endRow();
    int rows() const { return m_store->rows; }
    // Past `maxRows` rows, or once the JSON of the rows written must exceed `maxBytes`, endRow() throws
    // rpc::AnswerTooLarge: the answer could not be sent back, so the work stops there. 0 leaves either
    // unbounded. The bytes are counted from below (no escapes, shortest numbers), so it never stops a
    // packet that would fit.
    void limit(int maxRows, qint64 maxBytes);
    void reserve(int rows);

    // The packet; the writer is empty afterwards.
    data::DataPacket packet();

private:
    data::Column& next();

    std::shared_ptr<data::ColumnStore> m_store;
    int m_field = 0;
    int m_maxRows = 0;
    qint64 m_maxBytes = 0;
    qint64 m_bytes = 0;  // at least what the rows take as JSON
};

}  // namespace ore::server
