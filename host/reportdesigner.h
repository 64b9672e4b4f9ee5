#pragma once

#include "dbgeral.h"
#include "hostexport.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;
class QWidget;

namespace ore::data {
class DataSource;
}

namespace ore::host {

class TMessages;

// The parameter list of a layout's queries: the :NAME parameters of its SQL and those it declares,
// in order of first appearance, names compared without regard to case.
class ORE_HOST_EXPORT TReportParams {
public:
    void add(const QString& name);
    bool contains(const QString& name) const;
    // ore::Error "Parâmetro NAME não encontrado." when the list has no parameter of that name.
    TADOIBParam& ParamByName(const QString& name);
    const TADOIBParam* find(const QString& name) const;
    QStringList names() const;
    int count() const { return int(m_params.size()); }

private:
    QList<TADOIBParam> m_params;
};

// One column of a layout.
struct ORE_HOST_EXPORT ReportColumn {
    QString field;
    QString title;
    double width = 10;         // share of the line
    QString format;            // "#,##0.000" for numbers, "dd/MM/yyyy" for dates
    QString mask;              // host edit mask applied to the text
    QString maskByPersonType;  // field holding the person type whose PictPess mask applies
    Qt::Alignment alignment = Qt::AlignLeft;
    bool total = false;  // summed in group and report totals
};

// A declared field of a layout's query: how its column is read.
struct ORE_HOST_EXPORT ReportField {
    QString name;
    QString kind;  // texto | numero | inteiro | data
    int size = 0;
};

// A report layout file (.orl, JSON). See docs/report.md for the format.
struct ORE_HOST_EXPORT ReportLayout {
    QString file;
    QString title;
    QString subtitle;  // may name {P_...} parameters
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

    // Reads a layout; ore::Error with a Portuguese text when it cannot be read.
    static ReportLayout load(const QString& path);
    // The layout's parameter list: its SQL's :NAMEs, then the declared ones.
    TReportParams parameters() const;
};

// The report designer of a report screen: keeps the layouts of one report code as files in a
// folder of their own (reportsDir()/CODE/*.orl, listed in file-name order), prints them to a
// printer or a PDF file, previews them and saves a copy under a new title. Before it runs a
// layout it raises BeforeGetQueryParams with the layout's parameter list, so that the screen
// fills the values; the layout's query then receives them, or, for a layout over a data source,
// the screen has filled that data set.
class ORE_HOST_EXPORT TReportDesignerDialog : public QObject {
    Q_OBJECT
public:
    explicit TReportDesignerDialog(QObject* parent = nullptr);
    ~TReportDesignerDialog() override;

    // Where the layouts live. Default: the application data folder's "reports"; a report code's
    // folder that does not exist there yet is first copied from the layouts shipped with the
    // program (shippedReportsDir()).
    static QString reportsDir();
    static void setReportsDir(const QString& dir);  // empty: back to the default
    // <program folder>/../share/ore/reports, or what setShippedReportsDir set.
    static QString shippedReportsDir();
    static void setShippedReportsDir(const QString& dir);

    void setReportCode(const QString& code);
    const QString& reportCode() const { return m_code; }
    QString directory() const;  // reportsDir()/CODE

    // Catalogue holding Arq_Rel_Err, NovoCaption and NovoPrompt (the screen's).
    QPointer<TMessages> Messages;
    // Parent of the print, preview and title dialogs.
    QPointer<QWidget> Owner;

    // Titles and files of the code's layouts, in list order (read again on every call).
    QStringList reportNames() const;
    QStringList reportFiles() const;

    // Data sources that layouts may print from, by their names.
    void addDataSource(ore::data::DataSource* source);

    bool ExistParam(const TReportParams& params, const QString& name) const;
    // Raised before a layout's query parameters are filled; may throw to abandon the run. The flag
    // starts false and is not read.
    std::function<void(TReportParams& Params, bool& Handled)> BeforeGetQueryParams;

    // The three commands over the layout at index (position in reportNames()). A missing layout
    // shows Arq_Rel_Err and aborts.
    void Print(int index);    // asks printer or PDF file through a dialog (hostUi().runModal)
    void Preview(int index);  // the rendered pages in a modal dialog
    int SaveAs(int index);    // asks a title; returns the index of the copy, -1 when cancelled

    // Runs the layout and writes it to a PDF file; returns the number of pages.
    int printToPdf(int index, const QString& pdfPath);
    // Runs the layout and renders its pages as images (zoom 1 = 96 dpi).
    QList<QImage> renderPages(int index, double zoom = 1.0);

    // Chosen destination of the last print ("" for none yet): the PDF path or the printer name.
    const QString& lastDestination() const { return m_lastDestination; }
    // Rows printed by the last run of a layout.
    int lastRowCount() const { return m_lastRowCount; }

    struct Prepared;

private:
    ReportLayout layoutAt(int index) const;
    Prepared prepare(int index);
    [[noreturn]] void missingLayout() const;

    QString m_code;
    QList<QPointer<ore::data::DataSource>> m_sources;
    QString m_lastDestination;
    int m_lastRowCount = 0;
};

}  // namespace ore::host
