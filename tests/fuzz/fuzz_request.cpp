// Raw bytes on a connection to the real server: the HTTP layer's parsing, limits and state, and the
// JSON-RPC handler behind it, over a database with the demo data. The operator's token is fixed, so that
// seeds can carry it. Every input must be answered or dropped soon after the client stops sending.
#include "fuzz_support.h"
#include "testserver.h"

#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <cerrno>
#include <memory>
#include <thread>

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct Served {
    Served() {
        orefuzz::application();
        ore::test::TestDatabase::Options o;
        o.engine = ore::test::TestDatabase::Engine::Sqlite;
        db = std::make_unique<ore::test::TestDatabase>(o);
        ore::server::storeOperator(db->database(), QStringLiteral("FUZZ"), ore::server::tokenHash(kToken),
                                   {});
        ore::server::ServerOptions options;
        options.threads = 2;
        options.log = false;
        options.maxBodyBytes = 1 << 20;
        options.headerSeconds = 2;
        options.bodySeconds = 2;
        server = std::make_unique<ore::server::RpcServer>(db->database(), options);
        port = server->bind(QStringLiteral("127.0.0.1"), 0);
        thread = std::thread([this] { server->run(); });
    }
    std::unique_ptr<ore::test::TestDatabase> db;
    std::unique_ptr<ore::server::RpcServer> server;
    std::thread thread;
    int port = 0;
};

Served& served() {
    static Served* s = new Served;  // lives as long as the process: the fuzzer never returns
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Served& s = served();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(s.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // libFuzzer's timer signal may interrupt the blocking connect: the connection then completes on its
    // own, which a poll for writing shows.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINTR) orefuzz::broken();
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        while (::poll(&p, 1, 10000) < 0 && errno == EINTR) {
        }
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0 || !(p.revents & POLLOUT))
            orefuzz::broken();
    }
    QElapsedTimer t;
    t.start();
    size_t sent = 0;
    while (sent < size) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) {
            if (t.elapsed() > 10000) orefuzz::broken();  // the server stopped reading and never closed
            continue;
        }
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;  // refused and closed: fine
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
        } else if (t.elapsed() > 10000) {
            orefuzz::broken();  // neither answered nor dropped long after the client went quiet
        }
    }
    ::close(fd);
    return 0;
}
