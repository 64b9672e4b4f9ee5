/*
 * Carries one call from bytes to answer bytes: the body is parsed into a request, its method
 * looked up, its arguments decoded and checked, the method run and its value written in the format
 * the caller used. Authentication is a separate, earlier step whose OperatorInfo the caller passes
 * to handleAs. Threads share the operator cache, which m_cacheMutex guards; the state of a call
 * lives in local variables.
 */
#include "server/rpc/rpchandler.h"

#include "server/db/database.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/stock/dispatch.h"

#include <data/datapacket.h>
#include <rpc/envelope.h>
#include <rpc/methods.h>
#include <rpc/rpcwire.h>

#include <stdexcept>

namespace ore::server {

namespace {

using ore::rpc::ArgKind;

// The packets of a call come from outside: checked against the limits before the method sees them.
void checkPackets(const rpc::Method& method, const QVariantList& args, const PacketLimits& limits) {
    // Arguments are matched to parameters by position, so args must not be longer than
    // method.params. The message counts from 1.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (method.params[size_t(i)].kind != ArgKind::Packet) continue;
        const QString fault = checkPacket(args[i].value<ore::data::DataPacket>(), limits);
        if (!fault.isEmpty())
            throw RpcError(ErrorCode::InvalidParams,
                           QStringLiteral("Argumento %1 de %2: %3").arg(i + 1).arg(method.nameText(), fault));
    }
}

// A packet that a later call of the job sends back must fit in that call: such a call carries at most
// two of them, one possibly with its change log (the old values beside the new, up to twice its size).
rpc::AnswerLimit answerLimit(const ServerOptions& options) {
    // With the default 64 MiB body this gives (67108864 - 65536) / 3 = 22347776 bytes. The lower
    // bound of 1 keeps the limit positive when maxBodyBytes is 64 KiB or less.
    return {options.packets.maxRows, std::max<qint64>(1, (options.maxBodyBytes - (qint64(64) << 10)) / 3)};
}

}  // namespace

RpcReply RpcHandler::httpError(int status, const QString& message) {
    RpcReply reply;
    reply.status = status;
    reply.body = rpc::writeBareError(status, message);
    reply.outcome = QStringLiteral("http:%1").arg(status);
    return reply;
}

std::optional<OperatorInfo> RpcHandler::cachedOperator(const QByteArray& token) const {
    if (m_options.tokenCacheSeconds <= 0) return std::nullopt;
    const QByteArray digest = tokenHash(token);
    QMutexLocker lock(&m_cacheMutex);
    const auto it = m_cache.constFind(digest);
    // An expired entry counts as a miss and stays in place until authenticate overwrites it or
    // clears the cache.
    if (it != m_cache.cend() && !it->expires.hasExpired()) return it->info;
    return std::nullopt;
}

std::optional<OperatorInfo> RpcHandler::authenticate(const QByteArray& token) const {
    if (std::optional<OperatorInfo> cached = cachedOperator(token)) return cached;
    const QByteArray digest = tokenHash(token);
    // The query runs without the mutex, so a slow database does not hold up cachedOperator. Two
    // threads that miss together may both ask; the later insert replaces the earlier one.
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

RpcReply RpcHandler::handleAs(const OperatorInfo& op, QByteArrayView contentType, QByteArrayView body) const {
    const rpc::Format format = contentType.toByteArray().trimmed().toLower().startsWith("application/cbor")
                                   ? rpc::Format::Cbor
                                   : rpc::Format::Json;
    RpcReply reply;
    reply.operatorCode = op.code;
    rpc::Request req;
    // Set before parsing: if readRequest throws, req is not assigned, and writeError below still
    // gets the caller's format.
    req.format = format;
    try {
        req = rpc::readRequest(format, body);
        // Kept before the lookup so that an unknown method is logged too, cut to 64 characters
        // because the name comes from the client.
        reply.method = req.method.left(64);
        const rpc::Method* method = rpc::findMethod(req.method);
        if (!method) {
            throw RpcError(ErrorCode::MethodNotFound,
                           QStringLiteral("Método desconhecido: %1.").arg(req.method.left(64)));
        }
        const QVariantList args = rpc::readArguments(req, *method);
        checkPackets(*method, args, m_options.packets);
        const rpc::AnswerLimit limit = answerLimit(m_options);
        CallContext ctx{op.code, op.branches};
        if (method->answerSentBack) {
            ctx.maxAnswerRows = limit.maxRows;
            ctx.maxAnswerBytes = limit.maxBytes;
        }
        const QVariant value = runMethod(m_db, ctx, *method, args);
        // A WireError is caught here apart from those of readRequest and readArguments, which do
        // concern what the caller sent.
        try {
            reply.body = rpc::writeResult(req, *method, value, args, limit);
        } catch (const rpc::WireError& e) {
            throw std::runtime_error(e.what());  // the method's own answer: not the caller's fault
        }
        reply.outcome = QStringLiteral("ok");
    } catch (...) {
        // The status is left at 200: a failed call is told by its body and outcome, not by HTTP.
        const RpcError failure = callFailure(std::current_exception(), reply.method);
        reply.body = rpc::writeError(req, failure.code, failure.message);
        reply.outcome = QStringLiteral("erro:%1").arg(failure.code);
    }
    if (format == rpc::Format::Cbor) reply.contentType = "application/cbor";
    return reply;
}

}  // namespace ore::server
