#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <any>
#include <memory>
#include <optional>
#include <utility>

namespace ore::server {

// What one request may cost before anything of ours runs. Every byte read counts: the header section
// as a whole, and the body as it arrives (Content-Length or the sum of its chunks); a compressed body is
// decoded on a worker once the service took the request, and its decoded size counts against the same
// limit.
struct HttpLimits {
    qint64 maxBodyBytes = qint64(64) << 20;
    int maxHeaderBytes = 16 * 1024;  // request line and every header line together
    int maxHeaderCount = 64;
    // A request must come whole in time: its header section within headerSeconds of its first byte
    // (or of the connection, for its first request), its body within bodySeconds of being admitted.
    int headerSeconds = 10;
    int bodySeconds = 60;
    // Between requests a keep-alive connection costs a socket and no worker, so it may wait long.
    int idleSeconds = 30;
    int writeSeconds = 120;  // for an answer to leave
    // At the limit no connection is accepted (the rest wait in the listen backlog) until one closes; a
    // connection that has rested fullIdleSeconds between requests then gives its place. 0: derived from
    // the descriptors the process may open.
    int maxConnections = 0;
    int maxPerClient = 0;  // every connection of one address, handshaking or half-sent ones too; 0: half
    int fullIdleSeconds = 5;
    int backlog = 1024;
};

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    quint64 id = 0;
    QByteArray method;
    QByteArray path;      // the target without its query
    HttpHeaders headers;  // names in lower case, values without surrounding blanks
    QByteArray body;
    std::any context;  // what the service keeps between admit() and handle()

    QByteArray header(QByteArrayView lowerName) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HttpHeaders headers;
    bool close = false;
    // For the request log only.
    QString operatorCode;
    QString method;
    QString outcome;
};

// What runs the requests. route() runs on the I/O thread and must not block; admit() and handle()
// run on the worker threads.
class HttpService {
public:
    virtual ~HttpService() = default;

    enum class Route {
        Answer,  // send `answer` now; a body that was announced is never read
        Admit,   // ask admit() on a worker before the body is read
        Read,    // read the body and hand the request to handle()
    };
    virtual Route route(HttpRequest& head, HttpResponse& answer) = 0;
    // Runs before any byte of the body is read: an answer refuses the request.
    virtual std::optional<HttpResponse> admit(HttpRequest& head) = 0;
    virtual HttpResponse handle(HttpRequest& request) = 0;
    // The answer for a request the HTTP layer itself refuses (400, 408, 413, 415, 431, 500, 501, 503...).
    virtual HttpResponse refusal(int status) = 0;
    // On the I/O thread once an answer has left, or could not be delivered (delivered false).
    virtual void finished(const HttpRequest& request, const HttpResponse& answer, double ms, bool delivered) {
    }
    // On the I/O thread: the limits in force, a connection refused by a limit or closed to make room.
    virtual void notice(const QString& text) {}
};

// A strict HTTP/1.1 server: one I/O thread holds every connection (idle or slow ones cost no
// worker), a fixed pool of workers runs the service. Optionally TLS.
class HttpServer {
public:
    HttpServer(HttpService& service, const HttpLimits& limits, int workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // PEM files; the certificate file may hold the chain. Throws ore::Error with a Portuguese text.
    void useTls(const QString& certificateFile, const QString& keyFile);
    bool tls() const;
    // Port 0 takes a free one; returns the port bound. Throws ore::Error.
    int bind(const QString& host, int port);
    // Serves until stop(); then finishes the requests being run and answers them.
    void run();
    void stop();  // from any thread
    bool isRunning() const;
    // How long the oldest request waiting for a worker has waited (0: none waits). From any thread.
    qint64 queueWaitMs() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace ore::server
