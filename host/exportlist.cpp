/*
 * Turns a table view into a spreadsheet or CSV file. The export command installed on a view calls
 * exportList, which names the file after the caption found by listTitle, asks for the path through
 * hostUi(), builds the whole content in memory and then writes it. The kept export folder is only
 * the starting point of that question, and it is updated after a successful write.
 */
#include "exportlist.h"

#include "hostui.h"
#include "workplace.h"

#include <widgets/listcommands.h>
#include <widgets/listexport.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>

namespace ore::host {

namespace {

const QString kOds = QStringLiteral("Planilha OpenDocument (*.ods)");
const QString kCsv = QStringLiteral("CSV separado por ponto e vírgula (*.csv)");

// A caption as the name of a file: what a file system refuses becomes a hyphen.
QString fileBaseName(const QString& title) {
    QString out;
    // Control characters are replaced too. "Notas 01/02" becomes "Notas 01-02", and a caption of
    // blanks alone ends up as "lista".
    for (const QChar c : title) out += QStringLiteral("/\\:*?\"<>|").contains(c) || c < u' ' ? u'-' : c;
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("lista") : out;
}

QString whyNotWritten(const QSaveFile& file) {
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            return QStringLiteral("sem permissão para gravar nesta pasta");
        case QFileDevice::OpenError:
            return QStringLiteral("o arquivo ou a pasta não pôde ser aberto");
        case QFileDevice::ResourceError:
            return QStringLiteral("não há espaço em disco");
        default:
            return QStringLiteral("falha ao gravar os dados");
    }
}

}  // namespace

ore::widgets::ListCommands* installListCommands(QTableView& view) {
    if (ore::widgets::ListCommands* installed = ore::widgets::ListCommands::of(&view)) return installed;
    auto* commands = new ore::widgets::ListCommands(&view);
    commands->onExport = [](QTableView& v) { exportList(v); };
    return commands;
}

QString listTitle(const QTableView& view) {
    for (const QWidget* w = &view; w && w->parentWidget(); w = w->parentWidget()) {
        // A page's widget sits in the page control's stack, inside the page control itself.
        const QWidget* stack = w->parentWidget();
        // Walks up from the table, so with nested page controls the innermost page names the list.
        // indexOf gives -1 for a widget that is not a page, and the walk then goes on.
        if (auto* tabs = qobject_cast<const QTabWidget*>(stack ? stack->parentWidget() : nullptr)) {
            const int i = tabs->indexOf(const_cast<QWidget*>(w));
            // Removes the keyboard shortcut mark: "&Itens" gives "Itens".
            if (i >= 0) return tabs->tabText(i).remove(u'&');
        }
    }
    return view.window()->windowTitle();
}

bool exportList(QTableView& view) {
    const QString title = listTitle(view);
    QString folder = keptExportFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The order matters: index 1 is taken as CSV further down.
    const QStringList filters{kOds, kCsv};
    int filter = 0;
    QString path = hostUi().exportFileName(
        QStringLiteral("Exportar lista"), QDir(folder).filePath(fileBaseName(title) + QStringLiteral(".ods")),
        filters, filter);
    if (path.isEmpty()) return false;

    // The name's ending decides; a name without one takes the kind chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool csv = suffix == QLatin1String("csv");
    // Any other ending counts as part of the name: "vendas.2024" with the first filter becomes
    // "vendas.2024.ods".
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("ods")) {
        csv = filter == 1;
        path += csv ? QStringLiteral(".csv") : QStringLiteral(".ods");
    }
    ore::widgets::ListTable table = ore::widgets::listTable(view, false);
    table.name = title;
    const QByteArray bytes = csv ? ore::widgets::csvFile(table) : ore::widgets::odsFile(table);

    QSaveFile file(path);
    // commit() must come last: until it succeeds, a file already at that path keeps its old
    // content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        hostUi().showError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                               .arg(QDir::toNativeSeparators(path), whyNotWritten(file)));
        return false;
    }
    keepExportFolder(QFileInfo(path).absolutePath());
    return true;
}

}  // namespace ore::host
