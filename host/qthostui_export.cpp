// The file chooser of QtHostUi for exporting a list.

#include "qthostui.h"

#include "loadbpl.h"

#include <QAccessible>
#include <QFileDialog>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>

namespace ore::host {

namespace {

// "Planilha OpenDocument (*.ods)" -> "ods"
QString suffixOf(const QString& filter) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

void QtHostUi::showStatus(const QString& text) {
    QMainWindow* w = mainWindow();
    if (!w) return;
    // Long enough to be read; a screen reader hears it as the status line's new name.
    w->statusBar()->showMessage(text, 15000);
    QAccessibleEvent changed(w->statusBar(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

QString QtHostUi::exportFileName(const QString& title, const QString& suggested, const QStringList& filters,
                                 int& filter) {
    QFileDialog dlg(dialogParent(), title, suggested, filters.join(QStringLiteral(";;")));
    dlg.setObjectName(QStringLiteral("dlgExportar"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without its ending gets the one of the kind chosen.
    auto follow = [&dlg](const QString& chosen) { dlg.setDefaultSuffix(suffixOf(chosen)); };
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, follow);
    if (filter >= 0 && filter < filters.size()) dlg.selectNameFilter(filters.at(filter));
    follow(dlg.selectedNameFilter());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    filter = int(filters.indexOf(dlg.selectedNameFilter()));
    return dlg.selectedFiles().constFirst();
}

}  // namespace ore::host
