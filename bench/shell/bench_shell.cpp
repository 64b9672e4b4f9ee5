// The station's resident memory after the main screen's retrieval of a 50,000-quote branch, against the
// raw bytes of the values of the packets it keeps. The application server is the real ore-appserver, a
// child process with a database of its own (init --size); this process is the station's side only: a
// TNetConnection and the screen's data sets, loaded as the screen loads them. Prints
// "NAME: ratio=R target<=T".
#include "loadrun.h"

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/columnstore.h>
#include <data/datapacket.h>
#include <host/netconnection.h>
#include <host/session.h>

#include <malloc.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

using ore::data::ClientDataSet;
using ore::data::DataPacket;

namespace {

constexpr int kQuotes = 50000;

double residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Every allocation the heap holds: in use in its arenas and in blocks of their own (mapped).
double heapMB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// The values as bytes: UTF-8 bytes of a string, 8 for a number or a date-time, 1 for a boolean, 0 for
// a null.
double rawBytes(const DataPacket& p) {
    const auto store = p.store();
    double raw = 0;
    for (const auto& c : store->cols) {
        for (int r = 0; r < store->rows; ++r) {
            if (c->isNull(r)) continue;
            if (c->isString())
                raw += double(c->str(r).size());
            else
                raw += c->kind == ore::data::FieldKind::Boolean ? 1 : 8;
        }
    }
    return raw;
}

void run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(
            ("ore-appserver " + args.join(u' ') + ": " + p.readAllStandardError()).toStdString());
}

QDateTime day(int offset) {
    return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0));
}

DataPacket packetOf(const QVariant& v) {
    if (v.canConvert<ore::contracts::ServerFailure>())
        throw std::runtime_error(v.value<ore::contracts::ServerFailure>().message.toStdString());
    if (!v.canConvert<DataPacket>()) throw std::runtime_error("a resposta não é um pacote de dados");
    return v.value<DataPacket>();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString server = QStringLiteral(ORE_APPSERVER_PATH);
    QTemporaryDir dir;
    const QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("base.db"));
    const QString tokenFile = dir.filePath(QStringLiteral("token"));
    try {
        run(server, {"init", "--db", url, "--size", QString::number(kQuotes)});
        run(server, {"add-operator", "--db", url, "--operator", "BENCH", "--token-file", tokenFile});
    } catch (const std::exception& e) {
        std::printf("shell_memory_50000: skipped (%s)\n", e.what());
        return 1;
    }
    QFile tf(tokenFile);
    if (!tf.open(QIODevice::ReadOnly)) {
        std::printf("shell_memory_50000: skipped (sem a credencial do operador)\n");
        return 1;
    }
    ore::host::session().token = QString::fromLatin1(tf.readAll().trimmed());
    // The raw materials of 50,000 quotes come to about 50 MB of JSON: more than a default server takes
    // back in one packet, so it answers such a retrieval only with a larger body limit.
    ore::test::ServeProcess served(
        server, {"--db", url, "--listen", "127.0.0.1:0", "--threads", "4", "--max-body", "268435456"});
    if (served.port == 0) {
        std::printf("shell_memory_50000: skipped (o servidor não subiu: %s)\n", served.err.constData());
        return 1;
    }

    ore::host::TNetConnection net;
    net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    net.setHost(QStringLiteral("127.0.0.1"));
    net.setPort(served.port);
    net.setConnected(true);
    const QString branch = QStringLiteral("0001");
    auto retrievalArgs = [&](int from, int to) {
        return QVariantList{branch,  QString(), QString(), day(from),
                            day(to), QString(), QString(), QString()};
    };
    // The screen's data sets: the quote list, its copy as delivered, the products, the raw materials.
    ClientDataSet quotes(QStringLiteral("cdsOrcaLancReti")), delivered(QStringLiteral("cdsVd_Orca")),
        products(QStringLiteral("cdsProduto")), materials(QStringLiteral("cdsMateriaPrima"));
    auto retrieve = [&](int from, int to) {
        QVariantList a = retrievalArgs(from, to);
        const QVariant answer = net.call(QStringLiteral("GetOrcaEvento"), a);
        if (answer.canConvert<ore::contracts::ServerFailure>()) packetOf(answer);
        const QVariantList pair = answer.toList();
        if (pair.size() != 2) throw std::runtime_error("GetOrcaEvento não respondeu dois pacotes");
        quotes.setData(packetOf(pair.at(0)));
        delivered.setData(quotes.data());
        products.setData(packetOf(pair.at(1)));
        QVariantList m = retrievalArgs(from, to);
        m << QStringLiteral("BENCH") << branch;
        materials.setData(packetOf(net.call(QStringLiteral("GetMateriaPrima"), m)));
    };

    double before = 0, beforeHeap = 0, after = 0, afterHeap = 0, raw = 0;
    try {
        // A small retrieval first, so that what any call loads once (code, the parser's small buffers,
        // the connection) is in memory before the measure.
        retrieve(-30, -29);
        QCoreApplication::processEvents();
        before = residentMB();
        beforeHeap = heapMB();
        retrieve(-30, 800);
        // The screen's retrieval ends by going back to the event loop.
        QCoreApplication::processEvents();
        after = residentMB();
        afterHeap = heapMB();
        raw = (rawBytes(quotes.data()) + rawBytes(products.data()) + rawBytes(materials.data())) / 1e6;
    } catch (const std::exception& e) {
        std::printf("shell_memory_50000: skipped (%s)\n", e.what());
        return 1;
    }
    std::printf(
        "shell_memory_50000: ratio=%.2f target<=2.5  (resident %.1f MB after the retrieval, %.1f MB before "
        "it; heap %.1f MB, %.1f MB before; values %.1f MB in %d quotes, %d products, %d raw-material rows)\n",
        after / raw, after, before, afterHeap, beforeHeap, raw, quotes.recordCount(), products.recordCount(),
        materials.recordCount());
    return 0;
}
