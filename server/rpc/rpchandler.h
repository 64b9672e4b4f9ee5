#pragma once

#include "server/rpc/packetcheck.h"

#include "server/db/operators.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

namespace ore::server {

class Database;

struct ServerOptions {
    int threads = 8;
    qint64 maxBodyBytes = qint64(64) << 20;  // larger bodies are answered HTTP 413
    PacketLimits packets;
    bool log = true;  // one line per request on stderr
    // A token found in the operators table is trusted this long without asking the table again (a
    // replaced token stops working at the latest then); 0 asks on every request.
    int tokenCacheSeconds = 10;
    // A keep-alive link may rest this long between requests; it holds a socket, never a worker.
    int keepAliveSeconds = 30;
    // A request's header section must arrive within headerSeconds, its body within bodySeconds of the
    // token being accepted; a slower client is answered 408 and dropped.
    int headerSeconds = 10;
    int bodySeconds = 60;
    // 0: derived from the descriptors the process may open (what is in force is logged at start).
    int maxConnections = 0;
    int maxPerClient = 0;  // 0: half of maxConnections
    // With every connection taken, one that has rested this long between requests gives its place.
    int fullIdleSeconds = 5;
    // GET /health answers 503 once a request has waited this long for a worker.
    int healthStallSeconds = 10;
    // PEM files; both empty: plain HTTP.
    QString tlsCertificateFile;
    QString tlsKeyFile;

    // A slow server, for tests of what a client does while it waits: the answer of each method named
    // here leaves this many milliseconds after the method has run. Never set in production;
    // ore-appserver-testing, a build for the tests only, takes it from ORE_TEST_DELAY.
    QHash<QString, int> answerDelayMs;
    // Tests only: runs on the worker after a method has run and before its answer leaves.
    std::function<void(const QString& method)> beforeAnswer;
};

// One answer of the JSON-RPC endpoint, and what the request log says about it.
struct RpcReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QString operatorCode;  // empty until the token is known
    QString method;
    QString outcome;  // "ok", "erro:CODE", "http:STATUS"
};

// The endpoint POST /rpc/ore08100.rdmContMatPrim without the HTTP around it. A call goes one way:
// the caller's token (authenticate, asked by the HTTP layer before any of the body is read), then
// handleAs: the envelope, the method looked up once in the table, its arguments decoded and checked
// once by their kinds, the packets checked, the method, and the answer {"result":{"value","args"}};
// any failure on the way becomes {"error":{"code","message"}} in one place (callFailure).
// Safe to call from several threads at once (the database keeps one connection per thread).
class RpcHandler {
public:
    RpcHandler(Database& db, const ServerOptions& options) : m_db(db), m_options(options) {}

    // The body of a caller already authenticated, in a content type acceptsContentType took.
    RpcReply handleAs(const OperatorInfo& op, QByteArrayView contentType, QByteArrayView body) const;

    // The operator of a token; throws when the operators table cannot be read.
    std::optional<OperatorInfo> authenticate(const QByteArray& token) const;
    // The same from memory only: never waits for the database.
    std::optional<OperatorInfo> cachedOperator(const QByteArray& token) const;
    static bool acceptsContentType(QByteArrayView contentType);
    // An answer outside JSON-RPC's own errors (401, 415, 503...): its status as the error code.
    static RpcReply httpError(int status, const QString& message);

private:
    struct Cached {
        OperatorInfo info;
        QDeadlineTimer expires;
    };
    Database& m_db;
    ServerOptions m_options;
    mutable QMutex m_cacheMutex;
    mutable QHash<QByteArray, Cached> m_cache;  // by token digest; only tokens that were found
};

}  // namespace ore::server
