// Filter expressions as the screens set them, over a data set of every field kind with nulls: a malformed
// or unknown-field expression is refused with a DataError, any other filters the rows.
#include "fuzz_support.h"

#include <data/clientdataset.h>
#include <data/datapacket.h>
#include <data/errors.h>

#include <QDateTime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orefuzz::application();
    using ore::data::FieldKind;
    static const ore::data::DataPacket rows = [] {
        ore::data::DataPacket p({{QStringLiteral("A"), FieldKind::String, 10},
                                 {QStringLiteral("B"), FieldKind::Float, 0},
                                 {QStringLiteral("C"), FieldKind::Integer, 0},
                                 {QStringLiteral("D"), FieldKind::DateTime, 0},
                                 {QStringLiteral("E"), FieldKind::Boolean, 0},
                                 {QStringLiteral("F"), FieldKind::Fixed, 1}});
        p.appendRow({QStringLiteral("x"), 1.5, 3, QDateTime(QDate(2026, 1, 2), QTime(3, 4)), true,
                     QStringLiteral("S")});
        p.appendRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
        p.appendRow({QStringLiteral("São"), -0.0, -7, QDateTime(QDate(1999, 12, 31), QTime(0, 0)), false,
                     QStringLiteral("N")});
        return p;
    }();
    ore::data::ClientDataSet set;
    set.setData(rows);
    try {
        set.setFilter(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
        set.setFiltered(true);
        if (set.recordCount() > rows.rowCount()) orefuzz::broken();
    } catch (const ore::Error&) {
    }
    return 0;
}
