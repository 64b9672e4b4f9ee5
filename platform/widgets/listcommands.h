#pragma once

#include "widgetsexport.h"

#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QTableView;

namespace ore::widgets {

// Copy and export of a list view: Ctrl+C copies the selected rows, with the column titles, as
// tab-separated text; the context menu offers "Copiar" and "Exportar…". The export itself (choosing
// the file, telling of errors) is the host's: onExport. Owned by the view.
class ORE_WIDGETS_EXPORT ListCommands : public QObject {
    Q_OBJECT
public:
    explicit ListCommands(QTableView* view);

    // The commands installed on a view, or null.
    static ListCommands* of(const QTableView* view);

    QAction* copyAction() const { return m_copy; }
    QAction* exportAction() const { return m_export; }
    void copy();
    // The context menu, with the commands available for the list as it stands; the caller shows it.
    QMenu* contextMenu(QWidget* parent);

    std::function<void(QTableView& view)> onExport;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasRows() const;

    QTableView* m_view;
    QAction* m_copy;
    QAction* m_export;
};

}  // namespace ore::widgets
