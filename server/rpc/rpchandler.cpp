#include "server/rpc/rpchandler.h"

#include "rpcwire.h"
#include "server/db/database.h"
#include "server/db/operators.h"
#include "server/db/rpcerror.h"
#include "server/rpc/auth.h"
#include "server/stock/dispatch.h"

#include <data/datapacket.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <cstdio>

namespace ore::server {

namespace {

using ore::rpc::Hint;
using ore::rpc::WireError;

enum class Format { Json, Cbor };

// A request as read from either format. Values stay undecoded until the method, and so the kinds of
// its arguments, is known.
struct Request {
    QByteArray idJson = "null";  // the id exactly as sent, checked, for the answer
    QCborValue idCbor = QCborValue(QCborValue::Null);
    QString method;
    QByteArrayView paramsJson;  // "[...]", empty when absent
    QCborArray paramsCbor;
};

struct Failure {
    int code;
    QString message;
};

Hint hintFor(ArgKind kind) {
    switch (kind) {
        case ArgKind::Date:
            return Hint::DateTime;
        case ArgKind::Packet:
            return Hint::Packet;
        case ArgKind::String:
            return Hint::Text;
    }
    return Hint::Any;
}

QString kindText(ArgKind kind) {
    switch (kind) {
        case ArgKind::Date:
            return QStringLiteral("uma data");
        case ArgKind::Packet:
            return QStringLiteral("um pacote de dados");
        case ArgKind::String:
            return QStringLiteral("um texto");
    }
    return {};
}

const QString kUnreadable = QStringLiteral("Mensagem ilegível: o corpo da requisição não pôde ser lido.");
const QString kNotRequest = QStringLiteral("A mensagem não é uma requisição JSON-RPC 2.0 válida.");

// Reads the JSON envelope; throws Failure.
Request readJson(QByteArrayView body) {
    Request req;
    ore::rpc::JsonReader reader(body);
    bool versionOk = false;
    bool haveMethod = false;
    try {
        if (reader.peek() != '{') {
            reader.skipValue();
            if (!reader.atEnd()) reader.fail();
            throw Failure{ErrorCode::InvalidRequest, kNotRequest};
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
        throw Failure{ErrorCode::ParseError, kUnreadable};
    }
    if (!versionOk || !haveMethod) throw Failure{ErrorCode::InvalidRequest, kNotRequest};
    return req;
}

Request readCbor(QByteArrayView body) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(body.toByteArray(), &error);
    if (error.error != QCborError::NoError) throw Failure{ErrorCode::ParseError, kUnreadable};
    if (!root.isMap()) throw Failure{ErrorCode::InvalidRequest, kNotRequest};
    const QCborMap map = root.toMap();
    Request req;
    const QCborValue id = map.value(QStringLiteral("id"));
    if (!(id.isUndefined() || id.isNull() || id.isInteger() || id.isString()))
        throw Failure{ErrorCode::InvalidRequest, kNotRequest};
    if (!id.isUndefined()) req.idCbor = id;
    const QCborValue version = map.value(QStringLiteral("jsonrpc"));
    const QCborValue method = map.value(QStringLiteral("method"));
    const QCborValue params = map.value(QStringLiteral("params"));
    if (!version.isString() || version.toString() != u"2.0" || !method.isString() ||
        !(params.isUndefined() || params.isArray()))
        throw Failure{ErrorCode::InvalidRequest, kNotRequest};
    req.method = method.toString();
    req.paramsCbor = params.toArray();
    return req;
}

QVariantList decodeArgs(const Request& req, Format format, const MethodSpec& spec) {
    QVariantList args;
    const auto kindAt = [&](qsizetype i) { return i < spec.args.size() ? hintFor(spec.args[i]) : Hint::Any; };
    try {
        if (format == Format::Json) {
            if (!req.paramsJson.isEmpty()) {
                ore::rpc::JsonReader reader(req.paramsJson);
                reader.expect('[');
                if (!reader.consume(']')) {
                    do args.append(reader.readValue(kindAt(args.size())));
                    while (reader.consume(','));
                    reader.expect(']');
                }
            }
        } else {
            for (const QCborValue& v : req.paramsCbor)
                args.append(ore::rpc::fromCbor(v, kindAt(args.size())));
        }
    } catch (const WireError& e) {
        throw Failure{ErrorCode::InvalidParams, QStringLiteral("Argumento %1 de %2 inválido: %3")
                                                    .arg(args.size() + 1)
                                                    .arg(spec.name, e.message())};
    }
    if (args.size() < spec.minArgs() || args.size() > spec.args.size()) {
        const QString expected = spec.minArgs() == spec.args.size()
                                     ? QString::number(spec.args.size())
                                     : QStringLiteral("de %1 a %2").arg(spec.minArgs()).arg(spec.args.size());
        throw Failure{ErrorCode::InvalidParams, QStringLiteral("%1 espera %2 argumentos; foram enviados %3.")
                                                    .arg(spec.name, expected)
                                                    .arg(args.size())};
    }
    return args;
}

void checkArgs(const QVariantList& args, const MethodSpec& spec, const PacketLimits& limits) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant& v = args[i];
        const ArgKind kind = spec.args[i];
        bool ok = false;
        switch (kind) {
            case ArgKind::String:
                ok = v.isNull() || v.typeId() == QMetaType::QString;
                break;
            case ArgKind::Date:
                ok = v.isNull() || v.typeId() == QMetaType::QDateTime;
                break;
            case ArgKind::Packet:
                ok = v.metaType() == QMetaType::fromType<ore::data::DataPacket>();
                break;
        }
        if (!ok) {
            throw Failure{
                ErrorCode::InvalidParams,
                QStringLiteral("Argumento %1 de %2 deve ser %3.").arg(i + 1).arg(spec.name, kindText(kind))};
        }
        if (kind == ArgKind::Packet) {
            const QString fault = checkPacket(v.value<ore::data::DataPacket>(), limits);
            if (!fault.isEmpty())
                throw Failure{ErrorCode::InvalidParams,
                              QStringLiteral("Argumento %1 de %2: %3").arg(i + 1).arg(spec.name, fault)};
        }
    }
}

// The JSON-RPC envelope in CBOR: `member` is "result" or "error".
void setCborAnswer(RpcReply& reply, const Request& req, const QString& member, const QCborMap& content) {
    QCborMap map;
    map.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    map.insert(QStringLiteral("id"), req.idCbor);
    map.insert(member, content);
    reply.body = QCborValue(map).toCbor();
    reply.contentType = "application/cbor";
}

RpcReply errorReply(const Request& req, Format format, const Failure& f) {
    RpcReply reply;
    if (format == Format::Json) {
        reply.body.reserve(128 + f.message.size() * 2);
        reply.body.append(R"({"jsonrpc":"2.0","id":)");
        reply.body.append(req.idJson);
        reply.body.append(R"(,"error":{"code":)");
        reply.body.append(QByteArray::number(f.code));
        reply.body.append(R"(,"message":)");
        ore::rpc::appendJsonString(reply.body, f.message);
        reply.body.append("}}");
    } else {
        QCborMap error;
        error.insert(QStringLiteral("code"), f.code);
        error.insert(QStringLiteral("message"), f.message);
        setCborAnswer(reply, req, QStringLiteral("error"), error);
    }
    reply.outcome = QStringLiteral("erro %1").arg(f.code);
    return reply;
}

// A packet that a later call of the job sends back must fit in that call: such a call carries at most
// two of them, one possibly with its change log (the old values beside the new, up to twice its size).
struct AnswerBound {
    bool applies = false;
    int maxRows = 0;
    qint64 maxBytes = 0;
};

AnswerBound answerBound(const MethodSpec& spec, const ServerOptions& options) {
    AnswerBound b;
    b.applies = spec.answerReturns;
    b.maxRows = options.packets.maxRows;
    b.maxBytes = std::max<qint64>(1, (options.maxBodyBytes - (qint64(64) << 10)) / 3);
    return b;
}

[[noreturn]] void tooBig(const AnswerBound& b, qint64 rows, qint64 bytes) {
    const auto mb = [](qint64 n) { return QString::number(double(n) / (1 << 20), 'f', 1); };
    throw Failure{
        ErrorCode::Refused,
        QStringLiteral("A consulta traz um pacote de %1 linhas (%2 MB), mais do que uma retirada, "
                       "entrada ou gravação pode enviar de volta ao servidor (até %3 linhas e %4 MB "
                       "por pacote). Restrinja o período ou o filtro.")
            .arg(rows)
            .arg(mb(bytes))
            .arg(b.maxRows)
            .arg(mb(b.maxBytes))};
}

bool isPacket(const QVariant& v) {
    return v.metaType() == QMetaType::fromType<ore::data::DataPacket>();
}

void appendBoundedJson(QByteArray& out, const QVariant& value, const AnswerBound& b) {
    const auto one = [&](const QVariant& v) {
        const qsizetype start = out.size();
        if (isPacket(v) && v.value<ore::data::DataPacket>().rowCount() > b.maxRows)
            tooBig(b, v.value<ore::data::DataPacket>().rowCount(), 0);
        ore::rpc::appendJsonValue(out, v);
        if (isPacket(v) && out.size() - start > b.maxBytes)
            tooBig(b, v.value<ore::data::DataPacket>().rowCount(), out.size() - start);
    };
    if (!b.applies) {
        ore::rpc::appendJsonValue(out, value);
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

void checkBoundedCbor(const QVariant& value, const AnswerBound& b) {
    if (!b.applies) return;
    const QVariantList list =
        value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
    for (const QVariant& v : list) {
        if (!isPacket(v)) continue;
        const auto packet = v.value<ore::data::DataPacket>();
        if (packet.rowCount() > b.maxRows) tooBig(b, packet.rowCount(), 0);
        if (const qsizetype bytes = packet.toCborBytes().size(); bytes > b.maxBytes)
            tooBig(b, packet.rowCount(), bytes);
    }
}

// By-value positions of "args" are null: the caller has those values already, and a by-value packet
// sent back would double the traffic of every movement.
RpcReply resultReply(const Request& req, Format format, const MethodSpec& spec, const QVariant& value,
                     const QVariantList& args, const AnswerBound& bound) {
    RpcReply reply;
    if (format == Format::Json) {
        QByteArray& out = reply.body;
        out.reserve(4096);
        out.append(R"({"jsonrpc":"2.0","id":)");
        out.append(req.idJson);
        out.append(R"(,"result":{"value":)");
        appendBoundedJson(out, value, bound);
        out.append(R"(,"args":[)");
        for (qsizetype i = 0; i < args.size(); ++i) {
            if (i) out.append(',');
            if (spec.byRef.value(i))
                ore::rpc::appendJsonValue(out, args[i]);
            else
                out.append("null");
        }
        out.append("]}}");
    } else {
        checkBoundedCbor(value, bound);
        QCborArray cborArgs;
        for (qsizetype i = 0; i < args.size(); ++i)
            cborArgs.append(spec.byRef.value(i) ? ore::rpc::toCbor(args[i]) : QCborValue(QCborValue::Null));
        QCborMap result;
        result.insert(QStringLiteral("value"), ore::rpc::toCbor(value));
        result.insert(QStringLiteral("args"), cborArgs);
        setCborAnswer(reply, req, QStringLiteral("result"), result);
    }
    reply.outcome = QStringLiteral("ok");
    return reply;
}

}  // namespace

RpcReply RpcHandler::httpError(int status, const QString& message) {
    RpcReply reply;
    reply.status = status;
    reply.body.append(R"({"jsonrpc":"2.0","id":null,"error":{"code":)");
    reply.body.append(QByteArray::number(status));
    reply.body.append(R"(,"message":)");
    ore::rpc::appendJsonString(reply.body, message);
    reply.body.append("}}");
    reply.outcome = QStringLiteral("http %1").arg(status);
    return reply;
}

std::optional<OperatorInfo> RpcHandler::cachedOperator(const QByteArray& token) const {
    if (m_options.tokenCacheSeconds <= 0) return std::nullopt;
    const QByteArray digest = tokenHash(token);
    QMutexLocker lock(&m_cacheMutex);
    const auto it = m_cache.constFind(digest);
    if (it != m_cache.cend() && !it->expires.hasExpired()) return it->info;
    return std::nullopt;
}

std::optional<OperatorInfo> RpcHandler::authenticate(const QByteArray& token) const {
    if (std::optional<OperatorInfo> cached = cachedOperator(token)) return cached;
    const QByteArray digest = tokenHash(token);
    std::optional<OperatorInfo> op = findOperatorByTokenHash(m_db, digest);
    if (op && m_options.tokenCacheSeconds > 0) {
        QMutexLocker lock(&m_cacheMutex);
        if (m_cache.size() >= 4096) m_cache.clear();  // many operators at once: start over rather than grow
        m_cache.insert(digest, {*op, QDeadlineTimer(qint64(m_options.tokenCacheSeconds) * 1000)});
    }
    return op;
}

bool RpcHandler::acceptsContentType(QByteArrayView contentType) {
    const QByteArray type = contentType.toByteArray().trimmed().toLower();
    return type.isEmpty() || type.startsWith("application/json") || type.startsWith("application/cbor");
}

RpcReply RpcHandler::handle(QByteArrayView authorization, QByteArrayView contentType,
                            QByteArrayView body) const {
    // Who is calling comes first: nothing of an unauthenticated body is read.
    const QByteArray token = bearerToken(authorization);
    if (token.isEmpty()) return httpError(401, QStringLiteral("Credencial do operador ausente."));
    std::optional<OperatorInfo> op;
    try {
        op = authenticate(token);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ore-appserver: falha ao consultar operadores: %s\n", e.what());
        return httpError(503, QStringLiteral("Banco de dados indisponível."));
    }
    if (!op) return httpError(401, QStringLiteral("Credencial do operador recusada."));
    return handleAs(*op, contentType, body);
}

RpcReply RpcHandler::handleAs(const OperatorInfo& op, QByteArrayView contentType, QByteArrayView body) const {
    if (!acceptsContentType(contentType)) {
        RpcReply reply = httpError(
            415, QStringLiteral("Tipo de conteúdo não aceito: use application/json ou application/cbor."));
        reply.operatorCode = op.code;
        return reply;
    }
    const Format format = contentType.toByteArray().trimmed().toLower().startsWith("application/cbor")
                              ? Format::Cbor
                              : Format::Json;

    Request req;
    RpcReply reply;
    try {
        req = format == Format::Json ? readJson(body) : readCbor(body);
        const MethodSpec* spec = findMethod(req.method);
        if (!spec) {
            throw Failure{ErrorCode::MethodNotFound,
                          QStringLiteral("Método desconhecido: %1.").arg(req.method.left(64))};
        }
        QVariantList args = decodeArgs(req, format, *spec);
        checkArgs(args, *spec, m_options.packets);
        const CallContext ctx{op.code, op.branches};
        QVariant value;
        try {
            value = callMethod(m_db, ctx, spec->name, args);
        } catch (const RpcError& e) {
            throw Failure{e.code, e.message};
        } catch (const WireError& e) {
            throw Failure{ErrorCode::InvalidParams, e.message()};
        } catch (const ore::Error& e) {
            throw Failure{ErrorCode::InvalidParams, e.message()};
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ore-appserver: falha interna em %s: %s\n", qPrintable(spec->name),
                         e.what());
            throw Failure{ErrorCode::Internal, QStringLiteral("Erro interno do servidor de aplicação.")};
        }
        reply = resultReply(req, format, *spec, value, args, answerBound(*spec, m_options));
    } catch (const Failure& f) {
        reply = errorReply(req, format, f);
    }
    reply.operatorCode = op.code;
    reply.method = req.method.left(64);
    return reply;
}

}  // namespace ore::server
