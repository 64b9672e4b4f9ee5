#pragma once

#include "widgetsexport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QWidget;

namespace ore::widgets {

// Enter and exit events of controls and containers, from QApplication::focusChanged. When the
// focus moves from old to now: exits of every registered widget that holds old (old itself or an
// ancestor) and does not hold now, innermost first; then enters of every registered widget that
// holds now and did not hold old, outermost first. A handler that throws stops the rest: the focus
// stays where the handler put it, and no further exit or enter runs. Handlers run through the
// guard.
//
// Only focus that arrives at a control of the same form is a move. Focus going to another form
// (a dialog, another MDI child, a menu), to the form's menu bar or to none is no exit; and focus
// that comes back to a form from elsewhere without a click (the window manager reactivating the
// window after a dialog, the MDI frame restoring its child's focus) goes back to the control where
// the form's focus stood, so that no exit or enter runs for it. A click whose move was refused, or
// set off a dialog, is not delivered on: what is under the pointer is no longer what was clicked.
class ORE_WIDGETS_EXPORT FocusTracker : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static FocusTracker& instance();

    // Registers a widget's handler (replacing an earlier one; an empty handler removes it).
    static void onEnter(QWidget* widget, Handler handler);
    static void onExit(QWidget* widget, Handler handler);

    // The control where the form's focus stands as far as enters and exits go.
    static QWidget* settledFocus(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusTracker();
    struct Entry {
        QPointer<QWidget> widget;
        Handler enter;
        Handler exit;
    };
    Entry& entry(QWidget* w);
    void focusChanged(QWidget* old, QWidget* now);
    bool restore(QWidget* now);
    void settle(QWidget* form, QWidget* control);
    struct DispatchResult {
        bool ran = false;      // a handler ran
        bool aborted = false;  // one refused the move
    };
    DispatchResult dispatch(QWidget* window);
    QList<QWidget*> trackedChain(QWidget* w) const;  // outermost first
    static QWidget* formOf(QWidget* w);

    QHash<QWidget*, Entry> m_entries;
    QHash<QWidget*, QList<QPointer<QWidget>>> m_entered;  // per form, outermost first
    QHash<QWidget*, QPointer<QWidget>> m_settled;         // per form
    QHash<QWidget*, QPointer<QWidget>> m_settledHost;     // per form: the settled control's container
    QSet<QWidget*> m_dispatching;                         // forms whose dispatch is running
    QHash<QWidget*, QPointer<QWidget>> m_returnTo;        // dialog shown -> window active before it
    QPointer<QWidget> m_lastReturn;                       // where the last dialog handed back to
    int m_reason = 0;           // reason of the last focus-in event (Qt::FocusReason)
    bool m_activating = false;  // a window activation is handing the focus around
    int m_foreign = 0;          // focus changes in other forms while a dispatch ran
    bool m_eatPress = false;    // the mouse press being delivered moved the focus and set off a handler
    bool m_eatRelease = false;  // its release is still to come
};

}  // namespace ore::widgets
