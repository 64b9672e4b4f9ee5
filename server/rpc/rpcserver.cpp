/*
 * Joins the RPC endpoint to the HTTP server and writes the request log. Private is the service
 * that HttpServer calls back: route decides on the I/O thread from the headers alone, admit looks
 * up an operator not found in the cache, handle runs the call on a worker, and finished logs the
 * answer. The operator found by route or admit travels to handle in the request's context. Log
 * lines pass through a bounded queue to LogWriter's own thread. RpcServer is a thin shell over
 * this, and bind must succeed before run.
 */
#include "server/rpc/rpcserver.h"

#include "server/db/database.h"
#include "server/rpc/auth.h"
#include "server/rpc/httpserver.h"
#include "server/rpc/logtext.h"

#include <data/errors.h>

#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace ore::server {

namespace {

const QByteArray kRpcPath = "/rpc/ore08100.rdmContMatPrim";
const QByteArray kJson = "application/json; charset=utf-8";

QString refusalText(int status) {
    switch (status) {
        case 400:
            return QStringLiteral("Requisição HTTP malformada.");
        case 401:
            return QStringLiteral("Credencial do operador ausente.");
        case 404:
            return QStringLiteral("Recurso inexistente.");
        case 405:
            return QStringLiteral("Método HTTP não aceito.");
        case 408:
            return QStringLiteral("A requisição não chegou inteira dentro do tempo aceito.");
        case 413:
            return QStringLiteral("A mensagem excede o tamanho aceito pelo servidor de aplicação.");
        case 415:
            return QStringLiteral(
                "Conteúdo não aceito: envie application/json ou application/cbor, sem compressão ou "
                "compactado com zstd ou gzip.");
        case 417:
            return QStringLiteral("Expectativa HTTP não suportada.");
        case 431:
            return QStringLiteral("Os cabeçalhos da requisição excedem o tamanho aceito.");
        case 500:
            return QStringLiteral("Erro interno do servidor de aplicação.");
        case 501:
            return QStringLiteral("Codificação de transferência não suportada.");
        case 503:
            return QStringLiteral("Servidor de aplicação indisponível no momento; tente novamente.");
        case 505:
            return QStringLiteral("Versão do HTTP não suportada.");
        default:
            return QStringLiteral("Requisição recusada pelo servidor de aplicação.");
    }
}

HttpResponse fromReply(const RpcReply& reply) {
    HttpResponse r;
    r.status = reply.status;
    // Plain JSON gains its charset here; another type, such as application/cbor, passes unchanged.
    r.contentType = reply.contentType == "application/json" ? kJson : reply.contentType;
    r.body = reply.body;
    if (reply.status == 401)
        r.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
    r.operatorCode = reply.operatorCode;
    r.method = reply.method;
    r.outcome = reply.outcome;
    return r;
}

// Built through RpcHandler::httpError so that a refusal by the HTTP layer has the same body and
// "http:STATUS" outcome as the endpoint's other bare errors.
HttpResponse jsonError(int status, const QString& message) {
    return fromReply(RpcHandler::httpError(status, message));
}

// The request log, written by a thread of its own: the line of a request is made where its answer
// leaves, on the I/O thread, which must never wait for a slow or full standard error. When the writer
// falls that far behind, lines are dropped and how many is said once it catches up.
class LogWriter {
public:
    LogWriter() : m_thread([this] { run(); }) {}
    // Blocks until the thread has written what is still queued, so a stalled standard error delays
    // destruction.
    ~LogWriter() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void add(QByteArray line) {
        {
            std::lock_guard lock(m_mutex);
            // The newest line is the one lost. No wake-up is needed on this path: the queue is not
            // empty, so the writer finds work as soon as it checks again.
            if (m_lines.size() >= kMaxPending) {
                ++m_dropped;
                return;
            }
            m_lines.push_back(std::move(line));
        }
        m_wake.notify_one();
    }

private:
    static constexpr size_t kMaxPending = 10000;
    void run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [&] { return m_quit || !m_lines.empty(); });
            std::deque<QByteArray> lines;
            // The whole queue is taken under the lock and written without it, so add() waits for a
            // swap at most and not for standard error. Up to kMaxPending further lines can gather
            // during the write.
            lines.swap(m_lines);
            const quint64 dropped = std::exchange(m_dropped, 0);
            const bool quit = m_quit;
            lock.unlock();
            for (const QByteArray& l : lines) std::fwrite(l.constData(), 1, size_t(l.size()), stderr);
            if (dropped > 0)
                std::fprintf(stderr,
                             "ore-appserver: %llu linhas do registro de pedidos descartadas (saída lenta)\n",
                             static_cast<unsigned long long>(dropped));
            std::fflush(stderr);
            lock.lock();
            // quit was read together with the batch, so that batch is already out. Lines added
            // during the write get another round before the thread ends.
            if (quit && m_lines.empty()) return;
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_lines;
    quint64 m_dropped = 0;
    bool m_quit = false;
    // Declared last: members are initialised in this order, and run() uses the others as soon as
    // the thread starts.
    std::thread m_thread;
};

}  // namespace

struct RpcServer::Private : HttpService {
    Private(Database& db, const ServerOptions& options)
        : db(db), options(options), handler(db, options), http(*this, limitsOf(options), options.threads) {}

    // Brings odd settings into range: headerSeconds 0 becomes 1, and maxConnections -5 becomes 0,
    // which asks for the derived value. Limits not set here keep the defaults of HttpLimits.
    static HttpLimits limitsOf(const ServerOptions& o) {
        HttpLimits l;
        l.maxBodyBytes = std::max<qint64>(1, o.maxBodyBytes);
        l.headerSeconds = std::max(1, o.headerSeconds);
        l.bodySeconds = std::max(1, o.bodySeconds);
        l.idleSeconds = std::max(1, o.keepAliveSeconds);
        l.maxConnections = std::max(0, o.maxConnections);
        l.maxPerClient = std::max(0, o.maxPerClient);
        l.fullIdleSeconds = std::max(1, o.fullIdleSeconds);
        return l;
    }

    // Checks run from cheapest to dearest: path, HTTP method, token, content type, then the
    // operator cache. The database is not touched, because this is the I/O thread.
    Route route(HttpRequest& head, HttpResponse& answer) override {
        if (head.path == "/health") {
            if (head.method != "GET" && head.method != "HEAD") {
                answer = notAllowed("GET, HEAD");
                return Route::Answer;
            }
            answer.contentType = kJson;
            // Workers that have left a request waiting this long are not taking work: a balancer's
            // check should see it and send the next requests elsewhere.
            if (const qint64 waited = http.queueWaitMs();
                waited >= qint64(options.healthStallSeconds) * 1000) {
                // With the default of 10 seconds, a wait of 10000 ms gives 503 and one of 9999 ms
                // still gives "ok".
                answer.status = 503;
                answer.body = QStringLiteral(R"({"status":"ocupado","version":"%1","waitingMs":%2})")
                                  .arg(QStringLiteral(ORE_SERVER_VERSION))
                                  .arg(waited)
                                  .toUtf8();
                answer.outcome = QStringLiteral("http:503");
                return Route::Answer;
            }
            answer.body = R"({"status":"ok","version":")" ORE_SERVER_VERSION R"("})";
            answer.outcome = QStringLiteral("ok");
            return Route::Answer;
        }
        if (head.path != kRpcPath) {
            answer = refusal(404);
            return Route::Answer;
        }
        if (head.method != "POST") {
            answer = notAllowed("POST");
            return Route::Answer;
        }
        // Who is calling comes first: nothing of an unauthenticated body is read.
        const QByteArray token = bearerToken(head.header("authorization"));
        if (token.isEmpty()) {
            answer = jsonError(401, QStringLiteral("Credencial do operador ausente."));
            return Route::Answer;
        }
        if (!RpcHandler::acceptsContentType(head.header("content-type"))) {
            answer = refusal(415);
            return Route::Answer;
        }
        // A cached operator saves a trip to a worker: the body can be read at once. The context
        // must be filled on this path as in admit, since handle reads it.
        if (std::optional<OperatorInfo> op = handler.cachedOperator(token)) {
            head.context = *op;
            return Route::Read;
        }
        // The token is unknown to the cache or its entry has expired. Looking it up may wait for
        // the database, so it is left to a worker.
        return Route::Admit;
    }

    // Returning nullopt lets the request go on, with the operator stored in its context; an answer
    // ends it before the body is read.
    std::optional<HttpResponse> admit(HttpRequest& head) override {
        std::optional<OperatorInfo> op;
        try {
            op = handler.authenticate(bearerToken(head.header("authorization")));
        } catch (const std::exception& e) {
            // The database's own message goes to the log, while the client gets a general text.
            // Status 503 keeps an outage distinct from a refused token, which is 401.
            notice(QStringLiteral("falha ao consultar operadores: %1")
                       .arg(oneLine(QString::fromUtf8(e.what()))));
            return jsonError(503, QStringLiteral("Banco de dados indisponível."));
        }
        // Tokens that were not found are not cached, so a repeated bad token asks the table each
        // time.
        if (!op) return jsonError(401, QStringLiteral("Credencial do operador recusada."));
        head.context = *op;
        return std::nullopt;
    }

    HttpResponse handle(HttpRequest& request) override {
        // Relies on route or admit having stored an OperatorInfo; with anything else in the
        // context the cast throws std::bad_any_cast.
        const auto& op = std::any_cast<const OperatorInfo&>(request.context);
        const QByteArray type = request.header("content-type");
        const RpcReply reply = handler.handleAs(op, type, request.body);
        if (options.beforeAnswer) options.beforeAnswer(reply.method);
        // A method without an entry yields 0 and no delay. The sleep occupies the worker, so
        // delayed calls also reduce how many others can run.
        if (const int delay = options.answerDelayMs.value(reply.method); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        HttpResponse r = fromReply(reply);
        // The same number appears as req= in the log line, which lets a client's answer be matched
        // to it.
        r.headers.append(std::pair<QByteArray, QByteArray>("X-Request-Id", QByteArray::number(request.id)));
        return r;
    }

    HttpResponse refusal(int status) override { return jsonError(status, refusalText(status)); }

    // HTTP requires a 405 to name the accepted methods, hence the Allow header.
    HttpResponse notAllowed(const QByteArray& allowed) {
        HttpResponse r = refusal(405);
        r.headers.append(std::pair<QByteArray, QByteArray>("Allow", allowed));
        return r;
    }

    void notice(const QString& text) override {
        // Without request logging there is no writer, and notices are dropped as well.
        if (log) log->add("ore-appserver: " + text.toUtf8() + '\n');
    }

    void finished(const HttpRequest& request, const HttpResponse& answer, double ms,
                  bool delivered) override {
        if (!options.log) return;
        QString outcome =
            answer.outcome.isEmpty() ? QStringLiteral("http:%1").arg(answer.status) : answer.outcome;
        // The suffix keeps what the call achieved: a method that ran but whose answer was lost
        // reads "ok/resposta-não-entregue".
        if (!delivered) outcome += QStringLiteral("/resposta-não-entregue");
        // Put together piece by piece: no text of a client goes through a format string.
        QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
        line += " req=" + QByteArray::number(request.id);
        // Fields that were never set become "-": a health check ends in "op=- method=-
        // path=/health ms=0.4 status=200 outcome=ok" if it took 0.4 ms.
        line += " op=" + logField(answer.operatorCode);
        line += " method=" + logField(answer.method);
        // The cut to 80 bytes comes before escaping, so the field can reach 240 characters. A cut
        // inside a UTF-8 sequence does no harm, as logBytes escapes byte by byte.
        line += " path=" +
                logBytes(QByteArrayView(request.path).first(std::min<qsizetype>(request.path.size(), 80)));
        line += " ms=" + QByteArray::number(ms, 'f', 1);
        line += " status=" + QByteArray::number(answer.status);
        line += " outcome=" + logField(outcome) + '\n';
        log->add(std::move(line));
    }

    Database& db;
    ServerOptions options;
    RpcHandler handler;
    std::unique_ptr<LogWriter> log = options.log ? std::make_unique<LogWriter>() : nullptr;
    // Must stay below handler and log. The server calls back into this object, so both have to
    // exist before it is built and outlive it when members are destroyed in reverse order.
    HttpServer http;
    int port = 0;
    bool bound = false;
};

RpcServer::RpcServer(Database& db, const ServerOptions& options) : d(std::make_unique<Private>(db, options)) {
    if (!options.tlsCertificateFile.isEmpty() || !options.tlsKeyFile.isEmpty()) {
        // Certificate and key go together: one without the other throws instead of falling back to
        // plain HTTP. ~RpcServer does not run then, but d is already built and its destruction
        // ends the log thread.
        if (options.tlsCertificateFile.isEmpty() || options.tlsKeyFile.isEmpty())
            throw ore::Error(QStringLiteral("O TLS precisa do certificado e da chave privada."));
        d->http.useTls(options.tlsCertificateFile, options.tlsKeyFile);
    }
}

RpcServer::~RpcServer() {
    stop();
}

int RpcServer::bind(const QString& host, int port) {
    d->port = d->http.bind(host, port);
    // Reached only if bind did not throw; after a failure port() keeps its former value, and a
    // first failure leaves run() refusing to start. For port 0 the stored value is the port
    // actually taken.
    d->bound = true;
    return d->port;
}

void RpcServer::run() {
    if (!d->bound) throw ore::Error(QStringLiteral("O servidor de aplicação não foi associado a uma porta."));
    d->http.run();
}

void RpcServer::stop() {
    d->http.stop();
}

bool RpcServer::isRunning() const {
    return d->http.isRunning();
}

int RpcServer::port() const {
    return d->port;
}

bool RpcServer::tls() const {
    return d->http.tls();
}

}  // namespace ore::server
