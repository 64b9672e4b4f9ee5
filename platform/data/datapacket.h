#pragma once

#include "dataexport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace ore::data {

enum class FieldKind { String, Fixed, Float, Integer, DateTime, Boolean };

// Wire names: "string", "fixed", "float", "integer", "datetime", "boolean".
ORE_DATA_EXPORT QString kindName(FieldKind kind);
ORE_DATA_EXPORT std::optional<FieldKind> kindFromName(const QString& name);

struct PacketField {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0;  // characters, for String and Fixed
    bool operator==(const PacketField&) const = default;
};

struct LogEntry {
    enum class Op { Update, Insert, Delete };
    Op op = Op::Update;
    int row = -1;      // index into the packet's rows (Update, Insert)
    QVariantList old;  // values before the change (Update, Delete)
    bool operator==(const LogEntry&) const = default;
};

class CborReader;
class ColumnStore;  // typed, column-wise row storage shared with ClientDataSet

// The whole content of a data set as it travels: field definitions, current rows, unmerged changes.
// Values are QVariant at this surface: QString, double, qint64, QDateTime, bool, or a null QVariant.
class ORE_DATA_EXPORT DataPacket {
public:
    DataPacket();
    explicit DataPacket(QList<PacketField> fields);
    DataPacket(const DataPacket&);
    DataPacket(DataPacket&&) noexcept;
    DataPacket& operator=(const DataPacket&);
    DataPacket& operator=(DataPacket&&) noexcept;
    ~DataPacket();

    const QList<PacketField>& fields() const;
    int fieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
    int rowCount() const;
    QVariant value(int row, int column) const;
    QVariantList row(int row) const;
    const QList<LogEntry>& log() const;

    // Building; the value is converted to the column's kind (DataError when it cannot be).
    void reserve(int rows);
    void appendRow(const QVariantList& values);
    void appendLog(LogEntry entry);

    // JSON: {"fields":[...],"rows":[[...]],"log":[...]}; date-times as "YYYY-MM-DDTHH:MM:SS".
    QByteArray toJson() const;
    void appendJson(QByteArray& out) const;           // appends the same text, for splicing into a message
    static DataPacket fromJson(QByteArrayView json);  // throws DataError
    // CBOR: the same structure, read from a decoded value as the server reads requests.
    QCborValue toCbor() const;
    static DataPacket fromCbor(const QCborValue& value);   // throws DataError
    static DataPacket fromCborBytes(QByteArrayView cbor);  // the whole bytes one packet; throws DataError
    static DataPacket readCbor(CborReader& reader);        // the packet at the reader, read past
    // The bytes of toCbor().toCbor(), written straight from the columns (the server sizes answers so).
    QByteArray toCborBytes() const;
    void appendCbor(QByteArray& out) const;  // appends the same bytes, for splicing into a message

    bool operator==(const DataPacket& other) const;

    // Internal: the data set adopts and hands out the column store without copying.
    std::shared_ptr<ColumnStore> store() const;
    explicit DataPacket(std::shared_ptr<ColumnStore> store, QList<LogEntry> log);

private:
    std::shared_ptr<ColumnStore> m_store;
    QList<LogEntry> m_log;
};

}  // namespace ore::data

Q_DECLARE_METATYPE(ore::data::DataPacket)
