/*
 * Exports a table view to a spreadsheet or CSV file and supplies the command that starts it. The
 * title, taken from the enclosing tab or window unless the caller gives one, becomes both the
 * suggested file name and the table's name. The chosen path settles the format, the whole file is
 * built in memory, and it then replaces the target in one step. The folder is remembered only
 * after a successful write.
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

// The kinds offered, in this order. The CSV's name says plainly what a spreadsheet does to it.
const QString kOds = QStringLiteral("Planilha OpenDocument (*.ods)");
const QString kXlsx = QStringLiteral("Planilha do Excel (*.xlsx)");
const QString kCsv = QStringLiteral(
    "CSV separado por ponto e vírgula - códigos perdem os zeros à esquerda; "
    "a .ods e a .xlsx os mantêm (*.csv)");
// The values index both the filter list and the suffix list in exportList, so all three must keep
// the same order.
enum Kind { Ods, Xlsx, Csv };

// A caption as the name of a file: what a file system refuses becomes a hyphen.
QString fileBaseName(const QString& title) {
    QString out;
    // Control characters are replaced too, so "Contas/Abril: 2" becomes "Contas-Abril- 2".
    for (const QChar c : title) out += QStringLiteral("/\\:*?\"<>|").contains(c) || c < u' ' ? u'-' : c;
    out = out.simplified();
    // A message makes a long name: cut at a word, before the dot that ends it.
    if (out.endsWith(u'.')) out.chop(1);
    // Cuts at the last space up to position 60 if it lies beyond 20, otherwise at exactly 60. A
    // space at 55 leaves 55 characters; one at 12 is ignored, as it would leave too little of the
    // name.
    if (out.size() > 60)
        out = out.left(out.lastIndexOf(u' ', 60) > 20 ? out.lastIndexOf(u' ', 60) : 60).trimmed();
    return out.isEmpty() ? QStringLiteral("lista") : out;
}

// The texts carry no final period because the caller's message adds it.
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
    // A view that already has its commands gets the same object back, with its export handler
    // unchanged.
    if (ore::widgets::ListCommands* installed = ore::widgets::ListCommands::of(&view)) return installed;
    auto* commands = new ore::widgets::ListCommands(&view);
    commands->onExport = [](QTableView& v) { exportList(v); };
    return commands;
}

QString listTitle(const QTableView& view) {
    // Climbs from the view towards the window, so with nested tabs the innermost page names the
    // list.
    for (const QWidget* w = &view; w && w->parentWidget(); w = w->parentWidget()) {
        // A page's widget sits in the page control's stack, inside the page control itself.
        const QWidget* stack = w->parentWidget();
        if (auto* tabs = qobject_cast<const QTabWidget*>(stack ? stack->parentWidget() : nullptr)) {
            const int i = tabs->indexOf(const_cast<QWidget*>(w));
            // The ampersand marks the keyboard shortcut in a tab's caption and is not part of the
            // name.
            if (i >= 0) return tabs->tabText(i).remove(u'&');
        }
    }
    return view.window()->windowTitle();
}

bool exportList(QTableView& view) {
    return exportList(view, listTitle(view));
}

bool exportList(QTableView& view, const QString& title) {
    QString folder = keptExportFolder();
    // The remembered folder may have been deleted or unplugged since, in which case the documents
    // folder is offered.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QStringList filters{kOds, kXlsx, kCsv};
    int filter = Ods;
    QString path = hostUi().exportFileName(
        QStringLiteral("Exportar lista"), QDir(folder).filePath(fileBaseName(title) + QStringLiteral(".ods")),
        filters, filter);
    // No path means no file was chosen, so it ends without an error message.
    if (path.isEmpty()) return false;

    // The name's ending decides; a name without one takes the kind chosen.
    const QStringList suffixes{QStringLiteral("ods"), QStringLiteral("xlsx"), QStringLiteral("csv")};
    // Case is ignored, so "lista.XLSX" gives Xlsx whatever filter was selected. An unknown ending
    // counts as none: "lista.v2" with the CSV filter becomes "lista.v2.csv".
    int kind = int(suffixes.indexOf(QFileInfo(path).suffix().toLower()));
    if (kind < 0) {
        kind = filter >= 0 && filter < suffixes.size() ? filter : Ods;
        path += u'.' + suffixes.at(kind);
    }
    ore::widgets::ListTable table = ore::widgets::listTable(view, false);
    table.name = title;
    const QByteArray bytes = kind == Csv    ? ore::widgets::csvFile(table)
                             : kind == Xlsx ? ore::widgets::xlsxFile(table)
                                            : ore::widgets::odsFile(table);

    // QSaveFile writes to a temporary file and renames it on commit, so a failure at any of the
    // three steps leaves an existing file intact. A short write counts as a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        hostUi().showError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                               .arg(QDir::toNativeSeparators(path), whyNotWritten(file)));
        return false;
    }
    keepExportFolder(QFileInfo(path).absolutePath());
    hostUi().showStatus(QStringLiteral("Lista \"%1\" exportada para %2 (%3 linha(s)).")
                            .arg(title, QDir::toNativeSeparators(path))
                            .arg(table.rows.size()));
    return true;
}

}  // namespace ore::host
