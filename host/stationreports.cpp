/*
 * Gives the report engine its way to the database and to the person. A layout's SQL goes into a
 * TADOIBQuery whose parameters are filled by name, and the opened rows are handed back as a shared
 * data set. A query the database refuses becomes a QueryFailure with a plain reason beside the
 * database's own text. Dialogs and progress are passed on to hostUi(), and one static object
 * serves all callers.
 */
#include "stationreports.h"

#include "dbgeral.h"
#include "hostui.h"

#include <report/reportdesigner.h>

#include <data/clientdataset.h>
#include <data/errors.h>

#include <QWidget>

namespace ore::host {

namespace {

// Falls back to the driver's text when the database gave none or just blanks, so the failure shown
// still has some detail.
QString databaseText(const QSqlError& e) {
    const QString text = e.databaseText().trimmed();
    return text.isEmpty() ? e.driverText().trimmed() : text;
}

// What a refusal means, in the person's words. PostgreSQL gives its SQLSTATE; SQLite only a
// generic code, so its text decides.
QString reasonOf(const QSqlError& e) {
    // Codes are compared exactly, while the message is lowered first and searched for fragments.
    // The first matching case wins, and a refusal that fits none gets the general sentence at the
    // end.
    const QString code = e.nativeErrorCode();
    const QString text = databaseText(e).toLower();
    if (code == QLatin1String("42501") || text.contains(QLatin1String("permission denied")))
        return QStringLiteral(
            "o usuário do banco de dados desta estação não tem permissão para ler o que a "
            "consulta pede");
    if (code == QLatin1String("25006") || text.contains(QLatin1String("readonly database")) ||
        text.contains(QLatin1String("read-only")))
        return QStringLiteral("a consulta tenta alterar dados, e um relatório só pode lê-los");
    if (code == QLatin1String("42703") || code == QLatin1String("42P01") ||
        text.contains(QLatin1String("no such column")) || text.contains(QLatin1String("no such table")))
        return QStringLiteral("a consulta cita uma tabela ou coluna que não existe no banco de dados");
    if (code == QLatin1String("42601") || text.contains(QLatin1String("syntax error")))
        return QStringLiteral("a consulta tem um erro de escrita");
    return QStringLiteral("o banco de dados recusou a consulta");
}

class StationReports final : public ore::report::ReportHost {
public:
    QStringList queryParameters(const QStringList& sql) override {
        // The query serves to parse the names out of the SQL and is dropped without being opened.
        TADOIBQuery q;
        q.SQL = sql;
        return q.paramNames();
    }

    std::shared_ptr<ore::data::ClientDataSet> runQuery(const QStringList& sql,
                                                       const QList<ore::report::ReportField>& fields,
                                                       const ore::report::TReportParams& params) override {
        // Held by shared_ptr because the result is an aliasing pointer: it points at q->Query()
        // but counts references to q.
        auto q = std::make_shared<TADOIBQuery>(QStringLiteral("qryRelatorio"));
        q->SQL = sql;
        for (const ore::report::ReportField& f : fields) q->addField(f.name, f.fieldKind(), f.size);
        // A name that params does not hold is left without a value here; it is not refused.
        for (const QString& n : q->paramNames())
            if (const ore::report::ReportParam* p = params.find(n)) q->ParamByName(n).setValue(p->value());
        try {
            q->Open();
        } catch (const ore::Error&) {
            // With no database error behind it, the exception is not a refused query, so it goes
            // on unchanged to the caller.
            if (!q->lastError().isValid()) throw;
            throw ore::report::QueryFailure{reasonOf(q->lastError()), databaseText(q->lastError())};
        }
        // The rows live as long as the query that holds them.
        return std::shared_ptr<ore::data::ClientDataSet>(q, &q->Query());
    }

    void showError(const QString& text) override { hostUi().showError(text); }
    void showInformation(const QString& text) override { hostUi().showInformation(text); }
    bool confirm(const QString& text) override {
        // A result other than mrYes counts as a no.
        return hostUi().messageDialog(text, MsgDlgType::Confirmation, mbYes | mbNo, 0) == mrYes;
    }
    bool runModal(QWidget& dialog) override { return hostUi().runModal(dialog) == mrOk; }
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override {
        return hostUi().saveFileName(title, suggested, filter);
    }
    void progressStart(const QString& text, int maximum) override { hostUi().progressStart(text, maximum); }
    bool progressStep(int value) override { return hostUi().progressStep(value); }
    void progressStop() override { hostUi().progressStop(); }
};

}  // namespace

ore::report::ReportHost& stationReports() {
    // Built at the first call and kept until the program ends; callers get a reference and must
    // not delete it.
    static StationReports host;
    return host;
}

}  // namespace ore::host
