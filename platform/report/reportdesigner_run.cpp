/*
 * Runs a layout of the designer, from its parameters to finished pages. A run lets the
 * BeforeGetQueryParams handler fill the parameters, refuses those left without a value, takes the
 * rows from the layout's own query or else from the dataset of its named source, then builds and
 * paginates them. Missing parameters and refused queries are thrown as ore::Error, naming the
 * layout file and the place in it.
 */
#include "reportdesigner.h"

#include "reportdesigner_p.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

namespace ore::report {

namespace {

// A query receives a date parameter as a date: SQLite keeps dates as 'YYYY-MM-DD' texts.
QVariant bindable(const QVariant& v) {
    // Example: 2024-03-05 00:00 is bound as the date 2024-03-05, while 2024-03-05 14:30 stays a
    // date-time. An invalid date-time becomes a null text.
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return QVariant(QMetaType::fromType<QString>());
        if (dt.time() == QTime(0, 0)) return dt.date();
    }
    return v;
}

// A parameter that the screen does not fill would reach the query as nothing at all.
void requireFilled(const ReportLayout& l, const TReportParams& params) {
    for (const QString& name : params.names()) {
        if (params.find(name)->value().isValid()) continue;
        // The most precise place wins: the parameter's entry in the layout's list, counted from 1,
        // then the SQL line that uses it, then the query as a whole.
        QString path = QStringLiteral("consulta");
        for (int i = 0; i < l.params.size(); ++i)
            if (l.params[i] == name) path = QStringLiteral("parametros[%1]").arg(i + 1);
        for (int i = 0; i < l.sql.size() && path == QLatin1String("consulta"); ++i)
            if (l.sql[i].contains(QLatin1Char(':') + name, Qt::CaseInsensitive))
                path = l.lines.contains(QStringLiteral("consulta[1]"))
                           ? QStringLiteral("consulta[%1]").arg(i + 1)
                           : QStringLiteral("consulta");
        throw ore::Error(QStringLiteral("O relatório %1 tem um erro %2: o parâmetro %3 não é preenchido por "
                                        "esta tela.")
                             .arg(QFileInfo(l.file).fileName(), l.where(path), name));
    }
}

// The layout's own query through the host, its values bound as the database takes them. A refusal
// is told as every other mistake of a layout is, with its file and line; the database's words
// follow as the detail.
std::shared_ptr<ore::data::ClientDataSet> runQuery(ReportHost& host, const ReportLayout& l,
                                                   const TReportParams& params) {
    TReportParams bound;
    // The values are converted in a copy, so the run's own parameters keep their date-times.
    for (const QString& n : params.names()) {
        bound.add(n);
        bound.ParamByName(n).setValue(bindable(params.find(n)->value()));
    }
    try {
        return host.runQuery(l.sql, l.fields, bound);
    } catch (const QueryFailure& f) {
        QString text = QStringLiteral("O relatório %1 tem um erro %2: %3.")
                           .arg(QFileInfo(l.file).fileName(), l.where(QStringLiteral("consulta")), f.reason);
        if (!f.detail.trimmed().isEmpty())
            text += QStringLiteral("\n\nDetalhe do banco de dados: %1").arg(f.detail.trimmed());
        throw ore::Error(text);
    }
}

}  // namespace

// --- Running a layout -----------------------------------------------------------------------

std::shared_ptr<ReportRun> TReportDesignerDialog::run(int index) {
    // Cleared first, so that a run that throws does not leave the count of the run before.
    m_lastRowCount = 0;
    auto p = std::make_unique<ReportRun::Private>();
    p->host = &m_host;
    p->layout = layoutAt(index);
    const ReportLayout& l = p->layout;
    auto data = std::make_shared<RunData>();
    data->params = l.parameters(m_host);
    bool handled = false;
    {
        // Holds the source's name while the handler runs; the guard clears it even when the
        // handler throws.
        m_runningSource = l.source;
        const auto done = qScopeGuard([this] { m_runningSource.clear(); });
        if (BeforeGetQueryParams) BeforeGetQueryParams(data->params, handled);
    }
    // Has to follow the handler, which may fill values, and precede the query that binds them.
    requireFilled(l, data->params);

    // A query made of blank lines counts as none.
    if (!l.sql.join(QString()).trimmed().isEmpty()) {
        data->rows = runQuery(m_host, l, data->params);
        // data->rows keeps the query's dataset alive and dataSet only points to it; in the other
        // branch nothing here owns the dataset.
        data->dataSet = data->rows.get();
    } else {
        // A source that is not found leaves no dataset, and the row total below is then 0.
        ore::data::DataSource* source = findSource(m_sources, l.source);
        data->dataSet = source ? source->dataSet() : nullptr;
    }
    if (data->dataSet) {
        data->kinds = kindsOf(*data->dataSet);
        for (int i = 0; i < data->dataSet->fieldCount(); ++i)
            data->fieldIndex.insert(data->dataSet->field(i).fieldName().toUpper(), i);
    }
    p->data = data;

    const int rows = data->dataSet && data->dataSet->active() ? data->dataSet->recordCount() : 0;
    {
        Progress progress(m_host, QStringLiteral("Preparando o relatório \"%1\"...").arg(l.title), rows);
        p->build([&progress](int done, int) { return progress.step(done); });
        p->paginate();
    }
    auto r = std::make_shared<ReportRun>(std::move(p));
    m_lastRowCount = r->rowCount();
    return r;
}

QList<QImage> TReportDesignerDialog::renderPages(int index, double zoom) {
    // Each call is a full run, so the handler and the query run again.
    const auto r = run(index);
    QList<QImage> out;
    for (int i = 0; i < r->pageCount(); ++i) out << r->pageImage(i, zoom);
    return out;
}

}  // namespace ore::report
