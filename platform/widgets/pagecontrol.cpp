#include "pagecontrol.h"

#include "focustracker.h"
#include "guard.h"

#include <QApplication>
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
    // The focus inside the page being hidden stays with the page control; Qt would pass it on
    // along the tab order, into whatever control comes next.
    QWidget* focus = QApplication::focusWidget();
    QWidget* shown = currentWidget();
    if (focus && shown && shown != page && shown->isAncestorOf(focus))
        tabBar()->setFocus(Qt::OtherFocusReason);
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

void PageControl::userSwitched(int) {
    if (onChange) guarded(onChange);
}

void PageControl::setOnExit(std::function<void()> handler) {
    FocusTracker::onExit(this, std::move(handler));
}

}  // namespace ore::widgets
