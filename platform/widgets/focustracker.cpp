#include "focustracker.h"

#include "guard.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QWidget>

namespace ore::widgets {

// The form a widget belongs to: its window, or the MDI child it sits in (each child is a form of
// its own, as in the host).
QWidget* FocusTracker::formOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->isWindow() || qobject_cast<QMdiSubWindow*>(p)) return p;
    return nullptr;
}

FocusTracker& FocusTracker::instance() {
    static QPointer<FocusTracker> tracker;
    if (!tracker) tracker = new FocusTracker;
    return *tracker;
}

FocusTracker::FocusTracker() : QObject(qApp) {
    connect(qApp, &QApplication::focusChanged, this, &FocusTracker::focusChanged);
}

FocusTracker::Entry& FocusTracker::entry(QWidget* w) {
    auto it = m_entries.find(w);
    if (it == m_entries.end()) {
        it = m_entries.insert(w, Entry{w, {}, {}});
        connect(w, &QObject::destroyed, this, [this, w] { m_entries.remove(w); });
        // A widget registered while it already holds the focus counts as entered.
        QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == w || w->isAncestorOf(focus))) {
            QWidget* window = formOf(focus);
            auto& chain = m_entered[window];
            chain.clear();
            for (QWidget* c : trackedChain(focus)) chain.append(c);
        }
    }
    return it.value();
}

void FocusTracker::onEnter(QWidget* widget, Handler handler) {
    if (widget) instance().entry(widget).enter = std::move(handler);
}

void FocusTracker::onExit(QWidget* widget, Handler handler) {
    if (widget) instance().entry(widget).exit = std::move(handler);
}

QList<QWidget*> FocusTracker::trackedChain(QWidget* w) const {
    QList<QWidget*> chain;
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (m_entries.contains(p)) chain.prepend(p);
        if (p->isWindow() || qobject_cast<QMdiSubWindow*>(p)) break;
    }
    return chain;
}

void FocusTracker::focusChanged(QWidget*, QWidget* now) {
    // Leaving for no widget (the application lost the activation) is no exit; the chain of the
    // window waits for the focus to come back.
    if (!now) return;
    dispatch(formOf(now));
}

// Each form keeps its own chain: focus going to another form (a dialog, another MDI child, the MDI
// area of the main window) is no exit, and a dialog opened by a handler gets its enters and exits
// while the handler of the form below waits. The form pointer is only a key here, never used.
void FocusTracker::dispatch(QWidget* window) {
    // A handler that moves the focus makes the running dispatch of its window head for the new target.
    if (m_dispatching.contains(window)) return;
    m_dispatching.insert(window);
    for (;;) {
        QWidget* target = QApplication::focusWidget();
        // A form being closed takes the focus to its frame first (an MDI child) or hands it around
        // inside while hidden: no exit for either.
        if (!target || formOf(target) != window || !target->isVisible() ||
            qobject_cast<QMdiSubWindow*>(target))
            break;
        // Handlers may register widgets (and so touch m_entered): work on a copy, saved before each call.
        QList<QPointer<QWidget>> chain = m_entered.value(window);
        auto save = [&] { m_entered[window] = chain; };
        auto holds = [](QWidget* container, QWidget* w) {
            return container == w || container->isAncestorOf(w);
        };
        bool moved = false;
        bool aborted = false;
        // Runs w's handler, if any; true when the chain must stop (the handler aborted or moved the focus).
        auto run = [&](QWidget* w, Handler Entry::*which) {
            const auto it = m_entries.constFind(w);
            if (it == m_entries.constEnd() || !((*it).*which)) return false;
            const Handler h = (*it).*which;
            aborted = !guarded(h);
            moved = !aborted && QApplication::focusWidget() != target;
            return aborted || moved;
        };

        // Exits, innermost first.
        while (!chain.isEmpty()) {
            QPointer<QWidget> w = chain.last();
            if (w && holds(w, target)) break;
            chain.removeLast();
            save();
            if (w && run(w, &Entry::exit)) break;
        }
        // Enters, outermost first.
        if (!aborted && !moved) {
            const QList<QWidget*> wanted = trackedChain(target);
            for (QWidget* w : wanted) {
                bool in = false;
                for (const auto& c : chain) in = in || c == w;
                if (in) continue;
                chain.append(w);
                save();
                if (run(w, &Entry::enter)) break;
            }
        }
        if (aborted) {
            // The focus stays where the handler put it; it counts as entered there, silently.
            QWidget* focus = QApplication::focusWidget();
            if (focus) {
                auto& c = m_entered[formOf(focus)];
                c.clear();
                for (QWidget* w : trackedChain(focus)) c.append(w);
            }
            break;
        }
        save();
        if (!moved) break;
    }
    m_dispatching.remove(window);
}

}  // namespace ore::widgets
