// The application server over HTTP against the same work done in-process, timed in the same run:
// retrieval of a 10,000-quote branch, a withdrawal of 5,000 material rows, and a minimal call's round
// trip against a raw loopback TCP echo. Prints "NAME: ratio=R target<=T" lines.
#include "bench_support.h"
#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"
#include "server/seed/seed.h"
#include "server/stock/dispatch.h"

#include <data/datapacket.h>
#include <host/netconnection.h>
#include <host/session.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ore::server;
using ore::data::DataPacket;
using namespace ore::bench;

namespace {

// Seeds one SQLite file, then runs a row of timed sections against it, and each section prints a
// ratio of two durations. Some set calls through a Served instance's HTTP connection against
// callMethod on the same data; others set a large load against a small one. The sections share the
// base file, the token and the call context. Withdrawals work on copies, because they change what
// they read. The save section writes to the base file itself, so it comes after the withdrawal
// runs have taken their copies, and the catalogue section then derives both of its sides from that
// same changed file.
constexpr int kQuotes = 10000;
// An upper limit handed to withdrawalPackets, which stops early if fewer rows qualify; the count
// really used is printed with the result.
constexpr int kMaterialRows = 5000;

// Both times are in milliseconds. With 30 ms over HTTP and 20 ms in-process the line shows
// ratio=1.50. The target is only printed beside the ratio: nothing here compares the two.
void report(const char* name, double http, double direct, double target) {
    std::printf("%s: ratio=%.2f target<=%g  (http %.2f ms, in-process %.2f ms)\n", name, http / direct,
                target, http, direct);
    // Output to a pipe is buffered in blocks, so without the flush a finished section's line could
    // stay unseen while the next one runs.
    std::fflush(stdout);
}

// Moves what the write-ahead log holds into the main file and empties the log. The sections below
// copy only the .db file with QFile::copy, so rows still in the log would be absent from the
// copies.
void checkpoint(Database& db) {
    db.connection().run("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Raw loopback TCP: one connection, `bytes` out and the same back, per round.
double echoRoundTrip(int rounds, int bytes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    // Writes the chosen port back into addr, which the connect below then uses.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // The socket is already listening here, so the connect below succeeds even if this thread has
    // not reached accept yet. It holds references to this function's locals and must be joined
    // before they go.
    std::thread echo([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        std::vector<char> buf(static_cast<size_t>(bytes));
        for (int i = 0; i < rounds; ++i) {
            // TCP is a byte stream: one read may return only part of a message, so both sides add
            // up the pieces until the whole of it is in.
            int got = 0;
            while (got < bytes) got += int(::read(c, buf.data() + got, size_t(bytes - got)));
            (void)!::write(c, buf.data(), size_t(bytes));
        }
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Turns off Nagle's algorithm, which could hold back a small write and put a delay into the
    // figure that is not the round trip's.
    int yes = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::vector<char> buf(size_t(bytes), 'x');
    // Starts after the connect, so setting up the connection is not counted.
    const double total = millis([&] {
        for (int i = 0; i < rounds; ++i) {
            (void)!::write(s, buf.data(), size_t(bytes));
            int got = 0;
            while (got < bytes) got += int(::read(s, buf.data() + got, size_t(bytes - got)));
        }
    });
    ::close(s);
    echo.join();
    ::close(listener);
    // The mean of all rounds in milliseconds, not the best one.
    return total / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString basePath = dir.filePath(QStringLiteral("base.db"));
    // The plain token goes to the HTTP client through Served; the database gets only its hash,
    // stored below for the same DEMO that the in-process context names.
    const QString token = newToken();
    const CallContext ctx{QStringLiteral("DEMO"), {}};
    {
        // The block closes this connection before any section opens or copies the file.
        Database base(QStringLiteral("sqlite:") + basePath);
        migrate(base);
        seedDemo(base, QDate::currentDate());
        seedSize(base, kQuotes, QDate::currentDate());
        // Stock for every row, so that the withdrawal posts all it is given.
        base.transact(Database::Mode::Write, [](Transaction& tx) {
            // Adds the missing balance rows and leaves existing ones alone; the UPDATE after it
            // then sets old and new rows alike. SQLite needs the WHERE in a SELECT followed by ON
            // CONFLICT, or it could take ON for a join condition.
            tx.exec(
                QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE)"
                               " SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, 0 FROM PRODALMOX"
                               " WHERE CDFILIAL = '0001'"
                               " ON CONFLICT (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO) DO NOTHING"));
            tx.exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 1000000000000 WHERE CDFILIAL = '0001'"));
        });
        storeOperator(base, QStringLiteral("DEMO"), tokenHash(token.toLatin1()), {});
        checkpoint(base);
    }

    // Retrieval: GetOrcaEvento then GetMateriaPrima, the screen's pair.
    {
        Database db(QStringLiteral("sqlite:") + basePath);
        Served served(db, token);
        std::vector<double> http, direct;
        // The two ways take turns within each round, so a slow spell of the machine is less likely
        // to fall on one side only.
        for (int i = 0; i < 5; ++i) {
            direct.push_back(millis([&] {
                QVariantList a = retrievalArgs(), m = materialArgs();
                callMethod(db, ctx, QStringLiteral("GetOrcaEvento"), a);
                callMethod(db, ctx, QStringLiteral("GetMateriaPrima"), m);
            }));
            http.push_back(millis([&] {
                QVariantList a = retrievalArgs(), m = materialArgs();
                served.net.call(QStringLiteral("GetOrcaEvento"), a);
                served.net.call(QStringLiteral("GetMateriaPrima"), m);
            }));
        }
        report("server_retrieval_10000", best(http), best(direct), 2);
    }

    // Withdrawal: each run on a fresh copy of the same database, so every run withdraws the same rows.
    {
        std::pair<DataPacket, DataPacket> packets;
        {
            // The packets are read once from the base file and sent again in every run; the
            // connection closes before the copying starts.
            Database db(QStringLiteral("sqlite:") + basePath);
            packets = withdrawalPackets(db, ctx, kMaterialRows);
        }
        std::printf("  (retirada: %d orçamentos, %d linhas de matéria-prima)\n", packets.first.rowCount(),
                    packets.second.rowCount());
        auto args = [&] {
            return QVariantList{QVariant::fromValue(packets.first), QVariant::fromValue(packets.second),
                                QStringLiteral("0001"), QStringLiteral("DEMO"), QStringLiteral("0001")};
        };
        std::vector<double> http, direct;
        qint64 posted = 0;
        for (int i = 0; i < 7; ++i) {
            for (bool overHttp : {false, true}) {
                // The round and the way are both in the name, which gives the fourteen runs a file
                // each. QFile::copy does not overwrite, so a repeated name would leave the earlier
                // run's database in place.
                const QString copy = dir.filePath(QStringLiteral("run%1%2.db").arg(i).arg(overHttp));
                QFile::copy(basePath, copy);
                Database db(QStringLiteral("sqlite:") + copy);
                // Called before the clock starts, as is the server's start below, so neither
                // counts as withdrawal time.
                db.check();
                if (overHttp) {
                    Served served(db, token);
                    QVariantList a = args();
                    http.push_back(millis([&] { served.net.call(QStringLiteral("GetRetEst"), a); }));
                    // Counts the whole ITMOVIESTQ table of this copy through a second connection,
                    // outside the timing. Each HTTP run replaces the figure, so the last one is
                    // printed.
                    posted = postedRows(QStringLiteral("sqlite:") + copy);
                } else {
                    QVariantList a = args();
                    direct.push_back(millis([&] { callMethod(db, ctx, QStringLiteral("GetRetEst"), a); }));
                }
            }
        }
        std::printf("  (retirada: %lld linhas lançadas)\n", static_cast<long long>(posted));
        report("server_withdrawal_5000", best(http), best(direct), 1.5);
    }

    // Saving every quantity of a large list against a tenth of it, per row: the save must stay linear.
    // Meanwhile another writer asks the write lock again and again; its longest wait, against the big
    // save's own time, says how much of the save holds the lock.
    {
        // Builds the packet a screen would send after editing: every kept row has its quantity
        // raised by 1, with a log entry that holds the row as it was.
        auto materialsOf = [&](Database& db, int quotes) {
            QVariantList m = materialArgs();
            const DataPacket all =
                callMethod(db, ctx, QStringLiteral("GetMateriaPrima"), m).value<DataPacket>();
            const int nrCol = all.fieldIndex(QStringLiteral("NRRETIRADAORE"));
            const int qtCol = all.fieldIndex(QStringLiteral("QTMOVIITRETIORE"));
            QSet<QString> chosen;
            DataPacket out(all.fields());
            for (int r = 0; r < all.rowCount(); ++r) {
                const QString nr = all.value(r, nrCol).toString();
                if (!chosen.contains(nr)) {
                    // Skips instead of stopping, because a quote already chosen may have more rows
                    // further on. With a limit of 2, rows of quotes A, B, A, C give A, B, A.
                    if (chosen.size() >= quotes) continue;
                    chosen.insert(nr);
                }
                QVariantList row = all.row(r);
                // Must be taken before the quantity changes, since the log entry needs the old
                // values.
                const QVariantList old = row;
                row[qtCol] = row[qtCol].toDouble() + 1;
                out.appendRow(row);
                // The entry points at the row just appended, counted from 0, hence rowCount() - 1
                // after the append.
                out.appendLog({ore::data::LogEntry::Op::Update, out.rowCount() - 1, old});
            }
            return out;
        };
        auto save = [&](Database& db, const DataPacket& materials) {
            QVariantList a = retrievalArgs();
            a << QVariant::fromValue(materials);
            return millis([&] { callMethod(db, ctx, QStringLiteral("SetMatPrimReti"), a); });
        };
        Database db(QStringLiteral("sqlite:") + basePath);
        // 1,000 quotes against 10,000. Both packets are read before the first save.
        const DataPacket small = materialsOf(db, kQuotes / 10), large = materialsOf(db, kQuotes);
        std::vector<double> perRowSmall, perRowLarge, waits;
        for (int i = 0; i < 3; ++i) {
            perRowSmall.push_back(save(db, small) / small.rowCount());
            std::atomic<bool> saving{true};
            // Written by the other thread alone and read here only after the join, so it needs no
            // lock; the flag is read while both threads run and has to be atomic.
            double longest = 0;
            std::thread other([&] {
                // A connection of its own, so that the two writers meet at the database's lock and
                // not inside one shared Database object.
                Database own(QStringLiteral("sqlite:") + basePath);
                DataPacket quote({{QStringLiteral("CDFILIAL"), ore::data::FieldKind::String, 4},
                                  {QStringLiteral("NRORCAEVENTO"), ore::data::FieldKind::String, 10},
                                  {QStringLiteral("IDCHECK"), ore::data::FieldKind::Fixed, 1}});
                quote.appendRow({QStringLiteral("0001"), QStringLiteral("0000000101"), QStringLiteral("S")});
                while (saving) {
                    QVariantList c{QVariant::fromValue(quote), QStringLiteral("S"), QStringLiteral("0001")};
                    longest = std::max(longest, millis([&] {
                                           try {
                                               callMethod(own, ctx, QStringLiteral("SetCancela"), c);
                                           } catch (const RpcError&) {
                                               // refused: it had the lock, which is all that is timed
                                           }
                                       }));
                }
            });
            const double whole = save(db, large);
            // The flag is looked at between calls, so a call under way still finishes, and counts,
            // before the join returns.
            saving = false;
            other.join();
            perRowLarge.push_back(whole / large.rowCount());
            // A wait of 300 ms during a save of 1,000 ms gives 0.30.
            waits.push_back(longest / whole);
        }
        std::printf("  (gravação: %d e %d linhas)\n", small.rowCount(), large.rowCount());
        // Linear work gives about 1: 1,000 rows in 100 ms and 10,000 in 1,000 ms are both 0.1 ms a
        // row. Quadratic work would come near 10.
        std::printf(
            "server_save_per_row_large_vs_small: ratio=%.2f target<=2  (%.1f µs e %.1f µs por linha)\n",
            best(perRowLarge) / best(perRowSmall), best(perRowLarge) * 1000, best(perRowSmall) * 1000);
        std::printf(
            "server_save_other_writer_wait: ratio=%.2f target<=0.6  (a espera mais longa de outro "
            "gravador, contra a duração da gravação grande)\n",
            best(waits));
    }

    // A quote filter's client list of 25,000 codes (about as many as the longest list text allows) against
    // no list: a long list is applied to the period's rows as they are read, so it costs about a read of
    // the whole period, not the square of its length.
    {
        Database db(QStringLiteral("sqlite:") + basePath);
        auto listOf = [](int n) {
            static const QString digits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            QStringList codes;
            // Two base-36 digits for each code: i = 37 gives "11". The codes start over at i =
            // 1296, so the long list has 25,000 entries but 1,296 different ones.
            for (int i = 0; i < n; ++i) codes << QString(digits[(i / 36) % 36]) + digits[i % 36];
            return codes.join(u',');
        };
        auto retrieve = [&](const QString& clients) {
            QVariantList a = retrievalArgs();
            // Index 7 is the last of the eight retrieval arguments.
            a[7] = clients;
            return millis([&] { callMethod(db, ctx, QStringLiteral("GetOrcaEvento"), a); });
        };
        const QString longList = listOf(25000);
        std::vector<double> shortTimes, longTimes;
        for (int i = 0; i < 5; ++i) {
            shortTimes.push_back(retrieve(QString()));
            longTimes.push_back(retrieve(longList));
        }
        std::printf("server_code_list_25000_vs_none: ratio=%.2f target<=1.5  (%.1f ms e %.1f ms)\n",
                    best(longTimes) / best(shortTimes), best(longTimes), best(shortTimes));
    }

    // A day's job on a catalogue of real size (25,000 products, 200,000 composition rows that no quote uses)
    // against the same on the demo's catalogue: the retrieval and the withdrawal's check read the trees the
    // day's items reach, so the catalogue's size must not show.
    {
        const QString bigPath = dir.filePath(QStringLiteral("catalog.db"));
        QFile::copy(basePath, bigPath);
        {
            Database big(QStringLiteral("sqlite:") + bigPath);
            seedCatalog(big, 25000, 200000);
            // The job copies this file too, so the new catalogue must be in the main file first.
            checkpoint(big);
        }
        // The same day as start and end, two days from today, so the period is a single day.
        const QVariantList oneDay{
            QStringLiteral("0001"), QString(), QString(), day(2), day(2), QString(), QString(), QString()};
        // Times one retrieval and one withdrawal over HTTP on a new copy of the given file, adds
        // them to the two lists and returns the number of rows withdrawn. The copy is needed
        // because the withdrawal would change the next run's data.
        auto job = [&](const QString& path, int run, std::vector<double>& retrievals,
                       std::vector<double>& withdrawals) {
            // The source's file name keeps the two catalogues apart: job0-base.db and
            // job0-catalog.db.
            const QString copy =
                dir.filePath(QStringLiteral("job%1-%2").arg(run).arg(QFileInfo(path).fileName()));
            QFile::remove(copy);
            QFile::copy(path, copy);
            Database db(QStringLiteral("sqlite:") + copy);
            // Chosen in-process before the server starts, so picking the rows is not timed.
            const auto packets = withdrawalPackets(db, ctx, 500, oneDay);
            Served served(db, token);
            retrievals.push_back(millis([&] {
                QVariantList a = oneDay, m = oneDay;
                m << QStringLiteral("DEMO") << QStringLiteral("0001");
                served.net.call(QStringLiteral("GetOrcaEvento"), a);
                served.net.call(QStringLiteral("GetMateriaPrima"), m);
            }));
            QVariantList w{QVariant::fromValue(packets.first), QVariant::fromValue(packets.second),
                           QStringLiteral("0001"), QStringLiteral("DEMO"), QStringLiteral("0001")};
            withdrawals.push_back(millis([&] { served.net.call(QStringLiteral("GetRetEst"), w); }));
            return packets.second.rowCount();
        };
        std::vector<double> smallRet, smallWd, bigRet, bigWd;
        int rows = 0;
        for (int i = 0; i < 5; ++i) {
            rows = job(basePath, i, smallRet, smallWd);
            job(bigPath, i, bigRet, bigWd);
        }
        // The best retrieval and the best withdrawal may come from different runs. With 30 + 50 ms
        // on the small catalogue and 40 + 60 ms on the big one the ratio is 1.25.
        const double small = best(smallRet) + best(smallWd), big = best(bigRet) + best(bigWd);
        std::printf("  (um dia: %d linhas retiradas; consulta %.1f e %.1f ms, retirada %.1f e %.1f ms)\n",
                    rows, best(bigRet), best(smallRet), best(bigWd), best(smallWd));
        std::printf("catalog_200k_one_day_vs_small: ratio=%.2f target<=1.5  (%.1f ms e %.1f ms)\n",
                    big / small, big, small);
        std::fflush(stdout);
    }

    // Round trip of the smallest call the server answers in full (token checked, arguments read, the
    // branch looked up and refused), against bytes bounced over loopback TCP.
    {
        Database db(QStringLiteral("sqlite:") + basePath);
        Served served(db, token);
        constexpr int kRounds = 2000;
        auto minimal = [] {
            return QVariantList{QStringLiteral("9999"),
                                QString(),
                                QString(),
                                day(0),
                                day(0),
                                QString(),
                                QString(),
                                QString()};
        };
        QVariantList warm = minimal();
        // One untimed call, so that what only a first call costs stays out of the means.
        served.net.call(QStringLiteral("GetOrcaEvento"), warm);
        std::vector<double> rounds;
        for (int k = 0; k < 5; ++k) {
            rounds.push_back(millis([&] {
                                 // Five batches of 400 calls. Each batch gives the mean time of
                                 // one call, and the best of the five means is kept.
                                 for (int i = 0; i < kRounds / 5; ++i) {
                                     QVariantList a = minimal();
                                     served.net.call(QStringLiteral("GetOrcaEvento"), a);
                                 }
                             }) /
                             (kRounds / 5));
        }
        const double rpc = best(rounds);
        const double echo = echoRoundTrip(kRounds, 300);
        // Times are in milliseconds, hence the factor of 1,000 for µs. A call of 0.2 ms against an
        // echo of 0.01 ms prints ratio=20.0, 200.0 µs and 10.0 µs.
        std::printf(
            "server_roundtrip: ratio=%.1f target<=50  (chamada mínima %.1f µs, eco TCP de 300 bytes %.1f "
            "µs)\n",
            rpc / echo, rpc * 1000, echo * 1000);
    }
    return 0;
}
