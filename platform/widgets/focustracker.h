#pragma once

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
// guard. Moving the focus to another form (a dialog, another MDI child) or to none is not an exit.
class FocusTracker : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static FocusTracker& instance();

    // Registers a widget's handler (replacing an earlier one; an empty handler removes it).
    static void onEnter(QWidget* widget, Handler handler);
    static void onExit(QWidget* widget, Handler handler);

private:
    FocusTracker();
    struct Entry {
        QPointer<QWidget> widget;
        Handler enter;
        Handler exit;
    };
    Entry& entry(QWidget* w);
    void focusChanged(QWidget* old, QWidget* now);
    void dispatch(QWidget* window);
    QList<QWidget*> trackedChain(QWidget* w) const;  // outermost first
    static QWidget* formOf(QWidget* w);

    QHash<QWidget*, Entry> m_entries;
    QHash<QWidget*, QList<QPointer<QWidget>>> m_entered;  // per window, outermost first
    QSet<QWidget*> m_dispatching;                         // windows whose dispatch is running
};

}  // namespace ore::widgets
