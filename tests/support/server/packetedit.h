#pragma once

// Packets as the screens hold and change them, for the tests and benchmarks that play an operator.

#include <data/datapacket.h>

#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>

namespace ore::test {

using ore::data::DataPacket;

// What the screen retrieves for a branch, a period and an optional quote interval.
struct Retrieval {
    DataPacket quotes;
    DataPacket products;
    DataPacket materials;
};

// A copy of a packet with one field set in the rows that match (all rows without a predicate).
inline DataPacket withValue(const DataPacket& p, const QString& field, const QVariant& value,
                            const std::function<bool(int row)>& match = {}) {
    DataPacket out(p.fields());
    const int column = p.fieldIndex(field);
    for (int r = 0; r < p.rowCount(); ++r) {
        QVariantList row = p.row(r);
        if (column >= 0 && (!match || match(r))) row[column] = value;
        out.appendRow(row);
    }
    return out;
}

// A copy of a packet with only the rows that match.
inline DataPacket onlyRows(const DataPacket& p, const std::function<bool(int row)>& match) {
    DataPacket out(p.fields());
    for (int r = 0; r < p.rowCount(); ++r)
        if (match(r)) out.appendRow(p.row(r));
    return out;
}

// The retrieval restricted to the quotes that have no withdrawal yet, with their materials.
inline Retrieval withoutWithdrawals(const Retrieval& r) {
    const DataPacket& q = r.quotes;
    QSet<QString> open;
    for (int i = 0; i < q.rowCount(); ++i)
        if (q.value(i, q.fieldIndex(QStringLiteral("SAI"))).isNull())
            open.insert(q.value(i, q.fieldIndex(QStringLiteral("NRORCAEVENTO"))).toString());
    auto inOpen = [&](const DataPacket& p, const char* field) {
        const int c = p.fieldIndex(QString::fromLatin1(field));
        return onlyRows(p, [&, c](int row) { return open.contains(p.value(row, c).toString()); });
    };
    return {inOpen(q, "NRORCAEVENTO"), inOpen(r.products, "NRRETIRADAORE"),
            inOpen(r.materials, "NRRETIRADAORE")};
}

inline QString text(const DataPacket& p, int row, const QString& field) {
    return p.value(row, p.fieldIndex(field)).toString();
}

}  // namespace ore::test
