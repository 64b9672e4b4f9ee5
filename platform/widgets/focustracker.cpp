#include "focustracker.h"

#include "accessibility.h"

#include "guard.h"

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ore::widgets {

namespace {

// The menu bar takes the focus while a menu is open from the keyboard; that is no move to a
// control, and the focus goes back where it was when the menu closes.
bool inMenu(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<QMenuBar*>(p) || qobject_cast<QMenu*>(p)) return true;
    return false;
}

bool usableFocus(QWidget* w) {
    return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

}  // namespace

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
    // Activation hands the focus around synchronously and then announces the new focus window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { m_activating = false; });
    qApp->installEventFilter(this);
}

QWidget* FocusTracker::settledFocus(QWidget* form) {
    return instance().m_settled.value(form);
}

bool FocusTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType()) m_reason = static_cast<QFocusEvent*>(event)->reason();
            break;
        case QEvent::WindowActivate:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && !m_activating) {
                m_activating = true;
                // Where the platform announces no focus window, the activation has ended once the
                // events already queued are through.
                QTimer::singleShot(0, this, [this] { m_activating = false; });
            }
            break;
        case QEvent::KeyPress:
            m_activating = false;
            break;
        case QEvent::Show:
            // A dialog hands the activation back to the window it came over when it closes. A window
            // manager does that; without one nothing is active afterwards and the keyboard goes nowhere.
            if (watched->isWidgetType()) {
                auto* w = static_cast<QWidget*>(watched);
                if (!w->isWindow() || !(qobject_cast<QDialog*>(w) || w->isModal())) break;
                // Dialogs in a row (one problem list after the other): the window system may still
                // hold the last one, already hidden, for active.
                QWidget* active = QApplication::activeWindow();
                if (!active || !active->isVisible()) active = m_lastReturn;
                if (!active && w->parentWidget()) active = w->parentWidget()->window();
                if (active && active != w) m_returnTo.insert(w, active);
            }
            break;
        case QEvent::Hide:
            if (watched->isWidgetType() && m_returnTo.contains(static_cast<QWidget*>(watched))) {
                const QPointer<QWidget> back = m_returnTo.take(static_cast<QWidget*>(watched));
                m_lastReturn = back;
                QTimer::singleShot(0, this, [back] {
                    // The window system may not have told yet that the dialog lost the activation.
                    // Another modal window in front keeps it, unless that is the one handed back to
                    // (a message over a modal screen).
                    QWidget* active = QApplication::activeWindow();
                    QWidget* modal = QApplication::activeModalWidget();
                    if (back && back->isVisible() && (!active || !active->isVisible()) &&
                        (!modal || modal == back))
                        back->activateWindow();
                });
            }
            break;
        case QEvent::MouseButtonPress:
            m_activating = false;
            m_eatRelease = false;
            if (m_eatPress) {
                m_eatPress = false;
                m_eatRelease = true;
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (m_eatRelease) return true;
            break;
        case QEvent::MouseButtonRelease:
            if (m_eatRelease) {
                m_eatRelease = false;
                return true;
            }
            break;
        default:
            break;
    }
    return false;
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
            settle(window, focus);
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

void FocusTracker::focusChanged(QWidget* old, QWidget* now) {
    // Leaving for no widget (the application lost the activation) is no exit; the chain of the
    // form waits for the focus to come back.
    if (!now || inMenu(now)) return;
    const int reason = m_reason;
    QWidget* form = formOf(now);
    // The MDI frame itself takes the focus when its child's control goes away or the child is
    // activated with nothing to restore; the operator never works in the frame. The frame is left
    // to finish its own focus handling first (a menu opening goes through it too).
    if (auto* frame = qobject_cast<QMdiSubWindow*>(now)) {
        QTimer::singleShot(0, this, [this, frame = QPointer<QMdiSubWindow>(frame)] {
            if (frame && QApplication::focusWidget() == frame && !QApplication::activePopupWidget())
                restore(frame);
        });
        return;
    }
    const bool fromElsewhere = !old || formOf(old) != form || inMenu(old);
    if (!m_dispatching.isEmpty() && !m_dispatching.contains(form)) ++m_foreign;
    if (m_dispatching.contains(form)) {
        // A handler of this form is running: a move it makes is where its dispatch heads next; the
        // focus coming back from a dialog it opened goes where the dispatch stands.
        if (!fromElsewhere)
            settle(form, now);
        else
            restore(now);
        return;
    }
    // While an activation hands the focus around, the MDI frame may move it on along the tab order
    // as if Tab had been pressed; the program's own moves (a handler's setFocus) stand.
    const bool handedOn = m_activating && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                           reason == Qt::ActiveWindowFocusReason);
    const bool byUser = reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
    if (!byUser && (fromElsewhere || handedOn) && restore(now)) return;
    const int foreign = m_foreign;
    const DispatchResult ran = dispatch(form);
    // A click whose move set off a dialog or was refused was not meant for what is under the
    // pointer now.
    if (reason == Qt::MouseFocusReason && (ran.aborted || m_foreign != foreign)) {
        // The press that moved the focus is delivered after this returns, in the same call.
        m_eatPress = true;
        QTimer::singleShot(0, this, [this] { m_eatPress = false; });
    }
}

void FocusTracker::settle(QWidget* form, QWidget* control) {
    m_settled[form] = control;
    QWidget* host = nullptr;
    for (QWidget* p = control ? control->parentWidget() : nullptr; p && formOf(p) == form;
         p = p->parentWidget())
        if (p->focusPolicy() != Qt::NoFocus && !qobject_cast<QMdiSubWindow*>(p)) {
            host = p;
            break;
        }
    m_settledHost[form] = host ? host : control;
}

// Puts the focus back on the form's settled control when it came back elsewhere; true when it did.
bool FocusTracker::restore(QWidget* now) {
    static bool restoring = false;
    QWidget* form = formOf(now);
    QWidget* settled = m_settled.value(form);
    // A control that went away while it had the focus (a cell editor closed) leaves its nearest
    // container that takes the focus (the grid).
    if (!usableFocus(settled)) settled = m_settledHost.value(form);
    if (restoring || settled == now || !usableFocus(settled) || formOf(settled) != form) return false;
    restoring = true;
    settled->setFocus(Qt::OtherFocusReason);
    restoring = false;
    return true;
}

// Each form keeps its own chain: focus going to another form (a dialog, another MDI child, the MDI
// area of the main window) is no exit, and a dialog opened by a handler gets its enters and exits
// while the handler of the form below waits. The form pointer is only a key here, never used.
FocusTracker::DispatchResult FocusTracker::dispatch(QWidget* window) {
    m_dispatching.insert(window);
    bool ranAny = false;
    bool abortedAny = false;
    QWidget* target = QApplication::focusWidget();
    QWidget* const first = target;
    for (;;) {
        // A form being closed takes the focus to its frame first (an MDI child) or hands it around
        // inside while hidden: no exit for either.
        if (!target || formOf(target) != window || !target->isVisible() ||
            qobject_cast<QMdiSubWindow*>(target))
            break;
        settle(window, target);
        // Handlers may register widgets (and so touch m_entered): work on a copy, saved before each call.
        QList<QPointer<QWidget>> chain = m_entered.value(window);
        auto save = [&] { m_entered[window] = chain; };
        auto holds = [](QWidget* container, QWidget* w) {
            return container == w || container->isAncestorOf(w);
        };
        bool moved = false;
        bool aborted = false;
        // Runs w's handler, if any; true when the chain must stop (the handler aborted or moved the
        // focus to another control of the form).
        auto run = [&](QWidget* w, Handler Entry::*which) {
            const auto it = m_entries.constFind(w);
            if (it == m_entries.constEnd() || !((*it).*which)) return false;
            const Handler h = (*it).*which;
            ranAny = true;
            aborted = !guarded(h);
            moved = !aborted && m_settled.value(window) != target;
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
            abortedAny = true;
            // The focus stays where the handler put it; it counts as entered there, silently. A
            // handler that showed a message and then moved the focus did so while its window was not
            // active: the move is only in the form's own focus widget, which the window's
            // reactivation gives the keyboard to.
            QWidget* focus = m_settled.value(window);
            QWidget* now = QApplication::focusWidget();
            QWidget* own = window->focusWidget();
            if (now && formOf(now) == window)
                focus = now;
            else if (own && formOf(own) == window && usableFocus(own))
                focus = own;
            if (focus) {
                auto& c = m_entered[formOf(focus)];
                c.clear();
                for (QWidget* w : trackedChain(focus)) c.append(w);
                settle(formOf(focus), focus);
            }
            break;
        }
        save();
        if (!moved) break;
        target = m_settled.value(window);
    }
    m_dispatching.remove(window);
    // Qt tells assistive technology of the move it is making once this returns: a move that a
    // handler refused or turned elsewhere must not be heard after the real one.
    if (ranAny && first && QApplication::focusWidget() != first) dropLateFocus(first);
    // A dialog opened by a handler has closed and nothing took the focus back (no window manager to
    // reactivate the window): give it back to where the form stands.
    QWidget* settled = m_settled.value(window);
    QWidget* focus = QApplication::focusWidget();
    if (ranAny && usableFocus(settled) && (!focus || formOf(focus) != window) &&
        !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
        settled->setFocus(Qt::OtherFocusReason);
        if (!settled->window()->isActiveWindow()) settled->window()->activateWindow();
    }
    return {ranAny, abortedAny};
}

}  // namespace ore::widgets
