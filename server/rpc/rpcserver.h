#pragma once

#include "server/rpc/rpchandler.h"

#include <QString>
#include <memory>

namespace ore::server {

class Database;

// The HTTP face of ore-appserver: POST /rpc/ore08100.rdmContMatPrim and GET /health. One I/O thread holds
// the connections; a pool of worker threads, each with its own database connection, runs the calls.
class RpcServer {
public:
    // Throws ore::Error when the TLS certificate or key cannot be used.
    explicit RpcServer(Database& db, const ServerOptions& options = {});
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Binds the listening socket; port 0 takes a free one. Returns the port bound. Throws ore::Error with
    // a Portuguese text when the address cannot be used (port in use, unknown host).
    int bind(const QString& host, int port);
    // Serves until stop(); returns once the workers have finished their requests.
    void run();
    // From any thread; harmless before run() and after it returned.
    void stop();
    bool isRunning() const;
    int port() const;
    bool tls() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace ore::server
