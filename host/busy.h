#pragma once

#include "hostexport.h"

#include <atomic>
#include <functional>

class QWidget;

namespace ore::host {

// Busy animation of a kind (1: recording, 6: retrieving; any other kind shows the generic one)
// over a window, usually the host's main window (mainWindow() in loadbpl.h). From then until
// DeactiveShowAvi the input is held (holdInput below); while a server call runs under it
// (awaitCall) the animation moves and shows how far the call has come.
ORE_HOST_EXPORT void ActiveShowAvi(QWidget* form, int kind);
// Removes it; harmless when none runs, and as often as it is called.
ORE_HOST_EXPORT void DeactiveShowAvi();

// One operation of a screen, from its first check to its last message (a withdrawal with its
// problem lists and the retrieval after it, say). While a scope lives, operationRunning() is true
// and the input is held, so that a handler the window system would run meanwhile (the focus coming
// back after a dialog) can see that the lists the operation works on must be left alone. Scopes
// nest and may span several busy animations.
class ORE_HOST_EXPORT OperationScope {
public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

// True while an OperationScope lives or the busy animation runs.
ORE_HOST_EXPORT bool operationRunning();

// Holding the input. Every server call runs synchronously on the one user-interface thread, so
// whatever the user does meanwhile waits in the window system's queues. What waited is thrown away,
// never run afterwards: from holdInput until the matching releaseInput, keys, clicks, the wheel,
// shortcuts and context menus aimed at any window that was on the screen when the hold began are
// dropped, and the activation and focus changes that the window system makes there are kept from
// the screens (they learn the final state once the hold ends). Windows that appear during the hold
// (an error box, a problem list) take input as usual. After the release, input that had been
// queued before it is dropped as it comes out of the queues: by its time stamp where the platform's
// clock is this machine's (xcb, wayland), otherwise during the first few passes of the event loop.
// Holds nest; nothing is held until the first call.
ORE_HOST_EXPORT void holdInput();
ORE_HOST_EXPORT void releaseInput();
ORE_HOST_EXPORT bool inputHeld();

// How far a server call has come, written by the thread that makes it and read by the busy
// animation on the user-interface thread. A total is -1 while unknown.
struct CallProgress {
    std::atomic<long long> sent{0}, toSend{-1}, received{0}, toReceive{-1};
    // Only a call that changes nothing may be cancelled: a write always waits for its outcome.
    bool cancellable = false;
    std::atomic<bool> cancelRequested{false};
};

// Runs work on a thread of its own and returns when it has finished, rethrowing what it threw. The
// caller stays synchronous; meanwhile the user-interface thread keeps its event loop running, so
// windows repaint and assistive technology is answered, while the input stays held as holdInput
// says: nothing the user does reaches the screens, save the busy animation's Cancel of a
// cancellable call. Outside an operation (operationRunning() false), without an application, or
// off the user-interface thread, work runs in place.
ORE_HOST_EXPORT void awaitCall(const std::function<void()>& work, CallProgress& progress);
// True while awaitCall waits.
ORE_HOST_EXPORT bool callRunning();

// Lets input reach one widget (and what it holds) while the input is held: the busy animation's
// Cancel. onEscape runs for the Escape key typed meanwhile. Null clears it.
ORE_HOST_EXPORT void letInputThrough(QWidget* widget, std::function<void()> onEscape);

}  // namespace ore::host
