// Packet encode and decode-and-load of 200,000 rows of 15 mixed columns, timed in one run against
// parsing the same JSON bytes with simdjson and with QJsonDocument. Prints "NAME: ratio=R target<=T".
#include "data/clientdataset.h"
#include "data/datapacket.h"
#include "data/datasource.h"
#include "data/field.h"
#include "rpc/envelope.h"
#include "rpc/rpcwire.h"

#include <malloc.h>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

#include <simdjson.h>

using namespace ore::data;

namespace {

// The row count also divides the heap growth and the raw bytes in the memory figure, so both stay
// per-row values when it changes.
constexpr int kRows = 200000;

// The order of the columns must match the order of the values in makePacket's appendRow call. The
// same list declares the data set's fields in main, so a column added here needs a value there as
// well.
QList<PacketField> columns() {
    return {{"DTEVENTO", FieldKind::DateTime, 0},
            {"CDFILIAL", FieldKind::String, 4},
            {"NRORCAEVENTO", FieldKind::String, 10},
            {"CDCLIENTE", FieldKind::String, 21},
            {"NMFANTCLIE", FieldKind::String, 50},
            {"IDSITUORCEVE", FieldKind::String, 1},
            {"CDTPSERVEVEN", FieldKind::String, 3},
            {"NRSEQ", FieldKind::Integer, 0},
            {"IDTPORCAEVEN", FieldKind::Fixed, 1},
            {"NMTPSERVEVEN", FieldKind::String, 30},
            {"NMTIPOEVENTO", FieldKind::String, 30},
            {"IDCHECK", FieldKind::Fixed, 1},
            {"ENT", FieldKind::Float, 0},
            {"QTMOVIITRETIORE", FieldKind::Float, 0},
            {"ATIVO", FieldKind::Boolean, 0}};
}

// Builds the same rows on every run: the generator has a fixed seed and the other values derive
// from the row number. rawBytes receives the summed size of the values alone, with text counted in
// UTF-8, and serves as the base of the memory figure.
DataPacket makePacket(double* rawBytes) {
    static const char* names[] = {"Buffet Alegria", "Festa & Cia",   "Confeitaria São João",
                                  "Eventos Ômega",  "Doces da Vovó", "Casamentos Ltda",
                                  "Recepções Açaí", "Chá das Cinco"};
    static const char* serv[] = {"Buffet completo", "Coquetel", "Mesa de doces", "Café da manhã"};
    static const char* even[] = {"Casamento", "Aniversário", "Formatura", "Corporativo", "Batizado"};
    QRandomGenerator rng(42);
    DataPacket p(columns());
    p.reserve(kRows);
    double raw = 0;
    for (int r = 0; r < kRows; ++r) {
        // Row 13, for example, falls on 14 January at 09:31: 13 days on, hour 8 + 13 % 12 and
        // minute 91 % 60. The hour stays between 8 and 19, and the day starts over after 365 rows.
        const QDateTime dt(QDate(2026, 1, 1).addDays(r % 365), QTime(8 + r % 12, (r * 7) % 60));
        const QString filial = QStringLiteral("%1").arg(1 + r % 4, 4, 10, QLatin1Char('0'));
        const QString nr = QStringLiteral("%1").arg(r + 1, 10, 10, QLatin1Char('0'));
        // The sum lies between 10000000 and 99999999, so the code has eight digits in each row.
        const QString cli = QString::number(10000000 + rng.bounded(90000000));
        const QString nome = QString::fromUtf8(names[r % 8]) + u' ' + QString::number(r % 997);
        const QString sit = QString::number(1 + r % 6);
        const QString tps = QStringLiteral("%1").arg(1 + r % 4, 3, 10, QLatin1Char('0'));
        const QString orig = r % 3 ? QStringLiteral("O") : QStringLiteral("E");
        const QString ts = QString::fromUtf8(serv[r % 4]);
        const QString te = QString::fromUtf8(even[r % 5]);
        // Null in the rows divisible by five, as ent is in those divisible by four, so that
        // missing values also pass through the encoders and decoders.
        const QVariant check =
            r % 5 == 0 ? QVariant() : QVariant(r % 2 ? QStringLiteral("S") : QStringLiteral("N"));
        const QVariant ent = r % 4 == 0 ? QVariant() : QVariant(double(r % 2));
        const double qty = rng.bounded(1000000) / 1000.0;
        p.appendRow(
            {dt, filial, nr, cli, nome, sit, tps, qint64(r), orig, ts, te, check, ent, qty, r % 7 != 0});
        // The list holds pointers, so the strings are not copied. UTF-8 length is what counts:
        // "São" adds 4 bytes, not 3.
        for (const QString* s : {&filial, &nr, &cli, &nome, &sit, &tps, &orig, &ts, &te})
            raw += s->toUtf8().size();
        raw += check.isValid() ? 1 : 0;
        raw += 8 /*dt*/ + 8 /*seq*/ + (ent.isValid() ? 8 : 0) + 8 /*qty*/ + 1 /*bool*/;
    }
    *rawBytes = raw;
    return p;
}

// Returns the shortest run in milliseconds, because load from other processes can only lengthen
// one. The starting value lies far above any real duration, so the first run replaces it.
double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int k = 0; k < runs; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

void line(const char* name, double ratio, double target, const char* extra = "") {
    std::printf("%s: ratio=%.2f target<=%g%s\n", name, ratio, target, extra);
}

// Every allocation held: in use in the heap's arenas, and the blocks mapped on their own (large ones).
size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Inverting every mark of a quote list as the main screen does it: controls held, a data source with
// a state-change reaction attached, and for every row edit, set IDCHECK from its current text, post.
// The list is sorted (by date, branch and number), so every post also keeps the view in order.
double invertAllMarks(ClientDataSet& ds, int& marked) {
    Field& mark = ds.fieldByName(QStringLiteral("IDCHECK"));
    const auto t0 = std::chrono::steady_clock::now();
    ds.disableControls();
    for (ds.first(); !ds.eof(); ds.next()) {
        ds.edit();
        if (mark.asString() == QLatin1String("S")) {
            mark.setValue(QStringLiteral("N"));
            --marked;
        } else {
            mark.setValue(QStringLiteral("S"));
            ++marked;
        }
        ds.post();
    }
    ds.enableControls();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void marksBench(const DataPacket& all) {
    auto part = [&](int rows) {
        DataPacket p(all.fields());
        p.reserve(rows);
        for (int r = 0; r < rows; ++r) p.appendRow(all.row(r));
        return p;
    };
    const DataPacket small = part(10000), large = part(100000);
    ClientDataSet ds;
    for (const PacketField& f : columns()) ds.addField(f.name, f.kind, f.size);
    ds.setIndexFieldNames(QStringLiteral("DTEVENTO;CDFILIAL;NRORCAEVENTO"));
    int reactions = 0, marked = 0;
    DataSource src;
    src.setDataSet(&ds);
    src.setOnStateChange([&](DataSource&) { ++reactions; });
    // Every run inverts a freshly retrieved list (so every post also starts the row's log entry),
    // the two sizes in alternation; the best of each.
    double tSmall = 1e300, tLarge = 1e300;
    for (int k = 0; k < 5; ++k) {
        ds.setData(small);
        tSmall = std::min(tSmall, invertAllMarks(ds, marked));
        ds.setData(large);
        tLarge = std::min(tLarge, invertAllMarks(ds, marked));
    }
    char extra[160];
    std::snprintf(extra, sizeof extra, "  (10,000 rows %.1f ms, 100,000 rows %.1f ms)", tSmall, tLarge);
    line("marks_invert_100000_vs_10000", tLarge / tSmall, 12, extra);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = 7;
    double raw = 0;
    ClientDataSet ds;
    for (const PacketField& f : columns()) ds.addField(f.name, f.kind, f.size);
    ds.setData(makePacket(&raw));
    const QByteArray json = ds.data().toJson();
    // "bench_packet decode|encode" repeats one step only, for a profiler.
    const QString only = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (only == u"dump") {
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    }
    if (only == u"marks") {
        marksBench(ds.data());
        return 0;
    }
    if (!only.isEmpty()) {
        for (int k = 0; k < 20; ++k) {
            if (only == u"decode") ds.setData(DataPacket::fromJson(json));
            if (only == u"encode") ds.data().toJson();
            if (only == u"cbor") ds.data().toCborBytes();
        }
        return 0;
    }

    // Decode and load into a data set with declared fields. The two are timed in alternation, so
    // that load from other processes falls on both alike.
    volatile int sink = 0;
    double decodeLoad = 1e300;
    auto decodeStep = [&] {
        ds.setData(DataPacket::fromJson(json));
        sink = sink + ds.recordCount();
    };

    simdjson::dom::parser domParser;
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    double simd = 1e300;
    for (int k = 0; k < 15; ++k) {
        decodeLoad = std::min(decodeLoad, bestOf(1, decodeStep));
        simd = std::min(simd, bestOf(1, [&] {
                            simdjson::dom::element doc = domParser.parse(padded);
                            sink = sink + int(doc["rows"].get_array().size());
                        }));
    }
    line("packet_decode_load_vs_simdjson", decodeLoad / simd, 3);

    // The station's whole answer of a retrieval, envelope and packet read in one pass, against simdjson's
    // read of the packet's own bytes straight into the columns (DataPacket::fromJson): what the envelope
    // adds. Beside them, the answer as it was read before (the envelope's hand-written skip over the
    // packet, then simdjson on its extent) and simdjson's DOM parse of the whole answer.
    {
        const ore::rpc::Method& m = ore::rpc::kMethods[ore::rpc::methodIndex("GetMateriaPrima")];
        const QVariantList args{"0001", "", "", QVariant(), QVariant(), "", "", "", "DEMO", "0001"};
        const ore::rpc::OutgoingCall call = ore::rpc::writeRequest(1, m.nameText(), args);
        const QByteArray answer =
            ore::rpc::writeResult(ore::rpc::Request{}, m, QVariant::fromValue(ds.data()), args,
                                  ore::rpc::AnswerLimit{kRows, qint64(1) << 40});
        const qsizetype at = answer.indexOf("\"value\":") + 8;
        const simdjson::padded_string paddedAnswer(answer.constData(), size_t(answer.size()));
        double envelope = 1e300, packetOnly = 1e300, before = 1e300, dom = 1e300;
        for (int k = 0; k < 9; ++k) {
            envelope = std::min(envelope, bestOf(1, [&] {
                                    const ore::rpc::Answer a = ore::rpc::readAnswer(answer, &m, call, args);
                                    sink = sink + a.value.value<DataPacket>().rowCount();
                                }));
            packetOnly = std::min(packetOnly, bestOf(1, [&] {
                                      sink = sink + DataPacket::fromJson(QByteArrayView(json)).rowCount();
                                  }));
            before = std::min(before, bestOf(1, [&] {
                                  ore::rpc::JsonReader packet(QByteArrayView(answer).sliced(at));
                                  sink = sink + DataPacket::fromJson(packet.skipValue()).rowCount();
                              }));
            dom = std::min(dom, bestOf(1, [&] {
                               simdjson::dom::element doc = domParser.parse(paddedAnswer);
                               sink = sink + int(doc["result"]["value"]["rows"].get_array().size());
                           }));
        }
        char extra[200];
        std::snprintf(
            extra, sizeof extra,
            "  (%.1f ms; o pacote só %.1f ms; lido duas vezes, como antes, %.1f ms; DOM do simdjson "
            "%.1f ms)",
            envelope, packetOnly, before, dom);
        line("envelope_answer_200k_vs_simdjson", envelope / packetOnly, 1.2, extra);
    }

    const double qjsonParse = bestOf(3, [&] {
        const QJsonDocument d = QJsonDocument::fromJson(json);
        sink = sink + int(d.object().value(QStringLiteral("rows")).toArray().size());
    });
    line("packet_decode_load_vs_qjson", decodeLoad / qjsonParse, 1);

    // Encode: the data set's packet as JSON text, against QJsonDocument writing the same document.
    const double encode = bestOf(runs, [&] {
        const QByteArray out = ds.data().toJson();
        sink = sink + int(out.size());
    });
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const double qjsonEncode = bestOf(3, [&] {
        const QByteArray out = doc.toJson(QJsonDocument::Compact);
        sink = sink + int(out.size());
    });
    line("packet_encode_vs_qjson", encode / qjsonEncode, 1);

    // CBOR, against QCborValue writing the same structure.
    const DataPacket current = ds.data();
    const QCborValue cbor = current.toCbor();
    const double cborEncode = bestOf(3, [&] { sink = sink + int(current.toCborBytes().size()); });
    const double qcborEncode = bestOf(3, [&] { sink = sink + int(cbor.toCbor().size()); });
    line("packet_cbor_encode_vs_qcbor", cborEncode / qcborEncode, 1.5);
    // CBOR is read as the server reads a request: in place, each cell straight into its column, and
    // loaded into a data set; against Qt's decoding of the same bytes into a value tree.
    const QByteArray cborBytes = current.toCborBytes();
    const double cborDecode = bestOf(3, [&] {
        ds.setData(DataPacket::fromCborBytes(cborBytes));
        sink = sink + ds.recordCount();
    });
    const double qcborDecode = bestOf(3, [&] { sink = sink + int(QCborValue::fromCbor(cborBytes).isMap()); });
    line("packet_cbor_decode_load_vs_qcbor", cborDecode / qcborDecode, 1.5);

    // Memory of the loaded data set against the raw bytes of its values: all that the decode and the
    // load leave allocated once the thread is back in its event loop, as the shell's would be.
    ds.close();
    QCoreApplication::processEvents();
    const size_t before = heapInUse();
    ds.setData(DataPacket::fromJson(json));
    QCoreApplication::processEvents();
    const size_t after = heapInUse();
    const double perRow = double(after - before) / kRows;
    char extra[160];
    std::snprintf(extra, sizeof extra, "  (%.1f bytes/row held, %.1f raw bytes/row)", perRow, raw / kRows);
    line("packet_memory_per_row", perRow / (raw / kRows), 2, extra);

    marksBench(ds.data());

    std::fprintf(
        stderr,
        "rows=%d json=%.1f MB decode+load=%.1f ms qjson-parse=%.1f ms encode=%.1f ms qjson-encode=%.1f ms"
        " simdjson-parse=%.1f ms\n",
        kRows, json.size() / 1e6, decodeLoad, qjsonParse, encode, qjsonEncode, simd);
    return sink == -1;
}
