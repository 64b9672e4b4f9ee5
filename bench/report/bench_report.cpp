// The preview of the composition layout over a thousand pages of composition rows: the memory the
// process holds while a person looks through the pages, against the memory the rows themselves
// hold. Prints "report_preview_1000_pages_memory: ratio=R target<=3".

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <host/hostui.h>
#include <host/stationreports.h>
#include <report/TfrmRelControleMateria.h>
#include <report/reportdesigner.h>
#include <report/reportdesigner_view.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWidget>

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace ore::host;
using namespace ore::report;

namespace {

// Measures how much the process grows while a large preview is browsed, relative to the growth
// caused by the rows alone. main installs BenchUi as the host, fills the data set and calls
// Preview; the modal run then hands the preview window to the walk lambda, which drives its
// widgets and samples memory. The lambda and main share peak, heapPeak, pages and the clock, so
// main resets or starts them just before the measured preview. A small trial preview has to come
// first. The exit code depends on the page count, not on the ratio.
constexpr double kTarget = 3;
// Each group makes five rows, so this gives 30,000 rows.
constexpr int kGroups = 6000;  // about 1,000 pages of the composition layout

// The second field of statm is the resident set counted in memory pages, hence the multiplication
// by the page size. An unreadable or short file gives 0.
long residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Counts allocated blocks, both from the arenas and from separate mmap calls. Unlike the resident
// size, it leaves out freed memory that the allocator still holds.
size_t heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A host with no one at it: the preview's modal run is the bench's walk through the pages.
class BenchUi : public HostUi {
public:
    // Left empty, it makes runModal return at once without touching the window.
    std::function<void(QWidget&)> walk;
    void showError(const QString& text) override { std::fprintf(stderr, "erro: %s\n", qPrintable(text)); }
    void showInformation(const QString&) override {}
    int messageDialog(const QString&, MsgDlgType, int, int) override { return mrNo; }
    void showProblemList(ore::data::ClientDataSet&, const QString&) override {}
    bool listSearch(ore::data::DataSource&, const QString&, const QString&, QString&) override {
        return false;
    }
    bool pickRow(ore::data::DataSource&, const QString&) override { return false; }
    void findDialog(ore::data::ClientDataSet&) override {}
    // The walk runs synchronously inside the modal call, while the preview window still exists;
    // the window must not be kept after it returns.
    int runModal(QWidget& screen) override {
        if (walk) walk(screen);
        return mrCancel;
    }
    void busyStart(QWidget*, int) override {}
    void busyStop() override {}
    bool busyRunning() const override { return false; }
};

// Groups of four raw materials and their finished product, as GetCompProd answers them.
void fill(ore::data::ClientDataSet& ds, int groups) {
    static const char* const materials[] = {"Farinha de trigo", "Manteiga",        "Leite condensado",
                                            "Cacau em pó",      "Açúcar refinado", "Fermento biológico",
                                            "Óleo de soja",     "Laranja"};
    // fieldByName and append below need an open data set, so its fields must already be declared
    // when fill is called.
    ds.createDataSet();
    // Event dates advance one day every 200 groups: 6,000 groups cover days 0 to 29, inside the
    // 30-day period written to DTEVENINI and DTEVENFIN.
    const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
    auto set = [&ds](const char* name, const QVariant& v) {
        ds.fieldByName(QString::fromLatin1(name)).setValue(v);
    };
    for (int g = 0; g < groups; ++g) {
        // Five consecutive groups share one quote number, padded to ten digits: groups 0 to 4 get
        // 0000000100, group 7 gets 0000000101.
        const QString quote = QStringLiteral("%1").arg(100 + g / 5, 10, 10, QLatin1Char('0'));
        for (int i = 0; i <= 4; ++i) {
            // The fifth row is the finished product. It is appended last but numbered 0000 in
            // NRSEQPROD, while the materials get 0001 to 0004. Product codes repeat every 40
            // groups; VRCONTADOR holds g itself and keeps such groups apart.
            const bool finished = i == 4;
            ds.append();
            set("CDFILIAL", QStringLiteral("0001"));
            set("CDPRODACAB", QStringLiteral("P%1").arg(g % 40));
            set("CDPRODUTO", QStringLiteral("M%1").arg((g + i) % 60));
            set("CDARVPROD", QStringLiteral("3.0%1.%2").arg(i).arg(g % 900, 3, 10, QLatin1Char('0')));
            set("NMPRODUTO", finished ? QStringLiteral("Bolo de chocolate %1").arg(g % 40)
                                      : QString::fromUtf8(materials[(g + i) % 8]));
            set("SGUNIDADE", finished ? QStringLiteral("un") : QStringLiteral("kg"));
            set("DSALMOXARIFE", QStringLiteral("Almoxarifado central"));
            set("DSLOCALESTOQ",
                finished ? QStringLiteral("Produtos acabados") : QStringLiteral("Câmara fria"));
            set("QTDE", 0.125 * (i + 1) + g % 7);
            set("VRCUSTOCOMP", 1.337 * (i + 1) + g % 11);
            set("VRCONTADOR", g);
            set("IDPRODACABADO", finished ? QStringLiteral("S") : QStringLiteral("N"));
            set("NRSEQPROD", QStringLiteral("%1").arg(finished ? 0 : i + 1, 4, 10, QLatin1Char('0')));
            set("VRCONCOMP", g);
            set("QTCONVORCEVE", 100.0 + g % 50);
            set("IDTPIJURCLIE", QStringLiteral("F"));
            set("NMFANTCLIE", QStringLiteral("Cliente %1").arg(g % 300));
            set("NMRAZSOCCLIE", QStringLiteral("Cliente %1 Eventos Ltda.").arg(g % 300));
            set("NRINSJURCLIE", QStringLiteral("%1").arg(12345678900LL + g % 300));
            set("IDTPORCAEVEN", QStringLiteral("O"));
            set("HORAEVENTO", QStringLiteral("19:30"));
            set("DTEVENTO", day.addDays(g / 200));
            set("NRORCAEVENTO", quote);
            set("NMFILIAL", QStringLiteral("Matriz - São Paulo"));
            set("DTEVENFIN", day.addDays(30));
            set("DTEVENINI", day);
            set("NRORCAFIN", QString());
            set("NRORCAINI", QString());
            ds.post();
        }
    }
    // Folds the appended rows into the base data, so that they do not remain as pending inserts
    // during the preview.
    ds.mergeChangeLog();
}

// Handling one event can post others, such as a repaint after a resize, so a single pass may leave
// work undone. The fixed number of passes keeps this from waiting forever.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed, which is when the platform is chosen. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes are no figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type >= QtCriticalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    BenchUi ui;
    setHostUi(&ui);

    QTemporaryDir folder;
    // QFile::copy does not create missing directories, so the report's folder has to exist first.
    QDir(folder.path()).mkpath(QStringLiteral("ORE081"));
    QFile::copy(QStringLiteral(ORE_REPORTS_SOURCE_DIR "/ORE081/03-composicao-dos-produtos.orl"),
                QDir(folder.path()).filePath(QStringLiteral("ORE081/03-composicao-dos-produtos.orl")));
    TReportDesignerDialog::setShippedReportsDir(folder.path());
    // This directory is not created here, so the designer starts with no layouts saved by a user
    // and has only the copied one to show.
    TReportDesignerDialog::setReportsDir(QDir(folder.path()).filePath(QStringLiteral("usuario")));

    ore::data::ClientDataSet data(QStringLiteral("cdsComposicaoProd"));
    // Declares the fields that fill later sets by name.
    Cli_ORE08102::DeclaraComposicaoProd(data);
    ore::data::DataSource source(QStringLiteral("dtsComposicaoProd"));
    source.setDataSet(&data);
    TReportDesignerDialog designer{stationReports()};
    designer.setReportCode(QStringLiteral("ORE081"));
    designer.addDataSource(&source);
    designer.BeforeGetQueryParams = [](TReportParams& p, bool&) {
        const QDateTime day(QDate(2026, 12, 18), QTime(0, 0));
        // Blanks every parameter first; done after the three assignments below, it would erase
        // them. The period matches the one fill writes to the rows.
        for (const QString& n : p.names()) p.ParamByName(n).setAsString(QString());
        p.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
        p.ParamByName(QStringLiteral("P_DTEVENDE")).setValue(day);
        p.ParamByName(QStringLiteral("P_DTEVENATE")).setValue(day.addDays(30));
    };

    // Looking through the pages as a person does: the first, the last, some between, a closer
    // zoom; the memory is taken after each step and the highest kept.
    long peak = 0;
    size_t heapPeak = 0;
    int pages = 0;
    QElapsedTimer clock;
    qint64 firstPageMs = 0;
    // Settles before reading, so that the painting caused by the last step is included in the
    // figures.
    auto sample = [&] {
        settle();
        peak = std::max(peak, residentBytes());
        heapPeak = std::max(heapPeak, heapBytes());
    };
    ui.walk = [&](QWidget& w) {
        w.resize(1100, 800);
        w.show();
        settle();
        // Taken once the window has been shown and its events handled, so it covers the
        // preparation done by Preview as well as the first painting.
        firstPageMs = clock.elapsed();
        auto* view = w.findChild<ReportPageView*>(QStringLiteral("pgvPaginas"));
        auto* page = w.findChild<QSpinBox*>(QStringLiteral("spnPagina"));
        pages = view ? view->pageCount() : 0;
        sample();
        // Without the view, pages stays 0 and main returns 1.
        if (!view || !page) return;
        // With 1,000 pages these are 250, 500 and 750.
        for (int p : {pages / 4, pages / 2, (3 * pages) / 4}) {
            page->setValue(p);
            sample();
        }
        w.findChild<QAbstractButton*>(QStringLiteral("btnUltima"))->click();
        sample();
        // Doubling the zoom quadruples the pixels of a page compared with zoom 1. It stays in
        // force for the jump back to the first page, so both ends are sampled enlarged.
        view->setZoom(2.0);
        sample();
        w.findChild<QAbstractButton*>(QStringLiteral("btnPrimeira"))->click();
        sample();
        w.hide();
    };

    // One small preview first, so that what any preview loads once (fonts, style) is not counted.
    fill(data, 5);
    designer.Preview(0);
    data.close();
    // Gives freed heap pages back to the system. Otherwise the rows could fill memory left over
    // from the trial preview, and their own growth would look too small.
    malloc_trim(0);

    const long before = residentBytes();
    const size_t heapBefore = heapBytes();
    fill(data, kGroups);
    malloc_trim(0);
    const long withData = residentBytes();
    const size_t heapWithData = heapBytes();
    // Discards the trial preview's readings. Starting from the loaded state also means the peak
    // can never be below the memory with data.
    peak = withData;
    heapPeak = heapWithData;
    clock.start();
    designer.Preview(0);

    // The floor of one byte avoids a division by zero when the resident size did not grow or could
    // not be read.
    const double dataBytes = double(std::max(1L, withData - before));
    // The numerator includes the rows themselves, so 1 means the preview added nothing. With 50 MB
    // before, 150 MB with data and a 350 MB peak, the ratio is 300 / 100 = 3.
    const double ratio = double(peak - before) / dataBytes;
    const double heapRatio =
        double(heapPeak - heapBefore) / double(std::max<size_t>(1, heapWithData - heapBefore));
    std::printf(
        "report_preview_1000_pages_memory: ratio=%.2f target<=%g  (%d pages, %d rows; resident: data "
        "%.1f MB, while previewing %.1f MB; heap: ratio %.2f; first page shown after %lld ms)\n",
        ratio, kTarget, pages, data.recordCount(), dataBytes / 1e6, double(peak - before) / 1e6, heapRatio,
        firstPageMs);
    // ui is a local of main, so the global pointer is cleared before it is destroyed.
    setHostUi(nullptr);
    // Fails only when the preview had too few pages for the figure to mean what its name says.
    return pages >= 1000 ? 0 : 1;
}
