// 64 operators at once, retrieving, withdrawing and cancelling over overlapping quotes on PostgreSQL:
// their latencies through HAProxy to two ore-appserver processes against the same work sent straight
// to one. Each side runs for the same time on a fresh copy of the same data. Prints
// "NAME: ratio=R target<=T" lines, with the percentiles themselves.
#include "loadrun.h"
#include "testserver.h"

#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>

namespace {

constexpr int kOperators = 64;
// Used both as the size of the test database and as the range given to the load. It leaves fewer
// than two quotes per operator, so operators meet on the same ones.
constexpr int kQuotes = 120;
constexpr int kRunMs = 6000;

// ms holds the latencies of accepted calls only, and perSecond is the rate of those same calls.
struct Side {
    std::vector<double> ms;
    double perSecond = 0;
};

Side run(bool balanced) {
    ore::test::TestDatabase::Options options;
    options.size = kQuotes;
    ore::test::TestDatabase db(options);
    std::vector<std::pair<QString, QString>> operators;
    for (int i = 0; i < kOperators; ++i) {
        const QString code = QStringLiteral("OP%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        // The database gets only the hash; the token itself goes to the load, which calls in the
        // operator's name.
        const QString token = ore::server::newToken();
        ore::server::storeOperator(db.database(), code, ore::server::tokenHash(token.toLatin1()), {});
        operators.emplace_back(code, token);
    }
    std::vector<std::unique_ptr<ore::test::ServeProcess>> servers;
    std::vector<int> ports;
    for (int i = 0; i < (balanced ? 2 : 1); ++i) {
        // Port 0 lets each server take a free port of its own. The balancer needs those numbers,
        // so the servers start first, and a port still at 0 counts as a failed start.
        servers.push_back(std::make_unique<ore::test::ServeProcess>(
            QStringLiteral(ORE_APPSERVER_PATH),
            QStringList{"--db", db.url(), "--listen", "127.0.0.1:0", "--threads", "4"}));
        if (servers.back()->port == 0) throw std::runtime_error(servers.back()->err.toStdString());
        ports.push_back(servers.back()->port);
    }
    std::unique_ptr<ore::test::Balancer> balancer;
    int port = ports.front();
    if (balanced) {
        port = ore::test::freePort();
        balancer = std::make_unique<ore::test::Balancer>(port, ports);
        if (!balancer->ready()) throw std::runtime_error("HAProxy não respondeu");
    }
    std::atomic<bool> running{true};
    QElapsedTimer clock;
    clock.start();
    std::vector<ore::test::LoadCall> calls;
    std::thread load([&] { calls = ore::test::playOperators(port, operators, kQuotes, running, clock); });
    std::this_thread::sleep_for(std::chrono::milliseconds(kRunMs));
    running = false;
    // The load thread writes calls, so the list may be read only after this join.
    load.join();
    Side side;
    for (const auto& c : calls)
        if (c.status == 200 && c.code == 0) side.ms.push_back(c.ms);
    // The clock is read after the join, so the time the load takes to wind down counts too: 12,000
    // accepted calls in 6,200 ms give about 1,935 per second.
    side.perSecond = double(side.ms.size()) * 1000.0 / double(clock.elapsed());
    return side;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (ore::test::postgresClusterUrl().isEmpty() || ore::test::Balancer::program().isEmpty()) {
        std::printf("scaleout: sem PostgreSQL de teste ou sem HAProxy; ignorado\n");
        return 0;
    }
    // The two sides run one after the other, so they do not compete for the machine.
    const Side direct = run(false);
    const Side balanced = run(true);
    const auto line = [&](const char* name, double p, double target) {
        const double b = ore::test::percentile(balanced.ms, p), d = ore::test::percentile(direct.ms, p);
        std::printf(
            "%s: ratio=%.2f target<=%g  (balanceador e dois servidores %.0f ms, um servidor %.0f ms)\n", name,
            b / d, target, b, d);
    };
    line("scaleout_p50_balanced_vs_one_server", 0.5, 1.5);
    line("scaleout_p95_balanced_vs_one_server", 0.95, 1.5);
    line("scaleout_p99_balanced_vs_one_server", 0.99, 1.5);
    // The rate is divided the other way round, so that lower is better here as well: 1,000 calls
    // per second direct against 900 balanced gives 1.11.
    std::printf(
        "scaleout_calls_per_second_one_server_vs_balanced: ratio=%.2f target<=1.2  (%.0f e %.0f chamadas "
        "aceitas por segundo)\n",
        direct.perSecond / balanced.perSecond, direct.perSecond, balanced.perSecond);
    return 0;
}
