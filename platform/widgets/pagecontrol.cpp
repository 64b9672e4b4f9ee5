#include "pagecontrol.h"

#include "focustracker.h"
#include "guard.h"

#include <QApplication>
#include <QEvent>
#include <QTabBar>

namespace ore::widgets {

namespace {
const char* const kEnabled = "ore_pageEnabled";
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        applyEnabled();
        if (!m_programmatic) userSwitched(index);
    });
}

int PageControl::addPage(QWidget* page, const QString& caption) {
    page->setProperty(kEnabled, true);
    m_programmatic = true;
    const int i = addTab(page, caption);
    m_programmatic = false;
    return i;
}

void PageControl::SetActivePage(QWidget* page) {
    const int i = indexOf(page);
    if (i < 0) return;
    m_programmatic = true;
    setCurrentIndex(i);
    m_programmatic = false;
    applyEnabled();
}

void PageControl::setPageEnabled(QWidget* page, bool enabled) {
    if (indexOf(page) < 0) return;
    page->setProperty(kEnabled, enabled);
    applyEnabled();
}

bool PageControl::pageEnabled(QWidget* page) const {
    const QVariant v = page ? page->property(kEnabled) : QVariant();
    return !v.isValid() || v.toBool();
}

void PageControl::setPageVisible(QWidget* page, bool visible) {
    const int i = indexOf(page);
    if (i < 0) return;
    m_programmatic = true;
    setTabVisible(i, visible);
    m_programmatic = false;
}

// A disabled page keeps being shown while it is the current one (only its contents are locked);
// its tab refuses the user once another page is shown.
void PageControl::applyEnabled() {
    const bool was = m_programmatic;
    m_programmatic = true;
    for (int i = 0; i < count(); ++i) {
        QWidget* page = widget(i);
        const bool on = pageEnabled(page);
        page->setEnabled(on);
        tabBar()->setTabEnabled(i, on || i == currentIndex());
    }
    m_programmatic = was;
}

void PageControl::tabInserted(int index) {
    QTabWidget::tabInserted(index);
    if (QWidget* page = widget(index)) page->installEventFilter(this);
}

// The focus inside a page being hidden, whoever switches the page (a tab clicked, Ctrl+Tab, the
// program), stays with the page control: Qt would pass it on along the tab order, into whatever
// control comes next, and that control's enter would run. Only a page switch hides the page itself;
// the window being minimised (or anything else hiding an ancestor) tells every page it is hidden too,
// and the focus must then stay where it is, a cell being typed into among them.
bool PageControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && !event->spontaneous() && watched->isWidgetType() &&
        indexOf(static_cast<QWidget*>(watched)) >= 0 && static_cast<QWidget*>(watched)->isHidden()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && static_cast<QWidget*>(watched)->isAncestorOf(focus))
            tabBar()->setFocus(Qt::OtherFocusReason);
    }
    return QTabWidget::eventFilter(watched, event);
}

void PageControl::userSwitched(int) {
    if (onChange) guarded(onChange);
}

void PageControl::setOnExit(std::function<void()> handler) {
    FocusTracker::onExit(this, std::move(handler));
}

}  // namespace ore::widgets
