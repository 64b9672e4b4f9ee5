#include "busy.h"

#include "hostui.h"

#include <QApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QInputEvent>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

namespace ore::host {

void ActiveShowAvi(QWidget* form, int kind) {
    hostUi().busyStart(form, kind);
}

void DeactiveShowAvi() {
    hostUi().busyStop();
}

namespace {

int g_operations = 0;
int g_calls = 0;

// A modifier alone changes nothing on a screen; only what would have acted is worth a word.
bool actedInput(QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) return true;
    if (e->type() != QEvent::KeyPress) return false;
    switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return false;
        default:
            return !static_cast<QKeyEvent*>(e)->isAutoRepeat();
    }
}

bool isInput(QEvent::Type t) {
    switch (t) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// The input events a platform queues, the ones that can wait through a call; posted copies of them
// are dropped at the release.
constexpr QEvent::Type kQueued[] = {QEvent::KeyPress,
                                    QEvent::KeyRelease,
                                    QEvent::MouseButtonPress,
                                    QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick,
                                    QEvent::MouseMove,
                                    QEvent::Wheel,
                                    QEvent::ContextMenu,
                                    QEvent::TouchBegin,
                                    QEvent::TouchUpdate,
                                    QEvent::TouchEnd,
                                    QEvent::ShortcutOverride,
                                    QEvent::Shortcut};

// Milliseconds of the monotonic clock, cut to 32 bits: the X server stamps its events with the
// same clock, so a time stamp tells whether an event happened before a moment of ours.
quint32 monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

bool platformStampsWithMonotonicClock() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p.startsWith(QLatin1String("wayland"));
}

// The input events that carry the platform's time stamp.
bool isStamped(QEvent::Type t) {
    switch (t) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::Shortcut:
            return false;
        default:
            return isInput(t);
    }
}

// Passes of the event loop after a release during which queued input without a usable time stamp
// counts as queued before it. One pass takes what the platform had read, the next delivers it.
constexpr int kDrainPasses = 4;
// How long before a hold began an event may have waited in the queue: the checks of an operation
// run before its first call, with the event loop still.
constexpr quint32 kHoldMarginMs = 60 * 1000;

// One pass of the drain; a chain from an earlier release that is still queued is ignored.
struct PassEvent : QEvent {
    PassEvent(QEvent::Type type, int chain) : QEvent(type), chain(chain) {}
    int chain;
};

// A widget whose activation or focus news was kept from it, and what it last heard.
struct Belief {
    QPointer<QWidget> widget;
    bool value = false;
};

class InputGuard : public QObject {
public:
    InputGuard() : QObject(qApp) {
        m_passEvent = QEvent::Type(QEvent::registerEventType());
        m_reconcileEvent = QEvent::Type(QEvent::registerEventType());
        m_stampsUsable = platformStampsWithMonotonicClock();
        qApp->installEventFilter(this);
    }

    static InputGuard& instance() {
        static QPointer<InputGuard> guard;
        if (!guard) guard = new InputGuard;
        return *guard;
    }
    void hold() {
        if (m_depth++ == 0) {
            m_heldAt = monotonicMs();
            m_told = false;
        }
        m_guarded.removeAll(QPointer<QWidget>());
        // Every window on the screen now is one the user may have aimed at during the call; windows
        // that come later (a message, a problem list) were not there to be aimed at.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !isGuarded(w)) m_guarded << w;
        m_draining = false;
    }

    // drain false: the event loop ran through the hold (a call's wait), so nothing waited in the
    // queues that is not already gone.
    void release(bool drain = true) {
        if (m_depth == 0) return;
        if (--m_depth > 0) return;
        if (!drain) {
            if (!m_draining) m_guarded.clear();
            if (!m_believedActive.isEmpty() || !m_believedFocus.isEmpty())
                QCoreApplication::postEvent(this, new QEvent(m_reconcileEvent));
            return;
        }
        m_releasedAt = monotonicMs();
        // Input posted while the thread was busy is known to be old: gone at once.
        for (QEvent::Type t : kQueued) QCoreApplication::removePostedEvents(nullptr, t);
        m_draining = true;
        m_passes = kDrainPasses;
        QCoreApplication::postEvent(this, new PassEvent(m_passEvent, ++m_chain), Qt::LowEventPriority);
        if (!m_believedActive.isEmpty() || !m_believedFocus.isEmpty())
            QCoreApplication::postEvent(this, new QEvent(m_reconcileEvent));
    }

    bool held() const { return m_depth > 0; }

    void letThrough(QWidget* widget, std::function<void()> onEscape) {
        m_passage = widget;
        m_onEscape = widget ? std::move(onEscape) : std::function<void()>();
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == m_passEvent) {
            if (static_cast<PassEvent*>(e)->chain != m_chain || m_depth > 0 || !m_draining) return true;
            if (--m_passes > 0) {
                QCoreApplication::postEvent(this, new PassEvent(m_passEvent, m_chain), Qt::LowEventPriority);
            } else if (!m_stampsUsable) {
                endDrain();
            }
            return true;
        }
        if (e->type() == m_reconcileEvent) {
            if (m_depth == 0) reconcile();
            return true;
        }
        return QObject::event(e);
    }

    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (m_guarded.isEmpty()) return false;
        const QEvent::Type t = e->type();
        if (isInput(t)) {
            QWidget* window = guardedWindowOf(receiver, t);
            if (!window || !isStale(e)) return false;
            if (m_depth > 0 && passes(receiver, window, e)) return false;
            // An accepted override keeps the key from being taken for a shortcut.
            if (t == QEvent::ShortcutOverride) e->accept();
            if (m_depth == 0) return true;
            if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && m_onEscape &&
                m_passage && m_passage->isVisible()) {
                // Dropped at its first stop, so it cancels once.
                const auto cancel = m_onEscape;
                QMetaObject::invokeMethod(this, cancel, Qt::QueuedConnection);
                return true;
            }
            dropped(e);
            return true;
        }
        // A window closed from its frame in the middle of an operation would take the operation's
        // lists with it.
        if (t == QEvent::Close && m_depth > 0 && e->spontaneous() && guardedWindowOf(receiver, t)) {
            e->ignore();
            return true;
        }
        if (m_depth > 0 && keepFromScreen(receiver, e)) return true;
        return false;
    }

private:
    bool isGuarded(QWidget* w) const {
        for (const QPointer<QWidget>& g : m_guarded)
            if (g == w) return true;
        return false;
    }

    // The guarded window an event is aimed at, or null. Shortcuts reach actions, which belong to
    // whatever window has the keyboard.
    QWidget* guardedWindowOf(QObject* receiver, QEvent::Type t) const {
        if (receiver->isWidgetType()) {
            QWidget* w = static_cast<QWidget*>(receiver)->window();
            return isGuarded(w) ? w : nullptr;
        }
        QObject* target = receiver;
        if (t == QEvent::Shortcut) target = QGuiApplication::focusWindow();
        if (auto* window = qobject_cast<QWindow*>(target)) {
            for (const QPointer<QWidget>& g : m_guarded)
                if (g && g->windowHandle() == window) return g;
        }
        return nullptr;
    }

    // Input for the passage (the Cancel of a call): a click on it, or Escape.
    bool passes(QObject* receiver, QWidget* window, QEvent* e) {
        QWidget* passage = m_passage;
        if (!passage || !passage->isVisible()) return false;
        const QEvent::Type t = e->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove)
            return false;
        if (receiver->isWidgetType()) {
            auto* w = static_cast<QWidget*>(receiver);
            return w == passage || passage->isAncestorOf(w);
        }
        // Aimed at the window: it goes on to the widget under the pointer.
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        QWidget* under = window->childAt(at);
        return under && (under == passage || passage->isAncestorOf(under));
    }

    // What the user did in vain is said once a hold, while a call or the animation runs.
    void dropped(QEvent* e) {
        if (m_told || !actedInput(e)) return;
        if (g_calls == 0 && !hostUi().busyRunning()) return;
        m_told = true;
        // Not from inside the filter: what the notice does reaches the event loop's next pass.
        QMetaObject::invokeMethod(
            this, [] { hostUi().busyInputDropped(); }, Qt::QueuedConnection);
    }

    bool isStale(QEvent* e) {
        if (m_depth > 0) return true;
        if (!m_draining) return false;
        // After the release only what comes from the window system's queues can be old; what the
        // program sends itself is fresh.
        if (!e->spontaneous()) return false;
        if (e->type() == QEvent::Shortcut) return false;  // decided with its key's override
        const quint32 stamp =
            isStamped(e->type()) ? quint32(static_cast<QInputEvent*>(e)->timestamp()) : quint32(0);
        if (m_stampsUsable && stamp != 0) {
            // A stamp of this machine's clock falls within the hold (with a margin for the checks
            // that ran before it began) for what waited, after the release for what is fresh, and
            // never in the future. Anything else was stamped by another clock (a test's own).
            const qint32 sinceRelease = qint32(stamp - m_releasedAt);
            const qint32 sinceHold = qint32(stamp - (m_heldAt - kHoldMarginMs));
            const qint32 age = qint32(monotonicMs() - stamp);
            if (sinceRelease < 0 && sinceHold >= 0) return true;
            if (sinceRelease >= 0 && age >= -1000) {
                endDrain();
                return false;
            }
        }
        if (m_passes > 0) {
            m_passes = kDrainPasses;
            return true;
        }
        return false;
    }

    void endDrain() {
        m_draining = false;
        m_guarded.clear();
    }

    // Activation and the focus changes it brings run the screens' own reactions (a frame that puts
    // the focus back into a panel, an edit that reports it was left); they wait for the end of the
    // hold. The focus moves that the program makes itself go through.
    bool keepFromScreen(QObject* receiver, QEvent* e) {
        if (!receiver->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(receiver);
        switch (e->type()) {
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                if (!isGuarded(w->window())) return false;
                if (w->isWindow()) note(m_believedActive, w, e->type() == QEvent::WindowDeactivate);
                return true;
            case QEvent::ActivationChange:
                return isGuarded(w->window());
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::FocusAboutToChange: {
                if (static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason) return false;
                if (!isGuarded(w->window())) return false;
                if (e->type() != QEvent::FocusAboutToChange)
                    note(m_believedFocus, w, e->type() == QEvent::FocusOut);
                return true;
            }
            default:
                return false;
        }
    }

    // Only the first news kept from a widget says what it still believes.
    static void note(QHash<QWidget*, Belief>& beliefs, QWidget* w, bool believed) {
        auto it = beliefs.find(w);
        if (it == beliefs.end() || !it->widget) beliefs.insert(w, {w, believed});
    }

    // Tells the screens the activation and focus they missed, where the end state differs from what
    // they last heard.
    void reconcile() {
        const auto active = std::exchange(m_believedActive, {});
        for (const Belief& b : active) {
            QWidget* w = b.widget;
            if (!w || w->isActiveWindow() == b.value) continue;
            QEvent change(w->isActiveWindow() ? QEvent::WindowActivate : QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(w, &change);
            QEvent activation(QEvent::ActivationChange);
            QCoreApplication::sendEvent(w, &activation);
        }
        const auto focus = std::exchange(m_believedFocus, {});
        for (const Belief& b : focus) {
            QWidget* w = b.widget;
            if (!w) continue;
            const bool has = w == QApplication::focusWidget() && w->window()->isActiveWindow();
            if (has == b.value) continue;
            QFocusEvent change(has ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QCoreApplication::sendEvent(w, &change);
        }
    }

    int m_depth = 0;
    bool m_told = false;
    QPointer<QWidget> m_passage;
    std::function<void()> m_onEscape;
    QList<QPointer<QWidget>> m_guarded;
    bool m_draining = false;
    int m_passes = 0;
    int m_chain = 0;
    quint32 m_heldAt = 0;
    quint32 m_releasedAt = 0;
    bool m_stampsUsable = false;
    QEvent::Type m_passEvent = QEvent::None;
    QEvent::Type m_reconcileEvent = QEvent::None;
    // What the screens last heard, for the widgets whose news was kept from them.
    QHash<QWidget*, Belief> m_believedActive;
    QHash<QWidget*, Belief> m_believedFocus;
};

}  // namespace

OperationScope::OperationScope() {
    ++g_operations;
    holdInput();
}

OperationScope::~OperationScope() {
    --g_operations;
    releaseInput();
}

bool operationRunning() {
    return g_operations > 0 || hostUi().busyRunning();
}

void holdInput() {
    if (!qApp) return;
    InputGuard::instance().hold();
}

void releaseInput() {
    if (!qApp) return;
    InputGuard::instance().release();
}

bool inputHeld() {
    return qApp && InputGuard::instance().held();
}

void letInputThrough(QWidget* widget, std::function<void()> onEscape) {
    if (!qApp) return;
    InputGuard::instance().letThrough(widget, std::move(onEscape));
}

bool callRunning() {
    return g_calls > 0;
}

void awaitCall(const std::function<void()>& work, CallProgress& progress) {
    // Outside an operation (a screen connecting as it opens, the report's one call) nothing holds
    // the input and the screens expect the window system's news only afterwards: the call blocks as
    // it always did.
    if (!qApp || QThread::currentThread() != qApp->thread() || !operationRunning()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QEventLoop loop;
    holdInput();
    ++g_calls;
    hostUi().busyCall(&progress);
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Painting, timers and the accessibility bus go on; the input held goes nowhere.
    loop.exec();
    worker.join();
    hostUi().busyCall(nullptr);
    --g_calls;
    InputGuard::instance().release(false);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ore::host
