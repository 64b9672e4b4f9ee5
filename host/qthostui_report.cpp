// The progress dialog and the file chooser of QtHostUi, which the report designer needs for long
// runs and for the files it writes.

#include "qthostui.h"

#include <QApplication>
#include <QFileDialog>
#include <QProgressDialog>

namespace ore::host {

void QtHostUi::progressStart(const QString& text, int maximum) {
    progressStop();
    m_progress = new QProgressDialog(text, QStringLiteral("Cancelar"), 0, qMax(1, maximum), dialogParent());
    m_progress->setObjectName(QStringLiteral("dlgProgresso"));
    m_progress->setWindowTitle(QStringLiteral("Aguarde"));
    m_progress->setWindowModality(Qt::WindowModal);
    // A run that ends within this time shows no dialog at all.
    m_progress->setMinimumDuration(600);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setValue(0);
}

bool QtHostUi::progressStep(int value) {
    if (!m_progress) return true;
    // A window-modal progress dialog runs the events itself, so the Cancel button is seen.
    m_progress->setValue(qMin(value, m_progress->maximum()));
    return !m_progress->wasCanceled();
}

void QtHostUi::progressStop() {
    if (!m_progress) return;
    m_progress->hide();
    delete m_progress.data();
}

QString QtHostUi::saveFileName(const QString& title, const QString& suggested, const QString& filter) {
    // The caller asks about overwriting in its own words, once.
    return QFileDialog::getSaveFileName(dialogParent(), title, suggested, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

}  // namespace ore::host
