/*
 * Gives a table view copy and export commands, reached by the copy key or a context menu. The
 * object is a child of the view and filters the events of both the view and its viewport. The key
 * and the menu action both end in copy(), while exporting is left to the onExport callback. The
 * two actions live as long as this object and are lent to each menu built.
 */
#include "listcommands.h"

#include "guard.h"
#include "listexport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

namespace ore::widgets {

ListCommands::ListCommands(QTableView* view)
    : QObject(view),
      m_view(view),
      m_copy(new QAction(QStringLiteral("Copiar"), this)),
      m_export(new QAction(QStringLiteral("Exportar…"), this)) {
    // of() finds the object by this name, so the two must change together.
    setObjectName(QStringLiteral("listCommands"));
    m_copy->setObjectName(QStringLiteral("actCopiar"));
    m_export->setObjectName(QStringLiteral("actExportar"));
    // Shown in the menu; the key itself is taken from the view below, so that an open cell editor
    // keeps Ctrl+C for its own text.
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    connect(m_copy, &QAction::triggered, this, [this] { guarded([this] { copy(); }); });
    connect(m_export, &QAction::triggered, this, [this] {
        if (onExport) guarded([this] { onExport(*m_view); });
    });
    view->installEventFilter(this);
    // Mouse context menu events over the cells arrive at the viewport, while keys arrive at the
    // view.
    view->viewport()->installEventFilter(this);
}

ListCommands* ListCommands::of(const QTableView* view) {
    // Searching direct children only keeps a table nested inside this one from answering for it.
    return view ? view->findChild<ListCommands*>(QStringLiteral("listCommands"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

bool ListCommands::hasRows() const {
    return m_view->model() && m_view->model()->rowCount() > 0;
}

void ListCommands::copy() {
    // An empty list leaves the clipboard as it was.
    if (!hasRows()) return;
    QApplication::clipboard()->setText(tabSeparated(listTable(*m_view, true)));
}

QMenu* ListCommands::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("mnuLista"));
    // The menu deletes itself on closing; the actions have this object as parent and survive for
    // the next one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The row count can change between openings, so the state is refreshed here. The copy key does
    // not look at it and relies on the check in copy().
    m_copy->setEnabled(hasRows());
    m_export->setEnabled(hasRows() && bool(onExport));
    menu->addAction(m_copy);
    menu->addAction(m_export);
    return menu;
}

bool ListCommands::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == m_view &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        guarded([this] { copy(); });
        // Consumed even when there are no rows; otherwise the view's own copy handling would run
        // and put just the current cell on the clipboard.
        return true;
    }
    if (event->type() == QEvent::ContextMenu && (watched == m_view || watched == m_view->viewport())) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        QPoint at = e->globalPos();
        // From the keyboard the menu opens at the current cell.
        if (e->reason() == QContextMenuEvent::Keyboard && m_view->currentIndex().isValid())
            at = m_view->viewport()->mapToGlobal(m_view->visualRect(m_view->currentIndex()).center());
        contextMenu(m_view)->popup(at);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ore::widgets
