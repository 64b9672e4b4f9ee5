#include "server/rpc/httpserver.h"

#include "server/rpc/contentcoding.h"

#include <data/errors.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QHash>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ore::server {

// Names are stored in lower case by parseHead(), so the argument must be lower case too. The first
// of several equal names wins, and an absent header gives an empty value.
QByteArray HttpRequest::header(QByteArrayView lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return {};
}

namespace {

constexpr qsizetype kReadChunk = 256 * 1024;
constexpr int kMaxChunkLine = 1024;  // a chunk's size line with its extensions
constexpr int kTickMs = 100;

// Milliseconds since the first call, unaffected by changes to the wall clock. Deadlines and start
// times are kept in this unit, with 0 standing for none.
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 415:
            return "Unsupported Media Type";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // A status without its own text borrows one from its range: 204 gives "OK", 403 "Bad
            // Request", 502 "Internal Server Error".
            return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of the string, so a NUL byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Strips spaces and tabs only. A stray CR or LF stays in the value, where the caller's own checks
// can refuse it.
QByteArray trimmedBlanks(QByteArrayView v) {
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t')) --e;
    return v.sliced(b, e - b).toByteArray();
}

// Empties OpenSSL's error queue of the calling thread into one line, oldest error first, joined by
// "; ".
std::string sslErrors() {
    std::string out;
    while (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

// Where a line of `v` ends (its CR LF): -1 when no line end came yet, -2 for a bare LF.
qsizetype lineEnd(QByteArrayView v) {
    const qsizetype lf = v.indexOf('\n');
    if (lf < 0) return -1;
    return lf > 0 && v[lf - 1] == '\r' ? lf - 1 : -2;
}

// The usual path is Head, Body, Handling, Writing and back to Head. Handshake comes first under
// TLS, Admitting precedes the body when the service asks for it, and Continue lasts while "100
// Continue" is being sent.
enum class State { Handshake, Head, Admitting, Continue, Body, Handling, Writing };

struct Conn {
    int fd = -1;
    quint64 serial = 0;
    QByteArray peer;  // the client's address, for the cap per client and the log
    SSL* ssl = nullptr;
    State state = State::Head;
    quint32 events = 0;
    bool sslWantsWrite = false;
    bool sslBroken = false;  // a fatal TLS error: no close notify may follow

    QByteArray in;          // read and not yet consumed
    qsizetype scanned = 0;  // how far `in` was searched for the end of the header section
    bool requestStarted = false;
    qint64 deadline = 0;
    qint64 started = 0;    // first byte of the current request, for the log
    bool idle = true;      // between requests, nothing of the next one read yet
    qint64 idleSince = 0;  // when it fell idle
    int served = 0;        // answers delivered on this connection

    HttpRequest request;
    bool headOnly = false;  // a HEAD request: its answer goes without the body
    bool keepAlive = true;
    bool expectContinue = false;
    bool chunked = false;
    qint64 remaining = 0;  // Content-Length bytes still to come
    // Where takeBody() stands in a chunked body. It has to survive between reads, since a chunk
    // may arrive in many pieces.
    enum class Chunk { Size, Data, DataEnd, Trailer } chunk = Chunk::Size;
    qint64 chunkLeft = 0;
    // Bytes of the trailer section so far, or -1 once its closing empty line was seen, which is
    // how process() knows that a chunked body is complete.
    qint64 trailerBytes = 0;

    QByteArray outHead;
    QByteArray outBody;
    qsizetype outPos = 0;  // over outHead then outBody
    bool closeAfterWrite = false;
    bool answerIsFinal = true;  // false for "100 Continue"
    // Kept for service.finished() once the writing ends; its body has been moved to outBody.
    HttpResponse answer;
};

// What a worker sends back to the I/O thread. For an admission, an empty answer means that the
// request may go on to its body.
struct Completion {
    int fd;
    quint64 serial;
    bool admission;
    HttpRequest request;
    std::optional<HttpResponse> answer;
};

}  // namespace

struct HttpServer::Private {
    // At least one worker is started whatever the caller asks for; with none, posted requests
    // would wait forever.
    Private(HttpService& service, const HttpLimits& limits, int workers)
        : service(service), limits(limits), workerCount(std::max(1, workers)) {
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll < 0 || wakeFd < 0)
            throw ore::Error(QStringLiteral("O servidor de aplicação não pôde iniciar."));
        epoll_event ev{};
        // The wake descriptor shares the epoll set with the sockets, and run() tells them apart by
        // data.fd.
        ev.events = EPOLLIN;
        ev.data.fd = wakeFd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, wakeFd, &ev);
    }
    ~Private() {
        ::close(epoll);
        ::close(wakeFd);
    }

    // Held by reference, so it must outlive the server. admit() and handle() run on the workers,
    // several at once when there are several; route() and finished() run on the I/O thread;
    // refusal() is called from both.
    HttpService& service;
    HttpLimits limits;
    int workerCount;
    SSL_CTX* sslContext = nullptr;

    int listener = -1;
    int epoll = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<quint64> nextId{1};
    quint64 nextSerial = 1;
    int maxConnections = 0;  // the limits in force, within the descriptors the process may open
    int maxPerClient = 0;
    bool acceptPaused = false;  // out of descriptors: accepting again at the next tick
    bool full = false;          // at the limit: the rest wait in the listen backlog
    bool listening = false;     // whether the listener is asked for in epoll
    qint64 lastFullNotice = -1;
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    QHash<QByteArray, int> perClient;  // open connections by client address

    // Workers.
    std::mutex mutex;
    std::condition_variable wake;
    using Task = std::pair<qint64, std::function<void()>>;  // when it was posted, and what it runs
    std::deque<Task> admissions;                            // first: they are short and hold a client back
    std::deque<Task> tasks;
    bool workersQuit = false;
    std::vector<std::thread> workers;
    std::mutex doneMutex;
    std::vector<Completion> done;
    int inFlight = 0;  // on the I/O thread: tasks posted and not yet completed

    void workerLoop();
    void post(bool admission, std::function<void()> task);
    void complete(Completion c);
    void signal();

    void accept();
    void updateListener();
    void setLimits();
    void evictRested();
    void onEvent(Conn& c, quint32 events);
    void drainCompletions();
    void checkDeadlines();
    void closeConn(Conn& c);
    void setEvents(Conn& c, quint32 events);

    void startRequestState(Conn& c, bool fresh);
    void handshake(Conn& c);
    void readMore(Conn& c);
    void process(Conn& c);
    bool parseHead(Conn& c, qsizetype headEnd, int& status);
    void afterHead(Conn& c);
    void startBody(Conn& c);
    bool takeBody(Conn& c, int& status);
    void hand(Conn& c, bool admission);
    HttpResponse handleCoded(HttpRequest& request);
    void respond(Conn& c, HttpResponse answer, bool close);
    void refuse(Conn& c, int status);
    void writeMore(Conn& c);
    void writeDone(Conn& c);

    // One read or write of the socket, or of its TLS: -1 would block, 0 closed or broken, > 0 bytes.
    qsizetype io(Conn& c, bool write, char* buf, qsizetype n);
    qsizetype ioWrite(Conn& c, const char* buf, qsizetype n) {
        // The cast is harmless: with write set, io() only reads from the buffer.
        return io(c, true, const_cast<char*>(buf), n);
    }
};

// --- workers -----------------------------------------------------------------------------------------

void HttpServer::Private::workerLoop() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return workersQuit || !admissions.empty() || !tasks.empty(); });
            if (!admissions.empty()) {
                task = std::move(admissions.front().second);
                admissions.pop_front();
            } else if (!tasks.empty()) {
                task = std::move(tasks.front().second);
                tasks.pop_front();
            } else {
                return;
            }
        }
        task();
    }
}

void HttpServer::Private::post(bool admission, std::function<void()> task) {
    ++inFlight;
    {
        std::lock_guard lock(mutex);
        (admission ? admissions : tasks).emplace_back(monotonicMs(), std::move(task));
    }
    wake.notify_one();
}

void HttpServer::Private::complete(Completion c) {
    {
        std::lock_guard lock(doneMutex);
        done.push_back(std::move(c));
    }
    // After the push, so that the loop finds the completion when it wakes.
    signal();
}

void HttpServer::Private::signal() {
    // An eventfd takes exactly eight bytes and adds them to its counter. Several signals before
    // the loop reads it merge into one wake-up, which is enough because the whole list is drained
    // at once.
    const quint64 one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
}

// --- connections -------------------------------------------------------------------------------------

void HttpServer::Private::setEvents(Conn& c, quint32 events) {
    if (c.events == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
}

void HttpServer::Private::closeConn(Conn& c) {
    if (c.ssl) {
        // A close notify when it fits, never waited for. Only after a finished handshake: before it, or
        // after a fatal error, SSL_shutdown fails and leaves its error on this thread's queue, where the
        // next connection's call would read it as its own.
        ERR_clear_error();
        if (SSL_is_init_finished(c.ssl) && !c.sslBroken) SSL_shutdown(c.ssl);
        ERR_clear_error();
        SSL_free(c.ssl);
        c.ssl = nullptr;
    }
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    if (const auto it = perClient.find(c.peer); it != perClient.end() && --*it <= 0) perClient.erase(it);
    conns.erase(c.fd);  // c is gone from here on
    if (full && int(conns.size()) < maxConnections) {
        full = false;
        updateListener();
    }
}

// Each connection is a descriptor; the database connections, files and TLS need some besides.
void HttpServer::Private::setLimits() {
    constexpr int kDefaultMax = 4096;  // beyond it, a server of its own behind the balancer does better
    std::optional<qint64> budget;
    qint64 files = 0;
    if (rlimit r{}; ::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
        files = qint64(r.rlim_cur);
        budget = std::max<qint64>(16, files - 64 - 2 * workerCount);
    }
    const int asked = limits.maxConnections > 0 ? limits.maxConnections : kDefaultMax;
    maxConnections = int(std::min<qint64>(asked, budget.value_or(asked)));
    maxPerClient = limits.maxPerClient > 0 ? std::min(limits.maxPerClient, maxConnections)
                                           : std::max(1, maxConnections / 2);
    QString why;
    if (maxConnections < asked)
        why = QStringLiteral(
                  " (%1 pedidas, reduzidas pelo limite de %2 arquivos abertos do processo, ulimit -n)")
                  .arg(asked)
                  .arg(files);
    service.notice(
        QStringLiteral("limites: %1 conexões%2, %3 por endereço de cliente, %4 threads de trabalho, "
                       "corpo até %5 bytes, cabeçalhos em %6 s, corpo em %7 s, keep-alive de %8 s")
            .arg(maxConnections)
            .arg(why)
            .arg(maxPerClient)
            .arg(workerCount)
            .arg(limits.maxBodyBytes)
            .arg(limits.headerSeconds)
            .arg(limits.bodySeconds)
            .arg(limits.idleSeconds));
}

void HttpServer::Private::updateListener() {
    const bool want = !stopping && !acceptPaused && !full;
    if (want == listening) return;
    epoll_event ev{};
    ev.events = want ? quint32(EPOLLIN) : 0u;
    ev.data.fd = listener;
    ::epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &ev);
    listening = want;
}

// At the limit, connections that have rested between requests give their places, the longest rested
// first; a fresh connection, one in a handshake or in the middle of a request never does.
void HttpServer::Private::evictRested() {
    // Only for someone waiting in the backlog: a full house with nobody at the door keeps its links.
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return;
    const qint64 now = monotonicMs();
    const qint64 rested = qint64(limits.fullIdleSeconds) * 1000;
    std::vector<std::pair<qint64, int>> idle;
    for (auto& [fd, c] : conns)
        if (c->state == State::Head && c->idle && c->served > 0 && now - c->idleSince >= rested)
            idle.emplace_back(c->idleSince, fd);
    std::sort(idle.begin(), idle.end());
    if (idle.size() > 32) idle.resize(32);  // a tick's worth; the next tick takes more if need be
    for (const auto& [since, fd] : idle) {
        Conn& c = *conns.at(fd);
        service.notice(
            QStringLiteral("conexão ociosa de %1 encerrada para dar lugar a outra (parada há %2 s; "
                           "limite de %3 conexões)")
                .arg(QString::fromLatin1(c.peer))
                .arg((now - since) / 1000)
                .arg(maxConnections));
        closeConn(c);
    }
}

// The text of a client's address: an IPv4 client of a dual-stack listener counts as its IPv4 address.
static QByteArray peerText(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a))
            ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return QByteArray(text);
}

void HttpServer::Private::accept() {
    while (true) {
        if (int(conns.size()) >= maxConnections) {
            // The rest wait in the backlog, where the kernel holds them at no cost to anyone served.
            full = true;
            updateListener();
            if (const qint64 now = monotonicMs(); lastFullNotice < 0 || now - lastFullNotice >= 10000) {
                lastFullNotice = now;
                service.notice(QStringLiteral("limite de %1 conexões atingido: as novas esperam na fila "
                                              "até uma conexão terminar ou ficar %2 s parada")
                                   .arg(maxConnections)
                                   .arg(limits.fullIdleSeconds));
            }
            return;
        }
        sockaddr_storage addr{};
        socklen_t addrLen = sizeof addr;
        const int fd =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &addrLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the listener stays readable, so it is left alone until the next
            // tick rather than asked again and again.
            if (errno == EMFILE || errno == ENFILE) {
                acceptPaused = true;
                updateListener();
            }
            return;
        }
        const QByteArray peer = peerText(addr);
        int& count = perClient[peer];
        if (count >= maxPerClient) {
            service.notice(QStringLiteral("conexão de %1 recusada: o endereço já tem %2 conexões abertas "
                                          "(limite por cliente)")
                               .arg(QString::fromLatin1(peer))
                               .arg(count));
            static const char busy[] =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            if (!sslContext) (void)!::send(fd, busy, sizeof busy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        ++count;
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto conn = std::make_unique<Conn>();
        Conn& c = *conn;
        c.fd = fd;
        c.serial = nextSerial++;
        c.peer = peer;
        conns.emplace(fd, std::move(conn));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        c.events = EPOLLIN;
        if (sslContext) {
            ERR_clear_error();
            c.ssl = SSL_new(sslContext);
            if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1) {  // out of memory: this client only is let go
                ERR_clear_error();
                c.sslBroken = true;
                closeConn(c);
                continue;
            }
            SSL_set_accept_state(c.ssl);
            SSL_set_mode(c.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            c.state = State::Handshake;
            c.deadline = monotonicMs() + qint64(limits.headerSeconds) * 1000;
            handshake(c);
        } else {
            startRequestState(c, true);
        }
    }
}

void HttpServer::Private::startRequestState(Conn& c, bool fresh) {
    c.state = State::Head;
    c.request = HttpRequest{};
    c.scanned = 0;
    c.requestStarted = false;
    c.idle = true;
    c.idleSince = monotonicMs();
    c.headOnly = false;
    c.expectContinue = false;
    c.chunked = false;
    c.remaining = 0;
    c.chunk = Conn::Chunk::Size;
    c.chunkLeft = 0;
    c.trailerBytes = 0;
    // A new connection owes its first request soon; a kept-alive one may rest between requests.
    c.deadline = monotonicMs() + qint64(fresh ? limits.headerSeconds : limits.idleSeconds) * 1000;
    setEvents(c, EPOLLIN);
    if (!c.in.isEmpty()) {
        process(c);
        return;
    }
    // TLS may hold decrypted bytes that no socket event will announce.
    if (c.ssl && SSL_pending(c.ssl) > 0) readMore(c);
}

qsizetype HttpServer::Private::io(Conn& c, bool write, char* buf, qsizetype n) {
    if (!c.ssl) {
        while (true) {
            const ssize_t r =
                write ? ::send(c.fd, buf, size_t(n), MSG_NOSIGNAL) : ::recv(c.fd, buf, size_t(n), 0);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
        }
    }
    const int len = int(std::min<qsizetype>(n, 1 << 20));
    // One thread's error queue serves every connection: each call starts from an empty one and leaves
    // it empty, so that no connection reads another's failure as its own.
    ERR_clear_error();
    const int r = write ? SSL_write(c.ssl, buf, len) : SSL_read(c.ssl, buf, len);
    if (r > 0) return r;
    const int err = SSL_get_error(c.ssl, r);
    ERR_clear_error();
    c.sslWantsWrite = err == SSL_ERROR_WANT_WRITE;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return -1;
    if (err != SSL_ERROR_ZERO_RETURN) c.sslBroken = true;
    return 0;
}

void HttpServer::Private::handshake(Conn& c) {
    ERR_clear_error();
    const int r = SSL_do_handshake(c.ssl);
    if (r == 1) {
        startRequestState(c, true);
        return;
    }
    const int err = SSL_get_error(c.ssl, r);
    ERR_clear_error();
    if (err == SSL_ERROR_WANT_READ) {
        setEvents(c, EPOLLIN);
    } else if (err == SSL_ERROR_WANT_WRITE) {
        setEvents(c, EPOLLOUT);
    } else {
        closeConn(c);  // a client that does not speak TLS, or distrusts us: nothing to answer
    }
}

void HttpServer::Private::onEvent(Conn& c, quint32 events) {
    switch (c.state) {
        case State::Handshake:
            handshake(c);
            return;
        case State::Head:
        case State::Body:
            // Hang-ups and errors go through the read as well, which takes what is left and then
            // sees the end. Under TLS a read may have been waiting for EPOLLOUT.
            if (events & (EPOLLIN | EPOLLHUP | EPOLLERR) || (c.ssl && (events & EPOLLOUT))) readMore(c);
            return;
        case State::Continue:
        case State::Writing:
            // Under TLS a write may have been waiting for EPOLLIN.
            if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR) || (c.ssl && (events & EPOLLIN))) writeMore(c);
            return;
        case State::Admitting:
        case State::Handling:
            // Nothing is read while the request runs. A connection that breaks is dropped; its
            // request still runs to the end (and is logged) so a withdrawal is never half-done.
            if (events & (EPOLLHUP | EPOLLERR)) closeConn(c);
            return;
    }
}

void HttpServer::Private::readMore(Conn& c) {
    // Copied before the loop, because process() may destroy c and the check afterwards must not
    // read from it.
    const int fd = c.fd;
    const quint64 serial = c.serial;
    while (true) {
        // In the body of a Content-Length request the bytes go straight where they belong.
        QByteArray& target = c.state == State::Body && !c.chunked && c.in.isEmpty() ? c.request.body : c.in;
        qsizetype want = kReadChunk;
        // Never past the end of this body, so the bytes of a following request stay out of it.
        if (&target == &c.request.body) want = std::min<qint64>(want, c.remaining);
        if (want <= 0) {
            process(c);
            return;
        }
        const qsizetype old = target.size();
        // Grown by the wanted size, then cut back to what came: from 10 bytes, a read that yields
        // 500 grows the buffer to 262154 and leaves it at 510.
        target.resize(old + want);
        const qsizetype got = io(c, false, target.data() + old, want);
        target.resize(old + std::max<qsizetype>(got, 0));
        if (got < 0) {
            // A plain socket is already waiting for EPOLLIN in these states; only TLS can need the
            // other direction.
            if (c.ssl) setEvents(c, c.sslWantsWrite ? EPOLLOUT : EPOLLIN);
            return;
        }
        if (got == 0) {
            closeConn(c);  // closed or broken: a partial request is abandoned
            return;
        }
        // Bytes read straight into the body are counted here; those that pass through `in` are
        // counted by takeBody(). Each byte is subtracted once.
        if (&target == &c.request.body) c.remaining -= got;
        process(c);
        // process() may have answered, closed or handed the request on.
        const auto it = conns.find(fd);
        // Only after this check is c known to be alive, so the state is looked at on the next line
        // and not before.
        if (it == conns.end() || it->second->serial != serial) return;
        if (c.state != State::Head && c.state != State::Body) return;
    }
}

// Runs the state machine over what has been read.
void HttpServer::Private::process(Conn& c) {
    if (c.state == State::Head) {
        if (c.idle && !c.in.isEmpty()) {
            c.idle = false;
            c.started = monotonicMs();
            c.deadline = c.started + qint64(limits.headerSeconds) * 1000;
        }
        if (c.in.isEmpty()) return;
        // Blank lines before a request are allowed.
        qsizetype lead = 0;
        while (lead + 1 < c.in.size() && c.in[lead] == '\r' && c.in[lead + 1] == '\n') lead += 2;
        if (lead > 0) {
            c.in.remove(0, lead);
            c.scanned = 0;
            if (c.in.isEmpty()) return;
        }
        const qsizetype from = std::max<qsizetype>(0, c.scanned - 3);
        const qsizetype end = c.in.indexOf("\r\n\r\n", from);
        // A line ended by a bare LF is refused at once rather than waited on: read as a line end by
        // one party and not by another, it is how requests are smuggled past a proxy.
        const qsizetype scanEnd = end < 0 ? c.in.size() : end + 4;
        for (qsizetype i = std::max<qsizetype>(0, c.scanned - 1); i < scanEnd; ++i) {
            if (c.in[i] == '\n' && (i == 0 || c.in[i - 1] != '\r')) {
                refuse(c, 400);
                return;
            }
        }
        if (end < 0) {
            c.scanned = c.in.size();
            if (c.in.size() > limits.maxHeaderBytes) refuse(c, 431);
            return;
        }
        if (end + 4 > limits.maxHeaderBytes) {
            refuse(c, 431);
            return;
        }
        int status = 0;
        if (!parseHead(c, end, status)) {
            refuse(c, status);
            return;
        }
        c.in.remove(0, end + 4);
        afterHead(c);
        return;
    }
    if (c.state == State::Body) {
        int status = 0;
        if (!takeBody(c, status)) {
            refuse(c, status);
            return;
        }
        if (c.chunked ? c.chunk == Conn::Chunk::Trailer && c.trailerBytes < 0 : c.remaining == 0)
            hand(c, false);
    }
}

bool HttpServer::Private::parseHead(Conn& c, qsizetype headEnd, int& status) {
    status = 400;
    const QByteArrayView head(c.in.constData(), headEnd);
    qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0) lineEnd = head.size();
    const QByteArrayView line = head.first(lineEnd);
    const qsizetype sp1 = line.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || line.indexOf(' ', sp2 + 1) >= 0) return false;
    const QByteArrayView method = line.first(sp1);
    const QByteArrayView target = line.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = line.sliced(sp2 + 1);
    for (char ch : method)
        if (!isTokenChar(ch)) return false;
    for (char ch : target)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f) return false;
    // The absolute form (what a request to a proxy carries) names the same resource as the path in it.
    QByteArrayView path = target;
    for (const QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")}) {
        if (target.size() > scheme.size() && target.first(scheme.size()).toByteArray().toLower() == scheme) {
            const QByteArrayView rest = target.sliced(scheme.size());
            qsizetype authorityEnd = 0;
            while (authorityEnd < rest.size() && rest[authorityEnd] != '/' && rest[authorityEnd] != '?' &&
                   rest[authorityEnd] != '#')
                ++authorityEnd;
            if (authorityEnd == 0) return false;
            path = rest.sliced(authorityEnd);
            if (path.isEmpty() || path[0] == '?') path = "/";
            break;
        }
    }
    if (path.isEmpty() || path[0] != '/') return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        status = version.startsWith("HTTP/") ? 505 : 400;
        return false;
    }
    HttpRequest& r = c.request;
    r.method = method.toByteArray();
    const qsizetype query = path.indexOf('?');
    r.path = (query < 0 ? path : path.first(query)).toByteArray();
    c.keepAlive = version == "HTTP/1.1";
    c.headOnly = r.method == "HEAD";

    qsizetype pos = lineEnd + 2;
    while (pos < head.size()) {
        qsizetype next = head.indexOf("\r\n", pos);
        if (next < 0) next = head.size();
        const QByteArrayView h = head.sliced(pos, next - pos);
        pos = next + 2;
        if (r.headers.size() >= limits.maxHeaderCount) {
            status = 431;
            return false;
        }
        // No folded lines, no blanks before the colon, a name of token characters.
        const qsizetype colon = h.indexOf(':');
        if (colon <= 0) return false;
        QByteArray name = h.first(colon).toByteArray();
        for (char ch : name)
            if (!isTokenChar(ch)) return false;
        const QByteArray value = trimmedBlanks(h.sliced(colon + 1));
        for (char ch : value)
            if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f) return false;
        r.headers.append({name.toLower(), value});
    }

    // Framing: exactly one way to tell where the body ends.
    bool haveLength = false;
    qint64 length = 0;
    int hosts = 0;
    for (const auto& [name, value] : r.headers) {
        if (name == "content-length") {
            bool ok = !value.isEmpty() && value.size() <= 18;
            for (char ch : value) ok = ok && ch >= '0' && ch <= '9';
            if (!ok) return false;
            const qint64 n = value.toLongLong();
            if (haveLength && n != length) return false;
            haveLength = true;
            length = n;
        } else if (name == "transfer-encoding") {
            if (value.toLower() != "chunked" || c.chunked) {
                status = 501;
                return false;
            }
            c.chunked = true;
        } else if (name == "connection") {
            for (const QByteArray& token : value.toLower().split(',')) {
                const QByteArray t = token.trimmed();
                if (t == "close") c.keepAlive = false;
                if (t == "keep-alive" && version == "HTTP/1.0") c.keepAlive = true;
            }
        } else if (name == "content-encoding") {
            // Decoded later, on a worker and within the body limit; a coding we do not know is refused
            // before any byte of the body is read.
            if (!requestCoding(value)) {
                status = 415;
                return false;
            }
        } else if (name == "host") {
            // One authority, nothing else: no path, user or list.
            for (char ch : value)
                if (ch == '/' || ch == '?' || ch == '#' || ch == '@' || ch == ',' || ch == ' ' || ch == '\t')
                    return false;
            ++hosts;
        } else if (name == "expect") {
            if (value.toLower() != "100-continue") {
                status = 417;
                return false;
            }
            c.expectContinue = version == "HTTP/1.1";
        }
    }
    if (haveLength && c.chunked) return false;
    // Every HTTP/1.1 request names its host once; an HTTP/1.0 one may leave it out.
    if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1")) return false;
    if (length > limits.maxBodyBytes) {
        status = 413;
        return false;
    }
    c.remaining = length;
    r.id = nextId++;
    status = 0;
    return true;
}

void HttpServer::Private::afterHead(Conn& c) {
    HttpResponse answer;
    // Runs on the I/O thread, so a route() that blocks would stop every connection.
    const HttpService::Route route = service.route(c.request, answer);
    const bool bodyAnnounced = c.chunked || c.remaining > 0;
    switch (route) {
        case HttpService::Route::Answer:
            // When a body was announced but will not be read, the connection must close; its bytes
            // would otherwise be parsed as the next request.
            respond(c, std::move(answer), bodyAnnounced);
            return;
        case HttpService::Route::Read:
            startBody(c);
            return;
        case HttpService::Route::Admit:
            hand(c, true);
            return;
    }
}

void HttpServer::Private::startBody(Conn& c) {
    // One limit for the whole body, including the sending of "100 Continue"; arriving data does
    // not extend it.
    c.deadline = monotonicMs() + qint64(limits.bodySeconds) * 1000;
    // The announced length alone claims at most 1 MiB. A Content-Length of 500 MiB reserves that
    // much, and the rest grows as data really arrives.
    c.request.body.reserve(qsizetype(std::min<qint64>(c.remaining, qint64(1) << 20)));
    // A client that expects the interim answer but announces no body goes straight on.
    if (c.expectContinue && (c.chunked || c.remaining > 0)) {
        c.outHead = "HTTP/1.1 100 Continue\r\n\r\n";
        c.outBody.clear();
        c.outPos = 0;
        c.answerIsFinal = false;
        c.state = State::Continue;
        setEvents(c, EPOLLOUT);
        writeMore(c);
        return;
    }
    c.state = State::Body;
    setEvents(c, EPOLLIN);
    const int fd = c.fd;
    process(c);  // bytes that came with the header section
    // count() comes first because process() may have erased c. The descriptor is enough here, as
    // no connection is accepted in between.
    if (conns.count(fd) && c.state == State::Body) readMore(c);
}

// Decodes what `in` holds of a chunked body, within the limits. false: refused with `status`.
bool HttpServer::Private::takeBody(Conn& c, int& status) {
    if (!c.chunked) {
        const qsizetype take = qsizetype(std::min<qint64>(c.remaining, c.in.size()));
        if (take > 0) {
            c.request.body.append(c.in.constData(), take);
            c.in.remove(0, take);
            c.remaining -= take;
        }
        return true;
    }
    status = 400;
    qsizetype pos = 0;
    while (pos < c.in.size()) {
        const QByteArrayView rest(c.in.constData() + pos, c.in.size() - pos);
        if (c.chunk == Conn::Chunk::Size) {
            const qsizetype eol = lineEnd(rest);
            if (eol == -2) return false;
            if (eol < 0) {
                if (rest.size() > kMaxChunkLine) return false;
                break;
            }
            if (eol > kMaxChunkLine) return false;
            QByteArrayView size = rest.first(eol);
            if (const qsizetype semi = size.indexOf(';'); semi >= 0) size = size.first(semi);
            const QByteArray digits = trimmedBlanks(size);
            if (digits.isEmpty() || digits.size() > 15) return false;
            bool ok = false;
            const qint64 n = digits.toLongLong(&ok, 16);
            for (char ch : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(ch));
            if (!ok || n < 0) return false;
            if (c.request.body.size() + n > limits.maxBodyBytes) {
                status = 413;
                return false;
            }
            pos += eol + 2;
            c.chunkLeft = n;
            c.chunk = n == 0 ? Conn::Chunk::Trailer : Conn::Chunk::Data;
            c.trailerBytes = 0;
        } else if (c.chunk == Conn::Chunk::Data) {
            const qsizetype take = qsizetype(std::min<qint64>(c.chunkLeft, rest.size()));
            c.request.body.append(rest.data(), take);
            pos += take;
            c.chunkLeft -= take;
            if (c.chunkLeft == 0) c.chunk = Conn::Chunk::DataEnd;
        } else if (c.chunk == Conn::Chunk::DataEnd) {
            if (rest.size() < 2) break;
            if (rest[0] != '\r' || rest[1] != '\n') return false;
            pos += 2;
            c.chunk = Conn::Chunk::Size;
        } else {
            if (c.trailerBytes < 0) break;  // complete; what follows is the next request
            const qsizetype eol = lineEnd(rest);
            if (eol == -2) return false;
            if (eol < 0) {
                if (c.trailerBytes + rest.size() > limits.maxHeaderBytes) {
                    status = 431;
                    return false;
                }
                break;
            }
            c.trailerBytes += eol + 2;
            if (c.trailerBytes > limits.maxHeaderBytes) {
                status = 431;
                return false;
            }
            pos += eol + 2;
            if (eol == 0) c.trailerBytes = -1;  // the empty line: the body is complete
        }
    }
    c.in.remove(0, pos);
    return true;
}

// The request goes to a worker: to admit() before its body, or to handle() with it. Nothing is read from the
// connection meanwhile.
void HttpServer::Private::hand(Conn& c, bool admission) {
    c.state = admission ? State::Admitting : State::Handling;
    c.deadline = 0;
    setEvents(c, 0);
    const int fd = c.fd;
    const quint64 serial = c.serial;
    HttpRequest request = std::move(c.request);
    c.request = HttpRequest{};
    post(admission, [this, fd, serial, admission, request = std::move(request)]() mutable {
        std::optional<HttpResponse> answer;
        try {
            answer = admission ? service.admit(request) : handleCoded(request);
        } catch (...) {
            answer = service.refusal(admission ? 503 : 500);
        }
        // The body is no longer needed and may be large: it is freed here, not on the I/O thread.
        request.body = QByteArray();
        complete(Completion{fd, serial, admission, std::move(request), std::move(answer)});
    });
}

// On a worker: the body decoded, the service's answer, and that answer compressed as the client takes it.
HttpResponse HttpServer::Private::handleCoded(HttpRequest& request) {
    const Coding coding = requestCoding(request.header("content-encoding")).value_or(Coding::Identity);
    if (coding != Coding::Identity) {
        QByteArray plain;
        const Decoded result = decode(coding, request.body, limits.maxBodyBytes, plain);
        if (result != Decoded::Ok) return service.refusal(result == Decoded::TooLarge ? 413 : 400);
        request.body = std::move(plain);
    }
    HttpResponse answer = service.handle(request);
    if (answer.body.size() < kCompressFrom) return answer;
    for (const auto& [name, value] : answer.headers)
        if (name.compare("content-encoding", Qt::CaseInsensitive) == 0) return answer;
    if (const Coding out = answerCoding(request.header("accept-encoding")); out != Coding::Identity) {
        QByteArray packed = encode(out, answer.body);
        if (!packed.isEmpty() && packed.size() < answer.body.size()) {
            answer.body = std::move(packed);
            answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", codingName(out)));
        }
    }
    answer.headers.append(std::pair<QByteArray, QByteArray>("Vary", "Accept-Encoding"));
    return answer;
}

void HttpServer::Private::drainCompletions() {
    std::vector<Completion> list;
    {
        // Held only for the swap; workers can deliver further results while these are being
        // answered.
        std::lock_guard lock(doneMutex);
        list.swap(done);
    }
    for (Completion& done : list) {
        --inFlight;
        const auto it = conns.find(done.fd);
        // The descriptor may belong to someone else by now. If 12 was closed with serial 40 and
        // accepted again as 41, the old result finds 41 and is not sent to the new client.
        Conn* c = it != conns.end() && it->second->serial == done.serial ? it->second.get() : nullptr;
        const State expected = done.admission ? State::Admitting : State::Handling;
        if (!c || c->state != expected) {
            // The request ran but nobody is left to answer, so it is reported as not delivered. A
            // lost admission has nothing to report.
            if (!done.admission) service.finished(done.request, *done.answer, 0, false);
            continue;
        }
        // Put back because the body is still to be added, or because finished() needs it after the
        // writing.
        c->request = std::move(done.request);
        if (done.admission) {
            if (done.answer) {
                respond(*c, std::move(*done.answer), true);  // the body was never read
            } else if (stopping) {
                // No new body is begun while stopping, as run() would drop the connection in that
                // state anyway.
                refuse(*c, 503);
            } else {
                startBody(*c);
            }
        } else {
            HttpResponse answer = std::move(*done.answer);
            const bool close = answer.close || stopping;
            respond(*c, std::move(answer), close);
        }
    }
}

void HttpServer::Private::refuse(Conn& c, int status) {
    // Always closes: after a refusal it is not certain where the next request would start.
    respond(c, service.refusal(status), true);
}

void HttpServer::Private::respond(Conn& c, HttpResponse answer, bool close) {
    close = close || answer.close || !c.keepAlive;
    QByteArray head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(QByteArray::number(answer.status)).append(' ');
    head.append(reason(answer.status)).append("\r\n");
    if (!answer.contentType.isEmpty())
        head.append("Content-Type: ").append(answer.contentType).append("\r\n");
    // A HEAD answer tells the length the body would have, and leaves the body out.
    head.append("Content-Length: ").append(QByteArray::number(answer.body.size())).append("\r\n");
    for (const auto& [name, value] : answer.headers)
        head.append(name).append(": ").append(value).append("\r\n");
    head.append("Accept-Encoding: ").append(kAcceptedCodings).append("\r\n");
    head.append(close ? "Connection: close\r\n" : "Connection: keep-alive\r\n");
    head.append("\r\n");
    c.outHead = std::move(head);
    c.outBody = c.headOnly ? QByteArray() : std::move(answer.body);
    answer.body = QByteArray();
    c.outPos = 0;
    c.answer = std::move(answer);
    c.closeAfterWrite = close;
    c.answerIsFinal = true;
    c.state = State::Writing;
    c.deadline = monotonicMs() + qint64(limits.writeSeconds) * 1000;
    setEvents(c, EPOLLOUT);
    writeMore(c);
}

void HttpServer::Private::writeMore(Conn& c) {
    // outPos runs over both buffers. With a head of 120 bytes and a body of 1000, a write of 500
    // leaves outPos at 500 and the body continues at 380.
    const qsizetype total = c.outHead.size() + c.outBody.size();
    while (c.outPos < total) {
        qsizetype put;
        // On a plain socket the rest of the head and the body go out in one call. TLS has no such
        // call, so it sends them one after the other.
        if (!c.ssl && c.outPos < c.outHead.size() && !c.outBody.isEmpty()) {
            iovec parts[2] = {{c.outHead.data() + c.outPos, size_t(c.outHead.size() - c.outPos)},
                              {c.outBody.data(), size_t(c.outBody.size())}};
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = 2;
            ssize_t n;
            do n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
            while (n < 0 && errno == EINTR);
            put = n >= 0 ? n : (errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0);
        } else if (c.outPos < c.outHead.size()) {
            put = ioWrite(c, c.outHead.constData() + c.outPos, c.outHead.size() - c.outPos);
        } else {
            const qsizetype at = c.outPos - c.outHead.size();
            put = ioWrite(c, c.outBody.constData() + at, c.outBody.size() - at);
        }
        if (put < 0) {
            setEvents(c, c.ssl && !c.sslWantsWrite ? EPOLLIN : EPOLLOUT);
            return;
        }
        // Nothing empty is ever offered for writing, so 0 can only mean a broken connection. A
        // lost "100 Continue" is not reported, as no request has run.
        if (put == 0) {
            if (c.answerIsFinal) service.finished(c.request, c.answer, 0, false);
            closeConn(c);
            return;
        }
        c.outPos += put;
    }
    writeDone(c);
}

void HttpServer::Private::writeDone(Conn& c) {
    c.outHead.clear();
    c.outBody = QByteArray();
    c.outPos = 0;
    if (!c.answerIsFinal) {  // "100 Continue" is out: now the body
        c.answerIsFinal = true;
        c.state = State::Body;
        setEvents(c, EPOLLIN);
        const int fd = c.fd;
        process(c);
        if (conns.count(fd) && c.state == State::Body) readMore(c);
        return;
    }
    const double ms = c.started > 0 ? double(monotonicMs() - c.started) : 0.0;
    ++c.served;
    service.finished(c.request, c.answer, ms, true);
    c.answer = HttpResponse{};
    if (c.closeAfterWrite || stopping) {
        closeConn(c);
        return;
    }
    startRequestState(c, false);
}

void HttpServer::Private::checkDeadlines() {
    const qint64 now = monotonicMs();
    // Collected first, because closing a connection erases it from the map being walked.
    std::vector<int> late;
    for (auto& [fd, c] : conns)
        if (c->deadline > 0 && now >= c->deadline) late.push_back(fd);
    for (int fd : late) {
        const auto it = conns.find(fd);
        if (it == conns.end()) continue;
        Conn& c = *it->second;
        switch (c.state) {
            case State::Head:
                if (c.idle) {
                    closeConn(c);  // a rested connection simply ends
                } else {
                    // The refusal sets a new deadline for its own writing, so a client that takes
                    // nothing is closed the next time.
                    c.deadline = 0;
                    refuse(c, 408);
                }
                break;
            case State::Body:
                c.deadline = 0;
                refuse(c, 408);
                break;
            default:
                // A handshake or an answer that does not move along in time.
                if (c.state == State::Writing && c.answerIsFinal)
                    service.finished(c.request, c.answer, 0, false);
                closeConn(c);
                break;
        }
    }
}

// --- public ------------------------------------------------------------------------------------------

HttpServer::HttpServer(HttpService& service, const HttpLimits& limits, int workers)
    : d(std::make_unique<Private>(service, limits, workers)) {}

HttpServer::~HttpServer() {
    // Only asks the loop to end and does not wait, so run() must have returned before the server
    // is destroyed.
    stop();
    if (d->listener >= 0) ::close(d->listener);
    if (d->sslContext) SSL_CTX_free(d->sslContext);
}

void HttpServer::useTls(const QString& certificateFile, const QString& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) throw ore::Error(QStringLiteral("Não foi possível iniciar o TLS."));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx,
                        SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // TLS 1.2 with forward secrecy and authenticated encryption only (TLS 1.3 has nothing else), AES-GCM
    // first where the processor does it in hardware. A client too old for these is too old to trust.
    SSL_CTX_set_cipher_list(ctx,
                            "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                            "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                            "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305");
    const QByteArray cert = certificateFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    auto fail = [&](const QString& what) {
        const std::string detail = sslErrors();
        SSL_CTX_free(ctx);
        throw ore::Error(what + (detail.empty()
                                     ? QString()
                                     : QStringLiteral(" (%1)").arg(QString::fromStdString(detail))));
    };
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1)
        fail(QStringLiteral("Não foi possível carregar o certificado TLS de %1.").arg(certificateFile));
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        if (ERR_GET_REASON(ERR_peek_last_error()) != X509_R_KEY_VALUES_MISMATCH)
            fail(QStringLiteral("Não foi possível carregar a chave privada TLS de %1.").arg(keyFile));
        fail(QStringLiteral("A chave privada de %1 não corresponde ao certificado de %2.")
                 .arg(keyFile, certificateFile));
    }
    if (d->sslContext) SSL_CTX_free(d->sslContext);
    d->sslContext = ctx;
}

bool HttpServer::tls() const {
    return d->sslContext != nullptr;
}

// Listens on the first address of the host that works and returns the port actually bound. Port 0
// lets the system choose a free one.
int HttpServer::bind(const QString& host, int port) {
    const auto refused = [&] {
        return ore::Error(
            QStringLiteral("Não foi possível escutar em %1:%2: a porta está em uso ou o endereço não "
                           "pertence a esta máquina.")
                .arg(host)
                .arg(port));
    };
    if (port < 0 || port > 65535) throw refused();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    // An empty host is passed as null, which together with AI_PASSIVE means all the addresses of
    // this machine.
    if (::getaddrinfo(h.isEmpty() ? nullptr : h.constData(), service.constData(), &hints, &list) != 0)
        throw refused();
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        // Rebinding after a restart, but never sharing a port in use with another server.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // A failure moves on to the next address, so a host with several needs only one that can
        // be bound.
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, d->limits.backlog) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0) throw refused();
    // Asked of the socket, since the given port may have been 0.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int bound = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    // The previous listener is given up only after the new one works.
    if (d->listener >= 0) ::close(d->listener);
    d->listener = fd;
    return bound;
}

void HttpServer::run() {
    if (d->listener < 0)
        throw ore::Error(QStringLiteral("O servidor de aplicação não foi associado a uma porta."));
    // Writes to a client that went away must fail, not end the process; every socket write of the
    // server happens on this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = d->listener;
    ::epoll_ctl(d->epoll, EPOLL_CTL_ADD, d->listener, &ev);
    d->listening = true;
    {
        std::lock_guard lock(d->mutex);
        d->workersQuit = false;
    }
    for (int i = 0; i < d->workerCount; ++i) d->workers.emplace_back([this] { d->workerLoop(); });
    d->running = true;

    d->setLimits();
    qint64 lastTick = monotonicMs();
    std::vector<epoll_event> events(256);
    while (true) {
        if (d->stopping) {
            d->updateListener();
            // Requests being run are finished and answered; everything else ends now.
            std::vector<int> drop;
            for (auto& [fd, c] : d->conns)
                if (c->state == State::Handshake || c->state == State::Head || c->state == State::Body ||
                    c->state == State::Continue)
                    drop.push_back(fd);
            for (int fd : drop) d->closeConn(*d->conns.at(fd));
            if (d->conns.empty() && d->inFlight == 0) break;
            // A client that does not take its answer holds the stop back only briefly.
            const qint64 last = monotonicMs() + 5000;
            for (auto& [fd, c] : d->conns)
                if (c->state == State::Writing && c->deadline > last) c->deadline = last;
        }
        const int n = ::epoll_wait(d->epoll, events.data(), int(events.size()), kTickMs);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == d->listener) {
                if (d->listening) d->accept();
            } else if (fd == d->wakeFd) {
                quint64 count;
                (void)!::read(d->wakeFd, &count, sizeof count);
                d->drainCompletions();
            } else if (const auto it = d->conns.find(fd); it != d->conns.end()) {
                d->onEvent(*it->second, events[i].events);
            }
        }
        if (const qint64 now = monotonicMs(); now - lastTick >= kTickMs) {
            lastTick = now;
            if (d->acceptPaused) {
                d->acceptPaused = false;
                d->updateListener();
            }
            d->checkDeadlines();
            if (d->full) d->evictRested();
        }
    }

    {
        std::lock_guard lock(d->mutex);
        d->workersQuit = true;
    }
    d->wake.notify_all();
    for (std::thread& t : d->workers) t.join();
    d->workers.clear();
    ::epoll_ctl(d->epoll, EPOLL_CTL_DEL, d->listener, nullptr);
    d->listening = false;
    ::close(d->listener);
    d->listener = -1;
    d->running = false;
}

// Sets a flag and wakes the loop without waiting for it, so it can be called from another thread
// and more than once.
void HttpServer::stop() {
    d->stopping = true;
    d->signal();
}

bool HttpServer::isRunning() const {
    return d->running;
}

qint64 HttpServer::queueWaitMs() const {
    std::lock_guard lock(d->mutex);
    qint64 oldest = -1;
    for (const auto* queue : {&d->admissions, &d->tasks})
        if (!queue->empty() && (oldest < 0 || queue->front().first < oldest)) oldest = queue->front().first;
    return oldest < 0 ? 0 : monotonicMs() - oldest;
}

}  // namespace ore::server
