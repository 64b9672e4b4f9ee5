#include "envelope.h"

#include "rpcerror.h"
#include "rpcwire.h"

#include <data/datapacket.h>

#include <QCborMap>
#include <QCborParserError>
#include <QDateTime>

namespace ore::rpc {

namespace {

const QString kUnreadable = QStringLiteral("Mensagem ilegível: o corpo da requisição não pôde ser lido.");
const QString kNotRequest = QStringLiteral("A mensagem não é uma requisição JSON-RPC 2.0 válida.");

Hint hintFor(ArgKind kind) {
    switch (kind) {
        case ArgKind::Date:
            return Hint::DateTime;
        case ArgKind::Packet:
            return Hint::Packet;
        case ArgKind::Text:
            break;
    }
    return Hint::Text;
}

bool isPacket(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<ore::data::DataPacket>();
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
                const QVariant v = reader.readValue(Hint::Any);
                haveMethod = v.typeId() == QMetaType::QString;
                req.method = v.toString();
            } else if (key == u"params") {
                const char c = reader.peek();
                req.paramsJson = reader.skipValue();
                if (c != '[') haveMethod = false;  // positional arguments only
            } else {
                reader.skipValue();
            }
        });
        if (!reader.atEnd()) reader.fail();
    } catch (const WireError&) {
        throw RpcError(ErrorCode::ParseError, kUnreadable);
    }
    if (!versionOk || !haveMethod) throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    return req;
}

Request readCbor(QByteArrayView body) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(body.toByteArray(), &error);
    if (error.error != QCborError::NoError) throw RpcError(ErrorCode::ParseError, kUnreadable);
    if (!root.isMap()) throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    const QCborMap map = root.toMap();
    Request req;
    req.format = Format::Cbor;
    const QCborValue id = map.value(QStringLiteral("id"));
    if (!(id.isUndefined() || id.isNull() || id.isInteger() || id.isString()))
        throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    if (!id.isUndefined()) req.idCbor = id;
    const QCborValue version = map.value(QStringLiteral("jsonrpc"));
    const QCborValue method = map.value(QStringLiteral("method"));
    const QCborValue params = map.value(QStringLiteral("params"));
    if (!version.isString() || version.toString() != u"2.0" || !method.isString() ||
        !(params.isUndefined() || params.isArray()))
        throw RpcError(ErrorCode::InvalidRequest, kNotRequest);
    req.method = method.toString();
    req.paramsCbor = params.toArray();
    return req;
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
    const auto hintAt = [&](qsizetype i) {
        return i < method.count() ? hintFor(method.params[size_t(i)].kind) : Hint::Any;
    };
    try {
        if (req.format == Format::Json) {
            if (!req.paramsJson.isEmpty()) {
                JsonReader reader(req.paramsJson);
                reader.expect('[');
                if (!reader.consume(']')) {
                    do args.append(reader.readValue(hintAt(args.size())));
                    while (reader.consume(','));
                    reader.expect(']');
                }
            }
        } else {
            args.reserve(req.paramsCbor.size());
            for (const QCborValue& v : req.paramsCbor) args.append(fromCbor(v, hintAt(args.size())));
        }
    } catch (const WireError& e) {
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
