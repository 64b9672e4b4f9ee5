/*
 * Stands in for the host's user interface in a test, so that screens can be driven with no window
 * and no person. A call from the program becomes a UiCall, takes its answer from the queue filled
 * beforehand for that sort of call, and goes through record, which stores it and then runs the
 * matching observers. The export chooser keeps its own list instead, and progress steps are only
 * counted. The object is the host's user interface while it lives, so nested ones must be
 * destroyed in reverse order.
 */
#include "recordingui.h"

#include <data/clientdataset.h>
#include <data/datasource.h>

namespace ore::test {

using ore::data::ClientDataSet;
using namespace ore::host;

namespace {
// Fields not set here keep the UiCall defaults; the callers fill in what their kind uses.
UiCall make(UiKind kind, const QString& text = {}) {
    UiCall c;
    c.kind = kind;
    c.text = text;
    return c;
}

// Every row of the data set as display texts, without moving its cursor.
void snapshot(ClientDataSet* ds, UiCall& call) {
    if (!ds) return;
    call.dataSetName = ds->name().isEmpty() ? ds->objectName() : ds->name();
    for (int f = 0; f < ds->fieldCount(); ++f) call.fieldNames << ds->field(f).fieldName();
    // A closed data set still leaves its name and field names in the call, but no rows.
    if (!ds->active()) return;
    for (int r = 0; r < ds->recordCount(); ++r) {
        // displayText takes no row number, so the scope must be alive while the fields of row r
        // are read; it ends with each pass.
        ClientDataSet::ActiveRowScope scope(*ds, r);
        QStringList row;
        for (int f = 0; f < ds->fieldCount(); ++f) row << ds->field(f).displayText();
        call.rows << row;
    }
}
}  // namespace

// The first field whose name matches gives the column. With fieldNames COD, NOME, cell(1, "nome")
// reads rows[1][1]. A row out of range or an unknown name gives an empty text and not a failure.
QString UiCall::cell(int row, const QString& fieldName) const {
    if (row < 0 || row >= rows.size()) return {};
    for (int f = 0; f < fieldNames.size(); ++f)
        if (fieldNames.at(f).compare(fieldName, Qt::CaseInsensitive) == 0)
            return f < rows.at(row).size() ? rows.at(row).at(f) : QString();
    return {};
}

// The former HostUi has to be read before setHostUi replaces it.
RecordingUi::RecordingUi() : m_previous(&hostUi()) {
    setHostUi(this);
}

RecordingUi::~RecordingUi() {
    // If another HostUi was installed later, it stays; restoring here would push it out.
    if (&hostUi() == this) setHostUi(m_previous);
}

void RecordingUi::answerMessage(int modalResult) {
    m_messageAnswers.enqueue(modalResult);
}
void RecordingUi::answerListSearch(const QString& list) {
    m_listAnswers.enqueue(list);
}
void RecordingUi::cancelListSearch() {
    // A cancellation takes its place in the queue like an answer: cancel, then
    // answerListSearch("7"), makes the first search return false and the second give 7.
    m_listAnswers.enqueue(std::nullopt);
}
void RecordingUi::answerPickRow(int row) {
    m_pickAnswers.enqueue(row);
}
void RecordingUi::cancelPickRow() {
    m_pickAnswers.enqueue(std::nullopt);
}
void RecordingUi::answerRunModal(std::function<int(QWidget&)> driver) {
    m_modalDrivers.enqueue(std::move(driver));
}
void RecordingUi::answerFind(std::function<void(ClientDataSet&)> driver) {
    m_findDrivers.enqueue(std::move(driver));
}

void RecordingUi::onCall(UiKind kind, std::function<void(const UiCall&)> observer) {
    m_observers.append({kind, std::move(observer)});
}

void RecordingUi::answerExportFile(const QString& path, int filter) {
    m_exportAnswers.enqueue({path, filter});
}

QString RecordingUi::exportFileName(const QString& title, const QString& suggested,
                                    const QStringList& filters, int& filter) {
    // Kept before filter is overwritten, so the entry holds the kind the program offered and not
    // the scripted one. Without a script filter stays as it came.
    m_exportChoices.append({title, suggested, filters, filter});
    if (m_exportAnswers.isEmpty()) return {};
    const auto [path, chosen] = m_exportAnswers.dequeue();
    filter = chosen;
    return path;
}

QList<UiCall> RecordingUi::callsOf(UiKind kind) const {
    QList<UiCall> out;
    for (const auto& c : m_calls)
        if (c.kind == kind) out << c;
    return out;
}

int RecordingUi::count(UiKind kind) const {
    return int(callsOf(kind).size());
}

QStringList RecordingUi::texts(UiKind kind) const {
    QStringList out;
    for (const auto& c : m_calls)
        if (c.kind == kind) out << c.text;
    return out;
}

std::optional<UiCall> RecordingUi::lastOf(UiKind kind) const {
    // Searched from the end, so the newest call of the kind is found first.
    for (auto it = m_calls.crbegin(); it != m_calls.crend(); ++it)
        if (it->kind == kind) return *it;
    return std::nullopt;
}

void RecordingUi::clear() {
    m_calls.clear();
}

int RecordingUi::pendingAnswers() const {
    return int(m_messageAnswers.size() + m_listAnswers.size() + m_pickAnswers.size() + m_modalDrivers.size() +
               m_findDrivers.size());
}

QList<int> RecordingUi::busyKinds() const {
    QList<int> out;
    for (const auto& c : m_calls)
        if (c.kind == UiKind::BusyStart) out << c.busyKind;
    return out;
}

// Observers run before the calling method returns, in the order they were added. The callers pass
// a local UiCall, so the reference stays valid when m_calls grows.
void RecordingUi::record(const UiCall& call) {
    m_calls.append(call);
    // An observer may itself cause calls (and grow m_calls): it works on its own copy.
    for (const auto& [kind, observer] : m_observers)
        if (kind == call.kind && observer) observer(call);
}

void RecordingUi::showError(const QString& text) {
    record(make(UiKind::Error, text));
}

void RecordingUi::showInformation(const QString& text) {
    record(make(UiKind::Information, text));
}

int RecordingUi::messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) {
    UiCall c = make(UiKind::Message, text);
    c.dlgType = type;
    c.buttons = buttons;
    c.helpContext = helpContext;
    // A scripted answer is returned even if its button was not offered. Unscripted, Yes and No
    // give mrYes, No and Cancel give mrCancel, and no buttons at all give mrOk. The answer is set
    // before recording so that observers see it.
    if (!m_messageAnswers.isEmpty())
        c.answer = m_messageAnswers.dequeue();
    else
        c.answer = (buttons & mbYes) ? mrYes : (buttons & mbOK) ? mrOk : (buttons == 0 ? mrOk : mrCancel);
    record(c);
    return c.answer;
}

void RecordingUi::showProblemList(ClientDataSet& rows, const QString& message) {
    UiCall c = make(UiKind::ProblemList, message);
    snapshot(&rows, c);
    record(c);
}

bool RecordingUi::listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                             QString& list) {
    UiCall c = make(UiKind::ListSearch, title);
    c.keyField = keyField;
    snapshot(source.dataSet(), c);
    // The optional tells a cancellation from a pick of an empty list: the latter still returns
    // true and writes list.
    std::optional<QString> answer;
    if (!m_listAnswers.isEmpty()) answer = m_listAnswers.dequeue();
    c.answer = answer ? 1 : 0;
    record(c);
    if (!answer) return false;
    list = *answer;
    return true;
}

bool RecordingUi::pickRow(ore::data::DataSource& source, const QString& title) {
    UiCall c = make(UiKind::PickRow, title);
    snapshot(source.dataSet(), c);
    std::optional<int> answer;
    if (!m_pickAnswers.isEmpty()) answer = m_pickAnswers.dequeue();
    ClientDataSet* ds = source.dataSet();
    // A scripted row outside the data set counts as a cancellation: with 3 rows, 0 to 2 are picked
    // and 3 returns false.
    const bool picked = answer && ds && *answer >= 0 && *answer < ds->recordCount();
    c.answer = picked ? 1 : 0;
    record(c);
    if (!picked) return false;
    // Moved only after recording, so observers still find the cursor where the program left it.
    ds->moveTo(*answer);
    return true;
}

void RecordingUi::findDialog(ClientDataSet& dataSet) {
    UiCall c = make(UiKind::Find);
    c.dataSetName = dataSet.name().isEmpty() ? dataSet.objectName() : dataSet.name();
    record(c);
    if (!m_findDrivers.isEmpty()) {
        // Taken off the queue before it runs, so a find dialog opened by the driver gets the next
        // script.
        auto driver = m_findDrivers.dequeue();
        if (driver) driver(dataSet);
    }
}

int RecordingUi::runModal(QWidget& screen) {
    UiCall c = make(UiKind::RunModal, screen.objectName());
    c.className = QString::fromLatin1(screen.metaObject()->className());
    // The driver may cause further calls, so the position is kept: recorded at 4, with errors
    // added at 5 and 6, the result still goes to entry 4. Until the driver returns, that entry has
    // the default answer 0.
    const qsizetype at = m_calls.size();
    record(c);
    int result = mrCancel;
    if (!m_modalDrivers.isEmpty()) {
        auto driver = m_modalDrivers.dequeue();
        if (driver) result = driver(screen);
    }
    // The driver may have cleared the record meanwhile.
    if (at < m_calls.size() && m_calls[at].kind == UiKind::RunModal) m_calls[at].answer = result;
    return result;
}

void RecordingUi::busyStart(QWidget* over, int kind) {
    UiCall c = make(UiKind::BusyStart);
    c.busyKind = kind;
    c.busyOver = over;
    // The state changes before recording, so an observer of BusyStart already sees busyRunning()
    // true. It is a flag and not a depth: one stop clears it after any number of starts.
    m_busy = true;
    ++m_busyStarts;
    m_busyKind = kind;
    record(c);
}

void RecordingUi::busyStop() {
    m_busy = false;
    ++m_busyStops;
    record(make(UiKind::BusyStop));
}

// --- File chooser and progress ---------------------------------------------------------------

void RecordingUi::answerSaveFile(const QString& path) {
    m_saveFileAnswers.enqueue(path);
}

void RecordingUi::cancelProgressAtStep(int step) {
    m_progressCancels.enqueue(step);
}

QString RecordingUi::saveFileName(const QString& title, const QString& suggested, const QString&) {
    UiCall c = make(UiKind::SaveFile, title);
    c.keyField = suggested;
    const QString answer = m_saveFileAnswers.isEmpty() ? QString() : m_saveFileAnswers.dequeue();
    // Here an empty path is the cancellation itself, whether scripted or for want of a script.
    c.answer = answer.isEmpty() ? 0 : 1;
    record(c);
    return answer;
}

void RecordingUi::showStatus(const QString& text) {
    record(make(UiKind::Status, text));
}

void RecordingUi::progressStart(const QString& text, int maximum) {
    UiCall c = make(UiKind::Progress, text);
    c.answer = maximum;
    record(c);
    m_progressRunning = true;
    m_progressSteps = 0;
    // Each run uses up one entry, so a cancellation never carries over to the run after it. Queue
    // 0 to let a run pass before one that is cancelled.
    m_cancelAt = m_progressCancels.isEmpty() ? 0 : m_progressCancels.dequeue();
}

bool RecordingUi::progressStep(int) {
    // Calls are counted and the value passed is ignored. With m_cancelAt 3, steps 1 and 2 return
    // true, the third and later ones false.
    ++m_progressSteps;
    return m_cancelAt <= 0 || m_progressSteps < m_cancelAt;
}

void RecordingUi::progressStop() {
    // The step count stays until the next progressStart, so a test can read it after the run.
    m_progressRunning = false;
}

}  // namespace ore::test
