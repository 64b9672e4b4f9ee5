// A list of 100,000 rows exported as the person does it (.ods), weighed against two baselines of the
// same run: its size against its own sheet XML deflated by zlib, and the time to write it against the
// time to read the grid's display texts that it is made of. Prints
//   export_ods_100000_bytes_vs_deflated: ratio=R target<=1.1
//   export_100000_time_vs_grid_text: ratio=R target<=3

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <widgets/datagrid.h>
#include <widgets/listexport.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using ore::data::FieldKind;

namespace {

constexpr int kRows = 100000;

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, double(t.nsecsElapsed()));
    }
    return best;
}

// zlib's deflate at its default level, with the zip format's raw stream: what the sheet's XML costs
// when nothing but the compressor stands around it.
qsizetype deflated(const QByteArray& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const qsizetype n = qsizetype(z.total_out);
    deflateEnd(&z);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ore::data::ClientDataSet ds(QStringLiteral("cdsOrcamentos"));
    ds.addField(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
    ds.addField(QStringLiteral("NRORCAEVENTO"), FieldKind::String, 10);
    ds.addField(QStringLiteral("NMFANTCLIE"), FieldKind::String, 50);
    ds.addField(QStringLiteral("QTDE"), FieldKind::Float).setDisplayFormat(QStringLiteral("#,##0.000"));
    ds.addField(QStringLiteral("DTEVENTO"), FieldKind::DateTime)
        .setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    ds.addField(QStringLiteral("IDCHECK"), FieldKind::Fixed, 1);
    ds.createDataSet();
    const QDateTime day(QDate(2026, 1, 1), QTime(0, 0));
    for (int r = 0; r < kRows; ++r) {
        ds.append();
        ds.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("000%1").arg(1 + r % 3));
        ds.fieldByName(QStringLiteral("NRORCAEVENTO"))
            .setAsString(QStringLiteral("%1").arg(r, 10, 10, QLatin1Char('0')));
        ds.fieldByName(QStringLiteral("NMFANTCLIE"))
            .setAsString(QStringLiteral("Cliente %1 Buffet e Eventos").arg(r % 997));
        ds.fieldByName(QStringLiteral("QTDE")).setAsFloat(r * 1.25);
        ds.fieldByName(QStringLiteral("DTEVENTO")).setAsDateTime(day.addDays(r % 365));
        ds.fieldByName(QStringLiteral("IDCHECK"))
            .setAsString(r % 2 ? QStringLiteral("S") : QStringLiteral("N"));
        ds.post();
    }
    ore::data::DataSource source(QStringLiteral("dtsOrcamentos"));
    source.setDataSet(&ds);
    ore::widgets::DataGrid grid;
    grid.setDataSource(&source);

    // The baseline: every display text of the grid, as the export reads them.
    qsizetype texts = 0;
    const double readNs = bestOf(3, [&] {
        const QAbstractItemModel* m = grid.model();
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c)
                texts += m->data(m->index(r, c), Qt::DisplayRole).toString().size();
    });
    QByteArray ods;
    ore::widgets::ListTable table;
    const double writeNs = bestOf(3, [&] {
        table = ore::widgets::listTable(grid, false);
        table.name = QStringLiteral("Orçamentos");
        ods = ore::widgets::odsFile(table);
    });
    const qsizetype zlibBytes = deflated(ore::widgets::odsContent(table));
    std::printf("export_ods_100000_bytes_vs_deflated: ratio=%.3f target<=1.1\n",
                double(ods.size()) / double(zlibBytes));
    std::printf("export_100000_time_vs_grid_text: ratio=%.3f target<=3\n", writeNs / readNs);
    return texts > 0 ? 0 : 1;
}
