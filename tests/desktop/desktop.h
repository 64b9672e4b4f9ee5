#pragma once
// One desktop per scenario: a virtual X display (with openbox, or with no window manager), the real
// ore-appserver on a copy of the seeded demo database, and the real ore-shell with the module open,
// driven by X input events (xdotool, XTest) and read through the shell's state channel (--control).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>
#include <ostream>
#include <tuple>

class QLocalSocket;

namespace ore::desktop {

enum class Wm { Openbox, None };

std::string wmText(Wm wm);
inline void PrintTo(Wm wm, std::ostream* os) {
    *os << wmText(wm);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool valid() const { return w > 0 && h > 0; }
    QPoint center() const { return {x + w / 2, y + h / 2}; }
};

// One answer of `state`, with the questions the scenarios ask of it.
class State {
public:
    State() = default;
    explicit State(QJsonObject o) : m_o(std::move(o)) {}

    const QJsonObject& json() const { return m_o; }
    bool valid() const { return !m_o.isEmpty(); }
    QString dump() const;

    QString focus() const;  // objectName of the focus widget ("" when nothing has the focus)
    QString focusClass() const;
    bool focusWithin(const QString& container) const;  // the focus is inside that named widget
    QString activeWindow() const;
    QString modal() const;  // objectName of the active modal dialog, "" when none
    // The modal dialog is the active window: keys typed now reach it. A window manager gives a new
    // dialog the keyboard a moment after it is shown.
    bool modalHasKeyboard() const;
    QString popup() const;  // objectName of the open popup (a menu), "" when none
    bool messageBox() const;
    QString boxTitle() const;
    QString boxText() const;
    bool busy() const;
    bool window(const QString& name) const;  // a visible window of that name
    int shifts() const;

    QString page(const QString& pages = QStringLiteral("pgcPadrao")) const;  // objectName of the page shown
    int barIndex(const QString& pages = QStringLiteral("pgcPadrao")) const;
    int pageIndex(const QString& pages = QStringLiteral("pgcPadrao")) const;
    bool tabEnabled(int index, const QString& pages = QStringLiteral("pgcPadrao")) const;

    QJsonObject grid(const QString& name) const;
    int rows(const QString& grid) const;
    int row(const QString& grid) const;
    QString field(const QString& grid) const;
    bool editor(const QString& grid) const;
    QString editorText(const QString& grid) const;
    QString dataState(const QString& grid) const;  // inactive, browse, edit, insert

    // A named action, else a named button: is it enabled?
    bool enabled(const QString& name) const;
    bool checked(const QString& action) const;
    bool has(const QString& name) const;  // a visible named button or a named action exists
    QString edit(const QString& name) const;
    QString label(const QString& name) const;

private:
    QJsonObject pagesOf(const QString& pages) const;
    QJsonObject named(const char* kind, const QString& name) const;
    QJsonObject m_o;
};

struct WaitOptions {
    // A message box or a problem list that shows up while the expected state has not come ends the
    // wait at once: most scenarios expect none, and a box nobody answers would only run out the clock.
    bool dialogs = false;
    int timeoutMs = 30000;
    // A state that shows the awaited one will not come (the filter opened again, the lists closed).
    std::function<bool(const State&)> wrong;
};

inline WaitOptions allowingDialogs() {
    WaitOptions o;
    o.dialogs = true;
    return o;
}

inline WaitOptions unless(std::function<bool(const State&)> wrong) {
    WaitOptions o;
    o.wrong = std::move(wrong);
    return o;
}

class Desktop {
public:
    explicit Desktop(Wm wm);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Brings everything up; the screen stands with the focus on the branch code. false + why().
    bool start();
    const QString& why() const { return m_why; }
    Wm wm() const { return m_wm; }

    // The shell's configuration may be changed before start(): a line "key=value" under [section].
    void configure(const QString& section, const QString& key, const QString& value);
    // A variable of the server's environment, set before start() (ORE_TEST_DELAY makes it slow).
    void serverEnvironment(const QString& name, const QString& value) { m_serverEnv.insert(name, value); }
    QString folder() const { return m_dir.path(); }
    QString tokenFile() const;

    // --- state channel
    QJsonObject ask(const QString& request);
    // Waits until the shell's event loop is held by a synchronous server call: a question of state
    // goes unanswered for a second. Its late answer is dropped by the next question.
    bool waitUntilHeld(int timeoutMs = 30000);
    State state();
    Rect rect(const QString& request);  // geom/cell/header/tab/menubar/menuitem; empty when not there
    QString text(const QString& grid, int row, const QString& field);

    // --- real input (xdotool); every call returns once the X server has the events
    void key(const QString& keys);  // xdotool key names, space separated: "Tab", "ctrl+r", "Return"
    void type(const QString& text);
    void click(const Rect& r);
    void click(QPoint p);
    void clickWidget(const QString& name);
    void clickCell(const QString& grid, int row, const QString& field);
    void clickHeader(const QString& grid, const QString& field);
    void clickTab(int index, const QString& pages = QStringLiteral("pgcPadrao"));
    void clickMenu(const QString& text);      // an entry of a menu bar, by its text without "&"
    void clickMenuItem(const QString& name);  // an item of the open menu, by its objectName
    // Every event sent so far has been handled: Shift is pressed and its release is waited for.
    ::testing::AssertionResult settle();

    // --- waiting for the screen
    ::testing::AssertionResult waitFor(const QString& what, const std::function<bool(const State&)>& ok,
                                       WaitOptions options = {});
    const State& last() const { return m_last; }

    // --- the database, read-only
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    int count(const QString& sql, const QVariantList& binds = {});

    // Screen picture, state, logs of the shell and the server, into a folder of the build; returns it.
    QString saveEvidence(const QString& name);
    static void dropEvidence(const QString& name);

    bool shellRunning() const;
    int shellExit(int timeoutMs);  // waits for the shell to end by itself; its exit code, -1 if not

private:
    bool startDisplay();
    bool startWindowManager();
    bool startServer();
    bool startShell();
    bool connectChannel();
    bool run(const QString& program, const QStringList& args, int timeoutMs = 10000,
             QByteArray* out = nullptr);
    QString display() const { return QStringLiteral(":%1").arg(m_display); }
    static QString evidenceFolder(const QString& name);
    QProcessEnvironment environment() const;
    QString shellLog() const;
    void stop(QProcess& p, bool gently);

    Wm m_wm;
    QString m_why;
    QTemporaryDir m_dir;
    QString m_db;
    QStringList m_config;
    QProcessEnvironment m_serverEnv;
    int m_unanswered = 0;  // questions whose answers are still to come
    int m_display = -1;
    int m_port = 0;
    QProcess m_xvfb, m_openbox, m_server, m_shell;
    std::unique_ptr<QLocalSocket> m_channel;
    State m_last;
    QString m_dbConnection;
    QElapsedTimer m_lastClick;
    QPoint m_lastClickAt;
};

// A scenario: one desktop per test, saved as evidence when the test fails.
class DesktopScenario : public ::testing::Test {
protected:
    virtual Wm wm() const = 0;
    void SetUp() override;
    void TearDown() override;
    // What a scenario changes in the desktop before it starts (the shell's configuration, the token).
    virtual void prepare(Desktop&) {}
    static QString evidenceName();

    // The period typed into the two dates, the first reached by a click and its caret sent home.
    void typePeriod();
    // The period typed, then Tab out of the panel from the end date: the filter is open.
    void leavePanelByTab();
    // The usual way into quote work, kept to the steps no scenario is about: leavePanelByTab(), the
    // filter confirmed with a click; the quotes of the period are then listed. With a quote number,
    // the filter narrows the list to that quote.
    void retrieve(const QString& quote = {});
    // After a movement: every problem list and message answered (Enter, or a click on its button),
    // until the screen is back. Returns the texts of the message boxes, in order.
    QStringList answerUntilBack(bool byMouse = false);
    // From the page tabs (where retrieve() leaves the focus) by the arrow keys to a page, then Tab
    // into its list.
    void enterPage(int index, const QString& grid);
    // A click on a quantity cell of the raw-material list: the cell is current, nothing edits yet.
    void clickQuantity(int row);
    // The raw-material row of a product of a quote; -1 when the list has none.
    int materialRow(const QString& product, const QString& quote = {});

    // The period of the demo quotes: today .. today + 30 days.
    static QString start();
    static QString end();

    std::unique_ptr<Desktop> d;
};

inline Wm wmOf(Wm w) {
    return w;
}
template <typename Case>
Wm wmOf(const std::tuple<Wm, Case>& p) {
    return std::get<0>(p);
}

// P is the window manager alone, or the window manager with a case of a table.
template <typename P>
class DesktopTestOf : public DesktopScenario, public ::testing::WithParamInterface<P> {
protected:
    Wm wm() const override { return wmOf(this->GetParam()); }
};
using DesktopTest = DesktopTestOf<Wm>;

// Names in ctest: Suite.Case/openbox, Suite.Case/semwm; a table's rows add their own name.
std::string wmName(const ::testing::TestParamInfo<Wm>& info);
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<Wm, Case>>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + wmText(std::get<0>(info.param));
}

// A row of a table prints as its name.
#define ORE_DESKTOP_CASE_PRINTS(Case)                      \
    inline void PrintTo(const Case& c, std::ostream* os) { \
        *os << c.name;                                     \
    }

const auto kWindowManagers = ::testing::Values(Wm::Openbox, Wm::None);

}  // namespace ore::desktop
