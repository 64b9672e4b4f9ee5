/*
 * Carries out the user's commands on report layouts, each addressed by its position in
 * reportFiles(): print, preview, copy, rename, delete and edit. The commands that store a layout
 * build its file name from a two-digit number and a slug of the title, hand it to
 * writeUserLayout(), then look the written path up in reportFiles() to return its position. A
 * cancelled title dialog or editor gives -1 and writes nothing. Renaming, deleting and editing
 * also emit layoutsChanged, since positions held from before may no longer fit.
 */
#include "reportdesigner.h"

#include "reportdesigner_p.h"

#include <data/errors.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVBoxLayout>

namespace ore::report {

// --- Commands -------------------------------------------------------------------------------

QWidget* TReportDesignerDialog::dialogOwner() const {
    // A dialog opened from the preview or the editor stands over them, not behind them.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : Owner.data();
}

void TReportDesignerDialog::Print(int index) {
    const auto r = run(index);
    printRun(*r);
}

void TReportDesignerDialog::Preview(int index) {
    const auto r = run(index);
    runPreview(*this, r, dialogOwner());
}

// Returns an empty string both when the dialog is cancelled and when the title is blank after
// trimming, so callers need one test for "do nothing".
QString TReportDesignerDialog::titleDialog(const QString& current) const {
    QDialog dlg(dialogOwner());
    dlg.setObjectName(QStringLiteral("dlgNovoTitulo"));
    dlg.setWindowTitle(message(QStringLiteral("NovoCaption"), QStringLiteral("Título do relatório")));
    auto* form = new QVBoxLayout(&dlg);
    form->addWidget(new QLabel(
        message(QStringLiteral("NovoPrompt"), QStringLiteral("Informe o título do relatório:")), &dlg));
    auto* edt = new QLineEdit(current, &dlg);
    edt->setObjectName(QStringLiteral("edtTitulo"));
    edt->setAccessibleName(QStringLiteral("Título do relatório"));
    edt->setMaxLength(80);
    edt->setMinimumWidth(300);
    form->addWidget(edt);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    botoes->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addWidget(botoes);
    if (!m_host.runModal(dlg)) return {};
    return edt->text().trimmed();
}

int TReportDesignerDialog::nextNumber() const {
    // A new layout goes after every existing one, so the positions of the others stay as they are.
    int next = 1;
    static const QRegularExpression lead(QStringLiteral("^(\\d+)"));
    for (const QString& f : reportFiles()) {
        // Only the digits at the start of the bare file name count: with 01-a, 02-b and 07-c the
        // result is 8, and gaps are not filled. Names without leading digits are passed over, and
        // an empty list gives 1.
        const auto m = lead.match(QFileInfo(f).fileName());
        if (m.hasMatch()) next = qMax(next, m.captured(1).toInt() + 1);
    }
    return next;
}

QString TReportDesignerDialog::writeUserLayout(const ReportLayout& l, const QString& fileName) const {
    const QString dir = directory();
    QSaveFile out(QDir(dir).filePath(fileName));
    // The order matters: the folder must exist before QSaveFile can open its temporary file there.
    // Nothing appears under the final name until commit(), so a failed write leaves an earlier
    // file of that name as it was.
    if (!QDir().mkpath(dir) || !out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(l.toJson()).toJson(QJsonDocument::Indented)) < 0 || !out.commit())
        fail(m_host,
             QStringLiteral("Não foi possível gravar o relatório %1 em %2.").arg(l.title, nativePath(dir)));
    return out.fileName();
}

int TReportDesignerDialog::SaveAs(int index) {
    ReportLayout l = layoutAt(index);
    const QString title = titleDialog(l.title);
    if (title.isEmpty()) return -1;
    l.title = title;
    // The number is padded to two digits: 7 becomes 07, while 12 stays 12.
    const QString file = writeUserLayout(l, QStringLiteral("%1-%2%3")
                                                .arg(nextNumber(), 2, 10, QLatin1Char('0'))
                                                .arg(slug(title), kLayoutExtension));
    return int(reportFiles().indexOf(file));
}

int TReportDesignerDialog::Rename(int index) {
    ReportLayout l = layoutAt(index);
    if (l.shipped)
        fail(m_host,
             QStringLiteral("Os modelos que acompanham o programa não podem ser renomeados; use \"Salvar "
                            "como\" para fazer uma cópia sua."));
    const QString title = titleDialog(l.title);
    // An unchanged title returns the same index without touching the file or emitting
    // layoutsChanged; an empty one returns -1.
    if (title.isEmpty() || title == l.title) return title.isEmpty() ? -1 : index;
    // The number in front keeps the layout's place in the list.
    static const QRegularExpression lead(QStringLiteral("^(\\d+)-"));
    const auto m = lead.match(QFileInfo(l.file).fileName());
    const QString number =
        m.hasMatch() ? m.captured(1) : QStringLiteral("%1").arg(nextNumber(), 2, 10, QLatin1Char('0'));
    l.title = title;
    const QString file =
        writeUserLayout(l, QStringLiteral("%1-%2%3").arg(number, slug(title), kLayoutExtension));
    // The new file is written first, so a failed write leaves the old one in place. Two titles can
    // give the same slug and thus the same path; the comparison then keeps the file just written
    // from being removed.
    if (QFileInfo(file) != QFileInfo(l.file)) QFile::remove(l.file);
    const int at = int(reportFiles().indexOf(file));
    Q_EMIT layoutsChanged(at);
    return at;
}

bool TReportDesignerDialog::Delete(int index) {
    const QStringList files = reportFiles();
    // Checked before the index is used, because files[index] below needs a valid position.
    if (index < 0 || index >= files.size()) missingLayout(directory());
    const QString title = reportNames().value(index);
    if (isShipped(index))
        fail(m_host, QStringLiteral("Os modelos que acompanham o programa não podem ser excluídos."));
    if (!m_host.confirm(QStringLiteral("Excluir o modelo \"%1\"?").arg(title))) return false;
    if (!QFile::remove(files[index]))
        fail(m_host, QStringLiteral("Não foi possível excluir o arquivo %1.").arg(nativePath(files[index])));
    // The layout is gone, so there is no position to pass on.
    Q_EMIT layoutsChanged(-1);
    return true;
}

int TReportDesignerDialog::Edit(int index) {
    return editRun(run(index));
}

int TReportDesignerDialog::editRun(const std::shared_ptr<ReportRun>& r) {
    const std::optional<ReportLayout> edited = runEditor(m_host, r, dialogOwner());
    if (!edited) return -1;
    const ReportLayout& l = *edited;
    // The program's layouts are never written over: an edit of one becomes the user's own.
    QString name;
    // A user's layout already in directory() keeps its file name even when the title changed, so
    // 04-vendas stays 04-vendas. Anything else, including a layout whose file runEditor() cleared
    // for "save as new", gets the next number and a new name.
    if (!l.shipped && !l.file.isEmpty() &&
        QFileInfo(l.file).absolutePath() == QFileInfo(directory()).absoluteFilePath())
        name = QFileInfo(l.file).fileName();
    else
        name = QStringLiteral("%1-%2%3")
                   .arg(nextNumber(), 2, 10, QLatin1Char('0'))
                   .arg(slug(l.title), kLayoutExtension);
    const QString written = writeUserLayout(l, name);
    const int at = int(reportFiles().indexOf(written));
    Q_EMIT layoutsChanged(at);
    return at;
}

}  // namespace ore::report
