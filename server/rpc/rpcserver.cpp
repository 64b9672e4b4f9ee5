#include "server/rpc/rpcserver.h"

#include "server/db/database.h"

#include <data/errors.h>

#include <httplib.h>
#include <sys/socket.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ore::server {

namespace {

const std::string kRpcPath = "/rpc/ore08100.rdmContMatPrim";
// The library compresses a bare "application/json" answer whenever the client accepts gzip or brotli:
// on a loopback or LAN link that costs far more CPU than it saves, above all for large packets.
const char* const kJson = "application/json; charset=utf-8";

// What the request log says about the request the current worker is serving. The logger runs on the
// worker after the answer is written, so a thread-local carries it there.
struct RequestNote {
    QElapsedTimer timer;
    bool started = false;
    quint64 id = 0;
    QString operatorCode;
    QString method;
    QString outcome;
};
thread_local RequestNote t_note;

QString printable(const QString& text) {
    QString out;
    for (QChar c : text) out.append(c.isPrint() && c != u' ' ? c : u'?');
    return out.isEmpty() ? QStringLiteral("-") : out;
}

std::string errorBody(int status) {
    QString message;
    switch (status) {
        case 413:
            message = QStringLiteral("A mensagem excede o tamanho aceito pelo servidor de aplicação.");
            break;
        case 404:
            message = QStringLiteral("Recurso inexistente.");
            break;
        case 405:
            message = QStringLiteral("Método HTTP não aceito.");
            break;
        default:
            message = QStringLiteral("Requisição recusada pelo servidor de aplicação.");
            break;
    }
    return QStringLiteral(R"({"jsonrpc":"2.0","id":null,"error":{"code":%1,"message":"%2"}})")
        .arg(status)
        .arg(message)
        .toStdString();
}

}  // namespace

struct RpcServer::Private {
    Private(Database& db, const ServerOptions& options) : db(db), options(options), handler(db, options) {}

    Database& db;
    ServerOptions options;
    RpcHandler handler;
    httplib::Server http;
    std::atomic<quint64> nextId{1};
    int port = 0;
    bool bound = false;
};

RpcServer::RpcServer(Database& db, const ServerOptions& options) : d(std::make_unique<Private>(db, options)) {
    auto& http = d->http;
    const int threads = std::max(1, options.threads);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http.set_payload_max_length(size_t(std::max<qint64>(1, options.maxBodyBytes)));
    http.set_read_timeout(60, 0);
    http.set_write_timeout(120, 0);
    // Idle keep-alive links hold a worker; a short idle limit gives it back, and clients reconnect.
    http.set_keep_alive_timeout(std::max(1, options.keepAliveSeconds));
    http.set_tcp_nodelay(true);
    // The library's default (SO_REUSEPORT) would let a second server share a port in use and take
    // half of its requests; SO_REUSEADDR only allows rebinding after a restart.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    http.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        t_note = RequestNote{};
        t_note.timer.start();
        t_note.started = true;
        t_note.id = d->nextId++;
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"status":"ok"})", kJson);
        t_note.outcome = QStringLiteral("ok");
    });

    http.Post(kRpcPath, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string& auth = req.get_header_value("Authorization");
        const std::string& type = req.get_header_value("Content-Type");
        const RpcReply reply = d->handler.handle(QByteArrayView(auth.data(), qsizetype(auth.size())),
                                                 QByteArrayView(type.data(), qsizetype(type.size())),
                                                 QByteArrayView(req.body.data(), qsizetype(req.body.size())));
        if (d->options.beforeAnswer) d->options.beforeAnswer(reply.method);
        if (const int delay = d->options.answerDelayMs.value(reply.method); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        res.status = reply.status;
        if (reply.status == 401) res.set_header("WWW-Authenticate", "Bearer");
        res.set_header("X-Request-Id", std::to_string(t_note.id));
        const char* answerType =
            reply.contentType == "application/json" ? kJson : reply.contentType.constData();
        res.set_content(reply.body.constData(), size_t(reply.body.size()), answerType);
        t_note.operatorCode = reply.operatorCode;
        t_note.method = reply.method;
        t_note.outcome = reply.outcome;
    });

    http.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            res.set_content(errorBody(res.status), kJson);
            return httplib::Server::HandlerResponse::Handled;
        }));

    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Erro interno do servidor de aplicação."}})",
            kJson);
        t_note.outcome = QStringLiteral("http 500");
    });

    if (options.log) {
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const double ms = t_note.started ? double(t_note.timer.nsecsElapsed()) / 1e6 : 0.0;
            const QString outcome =
                t_note.outcome.isEmpty() ? QStringLiteral("http %1").arg(res.status) : t_note.outcome;
            const QByteArray line =
                QStringLiteral("%1 req=%2 op=%3 method=%4 path=%5 ms=%6 status=%7 outcome=%8\n")
                    .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                    .arg(t_note.id)
                    .arg(printable(t_note.operatorCode), printable(t_note.method),
                         printable(QString::fromStdString(req.path).left(80)))
                    .arg(ms, 0, 'f', 1)
                    .arg(res.status)
                    .arg(printable(outcome))
                    .toUtf8();
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            t_note = RequestNote{};
        });
    }
}

RpcServer::~RpcServer() {
    stop();
}

int RpcServer::bind(const QString& host, int port) {
    const std::string h = host.toStdString();
    int bound = -1;
    if (port == 0) {
        bound = d->http.bind_to_any_port(h);
    } else if (port > 0 && port <= 65535 && d->http.bind_to_port(h, port)) {
        bound = port;
    }
    if (bound <= 0) {
        throw ore::Error(
            QStringLiteral("Não foi possível escutar em %1:%2: a porta está em uso ou o endereço não "
                           "pertence a esta máquina.")
                .arg(host)
                .arg(port));
    }
    d->port = bound;
    d->bound = true;
    return bound;
}

void RpcServer::run() {
    if (!d->bound) throw ore::Error(QStringLiteral("O servidor de aplicação não foi associado a uma porta."));
    d->http.listen_after_bind();
}

void RpcServer::stop() {
    d->http.stop();
}

bool RpcServer::isRunning() const {
    return d->http.is_running();
}

int RpcServer::port() const {
    return d->port;
}

}  // namespace ore::server
