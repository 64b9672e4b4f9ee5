#pragma once

#include "datapacket.h"
#include "errors.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ore::data {

// Date-times travel and are stored as wall-clock milliseconds since 1970-01-01T00:00:00, with no
// time zone: the host shows them as they were typed, so no conversion may shift them.
qint64 msecsFromDateTime(const QDateTime& dt);
QDateTime dateTimeFromMsecs(qint64 ms);
// "YYYY-MM-DDTHH:MM:SS" (".zzz" only when the milliseconds are not zero); a space may replace the T
// and the time may be absent when parsing.
bool parseIsoDateTime(std::string_view text, qint64* ms);
int writeIsoDateTime(qint64 ms, char* out);  // needs 32 bytes; returns the length
QString isoDateTime(qint64 ms);

// One typed column. Strings live in one UTF-8 arena per column; a value is (offset, length).
// Rewriting a string appends to the arena; the garbage is compacted when it outgrows the live bytes.
struct Column {
    explicit Column(FieldKind k = FieldKind::String) : kind(k) {}

    FieldKind kind;
    std::vector<bool> nulls;
    std::vector<double> f;          // Float
    std::vector<qint64> i;          // Integer, DateTime
    std::vector<quint8> b;          // Boolean
    std::vector<quint32> off, len;  // String, Fixed
    std::string arena;
    size_t garbage = 0;

    bool isString() const { return kind == FieldKind::String || kind == FieldKind::Fixed; }
    int size() const { return int(nulls.size()); }
    bool isNull(int r) const { return nulls[size_t(r)]; }
    std::string_view str(int r) const { return {arena.data() + off[size_t(r)], len[size_t(r)]}; }

    QVariant value(int r) const;
    // The value must already have the column's kind (see convertValue).
    void set(int r, const QVariant& v);
    void setNull(int r);
    void setString(int r, std::string_view s);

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
    void shrink();
    void compact();
    size_t memoryBytes() const;
    // Copies the rows whose keep flag is set, in order.
    std::shared_ptr<Column> select(const std::vector<int>& rows) const;
};

// Converts a value to a kind's surface type (QString, double, qint64, QDateTime, bool) or throws
// DataError naming the field. A null or invalid QVariant stays null.
QVariant convertValue(FieldKind kind, const QVariant& v, const QString& fieldLabel);

// Typed, column-wise rows. Columns are shared between stores and copied only when written.
class ColumnStore {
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
