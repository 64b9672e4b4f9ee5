#pragma once

// What the server benches share: the best of several timed runs, an in-process server on a free loopback
// port with a connection to it as the screens hold one, and the retrieval's arguments.
#include "server/db/database.h"
#include "server/rpc/rpcserver.h"
#include "server/stock/dispatch.h"

#include <data/datapacket.h>

#include <host/netconnection.h>
#include <host/session.h>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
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
    Served(ore::server::Database& db, const QString& token, int threads = 4) : server(db, options(threads)) {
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
    static ore::server::ServerOptions options(int threads) {
        ore::server::ServerOptions o;
        o.log = false;
        o.threads = threads;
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

// The quotes without a withdrawal, in date order, with located materials up to `rows` rows.
inline std::pair<ore::data::DataPacket, ore::data::DataPacket> withdrawalPackets(
    ore::server::Database& db, const ore::server::CallContext& ctx, int rows,
    const QVariantList& filter = retrievalArgs()) {
    QVariantList a = filter;
    const ore::data::DataPacket quotes = ore::server::callMethod(db, ctx, QStringLiteral("GetOrcaEvento"), a)
                                             .toList()
                                             .value(0)
                                             .value<ore::data::DataPacket>();
    QVariantList m = filter;
    m << QStringLiteral("DEMO") << QStringLiteral("0001");
    const ore::data::DataPacket materials =
        ore::server::callMethod(db, ctx, QStringLiteral("GetMateriaPrima"), m).value<ore::data::DataPacket>();
    const int nrCol = materials.fieldIndex(QStringLiteral("NRRETIRADAORE"));
    const int almox = materials.fieldIndex(QStringLiteral("CDALMOX"));
    const int qNr = quotes.fieldIndex(QStringLiteral("NRORCAEVENTO"));
    // Inactive materials are listed, not posted.
    const QSet<QString> inactive =
        db.transact(ore::server::Database::Mode::Read, [](ore::server::Transaction& tx) {
            QSet<QString> out;
            ore::server::Cursor c =
                tx.exec(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE IDATIVO = ?"), {"N"});
            while (c.next()) out.insert(c.text(0));
            return out;
        });
    const int product = materials.fieldIndex(QStringLiteral("CDPRODUTO"));
    QSet<QString> open;
    for (int r = 0; r < quotes.rowCount(); ++r)
        if (quotes.value(r, quotes.fieldIndex(QStringLiteral("SAI"))).isNull())
            open.insert(quotes.value(r, qNr).toString());
    ore::data::DataPacket mat(materials.fields());
    QSet<QString> chosen;
    for (int r = 0; r < materials.rowCount() && mat.rowCount() < rows; ++r) {
        const QString nr = materials.value(r, nrCol).toString();
        if (!open.contains(nr) || materials.value(r, almox).isNull() ||
            inactive.contains(materials.value(r, product).toString()))
            continue;
        chosen.insert(nr);
        mat.appendRow(materials.row(r));
    }
    ore::data::DataPacket q(quotes.fields());
    for (int r = 0; r < quotes.rowCount(); ++r)
        if (chosen.contains(quotes.value(r, qNr).toString())) q.appendRow(quotes.row(r));
    return {q, mat};
}

// The rows the withdrawals of a database posted.
inline qint64 postedRows(const QString& url) {
    ore::server::Database db(url);
    return db.transact(ore::server::Database::Mode::Read, [](ore::server::Transaction& tx) {
        ore::server::Cursor c = tx.exec(QStringLiteral("SELECT COUNT(*) FROM ITMOVIESTQ"));
        return c.next() ? c.int64(0) : 0;
    });
}

}  // namespace ore::bench
