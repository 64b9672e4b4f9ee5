#pragma once

#include "widgetsexport.h"

#include <QTabWidget>
#include <functional>

namespace ore::widgets {

// Page control. A disabled page cannot be chosen by its tab and its contents cannot be used;
// onChange runs when the user switches pages by the tabs, not when the program does; onExit runs
// when the focus leaves the page control.
class ORE_WIDGETS_EXPORT PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    int addPage(QWidget* page, const QString& caption);
    void SetActivePage(QWidget* page);
    QWidget* activePage() const { return currentWidget(); }
    void setPageEnabled(QWidget* page, bool enabled);
    bool pageEnabled(QWidget* page) const;
    void setPageVisible(QWidget* page, bool visible);

    std::function<void()> onChange;
    void setOnExit(std::function<void()> handler);

protected:
    void tabInserted(int index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userSwitched(int index);
    void applyEnabled();
    bool m_programmatic = false;
};

}  // namespace ore::widgets
