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
    void reserve(int rows);

    // The packet; the writer is empty afterwards.
    data::DataPacket packet();

private:
    data::Column& next();

    std::shared_ptr<data::ColumnStore> m_store;
    int m_field = 0;
};

}  // namespace ore::server
