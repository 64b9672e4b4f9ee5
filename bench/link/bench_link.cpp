// The station's job over real links (the server and the station in two network namespaces joined by
// a wirefilter, tests/desktop/wan.h), through the station's TNetConnection and the real ore-appserver
// on TLS, each run on a fresh copy of the seeded database:
//   job_150ms_vs_floor: connect, GetOrcaEvento, GetMateriaPrima, SetMatPrimReti and GetRetEst on
//     the 500-quote period at 150 ms round trip, against its floor: the job's round trips times the
//     round trip plus the same job at 0 ms.
//   retrieval_10000_20mbit_vs_raw: GetOrcaEvento and GetMateriaPrima of a 10,000-quote period at
//     50 ms and 20 Mbit/s, against the time the uncompressed bodies alone take at 20 Mbit/s.
#include "../server/bench_support.h"
#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/seed/seed.h"
#include "testca.h"
#include "wan.h"

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <host/netconnection.h>
#include <host/session.h>
#include <rpc/envelope.h>

#include <fcntl.h>
#include <httplib.h>
#include <sched.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

using namespace ore::bench;
using ore::data::DataPacket;
using ore::desktop::DelayedLink;

namespace {

constexpr int kJobQuotes = 500;
constexpr int kRetrievalQuotes = 10000;
// Connecting: TCP's handshake, TLS 1.3's, and /health; then one exchange per call.
constexpr int kJobRoundTrips = 3 + 4;
// 20 million bits over 8 gives 2,500,000 bytes a second. The slow link's rate and the raw time it
// is judged against both come from this value, so they can't drift apart.
constexpr double kBytesPerSecond = 20e6 / 8;

// fn on a thread of the namespace: the sockets it opens are that namespace's.
void inNamespace(const QString& ns, const std::function<void()>& fn) {
    // An exception that leaves a thread's function ends the whole process, so it is carried across
    // in this pointer and thrown again on the caller's thread.
    std::exception_ptr failure;
    std::thread t([&] {
        try {
            const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(),
                                  O_RDONLY | O_CLOEXEC);
            // setns with CLONE_NEWNET moves the calling thread alone. Doing it on a short-lived
            // thread leaves the caller in its own namespace, with nothing to switch back.
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns falhou");
            ::close(fd);
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The join comes before failure is read, and it also keeps alive whatever fn captured by
    // reference, such as the ms that main's lambdas fill in.
    t.join();
    if (failure) std::rethrow_exception(failure);
}

// ore-appserver on a copy of a database, in the server's namespace of a link (or here, on loopback and
// in clear text, with no link).
struct Server {
    // Returns once the server has logged its port, or throws. A null cert leaves out the TLS
    // arguments. The file names inside folder are fixed, so two Servers must not live at once in
    // the same folder.
    Server(const QString& base, const QString& folder, const DelayedLink* link,
           const ore::test::TestCa::Issued* cert) {
        db = folder + QStringLiteral("/run.db");
        // QFile::copy refuses to overwrite, so the last run's file goes first. Its -wal goes too,
        // since SQLite could otherwise take a leftover log as belonging to the new copy.
        QFile::remove(db);
        QFile::remove(db + QStringLiteral("-wal"));
        if (!QFile::copy(base, db)) throw std::runtime_error("cópia do banco falhou");
        log = folder + QStringLiteral("/server.log");
        // The program itself is the first element, because start() below splits the list into
        // program and arguments. Port 0 lets the system choose a free port, which is then learned
        // from the log.
        QStringList args{
            QStringLiteral(ORE_APPSERVER_PATH),
            QStringLiteral("serve"),
            QStringLiteral("--db"),
            QStringLiteral("sqlite:") + db,
            QStringLiteral("--listen"),
            (link ? DelayedLink::serverAddress() : QStringLiteral("127.0.0.1")) + QStringLiteral(":0")};
        if (cert)
            args << QStringLiteral("--tls-cert") << cert->certificateFile << QStringLiteral("--tls-key")
                 << cert->keyFile;
        if (link) args = link->inServer() + args;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // QProcess truncates this file on start, so the loop below can't pick up the port of an
        // earlier server from the same folder.
        p.setStandardOutputFile(log);
        p.start(args.first(), args.mid(1));
        static const QRegularExpression listening(QStringLiteral("^listening on \\S+:(\\d+)$"),
                                                  QRegularExpression::MultilineOption);
        // Up to 600 polls with a wait of 25 ms each, about 15 seconds in all. waitForFinished
        // serves as the pause.
        for (int i = 0; i < 600 && port == 0; ++i) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                if (const auto m = listening.match(QString::fromUtf8(f.readAll())); m.hasMatch())
                    port = m.captured(1).toInt();
            if (port == 0) p.waitForFinished(25);
        }
        // When a constructor throws, ~Server doesn't run; the QProcess member's own destructor
        // ends the child.
        if (port == 0) throw std::runtime_error("o ore-appserver não subiu");
    }
    // Asks politely for up to 5 seconds, then kills. The waiting matters because the next Server
    // in this folder deletes and replaces run.db.
    ~Server() {
        p.terminate();
        if (!p.waitForFinished(5000)) p.kill();
        p.waitForFinished(3000);
    }
    QString db, log;
    QProcess p;
    int port = 0;
};

// A failed call comes back as a ServerFailure inside the answer, and without this check it would
// be timed as a quick success. Comparing userType demands that exact type, as canConvert also
// accepts types merely convertible to it.
QVariant checked(const QVariant& answer, const char* method) {
    if (answer.canConvert<ore::contracts::ServerFailure>() &&
        answer.userType() == qMetaTypeId<ore::contracts::ServerFailure>())
        throw std::runtime_error(std::string(method) + ": " +
                                 answer.value<ore::contracts::ServerFailure>().message.toStdString());
    return answer;
}

// The job as the screen makes it, on a new connection; its milliseconds.
double job(int port) {
    ore::host::TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(DelayedLink::serverAddress());
    net.setPort(port);
    // The clock covers setConnected, so the handshakes and the health check count towards the job,
    // as kJobRoundTrips assumes.
    return millis([&] {
        net.setConnected(true);
        QVariantList a = retrievalArgs();
        const QVariantList lists =
            checked(net.call(QStringLiteral("GetOrcaEvento"), a), "GetOrcaEvento").toList();
        QVariantList m = materialArgs();
        const QVariant materials = checked(net.call(QStringLiteral("GetMateriaPrima"), m), "GetMateriaPrima");
        QVariantList save = retrievalArgs();
        // SetMatPrimReti takes the retrieval's own arguments followed by the materials packet that
        // GetMateriaPrima just returned.
        save << materials;
        checked(net.call(QStringLiteral("SetMatPrimReti"), save), "SetMatPrimReti");
        QVariantList withdraw{lists.value(0), materials, QStringLiteral("0001"), QStringLiteral("DEMO"),
                              QStringLiteral("0001")};
        checked(net.call(QStringLiteral("GetRetEst"), withdraw), "GetRetEst");
    });
}

// The retrieval on a connection already made; its milliseconds.
double retrieval(int port) {
    ore::host::TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(DelayedLink::serverAddress());
    net.setPort(port);
    // Connected before the clock starts, unlike in job(), so the handshakes stay out of the
    // transfer time.
    net.setConnected(true);
    return millis([&] {
        QVariantList a = retrievalArgs();
        checked(net.call(QStringLiteral("GetOrcaEvento"), a), "GetOrcaEvento");
        QVariantList m = materialArgs();
        checked(net.call(QStringLiteral("GetMateriaPrima"), m), "GetMateriaPrima");
    });
}

// The bytes of the retrieval's bodies as they are, asked in clear text on loopback with no coding.
qint64 plainRetrievalBytes(int port, const QString& token) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    qint64 bytes = 0;
    int id = 1;
    for (const auto& [method, args] : {std::pair{QStringLiteral("GetOrcaEvento"), retrievalArgs()},
                                       std::pair{QStringLiteral("GetMateriaPrima"), materialArgs()}}) {
        const QByteArray body = ore::rpc::writeRequest(id++, method, args).body;
        const httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()},
                                       {"Accept-Encoding", "identity"}};
        const auto res = client.Post("/rpc/ore08100.rdmContMatPrim", headers, body.constData(),
                                     size_t(body.size()), "application/json");
        if (!res || res->status != 200) throw std::runtime_error("a consulta em texto simples falhou");
        // Request and answer bodies both count; the headers don't.
        bytes += body.size() + qint64(res->body.size());
    }
    return bytes;
}

// Builds a database that each Server then copies. The operator is stored with the token's hash,
// while main puts the same token in clear into the session.
QString seeded(const QString& folder, const QString& name, int quotes, const QString& token) {
    const QString path = folder + u'/' + name;
    ore::server::Database base(QStringLiteral("sqlite:") + path);
    ore::server::migrate(base);
    ore::server::seedDemo(base, QDate::currentDate());
    ore::server::seedSize(base, quotes, QDate::currentDate());
    ore::server::storeOperator(base, QStringLiteral("DEMO"), ore::server::tokenHash(token.toLatin1()), {});
    // Server copies the .db file alone, so everything still in the write-ahead log has to be moved
    // into it first.
    base.connection().run("PRAGMA wal_checkpoint(TRUNCATE)");
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A machine that can't set up the links reports both measures as skipped and exits with 0, so
    // it doesn't count as a failure.
    if (const QString why = DelayedLink::unavailable(); !why.isEmpty()) {
        std::printf("job_150ms_vs_floor: skipped (%s)\nretrieval_10000_20mbit_vs_raw: skipped (%s)\n",
                    qPrintable(why), qPrintable(why));
        return 0;
    }
    try {
        QTemporaryDir dir;
        const QString token = ore::server::newToken();
        ore::test::TestCa ca;
        // The station connects by IP address, so the certificate carries that address as an IP
        // alternative name.
        const ore::test::TestCa::Issued cert =
            ca.issue(DelayedLink::serverAddress(), {QStringLiteral("IP:") + DelayedLink::serverAddress()});
        ore::host::Session& ss = ore::host::session();
        ss.token = token;
        ss.serverHttps = true;
        ss.serverCaFile = ca.certificateFile();

        const QString jobDb = seeded(dir.path(), QStringLiteral("job.db"), kJobQuotes, token);
        DelayedLink near({0, 0, 0}), far({150, 0, 0});
        if (!near.up()) throw std::runtime_error(near.why().toStdString());
        if (!far.up()) throw std::runtime_error(far.why().toStdString());
        std::vector<double> atZero, atFar;
        // Near and far runs alternate, so other load on the machine falls on both. Each gets a new
        // Server because the job writes to its database.
        for (int i = 0; i < 3; ++i) {
            for (DelayedLink* link : {&near, &far}) {
                Server server(jobDb, dir.path(), link, &cert);
                double ms = 0;
                inNamespace(link->stationNamespace(), [&] { ms = job(server.port); });
                (link == &near ? atZero : atFar).push_back(ms);
            }
        }
        // With 200 ms at zero delay the floor is 7 x 150 + 200 = 1250 ms, and the 1.3 target then
        // allows 1625 ms.
        const double floor = kJobRoundTrips * 150.0 + best(atZero);
        std::printf(
            "job_150ms_vs_floor: ratio=%.2f target<=1.3  (%.0f ms at 150 ms, floor %d x 150 + %.0f ms at 0 "
            "ms)\n",
            best(atFar) / floor, best(atFar), kJobRoundTrips, best(atZero));
        std::fflush(stdout);

        const QString bigDb = seeded(dir.path(), QStringLiteral("big.db"), kRetrievalQuotes, token);
        qint64 bytes = 0;
        {
            // This block ends the clear-text server before the next one starts, as both use the
            // same run.db and server.log.
            Server plain(bigDb, dir.path(), nullptr, nullptr);
            bytes = plainRetrievalBytes(plain.port, token);
        }
        DelayedLink slow({50, 0, qint64(kBytesPerSecond)});
        if (!slow.up()) throw std::runtime_error(slow.why().toStdString());
        std::vector<double> times;
        for (int i = 0; i < 2; ++i) {
            Server server(bigDb, dir.path(), &slow, &cert);
            double ms = 0;
            inNamespace(slow.stationNamespace(), [&] { ms = retrieval(server.port); });
            times.push_back(ms);
        }
        // For example, 10 MB of plain bodies give 4000 ms, and the 0.35 target then allows 1400
        // ms, which calls for far fewer bytes on the link than the plain bodies hold.
        const double raw = double(bytes) / kBytesPerSecond * 1000.0;
        std::printf(
            "retrieval_10000_20mbit_vs_raw: ratio=%.2f target<=0.35  (%.0f ms; %.1f MB of plain bodies take "
            "%.0f ms at 20 Mbit/s)\n",
            best(times) / raw, best(times), double(bytes) / 1e6, raw);
    } catch (const std::exception& e) {
        std::printf("link: falhou (%s)\n", e.what());
        return 1;
    }
    return 0;
}
