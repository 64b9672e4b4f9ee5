// Admission under load, ore-appserver as a child and the standard tools against it: /health throughput
// with more keep-alive clients than the connection limit against exactly as many as it (the excess
// waits, nobody is cut off), and an operator's call while one address holds 2,000 slow connections
// against the same call without them. Prints "NAME: ratio=R target..." lines.
#include "loadrun.h"
#include "loadtools.h"
#include "testserver.h"

#include "server/db/operators.h"
#include "server/rpc/auth.h"

#include <QCoreApplication>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace ore::test;

// p99 of `calls` GetOrcaEvento, each on a link of its own from another address than the load's.
double callP99(int port, const QString& token, int calls, int* failed) {
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const TimedAnswer a = timedRequest(port, "127.0.0.2", orcaEventoRequestBytes(token), 10000);
        if (a.status != 200) ++*failed;
        ms.push_back(a.status == 200 ? a.ms : 10000.0);
    }
    return percentile(ms, 0.99);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const QString& tool : {QStringLiteral("wrk"), QStringLiteral("slowhttptest")}) {
        if (const QString why = missingTool(tool); !why.isEmpty()) {
            std::printf("admission: %s; ignorado\n", qPrintable(why));
            return 0;
        }
    }
    if (const qint64 files = raiseFileLimit(8192); files < 5000) {
        std::printf("admission: o limite de arquivos abertos (%lld) não dá para as medições; ignorado\n",
                    static_cast<long long>(files));
        return 0;
    }
    TestDatabase::Options o;
    o.engine = TestDatabase::Engine::Sqlite;
    o.size = 100;
    TestDatabase db(o);
    const QString token = ore::server::newToken();
    ore::server::storeOperator(db.database(), QStringLiteral("BANCADA"),
                               ore::server::tokenHash(token.toLatin1()), {});

    {
        ServeProcess server(QStringLiteral(ORE_APPSERVER_PATH),
                            {"--db", db.url(), "--listen", "127.0.0.1:0", "--threads", "4",
                             "--max-connections", "1000", "--max-per-client", "1200"});
        if (server.port == 0) {
            std::fprintf(stderr, "admission: o servidor não subiu: %s\n", server.err.constData());
            return 1;
        }
        runWrk(server.port, QStringLiteral("/health"), 100, 2);  // warm
        // Rounds taken in turn, so that a busy moment of the machine weighs on both sides alike.
        std::vector<double> at, beyond;
        qint64 readErrors = 0;
        for (int round = 0; round < 3; ++round) {
            at.push_back(runWrk(server.port, QStringLiteral("/health"), 1000, 4).requestsPerSecond);
            const WrkReport more = runWrk(server.port, QStringLiteral("/health"), 1200, 4);
            beyond.push_back(more.requestsPerSecond);
            readErrors += more.readErrors;
        }
        const double a = percentile(at, 0.5), b = percentile(beyond, 0.5);
        std::printf(
            "health_1200_clients_vs_1000: ratio=%.2f target>=0.9  (mediana de 3: %.0f contra %.0f pedidos/s; "
            "conexões cortadas com 1200: %lld)\n",
            a > 0 ? b / a : 0.0, b, a, static_cast<long long>(readErrors));
    }
    {
        // The server's own limits, as derived from the descriptors it may open.
        ServeProcess server(QStringLiteral(ORE_APPSERVER_PATH),
                            {"--db", db.url(), "--listen", "127.0.0.1:0", "--threads", "4"});
        if (server.port == 0) {
            std::fprintf(stderr, "admission: o servidor não subiu: %s\n", server.err.constData());
            return 1;
        }
        int failedAlone = 0, failedUnder = 0;
        callP99(server.port, token, 20, &failedAlone);  // warm
        failedAlone = 0;
        const double alone = callP99(server.port, token, 300, &failedAlone);
        double under = 0;
        {
            const SlowClients slow(server.port, QStringLiteral("-H"), 2000, 30, QStringLiteral("/health"));
            std::this_thread::sleep_for(std::chrono::seconds(3));  // every connection opened
            under = callP99(server.port, token, 300, &failedUnder);
        }
        std::printf(
            "call_p99_under_slowloris: ratio=%.2f target<=3  (p99 %.2f ms contra %.2f ms; sem resposta: %d e "
            "%d)\n",
            alone > 0 ? under / alone : 0.0, under, alone, failedUnder, failedAlone);
    }
    return 0;
}
