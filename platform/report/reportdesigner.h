#pragma once

#include "reportexport.h"
#include "reporthost.h"

#include <data/field.h>
#include <data/queryparam.h>

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPainter;
class QWidget;

namespace ore::data {
class DataSource;
}

namespace ore::report {

// One query parameter of a layout, set as text (or any value) by the screen before the run.
using ReportParam = ore::data::QueryParam;

// The parameter list of a layout's queries: the :NAME parameters of its SQL and those it declares,
// in order of first appearance, names compared without regard to case.
class ORE_REPORT_EXPORT TReportParams {
public:
    void add(const QString& name);
    bool contains(const QString& name) const;
    // ore::Error "Parâmetro NAME não encontrado." when the list has no parameter of that name.
    ReportParam& ParamByName(const QString& name);
    const ReportParam* find(const QString& name) const;
    QStringList names() const;
    int count() const { return int(m_params.size()); }

private:
    QList<ReportParam> m_params;
};

// One column of a layout.
struct ORE_REPORT_EXPORT ReportColumn {
    QString field;
    QString title;
    double width = 10;         // share of the line, 1 to 100
    QString format;            // "#,##0.000" for numbers, "dd/MM/yyyy" for dates
    QString mask;              // host edit mask applied to the text
    QString maskByPersonType;  // field holding the person type whose PictPess mask applies
    Qt::Alignment alignment = Qt::AlignLeft;
    bool total = false;            // summed in group and report totals
    QMap<QString, QString> texts;  // code -> the text printed for it
    bool wrap = true;              // a text longer than the cell goes on over more lines; else cut
};

// A declared field of a layout's query: how its column is read.
struct ORE_REPORT_EXPORT ReportField {
    QString name;
    QString kind;  // texto | numero | inteiro | data
    int size = 0;

    ore::data::FieldKind fieldKind() const;
};

// A report layout file (.orl, JSON). See docs/report.md for the format.
struct ORE_REPORT_EXPORT ReportLayout {
    QString file;
    bool shipped = false;  // one of the program's own, read-only
    QString title;
    QStringList subtitle;  // lines; may name {P_...} parameters
    bool landscape = false;
    QStringList sql;  // query on the host database, lines; or
    QString source;   // name of a data source offered by the screen
    QList<ReportField> fields;
    QStringList params;             // parameters declared beyond those of the SQL
    QMap<QString, QString> filter;  // field -> parameter: rows of another value are left out
    QString groupField;             // a new group starts where its value changes
    QString groupHeader;            // text with {FIELD} placeholders
    QString totalRowField;          // rows where this field holds totalRowValue close their group
    QString totalRowValue;
    QList<ReportColumn> columns;
    // Line in the file of every key, by its path ("colunas[3].largura", counted from 1).
    QHash<QString, int> lines;

    // Reads a layout and checks its form (keys, kinds of values, names, formats, widths); an
    // ore::Error in Portuguese names the file, the line and key, and what is wrong.
    static ReportLayout load(const QString& path);
    static ReportLayout parse(const QByteArray& bytes, const QString& path);
    // Checks the layout against the fields of the data it prints (name -> kind) and its parameter
    // list: every field, placeholder, format and total must fit them. Throws as load does.
    void check(const QHash<QString, ore::data::FieldKind>& data, const TReportParams& params) const;
    // The layout as its file holds it.
    QJsonObject toJson() const;
    // The layout's parameter list: its SQL's :NAMEs (as the host reads them), then the declared ones.
    TReportParams parameters(ReportHost& host) const;
    // "linha N, em PATH" for an error at that key ("em PATH" when the file has no such key).
    QString where(const QString& path) const;
};

// A layout run over its data: the rows it prints, laid out in pages. Pages are painted when they
// are asked for, so a preview holds no page images. Several runs may share one data set.
class ORE_REPORT_EXPORT ReportRun {
public:
    ~ReportRun();
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    const ReportLayout& layout() const;
    ReportHost& host() const;  // the designer's that made the run
    int rowCount() const;
    int pageCount() const;
    QSizeF pageSize() const;  // points (A4, in the layout's orientation)
    // Paints one page; the painter's units are points, the page's top left at the origin.
    void paintPage(QPainter& painter, int page) const;
    QImage pageImage(int page, double zoom = 1.0) const;  // zoom 1 = 96 dpi
    // The same data laid out by another layout (the editor's live preview); throws as check does.
    std::shared_ptr<ReportRun> relayout(const ReportLayout& layout) const;
    // The fields of the data, upper case, in the data's order, and their kinds.
    QStringList fieldNames() const;
    ore::data::FieldKind fieldKind(const QString& name) const;

    struct Private;
    explicit ReportRun(std::unique_ptr<Private> d);

private:
    std::unique_ptr<Private> d;
};

// The report designer of a report screen. The layouts of one report code are files of two folders,
// listed together: the program's own, read-only, in shippedReportsDir()/CODE, then the user's, in
// reportsDir()/CODE, each in file-name order. It prints them to a printer or a PDF file, previews
// them, saves a copy under a new title and edits, renames and deletes the user's. Before it runs a
// layout it raises BeforeGetQueryParams with the layout's parameter list, so that the screen fills
// the values; the layout's query then receives them, or, for a layout over a data source, the
// screen has filled that data set.
class ORE_REPORT_EXPORT TReportDesignerDialog : public QObject {
    Q_OBJECT
public:
    // The host runs the layouts' own queries and shows what the designer has to say; it outlives
    // the designer.
    explicit TReportDesignerDialog(ReportHost& host, QObject* parent = nullptr);
    ~TReportDesignerDialog() override;

    // The user's layouts. Default: the application data folder's "reports".
    static QString reportsDir();
    static void setReportsDir(const QString& dir);  // empty: back to the default
    // The program's layouts: <program folder>/../share/ore/reports, or what setShippedReportsDir set.
    static QString shippedReportsDir();
    static void setShippedReportsDir(const QString& dir);

    void setReportCode(const QString& code);
    const QString& reportCode() const { return m_code; }
    QString directory() const;         // reportsDir()/CODE
    QString shippedDirectory() const;  // shippedReportsDir()/CODE

    ReportHost& host() const { return m_host; }

    // The screen's catalogue, by key (Arq_Rel_Err, NovoCaption, NovoPrompt); "" for a key it lacks.
    std::function<QString(const QString& key)> Messages;
    // Parent of the print, preview and title dialogs.
    QPointer<QWidget> Owner;

    // Titles and files of the code's layouts, in list order (read again on every call). A file of
    // the user's folder that bears the name of one of the program's is an old copy of it and is
    // not listed.
    QStringList reportNames() const;
    QStringList reportFiles() const;
    bool isShipped(int index) const;

    // Data sources that layouts may print from, by their names.
    void addDataSource(ore::data::DataSource* source);

    bool ExistParam(const TReportParams& params, const QString& name) const;
    // Raised before a layout's query parameters are filled; may throw to abandon the run. The flag
    // starts false and is not read.
    std::function<void(TReportParams& Params, bool& Handled)> BeforeGetQueryParams;

    // The commands over the layout at index (position in reportNames()). A missing layout shows
    // Arq_Rel_Err and aborts; a layout that does not fit its data says why and aborts.
    void Print(int index);    // printer (QPrintDialog) or PDF file
    void Preview(int index);  // the preview window, with navigation, zoom, print and export
    int SaveAs(int index);    // asks a title; returns the index of the copy, -1 when cancelled
    // The layout editor over the current data; saves as the user's own layout and returns its
    // index, or -1 when nothing was saved.
    int Edit(int index);
    int Rename(int index);   // the user's layouts only; returns the index, -1 when cancelled
    bool Delete(int index);  // the user's layouts only, after a question; true when deleted

    // Runs the layout: parameters, data, pages. Long runs show a progress that may be cancelled.
    std::shared_ptr<ReportRun> run(int index);
    // Runs the layout and writes it to a PDF file, without questions; returns the number of pages.
    int printToPdf(int index, const QString& pdfPath);
    // Writes pages first..last (from 1; 0 for all) of a run to a PDF file, through a temporary file
    // renamed on success. ore::Error says what failed and where.
    static void writePdf(const ReportRun& run, const QString& pdfPath, int first = 0, int last = 0);
    // Runs the layout and renders its pages as images (zoom 1 = 96 dpi).
    QList<QImage> renderPages(int index, double zoom = 1.0);

    // Chosen destination of the last print ("" for none yet): the PDF path or the printer name.
    const QString& lastDestination() const { return m_lastDestination; }
    // The data source of the layout being run, while BeforeGetQueryParams runs ("" for a layout with a
    // query of its own): a screen fills that data set then.
    const QString& runningSource() const { return m_runningSource; }
    // Rows printed by the last run of a layout.
    int lastRowCount() const { return m_lastRowCount; }

    // The print dialog over a run (also the preview's print command).
    void printRun(const ReportRun& run);
    // The PDF export over a run: file chooser, overwrite question, write, where it went.
    void exportRun(const ReportRun& run);
    // The layout editor over a run's data (also the preview's edit command); returns the index of
    // the layout saved, -1 when nothing was.
    int editRun(const std::shared_ptr<ReportRun>& run);

Q_SIGNALS:
    // The list of layouts changed under the screen (edited, renamed, deleted); select: the index
    // to show, -1 for the first.
    void layoutsChanged(int select);

private:
    QWidget* dialogOwner() const;
    QString message(const QString& key, const QString& fallback) const;
    ReportLayout layoutAt(int index) const;
    void checkAgainstData(const ReportLayout& layout) const;
    [[noreturn]] void missingLayout(const QString& folder) const;
    // The PDF file of a destination the person gave: absolute, ending in .pdf, its folder there
    // (the documents folder is made when missing). Asks before replacing a file; false on No.
    bool pdfDestination(QString& path) const;
    void writeAndTell(const ReportRun& run, const QString& path, int first, int last);
    void printThroughQueue(const ReportRun& run, const QString& name, const struct PrintQueue& queue,
                           const struct JobOptions& options, int first, int last);
    QString defaultPdfPath(const ReportLayout& layout) const;
    QString titleDialog(const QString& current) const;
    int nextNumber() const;
    QString writeUserLayout(const ReportLayout& layout, const QString& fileName) const;

    ReportHost& m_host;
    QString m_code;
    QList<QPointer<ore::data::DataSource>> m_sources;
    QString m_lastDestination;
    QString m_runningSource;
    int m_lastRowCount = 0;
};

}  // namespace ore::report
