/*
 * Gives the grid screens their common behaviour: showing, activating and closing, the record
 * commands over dtsPadrao's data set, the name display and the page keys. Activation and close
 * events from Qt go through guard into the virtual handlers, so a derived screen changes a step by
 * overriding its handler. A close goes through only once the base FormClose has set
 * m_closeAccepted. FormCreate restores the kept size and columns under workplaceName, and an
 * accepted close keeps them under the same name, so the screen code has to be set before
 * FormCreate runs.
 */
#include "frmpadraogrid.h"

#include "consist.h"
#include "exportlist.h"
#include "help.h"
#include "icons.h"
#include "loadbpl.h"
#include "messages.h"
#include "pesquisa.h"
#include "workplace.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/keyhooks.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace ore::host {

TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent) : QWidget(parent) {
    buildUi();
}

TfrmPadraoGrid::~TfrmPadraoGrid() {
    // The data sets may be children of the derived screen and die after the name display.
    for (auto& c : m_nameConn) disconnect(c);
}

// --- Name display ---------------------------------------------------------------------------

void TfrmPadraoGrid::setNameField(const QString& fieldName) {
    m_nameField = fieldName;
    bindNameDisplay();
}

void TfrmPadraoGrid::bindNameDisplay() {
    // Runs from both setNameField and FormCreate, so the old connections go first; otherwise a row
    // change would refresh twice, or a replaced data set would go on refreshing the label.
    for (auto& c : m_nameConn) disconnect(c);
    if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet()) {
        auto refresh = [this]() { refreshNameDisplay(); };
        m_nameConn[0] = connect(ds, &ore::data::ClientDataSet::cursorMoved, this, refresh);
        m_nameConn[1] = connect(ds, &ore::data::ClientDataSet::reset, this, refresh);
        m_nameConn[2] = connect(ds, &ore::data::ClientDataSet::rowChanged, this, refresh);
        // destroyed is emitted when the ClientDataSet part of the object is already gone, so the
        // label is cleared without asking the data set anything.
        m_nameConn[3] = connect(ds, &QObject::destroyed, lblNome, &QLabel::clear);
    }
    refreshNameDisplay();
}

void TfrmPadraoGrid::aviso(const QString& text) {
    if (lblAviso) lblAviso->say(text);
}

void TfrmPadraoGrid::refreshNameDisplay() {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    QString text;
    // With no data set, no field name, a closed or empty set or an unknown field, the text stays
    // empty and the label is blanked instead of keeping the previous row's name.
    if (ds && !m_nameField.isEmpty() && ds->active() && !ds->isEmpty()) {
        if (ore::data::Field* f = ds->findField(m_nameField)) text = f->displayText();
    }
    lblNome->setText(text);
}

// --- Showing, activation, closing ------------------------------------------------------------

void TfrmPadraoGrid::showScreen() {
    // Only the first call wraps the screen in an MDI window; later calls find m_subWindow set and
    // just bring it forward.
    QMdiArea* area = mdiArea();
    if (area && !m_subWindow) {
        QSize wanted = size();
        // A size kept from a larger main window must still fit this one.
        if (keptScreenSize(workplaceName()).isValid() && !area->viewport()->size().isEmpty())
            wanted = wanted.boundedTo(area->viewport()->size());
        m_subWindow = area->addSubWindow(this);
        // Disposal belongs to FormClose, which uses deleteLater; the window must not also delete
        // itself on closing.
        m_subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        m_subWindow->setWindowIcon(windowIcon());
        // The screen's size is its window's, frame and title included, as its layout gives it.
        m_subWindow->resize(wanted);
        // The area signals for each of its windows, and with null when none is active, so both
        // tests are needed before this screen counts as activated.
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
            if (w && w == m_subWindow) runActivate();
        });
    }
    if (m_subWindow) {
        m_subWindow->showNormal();
        m_subWindow->raise();
        if (QMdiArea* a = m_subWindow->mdiArea()) a->setActiveSubWindow(m_subWindow);
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TfrmPadraoGrid::closeScreen() {
    // Closing the MDI window makes it close the widget inside, so both branches arrive at
    // closeEvent.
    if (m_subWindow)
        m_subWindow->close();
    else
        close();
}

void TfrmPadraoGrid::runActivate() {
    guard([this]() { FormActivate(this); });
}

void TfrmPadraoGrid::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Serves the top-level case only; inside an MDI area the subWindowActivated connection made in
    // showScreen does this work.
    if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow() && !m_subWindow)
        runActivate();
    if (event->type() == QEvent::WindowTitleChange && m_subWindow) m_subWindow->setWindowTitle(windowTitle());
}

void TfrmPadraoGrid::closeEvent(QCloseEvent* event) {
    // FormClose has already agreed, so a repeated close event passes without running it a second
    // time.
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    // A second close request that arrives while FormClose is still running, for instance while it
    // shows a question, is refused so that the handler is not entered again.
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    guard([this]() { FormClose(this); });
    m_closing = false;
    // An override that returns without calling the base FormClose leaves the flag false, and the
    // screen stays open.
    if (m_closeAccepted) {
        keepWorkplace();
        // A screen that goes away is no exit of the control that had the focus: drop the focus
        // first, or Qt hands it to the next control while hiding and that control's exit rules run
        // on a screen that is closing.
        if (QWidget* fw = QApplication::focusWidget(); fw && (fw == this || isAncestorOf(fw)))
            fw->clearFocus();
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Base handlers --------------------------------------------------------------------------

void TfrmPadraoGrid::FormCreate(QObject*) {
    pgcPadrao->SetActivePage(tshPadrao);
    if (m_subWindow) m_subWindow->setWindowTitle(windowTitle());
    // The derived constructor may have attached its data set after setNameField, so the display is
    // bound again here.
    bindNameDisplay();
    for (ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>()) {
        installListCommands(*grid);
        // The grid screens lock a column by the lowest bit of its field's tag: the person cannot
        // change it, so its title sorts.
        grid->lockedColumn = [grid](int column) {
            // Only the lowest bit counts: tag 3 locks the column, tag 2 does not. A column without
            // a field is not locked.
            const ore::data::Field* f = grid->dataModel()->fieldAt(column);
            return f && (f->tag() & 1);
        };
    }
    restoreWorkplace();
    // The derived screen's controls are all built by now.
    ore::widgets::nameControls(this);
}

void TfrmPadraoGrid::FormActivate(QObject*) {}

// Deletion is deferred because this runs inside closeEvent, which still uses the screen afterwards
// to keep its workplace. Deleting the MDI window takes the screen inside with it.
void TfrmPadraoGrid::FormClose(QObject*) {
    m_closeAccepted = true;
    if (m_subWindow)
        m_subWindow->deleteLater();
    else
        deleteLater();
}

void TfrmPadraoGrid::FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) {}

void TfrmPadraoGrid::dbgPadraoKeyDown(QObject*, int&, Qt::KeyboardModifiers) {}

void TfrmPadraoGrid::sbtIncluirClick(QObject*) {
    if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet(); ds && ds->active()) ds->append();
}

void TfrmPadraoGrid::sbtAlterarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    // The edit below relies on MensErro not returning when its second argument is true, since ds
    // may be null here.
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    ds->edit();
}

void TfrmPadraoGrid::sbtExcluirClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    // Any answer but Yes leaves the row alone.
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Excl"), MsgDlgType::Confirmation, mbYes | mbNo, 0) !=
        mrYes)
        return;
    ds->deleteRecord();
}

void TfrmPadraoGrid::sbtProcurarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    Procura(*ds);
}

void TfrmPadraoGrid::sbtVerificarClick(QObject*) {}

void TfrmPadraoGrid::sbtConfirmarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (ds && ds->inEditMode()) ds->post();
}

void TfrmPadraoGrid::sbtCancelarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (ds && ds->inEditMode()) ds->cancel();
}

void TfrmPadraoGrid::sbtImprimirClick(QObject*) {}

void TfrmPadraoGrid::setHelpTopic(const QString& page, const QString& section) {
    m_helpPage = page;
    m_helpSection = section;
}

void TfrmPadraoGrid::sbtAjudaClick(QObject*) {
    showHelpTopic(m_helpPage, m_helpSection, msgMensagensPadroes->Msg(QStringLiteral("SemAjuda")));
}

void TfrmPadraoGrid::sbtSairClick(QObject*) {
    closeScreen();
}

// --- Workplace and page keys ----------------------------------------------------------------

QString TfrmPadraoGrid::workplaceName() const {
    // The first non-empty of screen code, object name and class name is the key for the kept size
    // and columns; if it changed while the screen was open, they would be kept under another name
    // than they were read from.
    const QString code = lblCodTela->text().trimmed();
    if (!code.isEmpty()) return code;
    return objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
}

void TfrmPadraoGrid::restoreWorkplace() {
    const QString name = workplaceName();
    const QSize kept = keptScreenSize(name);
    if (kept.isValid()) resize(kept);
    for (ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>())
        if (!grid->objectName().isEmpty()) restoreColumns(name, *grid);
}

void TfrmPadraoGrid::keepWorkplace() {
    const QString name = workplaceName();
    // The outer window is measured because showScreen gives it the restored size: a frame kept at
    // 800x600 comes back as 800x600, not larger by its borders.
    const QWidget* frame = m_subWindow ? static_cast<QWidget*>(m_subWindow.data()) : this;
    // A maximised or minimised screen says nothing of the size the person gave it.
    if (!(frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        keepScreenSize(name, frame->size());
    for (const ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>())
        if (!grid->objectName().isEmpty()) keepColumns(name, *grid);
}

// The page's menu item shows it the way the screen wants pages shown (its checks, its availability);
// a key must not take another way.
QAction* TfrmPadraoGrid::pageItem(QWidget* page) const {
    // The & marks only the shortcut letter, so it is removed on both sides: "&Dados" matches
    // "Dados".
    const QString caption = pgcPadrao->tabText(pgcPadrao->indexOf(page)).remove(u'&');
    QList<QMenu*> menus;
    for (QAction* a : mnuPrincipal->actions())
        if (a->menu()) menus << a->menu();
    // Searches level by level, submenus going to the end of the queue, so an item nearer the menu
    // bar wins over a deeper one with the same caption.
    while (!menus.isEmpty()) {
        for (QAction* a : menus.takeFirst()->actions()) {
            if (a->menu())
                menus << a->menu();
            else if (!a->isSeparator() && a->text().remove(u'&') == caption)
                return a;
        }
    }
    return nullptr;
}

// True means the key is used up, even when no other page can be shown; false leaves it to whoever
// handles it next.
bool TfrmPadraoGrid::pageKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier) || modifiers & (Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    int step = 0;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, and both step back.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        step = key == Qt::Key_Backtab || shift ? -1 : 1;
    else if ((key == Qt::Key_PageDown || key == Qt::Key_PageUp) && !shift)
        step = key == Qt::Key_PageDown ? 1 : -1;
    else
        return false;
    const int count = pgcPadrao->count();
    const int from = pgcPadrao->currentIndex();
    // Tries each other page at most once and never returns to the current one. With no page or a
    // single one the loop is skipped, so the modulo never sees a zero count.
    for (int pass = 1; pass < count; ++pass) {
        // C++ keeps the sign in %, hence the second round: with 4 pages, from 0 and step -1, -1 %
        // 4 is -1, plus 4 gives 3, the last page.
        const int i = ((from + step * pass) % count + count) % count;
        QWidget* page = pgcPadrao->widget(i);
        if (!pgcPadrao->isTabVisible(i) || !pgcPadrao->pageEnabled(page)) continue;
        QAction* item = pageItem(page);
        // A disabled menu item rules its page out even if the tab itself could be used.
        if (item && !item->isEnabled()) continue;
        if (item)
            item->trigger();
        else
            pgcPadrao->setCurrentIndex(i);  // as the page's tab would
        break;
    }
    return true;
}

}  // namespace ore::host
