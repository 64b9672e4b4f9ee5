#pragma once

// What the server benches share: the best of several timed runs, an in-process server on a free loopback
// port with a connection to it as the screens hold one, and the retrieval's arguments.
#include "server/db/database.h"
#include "server/rpc/rpcserver.h"

#include <host/netconnection.h>
#include <host/session.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QVariantList>
#include <algorithm>
#include <thread>
#include <vector>

namespace ore::bench {

inline QDateTime day(int offset) {
    return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0));
}

// The best of several runs: on a shared machine the other processes only ever add time.
inline double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

template <class Fn>
double millis(Fn&& fn) {
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

struct Served {
    Served(ore::server::Database& db, const QString& token) : server(db, options()) {
        port = server.bind(QStringLiteral("127.0.0.1"), 0);
        thread = std::thread([this] { server.run(); });
        ore::host::session().token = token;
        net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
        net.setHost(QStringLiteral("127.0.0.1"));
        net.setPort(port);
        net.setConnected(true);
    }
    ~Served() {
        net.setConnected(false);
        server.stop();
        thread.join();
    }
    static ore::server::ServerOptions options() {
        ore::server::ServerOptions o;
        o.log = false;
        o.threads = 4;
        return o;
    }
    ore::server::RpcServer server;
    int port = 0;
    std::thread thread;
    ore::host::TNetConnection net;
};

// Branch 0001, a period wide enough for every seeded quote, no other restriction.
inline QVariantList retrievalArgs() {
    return {
        QStringLiteral("0001"), QString(), QString(), day(-30), day(800), QString(), QString(), QString()};
}

inline QVariantList materialArgs() {
    QVariantList a = retrievalArgs();
    a << QStringLiteral("DEMO") << QStringLiteral("0001");
    return a;
}

}  // namespace ore::bench
