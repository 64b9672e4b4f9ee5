#pragma once

#include "hostexport.h"
#include "hostui.h"

#include <QPointer>
#include <QWidget>

class QProgressDialog;
class QTableWidget;

namespace ore::host {

class BusyOverlay;

// The real dialogs of the host: Portuguese message boxes, the list searches, the find dialog, the
// problem list (libORE00610.so through the module loader), modal runs and the busy animation,
// which holds the input while it runs (holdInput in busy.h).
class ORE_HOST_EXPORT QtHostUi : public HostUi {
public:
    QtHostUi();
    ~QtHostUi() override;

    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    int messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) override;
    void showProblemList(ore::data::ClientDataSet& rows, const QString& message) override;
    bool listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                    QString& list) override;
    bool pickRow(ore::data::DataSource& source, const QString& title) override;
    void findDialog(ore::data::ClientDataSet& dataSet) override;
    QString exportFileName(const QString& title, const QString& suggested, const QStringList& filters,
                           int& filter) override;  // qthostui_export.cpp
    int runModal(QWidget& screen) override;
    void busyStart(QWidget* over, int kind) override;
    void busyStop() override;
    bool busyRunning() const override;
    void busyCall(CallProgress* progress) override;
    void busyInputDropped() override;
    // QProgressDialog and QFileDialog (qthostui_report.cpp).
    void progressStart(const QString& text, int maximum) override;
    bool progressStep(int value) override;
    void progressStop() override;
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override;
    void showStatus(const QString& text) override;  // qthostui_export.cpp

    // The overlay widget while the animation runs (null otherwise, or when there was no window).
    QWidget* busyOverlay() const;

    // The window that dialogs belong to: the active modal dialog, else the main window, else the
    // active window.
    static QWidget* dialogParent();

private:
    void removeOverlay();

    QPointer<BusyOverlay> m_overlay;
    QPointer<QProgressDialog> m_progress;
    bool m_busy = false;
};

// Fills a read-only table with the visible fields of the data set (headers: their labels) and one
// line per row in the data set's order (display texts). Used by the searches and the problem list.
ORE_HOST_EXPORT void fillRowsTable(QTableWidget& table, ore::data::ClientDataSet& rows);

// The text under which the busy animation of a kind is shown.
ORE_HOST_EXPORT QString busyText(int kind);

}  // namespace ore::host
