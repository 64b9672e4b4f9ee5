#pragma once

// Inside the report designer: the data of a run, its bands and pages, the preview window, the
// layout editor and what the designer's files share. Not exported.

#include "reportdesigner.h"

#include <data/clientdataset.h>

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QVector>
#include <optional>

class QDialog;
class QPagedPaintDevice;
class QPainter;

namespace ore::report {

// Page geometry in points (A4) and the heights of the bands.
namespace geo {
constexpr double kMargin = 28;
constexpr double kFooterH = 16;
constexpr double kDetailH = 12;       // a detail of one line
constexpr double kLineStep = 9.5;     // each further line of a cell
constexpr double kGroupHeaderH = 17;  // a group header of one line
constexpr double kTotalH = 14;
constexpr int kMaxCellLines = 8;
}  // namespace geo

QFont reportFont(int pixels, bool bold = false);

// Text broken into lines no wider than width (painter units of the font); a word wider than the
// line is broken where it must. With maxLines reached, the last line is cut with an ellipsis.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines = geo::kMaxCellLines);
QStringList wrapText(const QString& text, const QFontMetricsF& fm, double width,
                     int maxLines = geo::kMaxCellLines);

ore::data::FieldKind fieldKindOf(const QString& layoutKind);
// Decimal places of a number format ("#,##0.00" -> 2).
int formatDecimals(const QString& format);

// The data a run prints: either the screen's data set or the rows of the layout's own query.
struct RunData {
    TReportParams params;
    std::shared_ptr<ore::data::ClientDataSet> rows;  // the rows of a layout with a query of its own
    QPointer<ore::data::ClientDataSet> dataSet;
    QHash<QString, int> fieldIndex;  // upper-case name -> field of dataSet
    QHash<QString, ore::data::FieldKind> kinds;
};

struct Band {
    enum Kind : quint8 { GroupHeader, Detail, TotalRow, GroupTotal, GrandTotal, Empty };
    Kind kind = Detail;
    quint8 lines = 1;
    int row = -1;    // row of the data set (Detail, TotalRow; GroupHeader: the row it shows)
    int group = -1;  // group it belongs to
};

struct ReportRun::Private {
    ReportHost* host = nullptr;
    ReportLayout layout;
    std::shared_ptr<const RunData> data;
    QVector<int> rows;  // rows of the data set that the layout prints, in order

    QSizeF page;
    double headerH = 0;    // page header: title, subtitle, column titles
    QStringList subtitle;  // expanded, wrapped
    QVector<int> columnTitleLines;
    double titlesH = 0;
    QVector<double> colX, colW;  // cells, in points from the left margin
    QVector<int> totalCols;      // columns with total
    QVector<int> decimals;       // by total column
    QVector<Band> bands;
    QVector<int> groupHeaderBand;  // by group
    QVector<qint64> groupSums;     // groups x total columns, in units of each column's decimals
    QVector<qint64> grandSums;
    struct Page {
        int first = 0;
        int end = 0;
        int continued = -1;  // group whose header is repeated on top
    };
    QVector<Page> pages;
    QString printedAt;

    QVariant value(int row, const QString& field) const;
    QString cellText(int row, int column) const;
    QString fieldText(int row, const QString& field) const;
    QString expand(const QString& text, int row) const;  // {FIELD} of the row, {P_...} parameters
    QString sumText(const QVector<qint64>& sums, int totalIndex) const;
    double bandHeight(const Band& b) const;
    void build(const std::function<bool(int, int)>& progress);
    void layOutColumns();
    void layOutHeader();
    void selectRows();
    bool isTotalRow(int row) const;
    qint64 units(int row, int totalIndex) const;
    class LineCounter;
    void buildBands(const std::function<bool(int, int)>& progress);
    void addGroup(int first, int end, int group, LineCounter& counter,
                  const std::function<bool(int, int)>& progress);
    void paginate();
    void paint(QPainter& p, int page) const;
    void paintCells(QPainter& p, double y, double h, const std::function<QString(int)>& text,
                    bool wrap) const;
    void paintTotalBand(QPainter& p, double y, const QVector<qint64>& sums, const QString& label) const;
};

// --- Shared by the designer's files ----------------------------------------------------------

inline const QString kLayoutExtension = QStringLiteral(".orl");

inline QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// A title as it may stand in a file name: plain lower-case letters and digits between hyphens.
QString slug(const QString& title);

ore::data::DataSource* findSource(const QList<QPointer<ore::data::DataSource>>& sources, const QString& name);
// Upper-case field name -> kind.
QHash<QString, ore::data::FieldKind> kindsOf(const ore::data::ClientDataSet& ds);

// Progress of a long run through the host; stopped on every way out.
class Progress {
public:
    Progress(ReportHost& host, const QString& text, int maximum) : m_host(host) {
        m_host.progressStart(text, maximum);
    }
    ~Progress() { m_host.progressStop(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    bool step(int value) { return m_host.progressStep(value); }

private:
    ReportHost& m_host;
};

// Shows the text as an error and ends the command by the silent abort.
[[noreturn]] void fail(ReportHost& host, const QString& text);

// Pages first..last (from 1) of a run onto a paged device whose painter stands in its top left;
// false when the person cancelled.
bool paintPages(ReportHost& host, const ReportRun& run, QPagedPaintDevice& device, QPainter& p, int first,
                int last, const QString& what);
// A range of pages asked for (0: from the first, to the last) made one that the run has.
void pageRange(const ReportRun& run, int& first, int& last);

// --- The print system (CUPS) ------------------------------------------------------------------

// A queue as the print system sees it.
struct PrintQueue {
    bool accepting = true;  // false after cupsreject: jobs are refused
    bool stopped = false;   // after cupsdisable: jobs wait in the queue
    QString reason;         // the administrator's message, else the state's reasons
};
// The queue of that name; nothing when no CUPS server answers or it has no such queue.
std::optional<PrintQueue> printQueue(const QString& printer);

struct SentJob {
    int id = 0;     // the job's number; 0 when the print system refused the file
    QString error;  // then: its words
};
// What the print dialog chose that the job must carry: the pages themselves are in the file.
struct JobOptions {
    int copies = 1;
    bool collate = true;
    QString sides;  // "one-sided", "two-sided-long-edge", "two-sided-short-edge"; "" as the queue has it
};
SentJob sendToQueue(const QString& printer, const QString& file, const QString& title,
                    const JobOptions& options);

enum class JobState { Unknown, Waiting, Printing, Done, Refused, Failed };
// The job's state once it has moved on (a few seconds at most), or as it waits on a stopped queue.
JobState jobState(const QString& printer, int id);

// The preview window over a run; its print and export commands go back to the designer.
void runPreview(TReportDesignerDialog& designer, const std::shared_ptr<ReportRun>& run, QWidget* owner);
// The layout editor over a run's data. Returns the layout to save, or nothing when cancelled.
std::optional<ReportLayout> runEditor(ReportHost& host, const std::shared_ptr<ReportRun>& run,
                                      QWidget* owner);

}  // namespace ore::report
