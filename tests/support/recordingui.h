#pragma once

#include <host/hostui.h>

#include <QList>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace ore::test {

enum class UiKind {
    Error,
    Information,
    Message,
    ProblemList,
    ListSearch,
    PickRow,
    Find,
    RunModal,
    BusyStart,
    BusyStop,
    SaveFile,  // the file chooser; text: its title
    Progress,  // a progress run started; text: its text
    Status     // a status-line message; text: the message
};

// One call made to the host's user interface, as recorded.
struct UiCall {
    UiKind kind = UiKind::Error;
    QString text;  // Error, Information, Message: the text; ProblemList: the message;
                   // ListSearch, PickRow: the title; RunModal: the screen's objectName
    ore::host::MsgDlgType dlgType = ore::host::MsgDlgType::Information;  // Message
    int buttons = 0;                                                     // Message
    int helpContext = 0;                                                 // Message
    QString dataSetName;          // ProblemList, ListSearch, PickRow, Find
    QStringList fieldNames;       // ProblemList, ListSearch, PickRow: every field of the data set
    QList<QStringList> rows;      // ProblemList, ListSearch, PickRow: each row's display texts, by field
    QString keyField;             // ListSearch; SaveFile: the suggested path
    QString className;            // RunModal: the screen's class (metaObject()->className())
    int busyKind = 0;             // BusyStart
    QWidget* busyOver = nullptr;  // BusyStart
    int answer = 0;  // Message, RunModal: the ModalResult returned; ListSearch, PickRow, SaveFile: 1 picked,
                     // 0 cancelled; Progress: the maximum

    // The text of one cell of a recorded row (by field name, case-insensitive); "" when absent.
    QString cell(int row, const QString& fieldName) const;
};

// HostUi for tests: records every call and answers from a script. Installs itself as the host's
// HostUi on construction and uninstalls itself on destruction.
//
// Unscripted answers: messageDialog answers Yes when Yes is among the buttons, else OK, else
// Cancel; listSearch and pickRow cancel (return false); runModal returns mrCancel without
// driving the screen; findDialog does nothing.
class RecordingUi : public ore::host::HostUi {
public:
    RecordingUi();
    ~RecordingUi() override;

    // Scripts: each queue is consumed one answer per call, in order.
    void answerMessage(int modalResult);         // e.g. ore::host::mrNo
    void answerListSearch(const QString& list);  // the list text written on a pick
    void cancelListSearch();
    void answerPickRow(int row);  // the data set is moved to row
    void cancelPickRow();
    void answerRunModal(std::function<int(QWidget& screen)> driver);  // returns the modal result
    void answerFind(std::function<void(ore::data::ClientDataSet&)> driver);
    // Runs before every recorded call of that kind (after recording), e.g. to check state.
    void onCall(UiKind kind, std::function<void(const UiCall&)> observer);
    // The export file chooser: each call takes the next scripted path and kind; unscripted, it is
    // cancelled. Every call is kept with what it offered.
    struct ExportChoice {
        QString title;
        QString suggested;
        QStringList filters;
        int filter = 0;  // the kind offered first
    };
    void answerExportFile(const QString& path, int filter);
    const QList<ExportChoice>& exportChoices() const { return m_exportChoices; }
    QString exportFileName(const QString& title, const QString& suggested, const QStringList& filters,
                           int& filter) override;

    // What was recorded
    const QList<UiCall>& calls() const { return m_calls; }
    QList<UiCall> callsOf(UiKind kind) const;
    int count(UiKind kind) const;
    QStringList texts(UiKind kind) const;  // the text of each call of that kind
    QStringList errors() const { return texts(UiKind::Error); }
    QStringList informations() const { return texts(UiKind::Information); }
    QStringList messages() const { return texts(UiKind::Message); }
    std::optional<UiCall> lastOf(UiKind kind) const;
    void clear();                // forgets the calls (scripts and busy counters stay)
    int pendingAnswers() const;  // scripted answers not yet used

    // Busy animation
    bool busyRunning() const override { return m_busy; }
    int busyStarts() const { return m_busyStarts; }
    int busyStops() const { return m_busyStops; }
    int busyKind() const { return m_busyKind; }  // kind of the last start
    QList<int> busyKinds() const;                // kind of every start, in order

    // HostUi
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    int messageDialog(const QString& text, ore::host::MsgDlgType type, int buttons, int helpContext) override;
    void showProblemList(ore::data::ClientDataSet& rows, const QString& message) override;
    bool listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                    QString& list) override;
    bool pickRow(ore::data::DataSource& source, const QString& title) override;
    void findDialog(ore::data::ClientDataSet& dataSet) override;
    int runModal(QWidget& screen) override;
    void busyStart(QWidget* over, int kind) override;
    void busyStop() override;

    // File chooser and progress runs. Unscripted, the chooser is cancelled (""), and no run is.
    void answerSaveFile(const QString& path);  // "" cancels
    void cancelProgressAtStep(int step);       // the next run answers false from its step-th step on
    int progressSteps() const { return m_progressSteps; }  // steps of the last run
    bool progressRunning() const { return m_progressRunning; }
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override;
    void progressStart(const QString& text, int maximum) override;
    void showStatus(const QString& text) override;
    bool progressStep(int value) override;
    void progressStop() override;

private:
    void record(const UiCall& call);

    QList<UiCall> m_calls;
    QQueue<std::pair<QString, int>> m_exportAnswers;
    QList<ExportChoice> m_exportChoices;
    QQueue<int> m_messageAnswers;
    QQueue<std::optional<QString>> m_listAnswers;
    QQueue<std::optional<int>> m_pickAnswers;
    QQueue<std::function<int(QWidget&)>> m_modalDrivers;
    QQueue<std::function<void(ore::data::ClientDataSet&)>> m_findDrivers;
    QList<std::pair<UiKind, std::function<void(const UiCall&)>>> m_observers;
    bool m_busy = false;
    int m_busyStarts = 0;
    int m_busyStops = 0;
    int m_busyKind = 0;
    ore::host::HostUi* m_previous = nullptr;
    QQueue<QString> m_saveFileAnswers;
    QQueue<int> m_progressCancels;
    int m_cancelAt = 0;  // 0: the running progress is not cancelled
    int m_progressSteps = 0;
    bool m_progressRunning = false;
};

}  // namespace ore::test
