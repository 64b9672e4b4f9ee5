/*
 * Converts values between QVariant and the wire: out to JSON or CBOR, and in from JSON. Writing is
 * one walk, writeValue, that decides by type what a value becomes and leaves the bytes to a sink,
 * so both formats accept and refuse the same values. Reading is a single forward pass of
 * JsonReader, whose methods share the position m_p and the end m_end; each leaves m_p just past
 * what it took. A value can be built (readValue) or only checked and passed over (skipValue), and
 * an object is first skipped, then handed whole to DataPacket. Failures leave as WireError.
 */
#include "rpcwire.h"

#include <data/cbor.h>
#include <data/columnstore.h>
#include <data/datapacket.h>
#include <data/jsonread.h>

#include <QCborArray>
#include <QCborMap>
#include <QStringList>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace ore::rpc {

namespace {

// Bounds the recursion of the reader, and with it the stack that a hostile or broken text can use.
// The outermost value is at depth 0, so a number inside 64 arrays is still read and one inside 65
// is refused.
constexpr int kMaxDepth = 64;

QString unreadable() {
    return QStringLiteral("Mensagem ilegível: o texto não é JSON válido.");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing above U+10FFFF),
// judged on the bytes: decoding alone cannot tell, since a real U+FFFD and the one a decoder puts for
// bad bytes look alike.
bool validUtf8(const char* text, qsizetype n) {
    return ore::data::validUtf8(std::string_view(text, size_t(n)));
}

// The text of a date and time, to the second; empty without a valid date. Throws WireError for a year
// that the wire does not carry.
QString wallClockText(QDate date, QTime time) {
    if (!date.isValid()) return {};
    qint64 ms = ore::data::msecsFromWallClock(date, time);
    // Rounds down to the whole second, also before 1970, where % gives a negative remainder: for
    // -1 ms it is -1, the sum makes 999, and the result is -1000. A plain ms % 1000 would round
    // such times up.
    ms -= ((ms % 1000) + 1000) % 1000;
    char text[32];
    try {
        return QString::fromLatin1(text, ore::data::writeIsoDateTime(ms, text));
    } catch (const ore::DataError& e) {
        // Callers of the wire code expect WireError, so the data layer's error is translated with
        // its text kept.
        throw WireError(e.message());
    }
}

// The date and time a date-time shows; a QDate is its midnight.
std::pair<QDate, QTime> wallClock(const QVariant& value) {
    if (value.typeId() == QMetaType::QDate) return {value.toDate(), QTime(0, 0)};
    const QDateTime dt = value.toDateTime();
    return {dt.date(), dt.time()};
}

}  // namespace

// Writes the clock reading as it stands, with no conversion between zones: 14:30 local time
// travels as 14:30.
QString dateTimeText(const QDateTime& dt) {
    // A local time in a gap of the zone is an invalid QDateTime that still shows its wall clock.
    return wallClockText(dt.date(), dt.time());
}

QDateTime parseDateTimeText(QStringView text) {
    // The wire's form, such as 2024-01-31T08:15:00, has exactly 19 characters; a zone suffix or
    // milliseconds make it longer and are refused here.
    if (text.size() != 19) return {};
    const QByteArray latin1 = text.toLatin1();
    qint64 ms = 0;
    if (!ore::data::parseIsoDateTime(std::string_view(latin1.constData(), size_t(latin1.size())), &ms,
                                     ore::data::DateForm::Strict))
        return {};
    // UTC only serves to hold the clock reading: it has no daylight-saving gaps, so each reading
    // that parses stays a valid date-time.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString invalidDateText(QStringView text) {
    // The text comes from the sender and can be of any length; 40 characters are enough to
    // recognise it in the message.
    return QStringLiteral("Data inválida: \"%1\".").arg(text.left(40));
}

void appendJsonString(QByteArray& out, QStringView text) {
    ore::data::json::appendString(out, text);
}

namespace {

// The two formats of the same structure, written by one walk over the value (writeValue).
struct JsonSink {
    QByteArray& out;
    void null() { out.append("null"); }
    void text(QStringView s) { appendJsonString(out, s); }
    void boolean(bool b) { out.append(b ? "true" : "false"); }
    void integer(qint64 n) { out.append(QByteArray::number(n)); }
    void unsignedInteger(quint64 n) { out.append(QByteArray::number(n)); }
    // 17 significant digits bring back the same double: 0.1 is written as 0.10000000000000001. A
    // whole value such as 2.0 is written as 2, which the reader returns as an integer.
    void real(double d) { out.append(QByteArray::number(d, 'g', 17)); }
    void list(qsizetype) { out.append('['); }
    void item(qsizetype i) {
        if (i) out.append(',');
    }
    void endList() { out.append(']'); }
    void packet(const ore::data::DataPacket& p) { p.appendJson(out); }
};

// A CBOR array states its length in its head, so the separators and the closing mark that JSON
// needs are empty here. writeValue must therefore append exactly as many items as it announced.
struct CborSink {
    QByteArray& out;
    void null() { out.append(char(0xf6)); }
    void text(QStringView s) {
        const QByteArray utf8 = s.toUtf8();
        // The length counts UTF-8 bytes, not characters: "é" has length 2. Hence the conversion
        // comes before the head.
        appendCborHead(out, 3, quint64(utf8.size()));
        out.append(utf8);
    }
    void boolean(bool b) { out.append(char(b ? 0xf5 : 0xf4)); }
    void integer(qint64 n) {
        // CBOR stores a negative n as -1 - n under major type 1: -10 becomes 9. This form also
        // holds the smallest qint64, whose plain negation would overflow.
        n >= 0 ? appendCborHead(out, 0, quint64(n)) : appendCborHead(out, 1, quint64(-1 - n));
    }
    void unsignedInteger(quint64 n) { appendCborHead(out, 0, n); }
    void real(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        out.append(char(0xfb));
        // CBOR numbers are big-endian, so the highest byte goes first whatever the machine's own
        // order: 1.0 starts with 3f f0.
        for (int k = 7; k >= 0; --k) out.append(char(bits >> (8 * k)));
    }
    void list(qsizetype n) { appendCborHead(out, 4, quint64(n)); }
    void item(qsizetype) {}
    void endList() {}
    void packet(const ore::data::DataPacket& p) { p.appendCbor(out); }
};

// Recursive for lists. A throw in the middle of a list leaves the earlier items in the output
// buffer, so the buffer is no complete message after a WireError.
template <class Sink>
void writeValue(Sink& sink, const QVariant& value) {
    if (!value.isValid() || value.isNull()) return sink.null();
    switch (value.typeId()) {
        case QMetaType::QString:
            return sink.text(value.toString());
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            // An invalid date-time is how a date edit says "no date": it travels as null.
            const auto [date, time] = wallClock(value);
            const QString text = wallClockText(date, time);
            return text.isEmpty() ? sink.null() : sink.text(text);
        }
        case QMetaType::Bool:
            return sink.boolean(value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            // The types grouped here fit a qint64, UInt included; the 64-bit unsigned ones go
            // apart, since their upper half would turn negative.
            return sink.integer(value.toLongLong());
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            return sink.unsignedInteger(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // JSON has no way to write infinity or NaN. The check stands in the shared walk, so
            // CBOR refuses them too.
            if (!std::isfinite(d)) throw WireError(QStringLiteral("Número inválido na mensagem."));
            return sink.real(d);
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            sink.list(list.size());
            for (qsizetype i = 0; i < list.size(); ++i) {
                sink.item(i);
                writeValue(sink, list[i]);
            }
            return sink.endList();
        }
        default:
            break;
    }
    // The metatype of DataPacket is not a constant of the QMetaType enum, so it is compared here
    // and not in a case label.
    if (value.metaType() == QMetaType::fromType<ore::data::DataPacket>())
        return sink.packet(value.value<ore::data::DataPacket>());
    throw WireError(
        QStringLiteral("Valor de tipo %1 não pode ser enviado.").arg(QString::fromLatin1(value.typeName())));
}

}  // namespace

void appendJsonValue(QByteArray& out, const QVariant& value) {
    JsonSink sink{out};
    writeValue(sink, value);
}

void appendCborHead(QByteArray& out, quint8 major, quint64 value) {
    const qsizetype at = out.size();
    // Makes room for the longest head, one initial byte and eight of value, then cuts the array
    // back to where writeCborHead stopped.
    out.resize(at + 9);
    out.resize(ore::data::writeCborHead(out.data() + at, major, value) - out.constData());
}

void appendCborValue(QByteArray& out, const QVariant& value) {
    CborSink sink{out};
    writeValue(sink, value);
}

void JsonReader::fail() const {
    throw WireError(unreadable());
}

void JsonReader::fail(const QString& why) const {
    throw WireError(why);
}

namespace {
QString tooDeep() {
    return QStringLiteral("valores aninhados demais (no máximo %1)").arg(kMaxDepth);
}
}  // namespace

void JsonReader::skipSpace() {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
}

bool JsonReader::atEnd() {
    skipSpace();
    return m_p == m_end;
}

// Returns 0 at the end of the text, which matches no character of the grammar, so callers need no
// separate end check. It moves m_p past white space, and so does consume even when it answers
// false.
char JsonReader::peek() {
    skipSpace();
    return m_p < m_end ? *m_p : 0;
}

void JsonReader::expect(char c) {
    if (!consume(c)) fail();
}

bool JsonReader::consume(char c) {
    if (peek() != c) return false;
    ++m_p;
    return true;
}

// Copies the stretches between escapes whole and decodes only the escapes. runStart marks the
// first byte not yet copied; it must be set again after each escape, or the escape's own
// characters would be copied as text.
QString JsonReader::readString() {
    expect('"');
    QByteArray utf8;
    const char* runStart = m_p;
    auto hex4 = [this]() -> char16_t {
        if (m_end - m_p < 4) fail();
        char16_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            v <<= 4;
            if (isDigit(c))
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                fail();
        }
        return v;
    };
    while (true) {
        if (m_p >= m_end) fail();
        // Unsigned, because bytes of multi-byte UTF-8 may be negative as plain char and would then
        // pass for control characters below 0x20.
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') break;
        if (c < 0x20) fail();
        if (c != '\\') {
            ++m_p;
            continue;
        }
        utf8.append(runStart, m_p - runStart);
        ++m_p;
        if (m_p >= m_end) fail();
        const char e = *m_p++;
        switch (e) {
            case '"':
                utf8.append('"');
                break;
            case '\\':
                utf8.append('\\');
                break;
            case '/':
                utf8.append('/');
                break;
            case 'b':
                utf8.append('\b');
                break;
            case 'f':
                utf8.append('\f');
                break;
            case 'n':
                utf8.append('\n');
                break;
            case 'r':
                utf8.append('\r');
                break;
            case 't':
                utf8.append('\t');
                break;
            case 'u': {
                char16_t units[2] = {hex4(), 0};
                int n = 1;
                if (QChar::isHighSurrogate(units[0])) {
                    if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u') fail();
                    m_p += 2;
                    units[1] = hex4();
                    if (!QChar::isLowSurrogate(units[1])) fail();
                    n = 2;
                } else if (QChar::isLowSurrogate(units[0])) {
                    fail();
                }
                utf8.append(QStringView(units, n).toUtf8());
                break;
            }
            default:
                fail();
        }
        runStart = m_p;
    }
    utf8.append(runStart, m_p - runStart);
    ++m_p;
    // What the escapes produced is well-formed by construction; the raw runs are checked here.
    if (!validUtf8(utf8.constData(), utf8.size())) fail();
    return QString::fromUtf8(utf8);
}

// The view points into the reader's text, without the white space before the value, and lives only
// as long as that text.
QByteArrayView JsonReader::skipValue() {
    skipSpace();
    const char* start = m_p;
    skipValueAt(0);
    return QByteArrayView(start, m_p - start);
}

void JsonReader::skipValueAt(int depth) {
    // Checks the grammar without building anything: a packet of thousands of rows is skipped at the
    // speed of a scan.
    if (depth > kMaxDepth) fail(tooDeep());
    auto skipString = [this] {
        // Entered with m_p on the opening quote; start is the first byte of the contents, for the
        // UTF-8 check at the end.
        const char* start = ++m_p;
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c < 0x20) fail();
            if (c == '\\') {
                if (++m_p >= m_end) fail();
                if (*m_p == 'u') {
                    // m_p stands on the u, so it and four digits make 5 bytes. The step of 4 stops
                    // on the last digit, and the common increment below passes it.
                    if (m_end - m_p < 5) fail();
                    for (int k = 1; k <= 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(m_p[k]))) fail();
                    m_p += 4;
                } else if (!std::strchr("\"\\/bfnrt", *m_p)) {
                    fail();
                }
            }
            ++m_p;
        }
        if (m_p >= m_end || !validUtf8(start, m_p - start)) fail();
        ++m_p;
    };
    switch (peek()) {
        case '{':
            ++m_p;
            // The empty object is settled before the loop, which demands a key each time round; so
            // a comma before the closing brace is refused.
            if (consume('}')) return;
            do {
                if (peek() != '"') fail();
                skipString();
                expect(':');
                skipValueAt(depth + 1);
            } while (consume(','));
            expect('}');
            return;
        case '[':
            ++m_p;
            if (consume(']')) return;
            do skipValueAt(depth + 1);
            while (consume(','));
            expect(']');
            return;
        case '"':
            skipString();
            return;
        case 'n':
            literal("null", 4);
            return;
        case 't':
            literal("true", 4);
            return;
        case 'f':
            literal("false", 5);
            return;
        default:
            break;
    }
    skipNumber();
}

void JsonReader::literal(const char* word, qsizetype n) {
    // What follows the word is not looked at: in "nullx" the x stays for the caller, which finds
    // neither a comma, a bracket nor the end there.
    if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0) fail();
    m_p += n;
}

// A number, strictly as JSON writes it; true when it has neither a fraction nor an exponent.
bool JsonReader::skipNumber() {
    bool integral = true;
    if (m_p < m_end && *m_p == '-') ++m_p;
    if (m_p >= m_end || !isDigit(*m_p)) fail();
    // A leading zero stands alone: of 007 only the first 0 is taken, and the rest fails in the
    // caller as text after the value.
    if (*m_p == '0')
        ++m_p;
    else
        while (m_p < m_end && isDigit(*m_p)) ++m_p;
    if (m_p < m_end && *m_p == '.') {
        integral = false;
        ++m_p;
        if (m_p >= m_end || !isDigit(*m_p)) fail();
        while (m_p < m_end && isDigit(*m_p)) ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
        if (m_p >= m_end || !isDigit(*m_p)) fail();
        while (m_p < m_end && isDigit(*m_p)) ++m_p;
    }
    return integral;
}

QVariant JsonReader::readValue(Hint hint) {
    return readValueAt(hint, 0);
}

QVariant JsonReader::readValueAt(Hint hint, int depth) {
    if (depth > kMaxDepth) fail(tooDeep());
    const char c = peek();
    switch (c) {
        case '"': {
            QString s = readString();
            // The hint concerns the outermost value only; items of a list are read with Hint::Any,
            // so dates among them stay text.
            if (hint == Hint::DateTime) {
                const QDateTime dt = parseDateTimeText(s);
                if (!dt.isValid()) throw WireError(invalidDateText(s));
                return dt;
            }
            return s;
        }
        case '{': {
            // An object is always a packet here. skipValue finds where it ends and checks its
            // grammar, and fromJson gets exactly those bytes.
            const QByteArrayView raw = skipValue();
            try {
                return QVariant::fromValue(ore::data::DataPacket::fromJson(raw));
            } catch (const ore::Error& e) {
                throw WireError(e.message());
            }
        }
        case '[': {
            ++m_p;
            QVariantList list;
            if (consume(']')) return list;
            do list.append(readValueAt(Hint::Any, depth + 1));
            while (consume(','));
            expect(']');
            return list;
        }
        case 'n':
            literal("null", 4);
            // An invalid variant stands for null, and writeValue turns it back into null.
            return {};
        case 't':
            literal("true", 4);
            return true;
        case 'f':
            literal("false", 5);
            return false;
        default:
            break;
    }
    const char* start = m_p;
    const bool integral = skipNumber();
    const QByteArray digits(start, m_p - start);
    bool ok = false;
    if (integral) {
        // A whole number past the 64-bit range falls through to double: 9223372036854775807 stays
        // an integer, 9223372036854775808 becomes a double and may lose digits.
        const qlonglong v = digits.toLongLong(&ok);
        if (ok) return v;
    }
    const double d = digits.toDouble(&ok);
    // Catches numbers that are well-formed but too large for a double, such as 1e999.
    if (!ok || !std::isfinite(d)) throw WireError(QStringLiteral("Número fora do intervalo na mensagem."));
    return d;
}

QVariant decodeJsonValue(QByteArrayView text, Hint hint) {
    JsonReader reader(text);
    QVariant v = reader.readValue(hint);
    // Without this check, text after a complete value, as in "1 2", would be dropped silently.
    if (!reader.atEnd()) reader.fail();
    return v;
}

}  // namespace ore::rpc
