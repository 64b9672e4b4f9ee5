#pragma once

#include "hostexport.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class QWidget;

namespace ore::data {
class ClientDataSet;
class DataSource;
}  // namespace ore::data

namespace ore::host {

struct CallProgress;

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };
enum MsgDlgButton { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Every place where the host shows something to a person, or waits for one, goes through here.
class ORE_HOST_EXPORT HostUi {
public:
    virtual ~HostUi();

    virtual void showError(const QString& text) = 0;
    virtual void showInformation(const QString& text) = 0;  // single OK button
    // Message dialog with the given buttons; returns the ModalResult of the button pressed.
    virtual int messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) = 0;
    // The problem-list screen ORE00610 over the rows of a data set.
    virtual void showProblemList(ore::data::ClientDataSet& rows, const QString& message) = 0;
    // Several-row pick; on OK writes the key values of the picked rows joined by commas into list
    // (empty when no row is picked) and returns true. A cancelled search returns false and leaves
    // list as it was.
    virtual bool listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                            QString& list) = 0;
    // One-row pick (search buttons); on a pick the data set stands on the picked row.
    virtual bool pickRow(ore::data::DataSource& source, const QString& title) = 0;
    // Find dialog over a data set.
    virtual void findDialog(ore::data::ClientDataSet& dataSet) = 0;
    // The file a list is exported to, among the kinds offered ("Planilha OpenDocument (*.ods)"): the
    // path chosen, "" when cancelled. filter is the kind offered first and comes back as the one
    // chosen. A host without such a dialog exports nothing.
    virtual QString exportFileName(const QString& /*title*/, const QString& /*suggested*/,
                                   const QStringList& /*filters*/, int& /*filter*/) {
        return {};
    }
    // Runs a screen modally and returns its modal result.
    virtual int runModal(QWidget& screen) = 0;
    // Busy animation over a window; stopping is harmless when none runs.
    virtual void busyStart(QWidget* over, int kind) = 0;
    virtual void busyStop() = 0;
    virtual bool busyRunning() const = 0;
    // A server call waited for under the animation (awaitCall in busy.h): how far it has come, and
    // whether it may be cancelled; null when it is over. The progress lives until then.
    virtual void busyCall(CallProgress* /*progress*/) {}
    // Input the user gave during a call was thrown away: said once (the first time) per operation.
    virtual void busyInputDropped() {}

    // Long runs and files to write (the report designer). The bodies here suit a host that has no
    // such dialogs: nothing is shown, nothing is cancelled and no file is chosen.
    //
    // Progress of a run the person may cancel; a run that ends fast shows nothing. progressStep
    // answers false once the person has asked to cancel.
    virtual void progressStart(const QString& /*text*/, int /*maximum*/) {}
    virtual bool progressStep(int /*value*/) { return true; }
    virtual void progressStop() {}
    // The file chooser for a file to be written: the path chosen, "" when cancelled. It does not
    // ask about overwriting; the caller does.
    virtual QString saveFileName(const QString& /*title*/, const QString& /*suggested*/,
                                 const QString& /*filter*/) {
        return {};
    }
    // A passing word that needs no answer ("Lista exportada para …"), on the shell's status line.
    virtual void showStatus(const QString& /*text*/) {}
};

ORE_HOST_EXPORT HostUi& hostUi();
// Installs the implementation (QtHostUi in the shell, RecordingUi in tests); not owned.
ORE_HOST_EXPORT void setHostUi(HostUi* ui);

}  // namespace ore::host
