#pragma once

#include "widgetsexport.h"

#include <QChar>
#include <QKeyEvent>
#include <QObject>
#include <functional>

namespace ore::widgets {

// Key handlers that see a key before the control does. onKeyDown gets the Qt key code
// (Qt::Key_Delete, Qt::Key_Down, Qt::Key_Tab; Shift+Tab arrives as Qt::Key_Backtab) by
// reference; onKeyPress gets the typed character (Backspace as '\b', Tab '\t', Enter '\r',
// Escape 0x1b; Delete and movement keys type no character). Setting either to 0 swallows
// the key. A handler that throws also swallows it (the guard reports anything but ore::Abort).
struct KeyHooks {
    std::function<void(int& key, Qt::KeyboardModifiers modifiers)> onKeyDown;
    std::function<void(QChar& ch)> onKeyPress;
};

// The character a key event types, or a null QChar when it types none.
ORE_WIDGETS_EXPORT QChar typedChar(const QKeyEvent& event);

// Runs the hooks over a key press delivered to receiver. Returns true when the event is consumed:
// swallowed, or replaced by a changed key that was sent on to receiver. A changed key is not
// shown to the same hooks again; later hooks (the control's) see it changed.
// keyDown is the control's own reaction to the key going down, which comes after onKeyDown and
// before the character reaches onKeyPress (a grid cancels its row on Escape whatever its key-press
// rules do with the character); it returns true when it took the key.
ORE_WIDGETS_EXPORT bool runKeyHooks(const KeyHooks& hooks, QObject* receiver, QKeyEvent* event,
                                    const std::function<bool(const QKeyEvent&)>& keyDown = {});

// True while event is being sent on after hooks saw it, or after every hook saw it (marked nullptr).
// alreadyHooked(event, nullptr) asks for the second only.
ORE_WIDGETS_EXPORT bool alreadyHooked(const QEvent* event, const KeyHooks* hooks);
// Sends event to receiver marked as already seen by hooks (nullptr: by every hook).
ORE_WIDGETS_EXPORT bool sendHooked(QObject* receiver, QEvent* event, const KeyHooks* hooks);

// The form sees keys before its controls (KeyPreview): every key press whose receiver is the
// focus widget inside form passes its hooks first. Owned by the form.
class ORE_WIDGETS_EXPORT KeyPreview : public QObject {
    Q_OBJECT
public:
    explicit KeyPreview(QWidget* form);
    ~KeyPreview() override;

    KeyHooks hooks;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_form;
};

}  // namespace ore::widgets
