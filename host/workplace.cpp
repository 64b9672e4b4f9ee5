/*
 * Reads and writes the operator's screen sizes, column layouts and export folder in one INI file.
 * Each function opens its own QSettings on workplaceFile(), so the operator of the session at that
 * moment decides which file is used. The temporary lives until the end of the statement, and a
 * changed value is written out when it is destroyed. Grids and plain headers share the "colunas."
 * keys, so their names must differ within a screen.
 */
#include "workplace.h"

#include "session.h"

#include <widgets/columnlayout.h>
#include <widgets/datagrid.h>

#include <QDir>
#include <QHeaderView>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace ore::host {

namespace {

// Opened for each use: the operator may change while the shell runs, and the file is small.
std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(workplaceFile(), QSettings::IniFormat);
}

// Section names of the file: a code of the host, kept readable, with nothing that QSettings takes
// for a separator.
QString key(const QString& screen, const QString& name) {
    // Only the slash added between the two parts may separate: screen "A/B" with name "tamanho"
    // gives "A_B/tamanho", one group and one key.
    auto clean = [](QString s) { return s.replace(u'/', u'_').replace(u'\\', u'_'); };
    return clean(screen.isEmpty() ? QStringLiteral("tela") : screen) + u'/' + clean(name);
}

}  // namespace

QString workplaceFile() {
    // The operator's code becomes the file's name; encoded, it cannot leave the folder.
    const QString op = session().operatorCode.trimmed();
    const QString name =
        op.isEmpty() ? QStringLiteral("padrao") : QString::fromLatin1(QUrl::toPercentEncoding(op));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("telas/%1.ini").arg(name));
}

QSize keptScreenSize(const QString& screen) {
    const QSize size = settings()->value(key(screen, QStringLiteral("tamanho"))).toSize();
    // A missing entry reads as an invalid size, and a zero or negative side is turned into one as
    // well, so callers have a single case to test.
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

void keepScreenSize(const QString& screen, const QSize& size) {
    // An empty size is not stored; the last good one stays in the file.
    if (size.width() <= 0 || size.height() <= 0) return;
    settings()->setValue(key(screen, QStringLiteral("tamanho")), size);
}

void restoreColumns(const QString& screen, ore::widgets::DataGrid& grid) {
    const QString layout =
        settings()->value(key(screen, QStringLiteral("colunas.") + grid.objectName())).toString();
    // With nothing kept, the grid stays as the screen set it up.
    if (!layout.isEmpty()) grid.setColumnLayout(layout);
}

void keepColumns(const QString& screen, const ore::widgets::DataGrid& grid) {
    settings()->setValue(key(screen, QStringLiteral("colunas.") + grid.objectName()), grid.columnLayout());
}

namespace {
// A header without a model gives empty titles.
QString titleOf(const QHeaderView& header, int logical) {
    return header.model() ? header.model()->headerData(logical, header.orientation()).toString() : QString();
}
}  // namespace

void restoreColumns(const QString& screen, const QString& list, QHeaderView& header) {
    const QString layout = settings()->value(key(screen, QStringLiteral("colunas.") + list)).toString();
    if (!layout.isEmpty())
        ore::widgets::applyHeaderLayout(header, layout, [&](int c) { return titleOf(header, c); });
}

void keepColumns(const QString& screen, const QString& list, const QHeaderView& header) {
    settings()->setValue(key(screen, QStringLiteral("colunas.") + list),
                         ore::widgets::headerLayout(header, [&](int c) { return titleOf(header, c); }));
}

// The folder is kept per operator, not per screen.
QString keptExportFolder() {
    return settings()->value(QStringLiteral("exportacao/pasta")).toString();
}

void keepExportFolder(const QString& folder) {
    settings()->setValue(QStringLiteral("exportacao/pasta"), folder);
}

}  // namespace ore::host
