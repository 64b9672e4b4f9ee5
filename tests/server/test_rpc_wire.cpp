// The wire reader takes text from anyone who can reach the port: it must refuse every malformed text
// as a whole and read the well-formed ones exactly.
#include <rpc/rpcwire.h>

#include <data/datapacket.h>

#include <gtest/gtest.h>

using ore::rpc::Hint;

namespace {

TEST(RpcWire, RefusesMalformedText) {
    const char* const bad[] = {
        "",         "{",     "[1,]",      "[,1]",       "01",      "1.",        "-",           "1e",
        "+1",       "nul",   "truex",     "\"abc",      "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00x\"",
        "\"a\nb\"", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}",   "[1]x",      "\"\xff\"",    "1e999",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ore::rpc::decodeJsonValue(QByteArrayView(text), Hint::Any), ore::rpc::WireError);
        ore::rpc::JsonReader skipper{QByteArrayView(text)};
        // Skipping is as strict as reading, except for values only reading can judge.
        if (std::string_view(text) != "1e999" && std::string_view(text) != "\"\\ud800\"" &&
            std::string_view(text) != "\"\\udc00x\"") {
            EXPECT_THROW(
                {
                    skipper.skipValue();
                    if (!skipper.atEnd()) skipper.fail();
                },
                ore::rpc::WireError);
        }
    }
    // Nesting deep enough to exhaust the stack is refused, not followed.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_THROW(ore::rpc::decodeJsonValue(deep, Hint::Any), ore::rpc::WireError);
    ore::rpc::JsonReader deepSkip{deep};
    EXPECT_THROW(deepSkip.skipValue(), ore::rpc::WireError);
}

// A decoder puts U+FFFD for bytes it cannot read, so a text that also holds a real one must be judged by its
// bytes, never by what decoding made of them.
TEST(RpcWire, RefusesIllFormedUtf8EvenBesideARealReplacementCharacter) {
    const QByteArray fffd = "\xEF\xBF\xBD";
    const QByteArray bad[] = {
        "\xFF",     "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xE2\x82", "\x80",     "\xC3",         "a\xC3(b",
    };
    for (const QByteArray& b : bad) {
        for (const QByteArray& text : {b, fffd + b, b + fffd}) {
            const QByteArray json = '"' + text + '"';
            SCOPED_TRACE(json.toHex().constData());
            EXPECT_THROW(ore::rpc::decodeJsonValue(json, Hint::Any), ore::rpc::WireError);
            ore::rpc::JsonReader skipper{json};
            EXPECT_THROW(skipper.skipValue(), ore::rpc::WireError);
        }
    }
    const QByteArray good[] = {fffd, "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xC2\x80", "\xED\x9F\xBF"};
    for (const QByteArray& g : good) {
        const QByteArray text = "a" + g + fffd;
        EXPECT_EQ(ore::rpc::decodeJsonValue('"' + text + '"', Hint::Any).toString().toUtf8(), text)
            << text.toHex().constData();
    }
}

TEST(RpcWire, ReadsValuesByTheirExpectedKind) {
    EXPECT_EQ(ore::rpc::decodeJsonValue("\"a\\u00e7\\ud83d\\ude00\\\"\"", Hint::Any).toString(),
              QString::fromUtf8("aç😀\""));
    EXPECT_EQ(ore::rpc::decodeJsonValue("-12", Hint::Any).toLongLong(), -12);
    EXPECT_DOUBLE_EQ(ore::rpc::decodeJsonValue("2.5e3", Hint::Any).toDouble(), 2500.0);
    EXPECT_TRUE(ore::rpc::decodeJsonValue(" null ", Hint::DateTime).isNull());

    // A text is a date-time only where a date-time is expected, and only in the one form.
    const QVariant text = ore::rpc::decodeJsonValue("\"2026-03-01T10:20:30\"", Hint::Text);
    EXPECT_EQ(text.typeId(), QMetaType::QString);
    const QVariant date = ore::rpc::decodeJsonValue("\"2026-03-01T10:20:30\"", Hint::DateTime);
    EXPECT_EQ(date.toDateTime(), QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));
    for (const char* notDate :
         {"\"2026-03-01\"", "\"2026-02-30T00:00:00\"", "\"01/03/2026\"", "\"2026-03-01T10:20:30Z\""})
        EXPECT_THROW(ore::rpc::decodeJsonValue(QByteArrayView(notDate), Hint::DateTime), ore::rpc::WireError)
            << notDate;

    const QVariant list = ore::rpc::decodeJsonValue(
        R"([{"fields":[{"name":"A","type":"string","size":2}],"rows":[["x"]]},"S"])", Hint::Any);
    ASSERT_EQ(list.toList().size(), 2);
    EXPECT_EQ(list.toList()[0].value<ore::data::DataPacket>().value(0, 0).toString(), "x");
}

TEST(RpcWire, WritesWhatItReads) {
    ore::data::DataPacket packet(
        {{"NOME", ore::data::FieldKind::String, 10}, {"QT", ore::data::FieldKind::Float, 0}});
    packet.appendRow({QString::fromUtf8("ação \"1\"\n"), 1.25});
    const QVariantList values{QString::fromUtf8("São Paulo\t\x01"),
                              QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)),
                              QVariant(),
                              0.1,
                              qint64(-7),
                              QVariantList{QString("a"), QVariant::fromValue(packet)}};
    QByteArray out;
    ore::rpc::appendJsonValue(out, values);
    const QVariantList back = ore::rpc::decodeJsonValue(out, Hint::Any).toList();
    ASSERT_EQ(back.size(), values.size());
    EXPECT_EQ(back[0], values[0]);
    EXPECT_EQ(back[1].toString(), "2026-12-31T23:59:58");
    EXPECT_TRUE(back[2].isNull());
    EXPECT_EQ(back[3].toDouble(), 0.1);
    EXPECT_EQ(back[4].toLongLong(), -7);
    EXPECT_TRUE(back[5].toList()[1].value<ore::data::DataPacket>() == packet);

    QByteArray nan;
    EXPECT_THROW(ore::rpc::appendJsonValue(nan, std::nan("")), ore::rpc::WireError);
}

}  // namespace
