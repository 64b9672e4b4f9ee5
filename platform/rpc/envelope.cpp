/*
 * Reads and writes JSON-RPC 2.0 messages for both ends of a call; the server side speaks JSON and
 * CBOR, the client side JSON. readRequest checks the envelope and leaves the parameters undecoded,
 * readArguments decodes them once the method is known, and writeResult or writeError answers with
 * the request's id in the request's format. Request::params is a view into the body, so the body
 * must outlive it. On the client, writeRequest records where each argument lies in the body, and
 * readAnswer needs that same call to recognise arguments that came back unchanged.
 */
#include "envelope.h"

#include "rpcerror.h"
#include "rpcwire.h"

#include <data/cbor.h>
#include <data/datapacket.h>
#include <data/jsonread.h>

#include <QDateTime>
#include <QSet>
#include <cmath>

namespace ore::rpc {

namespace {

// As deep as the request reader nests.
constexpr int kMaxJsonDepth = 64;

// unreadable() cuts the last character to append a reason in parentheses, so this text must end in
// its full stop.
const QString kUnreadable = QStringLiteral("Mensagem ilegível: o corpo da requisição não pôde ser lido.");
const QString kNotRequest = QStringLiteral("A mensagem não é uma requisição JSON-RPC 2.0 válida.");

bool isPacket(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<ore::data::DataPacket>();
}

[[noreturn]] void unreadable(const QString& why) {
    throw RpcError(ErrorCode::ParseError, QStringLiteral("%1 (%2)").arg(kUnreadable.chopped(1), why));
}

// Text that is not JSON ends as ParseError, JSON that is not a request as InvalidRequest. Members
// of an unexpected kind are therefore skipped rather than refused at once, so that the rest of the
// body is still checked.
Request readJson(QByteArrayView body) {
    Request req;
    JsonReader reader(body);
    bool versionOk = false;
    bool haveMethod = false;
    try {
        // A body that is not an object is still read to its end: [1] is answered as
        // InvalidRequest, the cut-off [1 as ParseError.
        if (reader.peek() != '{') {
            reader.skipValue();
            if (!reader.atEnd()) reader.fail();
            throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
        }
        reader.readObject([&](const QString& key) {
            if (key == u"jsonrpc") {
                const QVariant v = reader.readValue(Hint::Any);
                // The version has to be the text "2.0"; the number 2.0 does not pass.
                versionOk = v.typeId() == QMetaType::QString && v.toString() == u"2.0";
            } else if (key == u"id") {
                // Peeked first, because skipValue moves past the value. The id is copied as raw
                // bytes and written back as it came, so an id sent as 1.0 does not return as 1.
                const char c = reader.peek();
                const QByteArrayView raw = reader.skipValue();
                if (c == '{' || c == '[' || c == 't' || c == 'f')
                    versionOk = false;  // ids are numbers, texts or null
                req.idJson = raw.toByteArray();
            } else if (key == u"method") {
                haveMethod = reader.peek() == '"';
                if (haveMethod)
                    req.method = reader.readString();
                else
                    reader.skipValue();
            } else if (key == u"params") {
                const char c = reader.peek();
                // Kept as a raw slice: the kinds the arguments must have are known only with the
                // method, in readArguments.
                req.params = reader.skipValue();
                if (c != '[') haveMethod = false;  // positional arguments only
            } else {
                reader.skipValue();
            }
        });
        if (!reader.atEnd()) reader.fail();
    } catch (const WireError& e) {
        // The grammar's own refusal says nothing more; a limit or a key twice is named.
        if (e.message().startsWith(QStringLiteral("Mensagem ilegível")))
            throw RpcError(ErrorCode::ParseError, kUnreadable);
        unreadable(e.message());
    }
    // A missing id or params passes here; without params the argument list is read as empty.
    if (!versionOk || !haveMethod) throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    return req;
}

Request readCbor(QByteArrayView body) {
    Request req;
    req.format = Format::Cbor;
    ore::data::CborReader reader(body);
    // jsonrpc and method are required, so their flags start as false; params and id may be
    // missing, so theirs start as true. The flags are judged together after the whole body is
    // read, which makes the order of the keys irrelevant.
    bool isMap = false, versionOk = false, haveMethod = false, paramsOk = true, idOk = true;
    // Declared outside the try so that the catch can name the member in which reading failed; when
    // it is empty the error's message stands alone.
    QString key;
    try {
        isMap = !reader.atEnd() && reader.peek() == ore::data::CborReader::Map;
        // Skipped rather than refused at once, so that broken CBOR still ends as ParseError and a
        // well-formed value of another kind as InvalidRequest.
        if (!isMap) {
            reader.skip();
        } else {
            qint64 left = reader.enterMap();
            QSet<QString> seen;
            while (reader.more(left)) {
                if (!reader.isText()) {
                    key = QStringLiteral("?");
                    // One skip for the key and one for its value. Such keys are ignored and take
                    // no part in the check for duplicates.
                    reader.skip();
                    reader.skip();
                    continue;
                }
                const std::string_view k = reader.text();
                key = QString::fromUtf8(k.data(), qsizetype(k.size()));
                if (seen.contains(key)) reader.fail(QStringLiteral("a chave aparece duas vezes"));
                seen.insert(key);
                if (key == u"jsonrpc") {
                    if (reader.isText()) {
                        versionOk = reader.text() == "2.0";
                    } else {
                        reader.skip();
                        versionOk = false;
                    }
                } else if (key == u"id") {
                    qint64 n = 0;
                    // Null, an integer or a text is kept as the id. Another kind is skipped and
                    // lowers idOk, so the request is refused once the body has been read.
                    if (reader.takeNull()) {
                        req.idCbor = QCborValue(QCborValue::Null);
                    } else if (reader.integer(&n)) {
                        req.idCbor = n;
                    } else if (reader.isText()) {
                        const std::string_view t = reader.text();
                        req.idCbor = QString::fromUtf8(t.data(), qsizetype(t.size()));
                    } else {
                        reader.skip();
                        idOk = false;
                    }
                } else if (key == u"method") {
                    haveMethod = reader.isText();
                    if (haveMethod) {
                        const std::string_view t = reader.text();
                        req.method = QString::fromUtf8(t.data(), qsizetype(t.size()));
                    } else {
                        reader.skip();
                    }
                } else if (key == u"params") {
                    // The offsets before and after skip() cut out the array together with its
                    // head, which readCborArguments needs for enterArray: from 30 to 42 gives
                    // sliced(30, 12).
                    const qsizetype start = reader.offset();
                    paramsOk = reader.peek() == ore::data::CborReader::Array;
                    reader.skip();
                    if (paramsOk) req.params = body.sliced(start, reader.offset() - start);
                } else {
                    reader.skip();
                }
                // Cleared so that bytes after the end of the message are not blamed on the member
                // just read.
                key.clear();
            }
        }
        if (!reader.atEnd()) reader.fail(QStringLiteral("bytes após o fim da mensagem"));
    } catch (const ore::Error& e) {
        unreadable(key.isEmpty() ? e.message()
                                 : QStringLiteral("em \"%1\": %2").arg(key.left(64), e.message()));
    }
    if (!isMap || !versionOk || !haveMethod || !paramsOk || !idOk)
        throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    return req;
}

[[noreturn]] void textTooLong(const Method& method, qsizetype i) {
    throw RpcError(
        ErrorCode::InvalidParams,
        QStringLiteral("Argumento %1 de %2 inválido: texto longo demais.").arg(i + 1).arg(method.nameText()));
}

// Arguments by the method's kinds: a text or a date is a string or null, a packet an object (a map);
// anything else is refused before it is read, and no more arguments than the method has are read.
void readJsonArguments(QByteArrayView params, const Method& method, QVariantList& args) {
    if (params.isEmpty()) return;
    JsonReader reader(params);
    reader.expect('[');
    // An empty list is taken here, since the loop below reads a value before it looks for a comma.
    if (reader.consume(']')) return;
    do {
        const qsizetype i = args.size();
        if (i >= method.count()) {
            // Surplus arguments are skipped undecoded, just to report the true count: for a method
            // of two parameters given four texts, i is 2 here and sent ends at 4. The code below
            // relies on refuseCount not returning, since i would index past method.params.
            qsizetype sent = i;
            do {
                reader.skipValue();
                ++sent;
            } while (reader.consume(','));
            refuseCount(method, sent);
        }
        const ArgKind kind = method.params[size_t(i)].kind;
        const char c = reader.peek();
        // Null is accepted whatever the parameter's kind, so it is tested before the kind.
        if (c == 'n') {
            args.append(reader.readValue(Hint::Any));
        } else if (kind == ArgKind::Packet ? c != '{' : c != '"') {
            refuseKind(method, i);
        } else if (kind == ArgKind::Packet) {
            args.append(reader.readValue(Hint::Packet));
        } else {
            // A text's length in characters is at least a sixth of its escaped bytes.
            const QByteArrayView raw = reader.skipValue();
            if (raw.size() > 6 * kMaxText + 2) textTooLong(method, i);
            args.append(decodeJsonValue(raw, kind == ArgKind::Date ? Hint::DateTime : Hint::Text));
        }
    } while (reader.consume(','));
    reader.expect(']');
}

void readCborArguments(QByteArrayView params, const Method& method, QVariantList& args) {
    if (params.isEmpty()) return;
    ore::data::CborReader reader(params);
    qint64 left = reader.enterArray();
    // A length stated in the array's head is refused before a single element is read.
    if (left > method.count()) refuseCount(method, qsizetype(left));
    while (reader.more(left)) {
        const qsizetype i = args.size();
        // Reached only when the head stated no length, as a stated one was compared above. more()
        // has already announced an element, so the loop skips one before asking again.
        if (i >= method.count()) {
            qsizetype sent = i;
            do {
                reader.skip();
                ++sent;
            } while (reader.more(left));
            refuseCount(method, sent);
        }
        const ArgKind kind = method.params[size_t(i)].kind;
        if (reader.takeNull()) {
            args.append(QVariant());
        } else if (kind == ArgKind::Packet) {
            if (reader.peek() != ore::data::CborReader::Map) refuseKind(method, i);
            args.append(QVariant::fromValue(ore::data::DataPacket::readCbor(reader)));
        } else {
            if (!reader.isText()) refuseKind(method, i);
            // UTF-8 takes at most four bytes for a character: with a limit of ten, 41 bytes hold
            // at least eleven. The length is looked at before the text is taken.
            if (reader.textLength() > 4 * kMaxText) textTooLong(method, i);
            const std::string_view t = reader.text();
            const QString text = QString::fromUtf8(t.data(), qsizetype(t.size()));
            if (kind == ArgKind::Date) {
                const QDateTime dt = parseDateTimeText(text);
                // readArguments turns this into InvalidParams with the argument's number.
                if (!dt.isValid()) throw WireError(invalidDateText(text));
                args.append(dt);
            } else {
                args.append(text);
            }
        }
    }
}

// bytes is 0 when the row count alone refused the packet, before anything of it was written.
[[noreturn]] void tooLarge(const AnswerLimit& limit, const ore::data::DataPacket& packet, qint64 bytes) {
    throw AnswerTooLarge{packet.rowCount(), bytes, limit.maxRows, limit.maxBytes};
}

void appendValue(QByteArray& out, Format format, const QVariant& value) {
    format == Format::Json ? appendJsonValue(out, value) : appendCborValue(out, value);
}

// The answer's value; each packet in it measured in the very bytes that are sent.
void appendLimited(QByteArray& out, Format format, const QVariant& value, const AnswerLimit* limit) {
    // Dereferences limit, so it may run only after the early return below. The limits hold for a
    // packet by itself, not for the sum: with maxBytes at 100, two packets of 80 bytes both pass,
    // and so does one of exactly 100.
    const auto one = [&](const QVariant& v) {
        const qsizetype start = out.size();
        if (!isPacket(v)) return appendValue(out, format, v);
        const auto packet = v.value<ore::data::DataPacket>();
        // Rows are compared first, so a packet with too many costs no encoding. Its size is known
        // only once it is in out, and is measured from start to leave out what was written before
        // it. A throw leaves out half written.
        if (packet.rowCount() > limit->maxRows) tooLarge(*limit, packet, 0);
        appendValue(out, format, v);
        if (out.size() - start > limit->maxBytes) tooLarge(*limit, packet, out.size() - start);
    };
    if (!limit) return appendValue(out, format, value);
    if (value.typeId() != QMetaType::QVariantList) return one(value);
    const QVariantList list = value.toList();
    // Major type 4 is CBOR's array: its head states the count and nothing closes it, whereas JSON
    // needs commas and brackets.
    if (format == Format::Cbor) appendCborHead(out, 4, quint64(list.size()));
    if (format == Format::Json) out.append('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i && format == Format::Json) out.append(',');
        one(list[i]);
    }
    if (format == Format::Json) out.append(']');
}

// {"jsonrpc":"2.0","id":...,member:...} in CBOR; content(out) writes the member's value.
template <class Content>
QByteArray cborAnswer(const Request& req, const char* member, Content&& content) {
    QByteArray out;
    out.reserve(4096);
    // Major type 5 is a map, here of three pairs. The count is fixed by this head, so content must
    // write exactly one value.
    appendCborHead(out, 5, 3);
    appendCborValue(out, QStringLiteral("jsonrpc"));
    appendCborValue(out, QStringLiteral("2.0"));
    appendCborValue(out, QStringLiteral("id"));
    // An id that is neither an integer nor a text, a missing one included, is answered as null.
    appendCborValue(out, req.idCbor.isInteger()  ? QVariant(req.idCbor.toInteger())
                         : req.idCbor.isString() ? QVariant(req.idCbor.toString())
                                                 : QVariant());
    appendCborValue(out, QString::fromLatin1(member));
    content(out);
    return out;
}

// A null answer arrives as an invalid QVariant, which fits a method that answers nothing and is
// refused for a packet or an array.
bool answerHasItsKind(const Method& method, const QVariant& value) {
    switch (method.answer) {
        case AnswerKind::Nothing:
            return !value.isValid();
        case AnswerKind::Packet:
            return isPacket(value);
        case AnswerKind::Array:
            return value.typeId() == QMetaType::QVariantList;
    }
    return false;
}

}  // namespace

// ---- Server side -----------------------------------------------------------------------------------

Request readRequest(Format format, QByteArrayView body) {
    return format == Format::Json ? readJson(body) : readCbor(body);
}

QVariantList readArguments(const Request& req, const Method& method) {
    QVariantList args;
    // args is filled in place, so after a throw its size tells how many arguments were done: with
    // two decoded, the message names argument 3.
    try {
        if (req.format == Format::Json)
            readJsonArguments(req.params, method, args);
        else
            readCborArguments(req.params, method, args);
    } catch (const ore::Error& e) {  // WireError, or DataError from a packet
        throw RpcError(ErrorCode::InvalidParams, QStringLiteral("Argumento %1 de %2 inválido: %3")
                                                     .arg(args.size() + 1)
                                                     .arg(method.nameText(), e.message()));
    }
    // Stands outside the try, so that its errors are not reworded as a decoding failure.
    checkArguments(method, args);
    return args;
}

QByteArray writeResult(const Request& req, const Method& method, const QVariant& value,
                       const QVariantList& args, const AnswerLimit& limit) {
    // The limits bind only methods marked answerSentBack; a null bound turns the measuring off.
    const AnswerLimit* bound = method.answerSentBack ? &limit : nullptr;
    // The range test comes first, so an argument beyond the method's parameters counts as passed
    // by value instead of indexing past the end.
    const auto byRef = [&](qsizetype i) { return i < method.count() && method.params[size_t(i)].byRef; };
    if (req.format == Format::Json) {
        QByteArray out;
        out.reserve(4096);
        out.append(R"({"jsonrpc":"2.0","id":)");
        out.append(req.idJson);
        out.append(R"(,"result":{"value":)");
        appendLimited(out, Format::Json, value, bound);
        out.append(R"(,"args":[)");
        // An argument passed by value is sent as null rather than left out, because readAnswer
        // pairs the arguments by position.
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (i) out.append(',');
            if (byRef(i))
                appendJsonValue(out, args[i]);
            else
                out.append("null");
        }
        out.append("]}}");
        return out;
    }
    return cborAnswer(req, "result", [&](QByteArray& out) {
        appendCborHead(out, 5, 2);
        appendCborValue(out, QStringLiteral("value"));
        appendLimited(out, Format::Cbor, value, bound);
        appendCborValue(out, QStringLiteral("args"));
        appendCborHead(out, 4, quint64(args.size()));
        for (qsizetype i = 0; i < args.size(); ++i) appendCborValue(out, byRef(i) ? args[i] : QVariant());
    });
}

// In JSON the id is placed as raw bytes without quoting, so idJson must already be a complete JSON
// value; in CBOR cborAnswer encodes idCbor.
QByteArray writeError(const Request& req, int code, const QString& message) {
    if (req.format == Format::Cbor) {
        return cborAnswer(req, "error", [&](QByteArray& out) {
            appendCborHead(out, 5, 2);
            appendCborValue(out, QStringLiteral("code"));
            appendCborValue(out, code);
            appendCborValue(out, QStringLiteral("message"));
            appendCborValue(out, message);
        });
    }
    QByteArray out;
    out.reserve(128 + message.size() * 2);
    out.append(R"({"jsonrpc":"2.0","id":)");
    out.append(req.idJson);
    out.append(R"(,"error":{"code":)");
    out.append(QByteArray::number(code));
    out.append(R"(,"message":)");
    appendJsonString(out, message);
    out.append("}}");
    return out;
}

QByteArray writeBareError(int code, const QString& message) {
    // With no request at hand, the format and the id are those of a default-constructed Request.
    return writeError(Request{}, code, message);
}

// ---- Client side -----------------------------------------------------------------------------------

OutgoingCall writeRequest(qint64 id, QStringView method, const QVariantList& args) {
    OutgoingCall call;
    QByteArray& body = call.body;
    body.reserve(256);
    body.append(R"({"jsonrpc":"2.0","id":)");
    body.append(QByteArray::number(id));
    body.append(R"(,"method":)");
    appendJsonString(body, method);
    body.append(R"(,"params":[)");
    call.argSpans.reserve(args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i) body.append(',');
        // Spans are offsets, not pointers, because body may be reallocated as it grows. For id 7,
        // method f and a first argument "ab", the bracket ends at byte 47 and the span is {47, 4};
        // the comma before the next argument belongs to no span.
        const qsizetype start = body.size();
        appendJsonValue(body, args[i]);
        call.argSpans.append({start, body.size() - start});
    }
    body.append("]}");
    return call;
}

namespace {

using namespace simdjson;

QString textOf(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The members of an object, each key once.
template <class Fn>
void eachMember(ondemand::value v, Fn&& fn) {
    QSet<QByteArray> seen;
    for (ondemand::field kv : v.get_object()) {
        const std::string_view key = kv.unescaped_key();
        const QByteArray k(key.data(), qsizetype(key.size()));
        if (seen.contains(k))
            throw WireError(QStringLiteral("a chave \"%1\" aparece duas vezes").arg(textOf(key).left(64)));
        seen.insert(k);
        fn(key, kv.value());
    }
}

// A value of the answer, by the same mapping as the request's: a packet decoded in place, in the same pass.
QVariant variantOf(ondemand::value v, Hint hint, int depth) {
    // An object at whatever depth is read as a packet. The hint affects texts alone and is not
    // handed down into arrays, so a date inside a list stays a text.
    switch (v.type()) {
        case ondemand::json_type::object:
            return QVariant::fromValue(ore::data::json::packet(v));
        case ondemand::json_type::array: {
            // depth bounds the recursion. The answer's value starts at 0 and the elements of args
            // at 1, since args is itself an array. With a maximum of 64, an array met at depth 63
            // is read and one at depth 64 refused.
            if (depth >= kMaxJsonDepth)
                throw WireError(QStringLiteral("valores aninhados demais (no máximo %1)").arg(kMaxJsonDepth));
            QVariantList list;
            for (ondemand::value e : v.get_array()) list.append(variantOf(e, Hint::Any, depth + 1));
            return list;
        }
        case ondemand::json_type::string: {
            const QString s = textOf(v.get_string());
            if (hint != Hint::DateTime) return s;
            const QDateTime dt = parseDateTimeText(s);
            if (!dt.isValid()) throw WireError(invalidDateText(s));
            return dt;
        }
        case ondemand::json_type::number: {
            // 7 becomes a qint64; 7.5, or an integer too large for qint64, becomes a double.
            if (v.get_number_type() == ondemand::number_type::signed_integer) return qint64(v.get_int64());
            const double d = v.get_double();
            if (!std::isfinite(d)) throw WireError(QStringLiteral("Número fora do intervalo na mensagem."));
            return d;
        }
        case ondemand::json_type::boolean:
            return bool(v.get_bool());
        case ondemand::json_type::null:
            // type() judges by the first character alone, so a misspelt literal such as nul also
            // gets here; is_null() checks the literal itself.
            if (!v.is_null()) throw WireError(QStringLiteral("literal inválido"));
            return {};
    }
    return {};
}

}  // namespace

Answer readAnswer(QByteArrayView body, const Method* method, const OutgoingCall& call,
                  const QVariantList& args) {
    Answer answer;
    bool haveResult = false;
    const auto readArgs = [&](ondemand::value list) {
        for (ondemand::value v : list.get_array()) {
            // The size serves as the position of the argument being read, so each path below must
            // append exactly one value.
            const qsizetype i = answer.args.size();
            if (i >= args.size()) {
                // Surplus values are kept so that the count check at the end refuses the answer.
                answer.args.append(variantOf(v, Hint::Any, 1));
                continue;
            }
            const bool byValue = method && (i >= method->count() || !method->params[size_t(i)].byRef);
            if (byValue) {
                answer.args.append(args[i]);  // not read: the iteration steps over it
                continue;
            }
            const ondemand::json_type type = v.type();
            // Only for texts and numbers is the raw token the whole value; for an object or an
            // array it would be just the opening bracket.
            if (type == ondemand::json_type::string || type == ondemand::json_type::number) {
                // The same bytes as sent: the caller's own value stands.
                const auto [start, length] = call.argSpans.value(i);
                std::string_view raw = v.raw_json_token();
                // simdjson's raw token can run on through the white space up to the next token,
                // which the recorded span does not contain.
                while (!raw.empty() &&
                       (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
                    raw.remove_suffix(1);
                // This keeps the caller's type as well as the value: a QDate whose text comes back
                // unchanged stays a QDate. An argument without a recorded span has length 0 and is
                // decoded instead.
                if (length > 0 && QByteArrayView(raw.data(), qsizetype(raw.size())) ==
                                      QByteArrayView(call.body).sliced(start, length)) {
                    answer.args.append(args[i]);
                    continue;
                }
            }
            // writeResult puts null where an argument is not by reference. Without a method this
            // is how such arguments are recognised, and the caller's value is kept.
            if (type == ondemand::json_type::null && v.is_null()) {
                answer.args.append(args[i]);
                continue;
            }
            // Indexing params is in range here, because a position past the method's count was
            // already taken as by value. Without a method, the type of the value sent decides.
            const bool date =
                method ? method->params[size_t(i)].kind == ArgKind::Date
                       : args[i].typeId() == QMetaType::QDateTime || args[i].typeId() == QMetaType::QDate;
            QVariant x = variantOf(v, date ? Hint::DateTime : Hint::Any, 1);
            // The wire's wall clock, as a local date-time like the one the caller holds.
            if (x.typeId() == QMetaType::QDateTime)
                x = QDateTime(x.toDateTime().date(), x.toDateTime().time());
            answer.args.append(std::move(x));
        }
    };
    try {
        ore::data::json::read(body, [&](ondemand::document& doc) {
            eachMember(doc.get_value(), [&](std::string_view key, ondemand::value v) {
                if (key == "result") {
                    haveResult = true;
                    eachMember(v, [&](std::string_view part, ondemand::value pv) {
                        if (part == "value")
                            answer.value = variantOf(pv, Hint::Any, 0);
                        else if (part == "args")
                            readArgs(pv);
                    });
                } else if (key == "error") {
                    // The presence of the member marks the failure, whatever code and message turn
                    // out to hold.
                    answer.failed = true;
                    eachMember(v, [&](std::string_view part, ondemand::value pv) {
                        if (part == "code")
                            answer.code = int(int64_t(pv.get_int64()));
                        else if (part == "message")
                            answer.message = textOf(pv.get_string());
                    });
                }
            });
        });
    } catch (const ore::Error&) {  // DataError from the parser or a packet, WireError from the mapping
        throw WireError(QStringLiteral("Mensagem ilegível: o texto não é JSON válido."));
    } catch (const simdjson_error&) {
        // simdjson reports a failed conversion by its own exception, which is not an ore::Error.
        // Both end as the same WireError, so the caller has one type to handle.
        throw WireError(QStringLiteral("Mensagem ilegível: o texto não é JSON válido."));
    }
    // An error carries no value or arguments to check, so it leaves before the checks below; it
    // also wins when a result is present too.
    if (answer.failed) return answer;
    // One value must have come back for each argument sent. The kind of the answer is checked only
    // when the method is known.
    if (!haveResult || answer.args.size() != args.size() ||
        (method && !answerHasItsKind(*method, answer.value)))
        throw WireError(QStringLiteral("Mensagem ilegível: o texto não é JSON válido."));
    return answer;
}

QString errorMessageOf(QByteArrayView body) {
    // Stays empty when the body is not JSON or has no error message, so a caller can pass a body
    // of unknown content without handling exceptions.
    QString message;
    try {
        ore::data::json::read(body, [&](ondemand::document& doc) {
            eachMember(doc.get_value(), [&](std::string_view key, ondemand::value v) {
                if (key != "error") return;
                eachMember(v, [&](std::string_view part, ondemand::value pv) {
                    if (part == "message") message = textOf(pv.get_string());
                });
            });
        });
    } catch (...) {
        // The message may have been read before the parser met broken text further on, so it is
        // dropped.
        message.clear();
    }
    return message;
}

}  // namespace ore::rpc
