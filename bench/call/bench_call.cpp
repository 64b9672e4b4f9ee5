// A successful call of the smallest real work, GetOrcaEvento over a period without quotes, through the
// station's TNetConnection and the real server on loopback, against a keep-alive round trip of the same
// request and answer sizes through the same HTTP library to a handler that does nothing. The two sides
// run in alternating batches so that other load on the machine falls on both. Prints
// "call_ok_vs_http_echo: ratio=R target<=3".
#include "testserver.h"

#include <data/datapacket.h>
#include <host/netconnection.h>
#include <host/session.h>

#include <httplib.h>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBatches = 15;
constexpr int kCallsPerBatch = 200;

QVariantList emptyPeriod() {
    // Long after any seeded quote: both packets come back with their fields and no rows.
    static const QDateTime day(QDate(2090, 1, 1), QTime(0, 0));
    return {QStringLiteral("0001"), QString(), QString(), day, day, QString(), QString(), QString()};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A do-nothing HTTP server of the same library, answering every POST with a fixed body.
struct Echo {
    explicit Echo(std::string answer) : body(std::move(answer)) {
        server.set_keep_alive_max_count(1000000);  // the library's default closes a link after 5 requests
        server.set_tcp_nodelay(true);
        server.Post("/rpc/ore08100.rdmContMatPrim", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Echo() {
        server.stop();
        thread.join();
    }
    std::string body;
    httplib::Server server;
    int port = 0;
    std::thread thread;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ore::test::TestServer served;
    served.applyToSession();
    ore::host::TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(served.host());
    net.setPort(served.port());
    net.setConnected(true);

    // The sizes of the real exchange, for the bare one.
    QVariantList args = emptyPeriod();
    const QVariant answer = net.call(QStringLiteral("GetOrcaEvento"), args);
    const QVariantList parts = answer.toList();
    if (parts.size() != 2 || parts[0].value<ore::data::DataPacket>().rowCount() != 0) {
        std::fprintf(stderr, "bench_call: GetOrcaEvento did not answer two empty packets\n");
        return 1;
    }
    httplib::Client probe("127.0.0.1", served.port());
    const std::string request =
        R"({"jsonrpc":"2.0","id":1,"method":"GetOrcaEvento","params":["0001","","","2090-01-01T00:00:00",)"
        R"("2090-01-01T00:00:00","","",""]})";
    const auto real = probe.Post("/rpc/ore08100.rdmContMatPrim",
                                 {{"Authorization", "Bearer " + served.token().toStdString()}}, request,
                                 "application/json");
    if (!real || real->status != 200) {
        std::fprintf(stderr, "bench_call: the server did not answer the probe\n");
        return 1;
    }

    Echo echo(real->body);
    httplib::Client bare("127.0.0.1", echo.port);
    bare.set_keep_alive(true);
    bare.set_tcp_nodelay(true);
    bare.set_decompress(false);
    const httplib::Headers headers{{"Authorization", "Bearer " + served.token().toStdString()},
                                   {"Accept", "application/json"},
                                   {"Accept-Encoding", "identity"}};

    const auto callBatch = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            QVariantList a = emptyPeriod();
            (void)net.call(QStringLiteral("GetOrcaEvento"), a);
        }
        return double(t.nsecsElapsed()) / 1e3 / kCallsPerBatch;
    };
    const auto echoBatch = [&] {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            const auto res = bare.Post("/rpc/ore08100.rdmContMatPrim", headers, request, "application/json");
            if (!res || res->body.size() != real->body.size()) std::abort();
        }
        return double(t.nsecsElapsed()) / 1e3 / kCallsPerBatch;
    };
    callBatch();
    echoBatch();
    std::vector<double> calls, echoes;
    for (int b = 0; b < kBatches; ++b) {
        calls.push_back(callBatch());
        echoes.push_back(echoBatch());
    }
    const double call = median(calls), bareTrip = median(echoes);
    std::printf(
        "call_ok_vs_http_echo: ratio=%.2f target<=3  (GetOrcaEvento vazio %.1f µs, ida e volta HTTP de "
        "%zu/%zu bytes %.1f µs)\n",
        call / bareTrip, call, request.size(), real->body.size(), bareTrip);
    return 0;
}
