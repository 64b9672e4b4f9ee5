// The wire reader takes text from anyone who can reach the port: it must refuse every malformed text
// as a whole and read the well-formed ones exactly.
#include <rpc/envelope.h>
#include <rpc/methods.h>
#include <rpc/rpcerror.h>
#include <rpc/rpcwire.h>

#include <data/datapacket.h>

#include <gtest/gtest.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <cstdlib>
#include <ctime>

using ore::rpc::Hint;
using ore::rpc::kMethods;

namespace {

// Each text takes two independent paths: a full decode through decodeJsonValue, and a JsonReader
// that only skips the value. Both must throw WireError, so a malformed member can't get through
// just because nobody asked for its value.
TEST(RpcWire, RefusesMalformedText) {
    const char* const bad[] = {
        "",         "{",     "[1,]",      "[,1]",       "01",      "1.",        "-",           "1e",
        "+1",       "nul",   "truex",     "\"abc",      "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00x\"",
        "\"a\nb\"", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}",   "[1]x",      "\"\xff\"",    "1e999",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ore::rpc::decodeJsonValue(QByteArrayView(text), Hint::Any), ore::rpc::WireError);
        // The reader moves along the text as it skips, so each text gets a reader of its own.
        ore::rpc::JsonReader skipper{QByteArrayView(text)};
        // Skipping is as strict as reading, except for values only reading can judge.
        if (std::string_view(text) != "1e999" && std::string_view(text) != "\"\\ud800\"" &&
            std::string_view(text) != "\"\\udc00x\"") {
            // Skipping covers one value and says nothing of what follows it. For "[1]x" the array
            // is complete in itself and the x is found only by asking atEnd, after which fail()
            // raises the same WireError as any other fault.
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
    // The brackets balance, 100000 opened and 100000 closed, so depth is the only ground for
    // refusing this text. The skipping path is checked as well, since it has to follow nesting to
    // find where the value ends.
    EXPECT_THROW(ore::rpc::decodeJsonValue(deep, Hint::Any), ore::rpc::WireError);
    ore::rpc::JsonReader deepSkip{deep};
    EXPECT_THROW(deepSkip.skipValue(), ore::rpc::WireError);
}

// A decoder puts U+FFFD for bytes it cannot read, so a text that also holds a real one must be judged by its
// bytes, never by what decoding made of them.
TEST(RpcWire, RefusesIllFormedUtf8EvenBesideARealReplacementCharacter) {
    // These three bytes are the valid UTF-8 form of U+FFFD, the character a lenient decoder also
    // puts in place of bad input.
    const QByteArray fffd = "\xEF\xBF\xBD";
    // The sequences cover the ways UTF-8 can be ill-formed: a byte that never occurs (FF),
    // overlong forms (C0 AF and E0 80 AF both stand for a slash), the surrogate U+D800 (ED A0 80),
    // U+110000, one past the last code point (F4 90 80 80), a five-byte form, truncated sequences,
    // a lone continuation byte, and a lead byte followed by an ordinary character.
    const QByteArray bad[] = {
        "\xFF",     "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
        "\xE2\x82", "\x80",     "\xC3",         "a\xC3(b",
    };
    for (const QByteArray& b : bad) {
        // The bad bytes stand alone, after a real U+FFFD and before one. A check that excuses
        // replacement characters whenever the input holds a real one would pass the first form and
        // miss the other two.
        for (const QByteArray& text : {b, fffd + b, b + fffd}) {
            // For a truncated sequence such as E2 82 the closing quote comes where a continuation
            // byte is due. A reader that trusted the length announced by the lead byte would
            // swallow the quote.
            const QByteArray json = '"' + text + '"';
            // The bytes are not printable text, so a failure names them in hex.
            SCOPED_TRACE(json.toHex().constData());
            EXPECT_THROW(ore::rpc::decodeJsonValue(json, Hint::Any), ore::rpc::WireError);
            ore::rpc::JsonReader skipper{json};
            EXPECT_THROW(skipper.skipValue(), ore::rpc::WireError);
        }
    }
    // Mostly the edges of what is allowed: U+10FFFF is the last code point, U+0080 the first that
    // takes two bytes, and U+D7FF the last before the surrogates. They guard against a check that
    // refuses too much.
    const QByteArray good[] = {fffd, "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xC2\x80", "\xED\x9F\xBF"};
    for (const QByteArray& g : good) {
        const QByteArray text = "a" + g + fffd;
        // Encoding the decoded string again must give the same bytes, which shows that nothing was
        // replaced or dropped on the way.
        EXPECT_EQ(ore::rpc::decodeJsonValue('"' + text + '"', Hint::Any).toString().toUtf8(), text)
            << text.toHex().constData();
    }
}

TEST(RpcWire, ReadsValuesByTheirExpectedKind) {
    EXPECT_EQ(ore::rpc::decodeJsonValue("\"a\\u00e7\\ud83d\\ude00\\\"\"", Hint::Any).toString(),
              QString::fromUtf8("aç😀\""));
    EXPECT_EQ(ore::rpc::decodeJsonValue("-12", Hint::Any).toLongLong(), -12);
    EXPECT_DOUBLE_EQ(ore::rpc::decodeJsonValue("2.5e3", Hint::Any).toDouble(), 2500.0);
    // A null is accepted whatever kind is expected, and blanks around the value are allowed.
    EXPECT_TRUE(ore::rpc::decodeJsonValue(" null ", Hint::DateTime).isNull());

    // A text is a date-time only where a date-time is expected, and only in the one form.
    const QVariant text = ore::rpc::decodeJsonValue("\"2026-03-01T10:20:30\"", Hint::Text);
    // The type is checked rather than the text, because a QVariant holding a date-time would also
    // convert to a string.
    EXPECT_EQ(text.typeId(), QMetaType::QString);
    const QDateTime date = ore::rpc::decodeJsonValue("\"2026-03-01T10:20:30\"", Hint::DateTime).toDateTime();
    EXPECT_EQ(date.date(), QDate(2026, 3, 1));
    EXPECT_EQ(date.time(), QTime(10, 20, 30));
    // One fault each: no time part, a day that February does not have, another order and
    // separator, and a zone suffix. The wire form carries no zone, so a trailing Z is refused
    // rather than ignored.
    for (const char* notDate :
         {"\"2026-03-01\"", "\"2026-02-30T00:00:00\"", "\"01/03/2026\"", "\"2026-03-01T10:20:30Z\""})
        EXPECT_THROW(ore::rpc::decodeJsonValue(QByteArrayView(notDate), Hint::DateTime), ore::rpc::WireError)
            << notDate;

    // With no kind given, an object with fields and rows becomes a DataPacket, even as one element
    // of a list beside a plain text.
    const QVariant list = ore::rpc::decodeJsonValue(
        R"([{"fields":[{"name":"A","type":"string","size":2}],"rows":[["x"]]},"S"])", Hint::Any);
    // The next line indexes the list, so a wrong size has to end the test here.
    ASSERT_EQ(list.toList().size(), 2);
    EXPECT_EQ(list.toList()[0].value<ore::data::DataPacket>().value(0, 0).toString(), "x");
}

TEST(RpcWire, WritesWhatItReads) {
    ore::data::DataPacket packet(
        {{"NOME", ore::data::FieldKind::String, 10}, {"QT", ore::data::FieldKind::Float, 0}});
    packet.appendRow({QString::fromUtf8("ação \"1\"\n"), 1.25});
    // The list mixes what is easily lost in writing: non-ASCII letters, control characters that
    // JSON allows only as escapes (the tab and \x01), a null, a fraction with no exact binary
    // form, and a packet nested in an inner list.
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
    // JSON has no date type and Hint::Any turns no text into a date, so the date-time comes back
    // as its wire text and is compared as such, not with values[1].
    EXPECT_EQ(back[1].toString(), "2026-12-31T23:59:58");
    EXPECT_TRUE(back[2].isNull());
    // Exact equality is intended: the writer must put out enough digits for the reader to arrive
    // at the very same double.
    EXPECT_EQ(back[3].toDouble(), 0.1);
    EXPECT_EQ(back[4].toLongLong(), -7);
    EXPECT_TRUE(back[5].toList()[1].value<ore::data::DataPacket>() == packet);

    // JSON has no way to write NaN, so the writer must throw. The buffer serves the refused dates
    // below too, as its content is never looked at.
    QByteArray nan;
    EXPECT_THROW(ore::rpc::appendJsonValue(nan, std::nan("")), ore::rpc::WireError);
    // A date no reader would take back is refused, not written in another form.
    for (const QDate year : {QDate(10000, 1, 1), QDate(-5, 1, 1)})
        EXPECT_THROW(ore::rpc::appendJsonValue(nan, year), ore::rpc::WireError) << year.year();
}

// The process's time zone for a while: one whose clocks skip an hour at midnight.
struct ZoneScope {
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv may no longer hold once the environment changes. The tzset call makes the C library
    // take up the new zone.
    explicit ZoneScope(const char* zone) : m_old(std::getenv("TZ") ? std::getenv("TZ") : "") {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the tests
    // that follow don't inherit the zone.
    ~ZoneScope() {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }
    std::string m_old;
};

TEST(RpcWire, DatesTravelAsTheirWallClockWhateverTheZoneSays) {
    // São Paulo's clocks went from 23:59:59 on 3 Nov 2018 to 01:00 on the 4th: that midnight is no
    // local time at all, yet it is a period's first day like any other.
    ZoneScope zone("America/Sao_Paulo");
    // The text names a wall clock reading that the zone skips. The result must still be valid and
    // keep 4 November at 00:00; moving it to 01:00 or back to the 3rd would change the data.
    const QDateTime gap = ore::rpc::parseDateTimeText(u"2018-11-04T00:00:00");
    ASSERT_TRUE(gap.isValid());
    EXPECT_EQ(gap.date(), QDate(2018, 11, 4));
    EXPECT_EQ(gap.time(), QTime(0, 0));
    // Writing it back gives the same text, so the skipped hour is harmless in both directions.
    EXPECT_EQ(ore::rpc::dateTimeText(gap), "2018-11-04T00:00:00");

    QByteArray out;
    // A QDate is written as midnight of its day, so readers meet a single date form, and null
    // dates of either type become null instead of an empty string.
    ore::rpc::appendJsonValue(out, QVariantList{QDateTime(QDate(2026, 7, 9), QTime(23, 5, 1)),
                                                QDate(2026, 1, 2), QDateTime(), QDate()});
    EXPECT_EQ(out, R"(["2026-07-09T23:05:01","2026-01-02T00:00:00",null,null])");
    QByteArray cbor;
    ore::rpc::appendCborValue(cbor, QVariantList{QDateTime(QDate(2026, 7, 9), QTime(23, 5, 1)), QDateTime()});
    // CBOR carries the same date text as JSON, not a tagged date. The bytes are parsed with Qt's
    // own reader, so the check does not depend on the project's.
    EXPECT_EQ(QCborValue::fromCbor(cbor).toArray(), (QCborArray{"2026-07-09T23:05:01", QCborValue(nullptr)}));
}

ore::data::DataPacket onePacket() {
    ore::data::DataPacket p({{"A", ore::data::FieldKind::String, 2}});
    p.appendRow({QStringLiteral("x")});
    return p;
}

// A value of each kind, and another one of the same kind.
QVariant sample(ore::rpc::ArgKind kind, bool other) {
    // The two values of a text or a date must differ, "0001" against "novo" or 10 May against 20
    // May, or the round trip below could not tell a returned argument from a kept one. Packets
    // ignore the flag, as they don't come back.
    switch (kind) {
        case ore::rpc::ArgKind::Text:
            return other ? QStringLiteral("novo") : QStringLiteral("0001");
        case ore::rpc::ArgKind::Date:
            return QDateTime(QDate(2026, 5, other ? 20 : 10), QTime(0, 0));
        case ore::rpc::ArgKind::Packet:
            return QVariant::fromValue(onePacket());
    }
    return {};
}

// The server's answer writer and the client's reader work from the same table: for every method, the
// client takes back exactly the arguments the table marks by reference, in their kinds, and keeps what it
// sent for the others, whatever the server put there.
TEST(RpcEnvelope, EachMethodsReferenceArgumentsAndNoOthersComeBack) {
    // The loop runs over the table itself, so a method added to kMethods is covered without
    // touching this test.
    for (const ore::rpc::Method& m : kMethods) {
        SCOPED_TRACE(std::string(m.name));
        QVariantList sent, changed;
        for (const ore::rpc::Param& p : m.params) {
            sent << sample(p.kind, false);
            changed << sample(p.kind, true);
        }
        // The call plays both ends: its body is what the server reads, and the call itself goes to
        // readAnswer later together with the arguments sent.
        const ore::rpc::OutgoingCall call = ore::rpc::writeRequest(3, m.nameText(), sent);
        ore::rpc::Request request = ore::rpc::readRequest(ore::rpc::Format::Json, call.body);
        QVariantList read = ore::rpc::readArguments(request, m);
        ASSERT_EQ(read.size(), sent.size());

        // The server's answer: every argument changed, as if the method had rewritten them all.
        const QVariant value = m.answer == ore::rpc::AnswerKind::Packet  ? QVariant::fromValue(onePacket())
                               : m.answer == ore::rpc::AnswerKind::Array ? QVariant(QVariantList{})
                                                                         : QVariant();
        // The server side is handed the changed values for every argument, including those not by
        // reference. Whether the extra changes are left out by the writer or ignored by the
        // reader, the caller must not see them.
        const QByteArray answer = ore::rpc::writeResult(request, m, value, changed, {1000, 1 << 20});
        const ore::rpc::Answer back = ore::rpc::readAnswer(answer, &m, call, sent);
        ASSERT_FALSE(back.failed);
        ASSERT_EQ(back.args.size(), sent.size());
        for (int i = 0; i < m.count(); ++i) {
            SCOPED_TRACE(i);
            const ore::rpc::Param p = m.params[size_t(i)];
            if (p.kind == ore::rpc::ArgKind::Packet) {
                EXPECT_FALSE(p.byRef);  // packets are never sent back
                continue;
            }
            // With "0001" sent and "novo" in the answer, a text by reference must come back as
            // "novo" and any other must still be "0001".
            const QVariant& expected = p.byRef ? changed[i] : sent[i];
            EXPECT_EQ(back.args[i].typeId(), expected.typeId());
            EXPECT_EQ(back.args[i], expected);
            if (p.kind == ore::rpc::ArgKind::Date && p.byRef) {
                // QDateTime equality compares moments, so the same instant held in UTC would pass
                // the comparison above. The time spec therefore needs a check of its own.
                EXPECT_EQ(back.args[i].toDateTime().timeSpec(), Qt::LocalTime);
            }
        }
    }
}

TEST(RpcEnvelope, ClientRefusesAnAnswerThatIsNotTheMethods) {
    const ore::rpc::Method& m = kMethods[ore::rpc::methodIndex("GetCompProd")];
    // Eight empty texts match the method's full parameter list, and the args string below repeats
    // them as the server would send them back.
    QVariantList sent(8, QString());
    const ore::rpc::OutgoingCall call = ore::rpc::writeRequest(1, m.nameText(), sent);
    const QByteArray args = R"("","","","","","","","")";
    // Every body carries the right id, so a refusal can't be put down to a mismatched answer. The
    // raw strings are split around args only to keep eight arguments in place where the fault lies
    // elsewhere.
    const QByteArray bad[] = {
        R"({"jsonrpc":"2.0","id":1,"result":{"value":[],"args":[)" + args + "]}}",  // an array, not a packet
        R"({"jsonrpc":"2.0","id":1,"result":{"value":null,"args":[""]}})",          // arguments missing
        R"({"jsonrpc":"2.0","id":1})",                                              // neither
        R"({"jsonrpc":"2.0","id":1,"result":{"value":null,"args":[)" + args + "]}} x",  // trailing text
        R"({"jsonrpc":"2.0","id":1,"result":{"value":null,"value":null,"args":[)" + args +
            "]}}",  // a key twice
        R"({"jsonrpc":"2.0","id":1,"result":{"value":null,"args":[)" + args +
            "]},\"x\":\"\xff\"}",  // not UTF-8
        R"({"jsonrpc":"2.0","id":1,"result":{"value":)" + QByteArray(1000, '[') + QByteArray(1000, ']') +
            R"(,"args":[)" + args + "]}}",  // nested past the limit
    };
    for (const QByteArray& body : bad)
        EXPECT_THROW(ore::rpc::readAnswer(body, &m, call, sent), ore::rpc::WireError) << body.constData();
    // An error object is a proper answer and not a wire fault: readAnswer returns normally with
    // failed set, and passes on the server's code and message, accents included.
    const ore::rpc::Answer failure = ore::rpc::readAnswer(
        R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"Filial 0009 não cadastrada."}})", &m, call,
        sent);
    EXPECT_TRUE(failure.failed);
    EXPECT_EQ(failure.code, 1);
    EXPECT_EQ(failure.message, QStringLiteral("Filial 0009 não cadastrada."));
}

// The CBOR answer, written straight from the columns, is byte for byte what Qt's writer makes of the
// same structure, on every kind of cell and of argument.
TEST(RpcEnvelope, CborAnswerIsWhatQtWritesOfTheSameStructure) {
    using ore::data::FieldKind;
    // One column for each field kind, since the direct writer encodes each kind in its own way.
    ore::data::DataPacket packet({{"S", FieldKind::String, 10},
                                  {"F", FieldKind::Fixed, 1},
                                  {"R", FieldKind::Float, 0},
                                  {"I", FieldKind::Integer, 0},
                                  {"D", FieldKind::DateTime, 0},
                                  {"B", FieldKind::Boolean, 0}});
    packet.appendRow({QString::fromUtf8("Ção 😀"), "S", 0.1, qint64(-70000),
                      QDateTime(QDate(2026, 7, 9), QTime(23, 5, 1)), true});
    // A row of nulls, so that each column kind also meets a missing value.
    packet.appendRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    // Values at the edges: an empty text that must stay distinct from null, a number outside the
    // range of a 32-bit float, an integer of 2^40 that needs CBOR's eight-byte form, and a date in
    // year 1 with milliseconds.
    packet.appendRow({"", "N", -1e300, qint64(1) << 40, QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 7)), false});
    packet.appendLog({ore::data::LogEntry::Op::Update,
                      0,
                      {"x", "N", 2.5, 1, QDateTime(QDate(2026, 1, 1), QTime(0, 0)), false}});
    const ore::rpc::Method& m = kMethods[ore::rpc::methodIndex("GetRetEst")];
    // The request is filled in by hand, as the answer writer is given the method and arguments
    // separately. The format selects CBOR and idCbor is the id to be echoed.
    ore::rpc::Request req;
    req.format = ore::rpc::Format::Cbor;
    req.idCbor = 7;
    const QVariantList args{QVariant::fromValue(packet), QVariant::fromValue(packet), "0001", "DEMO", "0001"};
    const QByteArray bytes = ore::rpc::writeResult(req, m, QVariantList{QVariant::fromValue(packet), "S"},
                                                   args, ore::rpc::AnswerLimit{100, 1 << 20});
    QCborMap result;
    result.insert(QStringLiteral("value"), QCborArray{packet.toCbor(), "S"});
    // None of this method's arguments comes back, yet each keeps its place as a null, so that
    // positions still match the parameter list.
    result.insert(QStringLiteral("args"), QCborArray{nullptr, nullptr, nullptr, nullptr, nullptr});
    QCborMap expected;
    // QCborMap keeps keys in the order of insertion, and the comparison is on bytes, so the order
    // here (jsonrpc, id, result, and value before args) is part of what is checked.
    expected.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    expected.insert(QStringLiteral("id"), 7);
    expected.insert(QStringLiteral("result"), result);
    EXPECT_EQ(bytes.toHex(), QCborValue(expected).toCbor().toHex());
    // The error answer shares the envelope. Removing result and then inserting error leaves the
    // new key last, where the writer puts it.
    QCborMap error = expected;
    error.remove(QStringLiteral("result"));
    error.insert(QStringLiteral("error"),
                 QCborMap{{QStringLiteral("code"), 1}, {QStringLiteral("message"), QStringLiteral("Não.")}});
    EXPECT_EQ(ore::rpc::writeError(req, 1, QStringLiteral("Não.")).toHex(),
              QCborValue(error).toCbor().toHex());
}

// A request is refused where the fault stands: a key twice, nesting past the limit (naming the member),
// an argument of another kind or one too many, before anything of it is built.
TEST(RpcEnvelope, RequestsRefusedWhereTheFaultStands) {
    using ore::rpc::Format;
    namespace code = ore::rpc::ErrorCode;
    // Builds a request piece by piece with the stream writer, because a QCborMap could not hold
    // the same key twice. The depth is the number of arrays around "x": 1 gives params ["x"], 2
    // gives [["x"]], whose first argument is a list, and 100000 is nesting past the limit.
    const auto cbor = [](qsizetype depth, const char* method, bool twice) {
        QByteArray b;
        QCborStreamWriter w(&b);
        // The map is written with a fixed length, so this count must match the pairs appended
        // below: jsonrpc, method, id and params, plus the second method key.
        w.startMap(twice ? 5 : 4);
        w.append(QLatin1StringView("jsonrpc"));
        w.append(QLatin1StringView("2.0"));
        w.append(QLatin1StringView("method"));
        w.append(QLatin1StringView(method));
        if (twice) {
            w.append(QLatin1StringView("method"));
            w.append(QLatin1StringView("SetCancela"));
        }
        w.append(QLatin1StringView("id"));
        w.append(7);
        w.append(QLatin1StringView("params"));
        for (qsizetype k = 0; k < depth; ++k) w.startArray(1);
        w.append(QLatin1StringView("x"));
        for (qsizetype k = 0; k < depth; ++k) w.endArray();
        w.endMap();
        return b;
    };
    // Three proper arguments, then 99 nulls and a last one without a comma: 3 + 99 + 1 = 103, the
    // number the refusal must quote. The first three are of the right kinds, so only the count is
    // at fault.
    const QByteArray manyArgs = R"({"jsonrpc":"2.0","id":1,"method":"SetCancela","params":[)" +
                                QByteArray(R"({"fields":[],"rows":[]},"E","0001",)") +
                                QByteArray("null,").repeated(99) + "null]}";
    struct Case {
        const char* name;
        Format format;
        QByteArray body;
        int code;  // of readRequest, or of readArguments when readRequest takes it
        const char* says;
    };
    const std::vector<Case> cases = {
        {"chave JSON duas vezes", Format::Json,
         R"({"jsonrpc":"2.0","id":1,"method":"GetRetEst","method":"SetCancela","params":[]})",
         code::ParseError, "a chave \"method\" aparece duas vezes"},
        {"chave CBOR duas vezes", Format::Cbor, cbor(1, "GetRetEst", true), code::ParseError,
         "em \"method\": CBOR ilegível"},
        {"JSON aninhado demais", Format::Json,
         R"({"jsonrpc":"2.0","id":1,"method":"GetRetEst","params":)" + QByteArray(100000, '[') +
             QByteArray(100000, ']') + "}",
         code::ParseError, "aninhados demais"},
        {"CBOR aninhado demais", Format::Cbor, cbor(100000, "GetRetEst", false), code::ParseError,
         "em \"params\": CBOR ilegível"},
        {"lista onde cabe um texto", Format::Cbor, cbor(2, "GetOrcaEvento", false), code::InvalidParams,
         "Argumento 1 de GetOrcaEvento deve ser um texto."},
        {"lista JSON onde cabe um pacote", Format::Json,
         R"({"jsonrpc":"2.0","id":1,"method":"SetCancela","params":[[1,2,3],"E","0001"]})",
         code::InvalidParams, "Argumento 1 de SetCancela deve ser um pacote de dados."},
        {"argumentos demais", Format::Json, manyArgs, code::InvalidParams,
         "SetCancela espera 3 argumentos; foram enviados 103."},
        {"chave repetida num pacote", Format::Json,
         R"({"jsonrpc":"2.0","id":1,"method":"SetCancela","params":[{"fields":[{"name":"A","name":"B","type":"string"}],"rows":[]},"E","0001"]})",
         code::InvalidParams, "'name' repetido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Either step may throw: readRequest for faults in the envelope, readArguments for
            // those that need the method's table entry. Both raise RpcError, so one handler
            // serves, and the expected code tells a ParseError from InvalidParams.
            const ore::rpc::Request req = ore::rpc::readRequest(c.format, c.body);
            const ore::rpc::Method* m = ore::rpc::findMethod(req.method);
            ASSERT_NE(m, nullptr);
            ore::rpc::readArguments(req, *m);
            // Reached only when nothing was thrown; without it an accepted request would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const ore::rpc::RpcError& e) {
            EXPECT_EQ(e.code, c.code);
            // The expected text is a fragment, since a message may also say where in the input the
            // fault was found.
            EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.says))) << e.message.toStdString();
        }
    }
}

// One set of rules for every caller, over the wire or in the same process.
TEST(RpcEnvelope, ArgumentsAreCheckedByTheTable) {
    const ore::rpc::Method& comp = kMethods[ore::rpc::methodIndex("GetCompProd")];
    const ore::rpc::Method& ret = kMethods[ore::rpc::methodIndex("GetRetEst")];
    const QVariant packet = QVariant::fromValue(onePacket());
    struct Case {
        const ore::rpc::Method& method;
        QVariantList args;
        const char* refusal;  // empty: accepted
    };
    // The shortest list GetCompProd takes: its eighth parameter may be left off, and the two dates
    // in the middle may be null.
    const QVariantList seven{"", "", "", QVariant(), QVariant(), "T", "T"};
    // Dates may come as the wire text or as a QDate, but a text without its time part is refused
    // here too. Refusals number arguments from 1, so the text at index 3 is reported as argument
    // 4.
    const std::vector<Case> cases = {
        {comp, seven, ""},                         // the report's branch left off
        {comp, seven + QVariantList{"0001"}, ""},  // or sent
        {comp, QVariantList{"", "", "", QVariant(), QVariant(), "T"},
         "GetCompProd espera de 7 a 8 argumentos; foram enviados 6."},
        {comp, seven + QVariantList{"0001", ""}, "GetCompProd espera de 7 a 8 argumentos; foram enviados 9."},
        {comp, QVariantList{"", "", "", "2026-03-01T00:00:00", QDate(2026, 3, 2), "T", "T"}, ""},
        {comp, QVariantList{"", "", "", "2026-03-01", QVariant(), "T", "T"},
         "Argumento 4 de GetCompProd inválido: Data inválida: \"2026-03-01\"."},
        {comp, QVariantList{"", "", "", QVariant(), QVariant(), 7, "T"},
         "Argumento 6 de GetCompProd deve ser um texto."},
        {comp, QVariantList{"", "", "", packet, QVariant(), "T", "T"},
         "Argumento 4 de GetCompProd deve ser uma data."},
        {ret, QVariantList{packet, QVariant(), "0001", "DEMO", "0001"},
         "Argumento 2 de GetRetEst deve ser um pacote de dados."},
        {ret, QVariantList{packet, packet, "0001", QString(100001, u'A'), "0001"},
         "Argumento 4 de GetRetEst inválido: texto longo demais."},
        {ret, QVariantList{packet, packet, "0001", "DEMO"},
         "GetRetEst espera 5 argumentos; foram enviados 4."},
    };
    for (const Case& c : cases) {
        // checkArguments changes the list it is given, so it works on a copy and the case stays as
        // written.
        QVariantList args = c.args;
        SCOPED_TRACE(c.refusal);
        try {
            ore::rpc::checkArguments(c.method, args);
            EXPECT_STREQ(c.refusal, "");
            // After acceptance the list has its full length: seven arguments have become eight,
            // and code behind the check can index every parameter.
            ASSERT_EQ(args.size(), c.method.count());
            for (int i = 0; i < args.size(); ++i) {
                const ore::rpc::ArgKind kind = c.method.params[size_t(i)].kind;
                // Accepted values have also been brought to the type of their parameter: a null, a
                // text or a QDate given for a date is now a QDateTime.
                EXPECT_EQ(args[i].typeId(), kind == ore::rpc::ArgKind::Text   ? QMetaType::QString
                                            : kind == ore::rpc::ArgKind::Date ? QMetaType::QDateTime
                                                                              : args[i].typeId());
            }
        } catch (const ore::rpc::RpcError& e) {
            EXPECT_EQ(e.code, ore::rpc::ErrorCode::InvalidParams);
            // The whole message is compared, as it names the method, the argument and the reason
            // to the caller. A case expected to pass has an empty refusal, so a throw there fails
            // here as well.
            EXPECT_EQ(e.message, QString::fromUtf8(c.refusal));
        }
    }
}

}  // namespace
