#include "envelope.h"

#include "rpcerror.h"
#include "rpcwire.h"

#include <data/cbor.h>
#include <data/datapacket.h>

#include <QCborMap>
#include <QCborParserError>
#include <QDateTime>
#include <QSet>

namespace ore::rpc {

namespace {

const QString kUnreadable = QStringLiteral("Mensagem ilegível: o corpo da requisição não pôde ser lido.");
const QString kNotRequest = QStringLiteral("A mensagem não é uma requisição JSON-RPC 2.0 válida.");

bool isPacket(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<ore::data::DataPacket>();
}

[[noreturn]] void unreadable(const QString& why) {
    throw RpcError(ErrorCode::ParseError, QStringLiteral("%1 (%2)").arg(kUnreadable.chopped(1), why));
}

Request readJson(QByteArrayView body) {
    Request req;
    JsonReader reader(body);
    bool versionOk = false;
    bool haveMethod = false;
    try {
        if (reader.peek() != '{') {
            reader.skipValue();
            if (!reader.atEnd()) reader.fail();
            throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
        }
        reader.readObject([&](const QString& key) {
            if (key == u"jsonrpc") {
                const QVariant v = reader.readValue(Hint::Any);
                versionOk = v.typeId() == QMetaType::QString && v.toString() == u"2.0";
            } else if (key == u"id") {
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
    if (!versionOk || !haveMethod) throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    return req;
}

Request readCbor(QByteArrayView body) {
    Request req;
    req.format = Format::Cbor;
    ore::data::CborReader reader(body);
    bool isMap = false, versionOk = false, haveMethod = false, paramsOk = true, idOk = true;
    QString key;
    try {
        isMap = !reader.atEnd() && reader.peek() == ore::data::CborReader::Map;
        if (!isMap) {
            reader.skip();
        } else {
            qint64 left = reader.enterMap();
            QSet<QString> seen;
            while (reader.more(left)) {
                if (!reader.isText()) {
                    key = QStringLiteral("?");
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
                    const qsizetype start = reader.offset();
                    paramsOk = reader.peek() == ore::data::CborReader::Array;
                    reader.skip();
                    if (paramsOk) req.params = body.sliced(start, reader.offset() - start);
                } else {
                    reader.skip();
                }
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
    if (reader.consume(']')) return;
    do {
        const qsizetype i = args.size();
        if (i >= method.count()) {
            qsizetype sent = i;
            do {
                reader.skipValue();
                ++sent;
            } while (reader.consume(','));
            refuseCount(method, sent);
        }
        const ArgKind kind = method.params[size_t(i)].kind;
        const char c = reader.peek();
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
    if (left > method.count()) refuseCount(method, qsizetype(left));
    while (reader.more(left)) {
        const qsizetype i = args.size();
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
            if (reader.textLength() > 4 * kMaxText) textTooLong(method, i);
            const std::string_view t = reader.text();
            const QString text = QString::fromUtf8(t.data(), qsizetype(t.size()));
            if (kind == ArgKind::Date) {
                const QDateTime dt = parseDateTimeText(text);
                if (!dt.isValid()) throw WireError(invalidDateText(text));
                args.append(dt);
            } else {
                args.append(text);
            }
        }
    }
}

[[noreturn]] void tooLarge(const AnswerLimit& limit, const ore::data::DataPacket& packet, qint64 bytes) {
    throw AnswerTooLarge{packet.rowCount(), bytes, limit.maxRows, limit.maxBytes};
}

void appendLimitedJson(QByteArray& out, const QVariant& value, const AnswerLimit* limit) {
    const auto one = [&](const QVariant& v) {
        const qsizetype start = out.size();
        if (!isPacket(v)) {
            appendJsonValue(out, v);
            return;
        }
        const auto packet = v.value<ore::data::DataPacket>();
        if (packet.rowCount() > limit->maxRows) tooLarge(*limit, packet, 0);
        appendJsonValue(out, v);
        if (out.size() - start > limit->maxBytes) tooLarge(*limit, packet, out.size() - start);
    };
    if (!limit) {
        appendJsonValue(out, value);
    } else if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        out.append('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i) out.append(',');
            one(list[i]);
        }
        out.append(']');
    } else {
        one(value);
    }
}

void checkLimitedCbor(const QVariant& value, const AnswerLimit* limit) {
    if (!limit) return;
    const QVariantList list =
        value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    for (const QVariant& v : list) {
        if (!isPacket(v)) continue;
        const auto packet = v.value<ore::data::DataPacket>();
        if (packet.rowCount() > limit->maxRows) tooLarge(*limit, packet, 0);
        if (const qsizetype bytes = packet.toCborBytes().size(); bytes > limit->maxBytes)
            tooLarge(*limit, packet, bytes);
    }
}

QByteArray cborAnswer(const Request& req, const QString& member, const QCborMap& content) {
    QCborMap map;
    map.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    map.insert(QStringLiteral("id"), req.idCbor);
    map.insert(member, content);
    return QCborValue(map).toCbor();
}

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
    checkArguments(method, args);
    return args;
}

QByteArray writeResult(const Request& req, const Method& method, const QVariant& value,
                       const QVariantList& args, const AnswerLimit& limit) {
    const AnswerLimit* bound = method.answerSentBack ? &limit : nullptr;
    const auto byRef = [&](qsizetype i) { return i < method.count() && method.params[size_t(i)].byRef; };
    if (req.format == Format::Json) {
        QByteArray out;
        out.reserve(4096);
        out.append(R"({"jsonrpc":"2.0","id":)");
        out.append(req.idJson);
        out.append(R"(,"result":{"value":)");
        appendLimitedJson(out, value, bound);
        out.append(R"(,"args":[)");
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
    checkLimitedCbor(value, bound);
    QCborArray cborArgs;
    for (qsizetype i = 0; i < args.size(); ++i)
        cborArgs.append(byRef(i) ? toCbor(args[i]) : QCborValue(QCborValue::Null));
    QCborMap result;
    result.insert(QStringLiteral("value"), toCbor(value));
    result.insert(QStringLiteral("args"), cborArgs);
    return cborAnswer(req, QStringLiteral("result"), result);
}

QByteArray writeError(const Request& req, int code, const QString& message) {
    if (req.format == Format::Cbor) {
        QCborMap error;
        error.insert(QStringLiteral("code"), code);
        error.insert(QStringLiteral("message"), message);
        return cborAnswer(req, QStringLiteral("error"), error);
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
        const qsizetype start = body.size();
        appendJsonValue(body, args[i]);
        call.argSpans.append({start, body.size() - start});
    }
    body.append("]}");
    return call;
}

Answer readAnswer(QByteArrayView body, const Method* method, const OutgoingCall& call,
                  const QVariantList& args) {
    Answer answer;
    bool haveResult = false;
    JsonReader reader(body);
    const auto readArgs = [&] {
        reader.expect('[');
        if (reader.consume(']')) return;
        do {
            const qsizetype i = answer.args.size();
            const QByteArrayView raw = reader.skipValue();
            if (i >= args.size()) {
                answer.args.append(decodeJsonValue(raw, Hint::Any));
                continue;
            }
            const bool byValue = method && (i >= method->count() || !method->params[size_t(i)].byRef);
            const auto [start, length] = call.argSpans.value(i);
            if (byValue || raw == "null" || raw == QByteArrayView(call.body).sliced(start, length)) {
                answer.args.append(args[i]);
                continue;
            }
            const bool date =
                method ? method->params[size_t(i)].kind == ArgKind::Date
                       : args[i].typeId() == QMetaType::QDateTime || args[i].typeId() == QMetaType::QDate;
            QVariant v = decodeJsonValue(raw, date ? Hint::DateTime : Hint::Any);
            // The wire's wall clock, as a local date-time like the one the caller holds.
            if (v.typeId() == QMetaType::QDateTime)
                v = QDateTime(v.toDateTime().date(), v.toDateTime().time());
            answer.args.append(std::move(v));
        } while (reader.consume(','));
        reader.expect(']');
    };
    reader.readObject([&](const QString& key) {
        if (key == u"result") {
            haveResult = true;
            reader.readObject([&](const QString& part) {
                if (part == u"value")
                    answer.value = reader.readValue(Hint::Any);
                else if (part == u"args")
                    readArgs();
                else
                    reader.skipValue();
            });
        } else if (key == u"error") {
            answer.failed = true;
            reader.readObject([&](const QString& part) {
                if (part == u"code")
                    answer.code = reader.readValue(Hint::Any).toInt();
                else if (part == u"message")
                    answer.message = reader.readString();
                else
                    reader.skipValue();
            });
        } else {
            reader.skipValue();
        }
    });
    if (!reader.atEnd()) reader.fail();
    if (answer.failed) return answer;
    if (!haveResult || answer.args.size() != args.size() ||
        (method && !answerHasItsKind(*method, answer.value)))
        reader.fail();
    return answer;
}

QString errorMessageOf(QByteArrayView body) {
    QString message;
    try {
        JsonReader reader(body);
        reader.readObject([&](const QString& key) {
            if (key != u"error") {
                reader.skipValue();
                return;
            }
            reader.readObject([&](const QString& part) {
                if (part == u"message")
                    message = reader.readString();
                else
                    reader.skipValue();
            });
        });
    } catch (const WireError&) {
        message.clear();
    }
    return message;
}

}  // namespace ore::rpc
