#pragma once

#include "reportexport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace ore::data {
class ClientDataSet;
}

namespace ore::report {

struct ReportField;
class TReportParams;

// A layout's query that the database refused: the reason in the person's words, and the database's
// own text, kept as the detail for whoever reads the error to the administrator.
struct QueryFailure {
    QString reason;
    QString detail;
};

// What the report engine needs of the program around it, so that it knows nothing of that program:
// the database for layouts with a query of their own, and the person (messages, questions, files,
// progress, modal dialogs). The host's implementation runs the queries on its read-only connection
// and shows everything through its UI seam.
class ORE_REPORT_EXPORT ReportHost {
public:
    virtual ~ReportHost();

    // The :NAME parameters of a layout's SQL, upper case, in order of first appearance.
    virtual QStringList queryParameters(const QStringList& sql) = 0;
    // Runs a layout's SQL read-only with the parameters' values (bound, never spliced); the rows bind
    // to the declared fields by name. Throws QueryFailure when the database refuses the query,
    // ore::Error for any other failure.
    virtual std::shared_ptr<ore::data::ClientDataSet> runQuery(const QStringList& sql,
                                                               const QList<ReportField>& fields,
                                                               const TReportParams& params) = 0;

    virtual void showError(const QString& text) = 0;
    virtual void showInformation(const QString& text) = 0;
    virtual bool confirm(const QString& text) = 0;  // Yes or No; true for Yes
    virtual bool runModal(QWidget& dialog) = 0;     // true when the dialog was accepted
    // The file chooser for a file to be written: the path chosen, "" when cancelled. The engine asks
    // about overwriting itself.
    virtual QString saveFileName(const QString& title, const QString& suggested, const QString& filter) = 0;
    // Progress of a long run that the person may cancel; progressStep answers false once asked to.
    virtual void progressStart(const QString& text, int maximum) = 0;
    virtual bool progressStep(int value) = 0;
    virtual void progressStop() = 0;
};

}  // namespace ore::report
