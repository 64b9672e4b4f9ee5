/*
 * Passes key presses through hooks that may swallow or change them before the control reacts.
 * KeyPreview filters the whole application's events and hands those of its form's focus widget to
 * runKeyHooks, which a control can also call with its own hooks. A changed key goes out as a new
 * event, and a per-thread list of events being re-sent keeps the same hooks from running on it
 * twice.
 */
#include "keyhooks.h"

#include "guard.h"

#include <QApplication>
#include <QWidget>

namespace ore::widgets {

namespace {
// Events re-sent after a hook changed their key; nested sends stack up.
thread_local QList<std::pair<const QEvent*, const KeyHooks*>> t_resent;
}  // namespace

bool alreadyHooked(const QEvent* event, const KeyHooks* hooks) {
    for (const auto& [e, h] : t_resent)
        if (e == event && (h == hooks || !h)) return true;
    return false;
}

bool sendHooked(QObject* receiver, QEvent* event, const KeyHooks* hooks) {
    t_resent.append({event, hooks});
    const bool r = QCoreApplication::sendEvent(receiver, event);
    // Entries are matched by address, so one left behind could make a later event at the same
    // address look already hooked.
    t_resent.removeOne(std::pair<const QEvent*, const KeyHooks*>(event, hooks));
    return r;
}

QChar typedChar(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Delete) return {};
    const QString text = event.text();
    if (text.isEmpty()) return {};
    const QChar c = text.at(0);
    // Some platforms give 0x7f as the text of an editing key such as Ctrl+Backspace; it counts as
    // no character.
    if (c == QChar(0x7f)) return {};
    return c;
}

bool runKeyHooks(const KeyHooks& hooks, QObject* receiver, QKeyEvent* event,
                 const std::function<bool(const QKeyEvent&)>& keyDown) {
    if (event->type() != QEvent::KeyPress || alreadyHooked(event, &hooks)) return false;
    if (!hooks.onKeyDown && !hooks.onKeyPress) return false;

    int key = event->key();
    const QChar original = typedChar(*event);
    QChar ch = original;
    bool ok = true;
    if (hooks.onKeyDown) ok = guarded([&] { hooks.onKeyDown(key, event->modifiers()); });
    if (!ok || key == 0) {
        event->accept();
        return true;
    }
    // keyDown receives the original event, so it is skipped once onKeyDown has put another key in
    // its place.
    if (keyDown && key == event->key()) {
        bool took = false;
        guarded([&] { took = keyDown(*event); });
        if (took) {
            event->accept();
            return true;
        }
    }
    // Tests the original character, so arrows and Delete never reach onKeyPress.
    if (hooks.onKeyPress && !original.isNull()) {
        ok = guarded([&] { hooks.onKeyPress(ch); });
        if (!ok || ch.isNull()) {
            event->accept();
            return true;
        }
    }
    // If onKeyPress turns '.' into ',', key still equals event->key() but ch differs from
    // original, so a new event goes out with the old key code and the text ",".
    if (key == event->key() && ch == original) return false;

    // A hook changed the key: deliver the changed key in place of the original.
    const QString text = ch.isNull() ? QString() : QString(ch);
    QKeyEvent changed(QEvent::KeyPress, key, event->modifiers(), event->nativeScanCode(),
                      event->nativeVirtualKey(), event->nativeModifiers(), text, event->isAutoRepeat(),
                      event->count());
    sendHooked(receiver, &changed, &hooks);
    event->accept();
    return true;
}

KeyPreview::KeyPreview(QWidget* form) : QObject(form), m_form(form) {
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() {
    // qApp is null once the application object is gone, which a form may outlive.
    if (qApp) qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Key events travel up to the parents when ignored; only the first delivery, to the focus
    // widget, is the key the form previews.
    if (!w || w != QApplication::focusWidget()) return false;
    // isAncestorOf is false for the form itself, hence the separate test, and false across window
    // borders, so a dialog parented to the form is not previewed.
    if (w != m_form && !m_form->isAncestorOf(w)) return false;
    return runKeyHooks(hooks, w, static_cast<QKeyEvent*>(event));
}

}  // namespace ore::widgets
