// What a large body costs the real server (ore-appserver as a child): its peak memory above idle while it
// reads a 30 MB CBOR argument, against the body's size. Prints "NAME: ratio=R target<=T" lines.
#include "servedprocess.h"
#include "testserver.h"

#include <httplib.h>
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

// Posts large CBOR bodies to a child server and reports the worst growth of its memory per body
// byte. Small bodies of each kind go first, so that one-time allocations already count as idle
// memory.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ore::test::TestDatabase::Options o;
    o.engine = ore::test::TestDatabase::Engine::Sqlite;
    ore::test::TestDatabase db(o);
    ore::test::ServedProcess server(ORE_APPSERVER_PATH, db.url());
    if (server.port == 0) {
        std::fprintf(stderr, "cbor_30mb_peak_vs_body: o servidor não subiu\n");
        return 1;
    }
    const std::string token = server.addOperator(QStringLiteral("CUSTO")).toStdString();
    const auto send = [&](const ore::test::CostlyBody& c) {
        httplib::Client client("127.0.0.1", server.port);
        client.set_read_timeout(120, 0);
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        client.Post("/rpc/ore08100.rdmContMatPrim", headers, c.body.constData(), size_t(c.body.size()),
                    c.contentType);
    };
    for (const auto& warm : ore::test::costlyBodies(64 << 10)) send(warm);
    double worst = 0;
    QString each;
    for (const auto& c : ore::test::costlyBodies(qsizetype(30) << 20)) {
        if (c.contentType != "application/cbor") continue;
        const qint64 idle = server.memory("VmRSS");
        // The high-water mark never falls by itself; without the reset, an earlier body's peak
        // would be charged to this one. Idle memory is read just before.
        server.resetPeak();
        send(c);
        // Growth over idle divided by body size: from 40 MB idle to a 100 MB peak with a 30 MB
        // body gives 2.
        const double ratio = double(server.memory("VmHWM") - idle) / double(c.body.size());
        worst = std::max(worst, ratio);
        each += QStringLiteral("%1%2 %3")
                    .arg(each.isEmpty() ? "" : ", ", QString::fromLatin1(c.name))
                    .arg(ratio, 0, 'f', 2);
    }
    std::printf("cbor_30mb_peak_vs_body: ratio=%.2f target<=4  (o pior de: %s)\n", worst, qPrintable(each));
    return 0;
}
