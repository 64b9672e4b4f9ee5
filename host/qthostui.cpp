#include "qthostui.h"

#include "busy.h"
#include "busyoverlay.h"
#include "loadbpl.h"
#include "searchdialog.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <widgets/accessibility.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

// The host's message boxes, searches, modal runs and busy animation. The search and find dialogs:
// searchdialog.cpp; the busy overlay: busyoverlay.cpp; the export chooser: qthostui_export.cpp;
// progress and the save chooser: qthostui_report.cpp.

namespace ore::host {

namespace {

QString titleFor(MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning:
            return QStringLiteral("Aviso");
        case MsgDlgType::Error:
            return QStringLiteral("Erro");
        case MsgDlgType::Information:
            return QStringLiteral("Informação");
        case MsgDlgType::Confirmation:
            return QStringLiteral("Confirmação");
        case MsgDlgType::Custom:
            break;
    }
    // Custom has no title of its own and takes the application's name; so does a value outside the
    // enumeration.
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon iconFor(MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning:
            return QMessageBox::Warning;
        case MsgDlgType::Error:
            return QMessageBox::Critical;
        case MsgDlgType::Information:
            return QMessageBox::Information;
        case MsgDlgType::Confirmation:
            return QMessageBox::Question;
        case MsgDlgType::Custom:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// --- QtHostUi -------------------------------------------------------------------------------

QtHostUi::QtHostUi() = default;

QtHostUi::~QtHostUi() {
    busyStop();
}

QWidget* QtHostUi::dialogParent() {
    return dialogOwner();
}

void QtHostUi::showError(const QString& text) {
    messageDialog(text, MsgDlgType::Error, mbOK, 0);
}

void QtHostUi::showInformation(const QString& text) {
    messageDialog(text, MsgDlgType::Information, mbOK, 0);
}

int QtHostUi::messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) {
    (void)helpContext;
    QMessageBox box(iconFor(type), titleFor(type), text, QMessageBox::NoButton, dialogParent());
    // The box is an alert called by its title; its text is also its description, so that what it
    // says is read with it (the box announces itself when it appears).
    box.setAccessibleDescription(text);
    struct B {
        int flag;
        const char* caption;
        QMessageBox::ButtonRole role;
        int result;
    };
    static const B all[] = {
        {mbYes, "Sim", QMessageBox::YesRole, mrYes},
        {mbNo, "Não", QMessageBox::NoRole, mrNo},
        {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
    };
    if (buttons == 0) buttons = mbOK;
    QHash<QAbstractButton*, int> results;
    QPushButton* first = nullptr;
    for (const B& b : all) {
        if (!(buttons & b.flag)) continue;
        QPushButton* pb = box.addButton(QString::fromUtf8(b.caption), b.role);
        pb->setObjectName(QString::fromUtf8(b.caption));
        results.insert(pb, b.result);
        if (!first) first = pb;
    }
    box.setDefaultButton(first);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && results.contains(clicked)) return results.value(clicked);
    // Closed without a button: the answer that does least.
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrOk;
}

void QtHostUi::showProblemList(ore::data::ClientDataSet& rows, const QString& message) {
    auto entry = reinterpret_cast<IniProcParamsFn>(moduleSymbol(QStringLiteral("ORE00610"), "IniProcParams"));
    // The order is fixed by the receiver: handle, then message. rows must stay alive until entry
    // returns, which is after the dialog closes.
    const QVariantList params{QVariant(registerObject(&rows)), QVariant(message)};
    entry(&params);
}

bool QtHostUi::listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                          QString& list) {
    ore::data::ClientDataSet* ds = source.dataSet();
    if (!ds) return false;
    ore::data::Field& key = ds->fieldByName(keyField);
    SearchDialog dlg(*ds, title, true, dialogParent());
    // The codes already chosen come up selected, so that a new search starts from them.
    const QStringList chosen = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Keys are read from the data set and not from the table, as the key field need not be a
    // visible column. keys[r] belongs to table row r.
    QStringList keys;
    for (int r = 0; r < ds->recordCount(); ++r) {
        ore::data::ClientDataSet::ActiveRowScope scope(*ds, r);
        keys << key.asString();
    }
    // Keys are trimmed before comparing, so a padded "0001  " matches "0001" in the list. Select
    // adds each row to those already picked instead of replacing them, and Rows extends column 0
    // to the full line.
    for (int r = 0; r < keys.size(); ++r)
        if (chosen.contains(keys[r].trimmed()))
            dlg.table()->selectionModel()->select(dlg.table()->model()->index(r, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (dlg.exec() != QDialog::Accepted) return false;
    // OK with nothing picked is a choice too: the list becomes empty.
    QStringList picked;
    // Rows come in ascending order, so the result follows the data set and not the clicks: picking
    // row 2 and then row 0 gives the key of row 0 first.
    for (int r : dlg.pickedRows()) picked << keys.value(r).trimmed();
    list = picked.join(QLatin1Char(','));
    return true;
}

bool QtHostUi::pickRow(ore::data::DataSource& source, const QString& title) {
    ore::data::ClientDataSet* ds = source.dataSet();
    if (!ds) return false;
    SearchDialog dlg(*ds, title, false, dialogParent());
    if (ds->recNo() >= 0) dlg.table()->selectRow(ds->recNo());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> rows = dlg.pickedRows();
    // OK with no visible row picked counts as a cancel, and the current record stays.
    if (rows.isEmpty()) return false;
    ds->moveTo(rows.first());
    return true;
}

void QtHostUi::findDialog(ore::data::ClientDataSet& dataSet) {
    runFindDialog(dataSet, dialogParent());
}

int QtHostUi::runModal(QWidget& screen) {
    // A QDialog brings its own loop and result. Any other widget gets a loop here and returns
    // mrNone, having no result to give.
    if (auto* d = qobject_cast<QDialog*>(&screen)) return d->exec();
    // The screen may be deleted while the loop runs; the guard then turns null and the filter is
    // not removed from a dead object.
    QPointer<QWidget> guard(&screen);
    // Modality has to be set before show, as Qt does not apply it to a window already visible.
    screen.setWindowModality(Qt::ApplicationModal);
    screen.show();
    QEventLoop loop;
    struct Watch : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Close) loop->quit();
            return false;
        }
    } watch;
    watch.loop = &loop;
    screen.installEventFilter(&watch);
    QObject::connect(&screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (guard) guard->removeEventFilter(&watch);
    return mrNone;
}

void QtHostUi::busyStart(QWidget* over, int kind) {
    removeOverlay();
    if (!m_busy) {
        m_busy = true;
        holdInput();
    }
    QWidget* target = over ? over->window() : static_cast<QWidget*>(mainWindow());
    if (!target) target = QApplication::activeWindow();
    if (!target || !target->isVisible()) return;
    m_overlay = new BusyOverlay(target, kind);
    m_overlay->show();
    m_overlay->raise();
    ore::widgets::announce(m_overlay);
    // Painted now, before the checks that may precede the call. Nothing else is let through:
    // running the event loop here would hand the screen the activation and focus changes waiting in
    // the queue (and with them its panel and focus handlers) in the middle of the operation. Only
    // the repaints already asked for are done; the call's wait keeps the loop going (awaitCall).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    m_overlay->repaint();
}

void QtHostUi::busyStop() {
    removeOverlay();
    // Input is released once for the one time it was held, so a stop without a start changes
    // nothing.
    if (m_busy) {
        m_busy = false;
        releaseInput();
    }
}

void QtHostUi::removeOverlay() {
    // The pointer turns null when the covered window was deleted together with its overlay. The
    // delete is immediate, because deleteLater would depend on an event loop that may not be
    // running.
    if (m_overlay) {
        m_overlay->hide();
        delete m_overlay.data();
    }
}

void QtHostUi::busyCall(CallProgress* progress) {
    if (m_overlay) m_overlay->follow(progress);
}

void QtHostUi::busyInputDropped() {
    if (m_overlay) m_overlay->sayInputDropped();
}

bool QtHostUi::busyRunning() const {
    return m_busy;
}

QWidget* QtHostUi::busyOverlay() const {
    return m_overlay.data();
}

}  // namespace ore::host
