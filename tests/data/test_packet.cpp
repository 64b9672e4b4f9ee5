// Packets on the wire: exact round trips in JSON and CBOR, and refusal of malformed input.
#include "data/clientdataset.h"
#include "data/columnstore.h"
#include "data/datapacket.h"

#include <gtest/gtest.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <QCborStreamWriter>
#include <QRandomGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ore;
using namespace ore::data;

namespace {

// CBOR bytes read as the server reads a request: in place, each cell straight into its column.
DataPacket readCbor(QByteArrayView bytes) {
    return DataPacket::fromCborBytes(bytes);
}

// One column of each kind used in these tests, with rows chosen for their edge cases. Tests
// address the contents by position, such as value(2, 0) or log().at(2), so a new row or log entry
// belongs at the end.
DataPacket sample() {
    DataPacket p({{"CDFILIAL", FieldKind::String, 4},
                  {"IDCHECK", FieldKind::Fixed, 1},
                  {"ENT", FieldKind::Float, 0},
                  {"NR", FieldKind::Integer, 0},
                  {"DTEVENTO", FieldKind::DateTime, 0},
                  {"OK", FieldKind::Boolean, 0}});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a reader or writer passing
    // integers through a double would give back ...992.
    p.appendRow({"0001", "S", 0.1, qint64(9007199254740993LL),
                 QDateTime(QDate(2026, 12, 18), QTime(13, 5, 7)), true});
    // Null in each column, beside rows that hold empty texts.
    p.appendRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    // The text mixes a quote, a backslash, control characters and characters of two, three and
    // four UTF-8 bytes. It is also longer than the column's declared size of 4 and must still come
    // back whole.
    p.appendRow({QStringLiteral("Ção \"aspas\" \\ \n\t\x01 €😀"), "", -1e-300, qint64(-1),
                 QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 7)), false});
    // The last millisecond of the year 9999 is the upper end of the date range, as year 1 in the
    // row above is the lower one. A third has no finite decimal form, so its text must carry
    // enough digits to restore the same double.
    p.appendRow(
        {"", " ", 1.0 / 3.0, qint64(0), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)), false});
    p.appendRow({"x", "N", std::numeric_limits<double>::max(), std::numeric_limits<qint64>::min(),
                 QDateTime(QDate(2024, 2, 29), QTime(0, 0)), true});
    // The three log shapes: an update with a row index and the old values, an insert with a row
    // index and no old values, and a delete with old values and row -1, since the row is no longer
    // among the rows. 5e-324 is the smallest positive double.
    p.appendLog(
        {LogEntry::Op::Update, 0, {"0001", "N", 2.5, 1, QDateTime(QDate(2026, 1, 1), QTime(0, 0)), false}});
    p.appendLog({LogEntry::Op::Insert, 3, {}});
    p.appendLog({LogEntry::Op::Delete, -1, {"0009", QVariant(), 5e-324, QVariant(), QVariant(), QVariant()}});
    return p;
}

TEST(Packet, JsonRoundTripIsExact) {
    const DataPacket p = sample();
    const QByteArray json = p.toJson();
    const DataPacket back = DataPacket::fromJson(json);
    EXPECT_TRUE(back == p);
    // Encoding the decoded packet must give the same bytes, so key order and number text depend on
    // the contents alone.
    EXPECT_EQ(back.toJson(), json);
    EXPECT_EQ(back.value(0, 2).toDouble(), 0.1);
    EXPECT_EQ(back.value(2, 0).toString(), QStringLiteral("Ção \"aspas\" \\ \n\t\x01 €😀"));
    EXPECT_EQ(back.value(0, 3).toLongLong(), 9007199254740993LL);
    EXPECT_FALSE(back.value(1, 2).isValid());
    EXPECT_EQ(back.value(3, 4).toDateTime(), QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)));
    // Entry 2 is the delete, and column 2 of its old values is the float ENT.
    EXPECT_EQ(back.log().at(2).old.at(2).toDouble(), 5e-324);
    // The wire shape: date-times without milliseconds unless they have some, floats stay floats.
    EXPECT_TRUE(json.startsWith(
        R"({"fields":[{"name":"CDFILIAL","type":"string","size":4},{"name":"IDCHECK","type":"fixed","size":1},)"));
    EXPECT_TRUE(json.contains(R"("2026-12-18T13:05:07")"));
    // The fraction appears here because this time has 7 ms; the date-time in the line above has
    // none and ends at the seconds.
    EXPECT_TRUE(json.contains(R"("0001-01-01T00:00:00.007")"));
    // The brace right after the row number shows that an entry without old values is written
    // without an "old" key.
    EXPECT_TRUE(json.contains(R"({"op":"insert","row":3})"));
    EXPECT_TRUE(json.contains(R"([null,null,null,null,null,null])"));
    EXPECT_TRUE(json.contains(R"(,1.0,)") || json.contains(R"("N",2.5,1,)"));
}

// Floats are written as the shortest text that reads back as the same double, with ".0" on integral
// ones; the encoder's quick path for thousandths must give exactly that text, sign, zeros and range
// limits included.
TEST(Packet, FloatTextIsTheShortestRoundTrip) {
    std::vector<double> values;
    // All thousandths from -100.000 to 100.000, one by one.
    for (int k = -100000; k <= 100000; ++k) values.push_back(k / 1000.0);
    // A sample up to 99999.999 on either side of zero. The step 9973 shares no factor with 1000,
    // so the last three digits run through all their combinations instead of repeating a few.
    for (qint64 k = -99999999; k <= 99999999; k += 9973) values.push_back(double(k) / 1000);
    // Values at and just past 99999.999, values that are not whole thousandths, such as 0.0005 and
    // 12.3456, negative zero, and very small and large magnitudes. 4503599627370496.5 lies halfway
    // between two doubles and is stored as 4503599627370496, so its expected text ends in ".0".
    for (double d : {99999.999, 100000.0, -100000.0, 99999.9995, 0.1 + 0.2, 1.0 / 3.0, -0.0, 1e-7, 0.0005,
                     123456.789, 5e-324, 1e21, -1e-3, 4503599627370496.5, 12.3456, 2.675})
        values.push_back(d);
    DataPacket p({{"Q", FieldKind::Float, 0}});
    QByteArray expected = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        p.appendRow({values[i]});
        char text[40];
        // Without a precision argument to_chars gives the shortest text that reads back as the
        // same double. It writes no terminating zero, so r.ptr marks the end.
        const auto r = std::to_chars(text, text + sizeof text, values[i]);
        std::string t(text, r.ptr);
        // 5 becomes "5.0" and -0.0, which to_chars writes as "-0", becomes "-0.0". A text with an
        // exponent, such as "1e+21", is left as it is.
        if (t.find_first_of(".eE") == std::string::npos) t += ".0";
        expected += (i ? ",[" : "[") + QByteArray::fromStdString(t) + "]";
    }
    expected += "]";
    const QByteArray json = p.toJson();
    // 7 is the length of the key with its quotes and colon. If the key is missing, indexOf gives
    // -1 and the sum is 6, which the assertion below catches.
    const qsizetype rows = json.indexOf("\"rows\":") + 7;
    ASSERT_GT(rows, 7);
    EXPECT_EQ(json.mid(rows, expected.size()), expected);
    const DataPacket back = DataPacket::fromJson(json);
    // The texts were compared in full above, so reading back one value in 101 is enough here.
    for (size_t i = 0; i < values.size(); i += 101) EXPECT_EQ(back.value(int(i), 0).toDouble(), values[i]);
}

// Texts are scanned for escapes several bytes at a time: a character that needs one is found wherever it
// falls, between plain ASCII or multi-byte characters, and nothing else is escaped.
TEST(Packet, TextEscapesAreFoundAtAnyPosition) {
    DataPacket p({{"T", FieldKind::String, 0}});
    QStringList texts;
    for (const QChar special :
         {QChar(u'"'), QChar(u'\\'), QChar(u'\n'), QChar(0x01), QChar(0x1f), QChar(u'\t')})
        for (int at = 0; at < 20; ++at) {
            QString t = QString(at, u'a') + special + QStringLiteral("bcdéfgh€ijklmn");
            texts << t;
            // U+00E9 takes two bytes in UTF-8, so here the special character falls at byte 2 * at,
            // from 0 to 38, and it is the last character of the text.
            texts << QString(at, QChar(0xe9)) + special;
        }
    // The counterpart: nothing here needs an escape. 0x7f is a control character too, but JSON
    // requires escapes only below 0x20, so it has to pass unchanged.
    texts << QStringLiteral("só texto sem escape: ~!@#$%^&*()_+ ÿ€😀 plain ASCII ... \x7f")
          << QString(40, u' ');
    for (const QString& t : std::as_const(texts)) p.appendRow({t});
    const QByteArray json = p.toJson();
    const DataPacket back = DataPacket::fromJson(json);
    ASSERT_EQ(back.rowCount(), texts.size());
    for (int r = 0; r < back.rowCount(); ++r) EXPECT_EQ(back.value(r, 0).toString(), texts[r]) << r;
    EXPECT_TRUE(json.contains(R"(["aaaaaaaaaaaaaaa\u001fbcdéfgh€ijklmn"])"));
    EXPECT_TRUE(json.contains(R"(["aaaaaaaaa\"bcdéfgh€ijklmn"])"));
    EXPECT_TRUE(json.contains("[\"" + QString(40, u' ').toUtf8() + "\"]"));
    EXPECT_FALSE(json.contains("\\u007f"));
    // The whole packet is checked, not just the texts: no raw control byte, which also means no
    // line breaks or tabs between the elements.
    EXPECT_TRUE(std::none_of(json.cbegin(), json.cend(), [](char c) { return uchar(c) < 0x20; }));
}

TEST(Packet, CborRoundTripIsExact) {
    const DataPacket p = sample();
    const DataPacket back = readCbor(p.toCborBytes());
    EXPECT_TRUE(back == p);
    // The same round trip through a QCborValue tree instead of bytes.
    EXPECT_TRUE(DataPacket::fromCbor(p.toCbor()) == p);
    // The bytes written from the columns are those of the value tree.
    EXPECT_EQ(p.toCborBytes().toHex(), p.toCbor().toCbor().toHex());
    // Crosses the formats: what was read from CBOR is written as JSON, read again and must still
    // equal the first packet.
    EXPECT_TRUE(DataPacket::fromJson(back.toJson()) == p);
}

TEST(Packet, AcceptsAnyKeyOrderAndWhitespace) {
    // The log and the rows come before the fields that give them meaning, so cells and row indexes
    // can be checked against the columns only later. The unknown key "extra" is skipped with its
    // nested value, and a size may be absent or null.
    const DataPacket p =
        DataPacket::fromJson(R"( { "log" : [ {"row":0,"op":"insert"} ], "rows" : [ [ "a" , 1 ] ],
        "extra": {"x": [1, 2]},
        "fields" : [ {"type":"string","name":"A"}, {"size":null,"name":"B","type":"float"} ] } )");
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.value(0, 1), QVariant(1.0));
    EXPECT_EQ(p.log().size(), 1);
}

TEST(Packet, NumbersInEitherFormBindToTheColumnKind) {
    // The column decides the type, not the way the number is written: 3.0 fits an integer column
    // because it has no fraction, and 1 in a float column becomes 1.0.
    const DataPacket p = DataPacket::fromJson(
        R"({"fields":[{"name":"I","type":"integer"},{"name":"F","type":"float"}],
            "rows":[[3.0,1],[-9223372036854775808,-0.0],[null,1e308]]})");
    ASSERT_EQ(p.rowCount(), 3);
    EXPECT_EQ(p.value(0, 0), QVariant(qint64(3)));
    EXPECT_EQ(p.value(0, 1), QVariant(1.0));
    EXPECT_EQ(p.value(1, 0).toLongLong(), std::numeric_limits<qint64>::min());
    // -0.0 compares equal to 0.0, so only the sign bit shows that the sign survived.
    EXPECT_TRUE(std::signbit(p.value(1, 1).toDouble()));
    EXPECT_FALSE(p.value(2, 0).isValid());
    EXPECT_TRUE(DataPacket::fromJson(p.toJson()) == p);
}

TEST(Packet, CborOfOtherWritersIsRead) {
    // Indefinite lengths, tagged and half-precision values, rows ahead of their fields.
    for (bool rowsFirst : {false, true}) {
        QByteArray bytes;
        QCborStreamWriter w(&bytes);
        // startMap and startArray without a count write containers of indefinite length, closed by
        // the matching end call.
        w.startMap();
        auto rows = [&] {
            w.append(QLatin1StringView("rows"));
            w.startArray();
            w.startArray();
            w.append(QStringLiteral("Ção"));
            // 1.5 is exact in half precision, so the comparison below needs no tolerance.
            w.append(qfloat16(1.5));
            // A tag applies to the next item; 0 is the standard CBOR tag for date-time text.
            w.append(QCborTag(0));
            w.append(QLatin1StringView("2026-12-18T10:00:00"));
            w.append(qint64(-5));
            w.endArray();
            w.endArray();
        };
        if (rowsFirst) rows();
        w.append(QLatin1StringView("fields"));
        w.startArray();
        // Name and type parted by a colon, in the order of the cells written by rows(). No size is
        // written, so the reader has to do without it.
        for (const char* f : {"S:string", "F:float", "D:datetime", "I:integer"}) {
            const QList<QByteArray> nt = QByteArray(f).split(':');
            w.startMap();
            w.append(QLatin1StringView("name"));
            w.append(QString::fromLatin1(nt[0]));
            w.append(QLatin1StringView("type"));
            w.append(QString::fromLatin1(nt[1]));
            w.endMap();
        }
        w.endArray();
        if (!rowsFirst) rows();
        w.endMap();
        const DataPacket p = readCbor(bytes);
        ASSERT_EQ(p.rowCount(), 1) << rowsFirst;
        EXPECT_EQ(p.value(0, 0).toString(), QStringLiteral("Ção"));
        EXPECT_EQ(p.value(0, 1), QVariant(1.5));
        EXPECT_EQ(p.value(0, 2).toDateTime(), QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
        EXPECT_EQ(p.value(0, 3), QVariant(qint64(-5)));
    }
}

TEST(Packet, MalformedIsRefused) {
    // Nearly every entry breaks a single rule: a missing or repeated key, an unknown type or
    // operation, names that differ only in case, a row with too few or too many cells, a value of
    // the wrong kind, a date that does not exist, text after the end, or bytes that are not UTF-8.
    // In the log, row 1 is out of range when there is one row, since indexes start at 0, and an
    // update needs its old values.
    const char* bad[] = {
        "",
        "[]",
        "{\"fields\":[]}",
        "{\"rows\":[]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"text\"}],\"rows\":[]}",
        "{\"fields\":[{\"type\":\"string\"}],\"rows\":[]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"string\"},{\"name\":\"a\",\"type\":\"float\"}],\"rows\":[]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[\"1\"]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1,2]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"integer\"}],\"rows\":[[1.5]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"datetime\"}],\"rows\":[[\"2026-02-30T00:00:00\"]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"datetime\"}],\"rows\":[[\"18/12/2026\"]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"boolean\"}],\"rows\":[[1]]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"log\":[{\"op\":\"update\","
        "\"row\":1,\"old\":[1]}]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"log\":[{\"op\":\"update\","
        "\"row\":0}]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"log\":[{\"op\":\"move\",\"row\":"
        "0}]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"log\":[{\"op\":\"delete\","
        "\"old\":[1,2]}]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]]} {}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"rows\":[[2]]}",
        "{\"log\":[],\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]],\"log\":[]}",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[1]]",
        "{\"fields\":[{\"name\":\"A\",\"type\":\"string\"}],\"rows\":[[\"\xff\"]]}",
    };
    for (const char* b : bad) {
        EXPECT_THROW(DataPacket::fromJson(QByteArray(b)), DataError) << b;
    }
    // The length is given because the second byte is zero, where a plain C string would end. 0xff
    // is the CBOR break code, which cannot start an item.
    EXPECT_THROW(readCbor(QByteArray("\xff\x00", 2)), DataError);
    // JSON has no number for NaN, so this case is built as a CBOR tree. insert replaces the rows
    // already under that key, and the result is tried both as a tree and as bytes.
    QCborMap nan = sample().toCbor().toMap();
    nan.insert(QStringLiteral("rows"),
               QCborArray{QCborArray{"a", "S", std::nan(""), 1, QCborValue(nullptr), true}});
    EXPECT_THROW(DataPacket::fromCbor(nan), DataError);
    EXPECT_THROW(readCbor(QCborValue(nan).toCbor()), DataError);
    QCborMap m = sample().toCbor().toMap();
    // Two cells against six columns.
    m.insert(QStringLiteral("rows"), QCborArray{QCborArray{1, 2}});
    EXPECT_THROW(DataPacket::fromCbor(m), DataError);
    try {
        DataPacket::fromJson("{\"fields\":[{\"name\":\"A\",\"type\":\"float\"}],\"rows\":[[\"x\"]]}");
    } catch (const DataError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Pacote de dados inválido"))) << e.what();
    }
}

// Damaged input of every kind ends in a DataError, never in a crash or another exception.
TEST(Packet, DamagedBytesAreRefusedCleanly) {
    const QByteArray json = sample().toJson();
    const QByteArray cbor = sample().toCborBytes();
    // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    for (int k = 0; k < 3000; ++k) {
        const QByteArray& base = k % 2 ? json : cbor;
        QByteArray b = base;
        const int edits = 1 + int(rng.bounded(4));
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = qsizetype(rng.bounded(quint32(b.size())));
            switch (rng.bounded(3)) {
                case 0:
                    b[at] = char(rng.bounded(256));
                    break;
                case 1:
                    // The count may reach past the end; QByteArray then removes only what is
                    // there.
                    b.remove(at, 1 + qsizetype(rng.bounded(8)));
                    break;
                default:
                    b.truncate(at);
                    break;
            }
            // The next edit needs a position inside the buffer, so an emptied one gets a byte
            // back.
            if (b.isEmpty()) b = "{";
        }
        // Some damage still leaves a well-formed packet. It is then loaded into a data set, its
        // updates are cancelled and the result is encoded, so bad contents cannot go unnoticed
        // until later use. Only DataError is caught: another exception type fails the test.
        try {
            const DataPacket p = k % 2 ? DataPacket::fromJson(b) : readCbor(b);
            ClientDataSet ds;
            ds.setData(p);
            ds.cancelUpdates();
            (void)ds.data().toJson();
        } catch (const DataError&) {
        }
    }
}

TEST(Packet, AppendRowConvertsOrRefuses) {
    DataPacket p({{"A", FieldKind::Float, 0}, {"B", FieldKind::DateTime, 0}});
    // Texts are converted to the kind of the column, and a decimal comma is accepted: "1,5"
    // becomes 1.5.
    p.appendRow({"1,5", "2026-01-02T03:04:05"});
    EXPECT_EQ(p.value(0, 0), QVariant(1.5));
    EXPECT_EQ(p.value(0, 1).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_THROW(p.appendRow({"abc", QVariant()}), DataError);
    EXPECT_THROW(p.appendRow({std::nan(""), QVariant()}), DataError);
    // One value for two columns: a short row is refused rather than filled with nulls.
    EXPECT_THROW(p.appendRow({1.0}), DataError);
    // The three refused rows left nothing behind, not even a part of a row.
    EXPECT_EQ(p.rowCount(), 1);
    // Copies share rows until one of them changes.
    DataPacket q = p;
    q.appendRow({2.0, QVariant()});
    EXPECT_EQ(p.rowCount(), 1);
    EXPECT_EQ(q.rowCount(), 2);
}

}  // namespace

// One grammar for every reader: strict for arguments, the packet's forms besides for cells and stored
// texts; years 0001 to 9999 either way, and a year outside them is refused when written, not clamped.
TEST(DateTimes, OneGrammarStrictForArgumentsLenientForCells) {
    // The strict form needs the T and the seconds and allows no fraction. The lenient one also
    // takes a space, a date alone, a time without seconds and a fraction of up to three digits.
    // Hour 24, a zone suffix and a signed year are refused by both.
    struct Case {
        const char* text;
        bool strict, lenient;
    } cases[] = {
        {"2026-03-01T10:20:30", true, true},
        {"2026-03-01 10:20:30", false, true},
        {"2026-03-01", false, true},
        {"2026-03-01T10:20", false, true},
        {"2026-03-01T10:20:30.5", false, true},
        {"2026-03-01T10:20:30.125", false, true},
        {"0001-01-01T00:00:00", true, true},
        {"9999-12-31T23:59:59", true, true},
        {"0000-01-01T00:00:00", false, false},
        {"2026-02-29T00:00:00", false, false},
        {"2024-02-29T24:00:00", false, false},
        {"2026-03-01T10:20:30.1234", false, false},
        {"2026-03-01T10:20:30Z", false, false},
        {"18/12/2026", false, false},
        {"+2026-03-01T10:20:30", false, false},
    };
    for (const Case& c : cases) {
        qint64 ms = 0;
        EXPECT_EQ(parseIsoDateTime(c.text, &ms, DateForm::Strict), c.strict) << c.text;
        EXPECT_EQ(parseIsoDateTime(c.text, &ms, DateForm::Lenient), c.lenient) << c.text;
    }
    qint64 ms = 0;
    // Called without a form, the parser takes the space and the fraction. ".5" is half a second,
    // so it reads as 500 ms and not as 5.
    ASSERT_TRUE(parseIsoDateTime("2026-03-01 10:20:30.5", &ms));
    EXPECT_EQ(isoDateTime(ms), QStringLiteral("2026-03-01T10:20:30.500"));
    ASSERT_TRUE(parseIsoDateTime("9999-12-31T23:59:59", &ms));
    // One second past the last accepted text would be the year 10000.
    EXPECT_THROW(isoDateTime(ms + 1000), DataError);
    ASSERT_TRUE(parseIsoDateTime("0001-01-01T00:00:00", &ms));
    // One millisecond before year 1 falls in year 0, which is refused as well.
    EXPECT_THROW(isoDateTime(ms - 1), DataError);
}
