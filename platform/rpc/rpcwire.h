#pragma once

// The value mapping of the JSON-RPC wire, shared by the application server and the host's
// TNetConnection: texts, "YYYY-MM-DDTHH:MM:SS" date-times, numbers, null, arrays and data packets,
// in JSON or in CBOR with the same structure.

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>

#include <data/errors.h>

namespace ore::rpc {

// The text does not follow the wire's grammar (unreadable, or a value of the wrong kind).
class WireError : public ore::Error {
public:
    using Error::Error;
};

// How a received value is to be read: a string is a date-time only where a date-time is expected.
enum class Hint { Any, DateTime, Text, Packet };

// Date-times travel as their wall clock, a naive local date-time, and are read and written without
// asking the time-zone rules: a read one is that wall clock in a QDateTime of Qt::UTC (so a midnight
// that a daylight-saving change skips is still that midnight), and any QDateTime is written as the
// wall clock it shows.
QString dateTimeText(const QDateTime& dt);      // "YYYY-MM-DDTHH:MM:SS"; empty for an invalid one
QDateTime parseDateTimeText(QStringView text);  // invalid QDateTime when it is not one
QString invalidDateText(QStringView text);      // the refusal of a text that is no date-time

// JSON writing. Throws WireError for a value the wire cannot carry (non-finite numbers, objects).
void appendJsonString(QByteArray& out, QStringView text);
void appendJsonValue(QByteArray& out, const QVariant& value);

// A strict reader over one JSON text. Values that are only carried on (ids) or skipped are still
// checked against the grammar, so a malformed body is always refused as a whole.
class JsonReader {
public:
    explicit JsonReader(QByteArrayView text)
        : m_p(text.data()), m_begin(text.data()), m_end(text.data() + text.size()) {}

    void skipSpace();
    bool atEnd();  // after trailing blanks
    char peek();   // next significant character, 0 at the end
    void expect(char c);
    bool consume(char c);  // true and advances when the next character is c
    QString readString();
    QByteArrayView skipValue();     // the raw text of the next value
    QVariant readValue(Hint hint);  // decodes the next value
    // Iterates an object: call with the cursor on '{'; fn(key) must consume the member's value. A key
    // that comes twice is refused, as no reader can tell which of the two was meant.
    template <class Fn>
    void readObject(Fn&& fn) {
        expect('{');
        if (consume('}')) return;
        QSet<QString> seen;
        do {
            if (peek() != '"') fail();
            const QString key = readString();
            if (seen.contains(key))
                fail(QStringLiteral("a chave \"%1\" aparece duas vezes").arg(key.left(64)));
            seen.insert(key);
            expect(':');
            fn(key);
        } while (consume(','));
        expect('}');
    }
    [[noreturn]] void fail() const;
    [[noreturn]] void fail(const QString& why) const;  // a refusal that names its reason
    const char* current() const { return m_p; }        // where the next value starts, after skipSpace()

private:
    void skipValueAt(int depth);
    QVariant readValueAt(Hint hint, int depth);
    void literal(const char* word, qsizetype n);  // that word, or fail()
    bool skipNumber();
    const char* m_p;
    const char* m_begin;
    const char* m_end;
};

// Decodes one whole JSON text holding a single value.
QVariant decodeJsonValue(QByteArrayView text, Hint hint);

// CBOR, the same structure (read in place by data/cbor.h). Throws WireError as appendJsonValue does.
void appendCborHead(QByteArray& out, quint8 major, quint64 value);
void appendCborValue(QByteArray& out, const QVariant& value);

}  // namespace ore::rpc
