/*
 * Finds the layouts of one report code and checks that the chosen one fits its data. setReportCode
 * fixes the folder name used under both the program's and the user's folder; reportFiles lists the
 * two, and isShipped, reportNames and layoutAt all work with positions in that list. The list is
 * not cached, so a position holds only while the folders stay unchanged. layoutAt loads a layout
 * and passes it to checkAgainstData; if the layout names a data source, the screen must have added
 * it by then.
 */
#include "reportdesigner.h"

#include "reportdesigner_p.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

// The report designer's folders, the layouts found in them and their check against the screen's
// data. Running a layout: reportdesigner_run.cpp; PDF files: reportdesigner_pdf.cpp; the print
// dialog: reportdesigner_print.cpp; the commands over the list: reportdesigner_commands.cpp.

namespace ore::report {

using ore::data::FieldKind;

namespace {

// Shared by all designers of the process; empty means the default folder.
QString g_reportsDir;
QString g_shippedDir;

// "%s" placeholders of the catalogue texts, filled in order.
QString formatS(QString text, const QStringList& args) {
    // Each argument takes the first placeholder left; surplus arguments are dropped and surplus
    // placeholders stay in the text.
    for (const QString& a : args) {
        const int at = int(text.indexOf(QLatin1String("%s")));
        if (at < 0) break;
        text.replace(at, 2, a);
    }
    return text;
}

}  // namespace

// Decomposition splits ê into e and an accent, which the test against 128 then drops; a run of
// other ASCII characters becomes one hyphen. "Vendas / Mês" gives vendas-mes, and a title with
// nothing usable gives relatorio.
QString slug(const QString& title) {
    const QString plain = title.normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar c : plain) {
        if (c.unicode() >= 128) continue;
        if (c.isLetterOrNumber())
            out += c.toLower();
        else if (!out.endsWith(QLatin1Char('-')))
            out += QLatin1Char('-');
    }
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    while (out.startsWith(QLatin1Char('-'))) out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("relatorio") : out.left(40);
}

// A source destroyed since it was added leaves a null pointer in the list and is passed over;
// among equal names the first added wins.
ore::data::DataSource* findSource(const QList<QPointer<ore::data::DataSource>>& sources,
                                  const QString& name) {
    for (const auto& s : sources)
        if (s && s->name().compare(name, Qt::CaseInsensitive) == 0) return s;
    return nullptr;
}

QHash<QString, FieldKind> kindsOf(const ore::data::ClientDataSet& ds) {
    QHash<QString, FieldKind> out;
    for (int i = 0; i < ds.fieldCount(); ++i)
        out.insert(ds.field(i).fieldName().toUpper(), ds.field(i).kind());
    return out;
}

// --- Folders and the list -------------------------------------------------------------------

ReportHost::~ReportHost() = default;

// Does not return: the text is shown, then the exception ends the command, so callers need no
// return after it.
void fail(ReportHost& host, const QString& text) {
    host.showError(text);
    throw ore::Abort();
}

TReportDesignerDialog::TReportDesignerDialog(ReportHost& host, QObject* parent)
    : QObject(parent), m_host(host) {}
TReportDesignerDialog::~TReportDesignerDialog() = default;

QString TReportDesignerDialog::reportsDir() {
    if (!g_reportsDir.isEmpty()) return g_reportsDir;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("reports"));
}

void TReportDesignerDialog::setReportsDir(const QString& dir) {
    g_reportsDir = dir;
}

QString TReportDesignerDialog::shippedReportsDir() {
    if (!g_shippedDir.isEmpty()) return g_shippedDir;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ore/reports"));
}

void TReportDesignerDialog::setShippedReportsDir(const QString& dir) {
    g_shippedDir = dir;
}

void TReportDesignerDialog::setReportCode(const QString& code) {
    // The code names a folder: nothing that could climb out of the reports folder.
    QString clean;
    // Other characters are dropped, not refused: "../REL 01" becomes REL01. If nothing is left,
    // reportFiles gives an empty list.
    for (QChar c : code.trimmed())
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('-'))
            clean += c;
    m_code = clean;
}

QString TReportDesignerDialog::directory() const {
    return QDir(reportsDir()).filePath(m_code);
}

QString TReportDesignerDialog::shippedDirectory() const {
    return QDir(shippedReportsDir()).filePath(m_code);
}

QStringList TReportDesignerDialog::reportFiles() const {
    if (m_code.isEmpty()) return {};
    const QStringList pattern{QStringLiteral("*") + kLayoutExtension};
    const QDir shipped(shippedDirectory());
    const QDir user(directory());
    const QStringList shippedNames =
        shipped.exists() ? shipped.entryList(pattern, QDir::Files, QDir::Name) : QStringList();
    QStringList out;
    for (const QString& f : shippedNames) out << shipped.filePath(f);
    // When both settings lead to one folder, its files are already listed as the program's own and
    // are not read a second time.
    if (user.exists() && user.absolutePath() != shipped.absolutePath())
        for (const QString& f : user.entryList(pattern, QDir::Files, QDir::Name))
            if (!shippedNames.contains(f)) out << user.filePath(f);
    return out;
}

bool TReportDesignerDialog::isShipped(int index) const {
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size()) return false;
    return QFileInfo(files[index]).absolutePath() == QFileInfo(shippedDirectory()).absoluteFilePath();
}

// Gives one title per file, in the order of reportFiles. A file that cannot be opened, is not
// valid JSON or has no title text still gets an entry, under its file name, so that positions in
// both lists agree.
QStringList TReportDesignerDialog::reportNames() const {
    QStringList out;
    for (const QString& f : reportFiles()) {
        QString title = QFileInfo(f).completeBaseName();
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
            const QJsonValue t = doc.object().value(QLatin1String("titulo"));
            if (t.isString() && !t.toString().trimmed().isEmpty()) title = t.toString();
        }
        out << title;
    }
    return out;
}

void TReportDesignerDialog::addDataSource(ore::data::DataSource* source) {
    m_sources.append(source);
}

bool TReportDesignerDialog::ExistParam(const TReportParams& params, const QString& name) const {
    return params.contains(name);
}

void TReportDesignerDialog::missingLayout(const QString& folder) const {
    const QString text = message(QStringLiteral("Arq_Rel_Err"),
                                 QStringLiteral("O arquivo contendo a definição do relatório de código '%s' "
                                                "não foi encontrado no diretório '%s'."));
    // The code fills the first placeholder and the folder the second, so a catalogue text has to
    // name them in that order.
    fail(m_host, formatS(text, {m_code, nativePath(folder)}));
}

QString TReportDesignerDialog::message(const QString& key, const QString& fallback) const {
    const QString text = Messages ? Messages(key) : QString();
    return text.isEmpty() ? fallback : text;
}

ReportLayout TReportDesignerDialog::layoutAt(int index) const {
    const QStringList files = reportFiles();
    if (index < 0 || index >= files.size()) {
        // A list that no longer matches the folders: the layout was where the list's count says.
        int shipped = 0;
        while (shipped < files.size() && isShipped(shipped)) ++shipped;
        // With two shipped layouts and none of the user's, position 2 names the user's folder if
        // it exists, and position -1 the program's. missingLayout does not return, so the index is
        // in range below.
        missingLayout(index >= shipped && QDir(directory()).exists() ? directory() : shippedDirectory());
    }
    // The file may have gone since the folders were listed.
    if (!QFileInfo::exists(files[index])) missingLayout(QFileInfo(files[index]).absolutePath());
    ReportLayout l = ReportLayout::load(files[index]);
    l.shipped = isShipped(index);
    checkAgainstData(l);
    return l;
}

// A layout over a data source is checked against the fields of the screen's data set; one with its
// own query against the fields it declares, so their kinds are known without any data.
void TReportDesignerDialog::checkAgainstData(const ReportLayout& l) const {
    QHash<QString, FieldKind> kinds;
    if (!l.source.isEmpty()) {
        ore::data::DataSource* source = findSource(m_sources, l.source);
        if (!source || !source->dataSet())
            throw ore::Error(
                QStringLiteral("O relatório %1 tem um erro %2: a fonte de dados \"%3\" não existe "
                               "nesta tela.")
                    .arg(QFileInfo(l.file).fileName(), l.where(QStringLiteral("fonte")), l.source));
        kinds = kindsOf(*source->dataSet());
    } else {
        for (const ReportField& f : l.fields) kinds.insert(f.name, fieldKindOf(f.kind));
    }
    l.check(kinds, l.parameters(m_host));
}

}  // namespace ore::report
