#pragma once
// One desktop per scenario: a virtual X display (with openbox, or with no window manager), a D-Bus
// session of its own with the accessibility bus, the real ore-appserver on a copy of the seeded demo
// database, and the real ore-shell with the module open, driven by X input events (xdotool, XTest)
// and read as a screen reader reads it: through its AT-SPI tree. The shell's state channel
// (--control) tells only what no screen reader is told: that every key sent has been handled, that
// a server call holds the event loop, the state of the data behind a list and its cell editor, the
// screen's picture, and where a cell out of sight or a row still to come will be.

#include "accessible.h"
#include "screenreader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <map>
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

// The controls the scenarios speak of, as a screen reader names them.
inline Control button(const QString& name) {
    return {ATSPI_ROLE_PUSH_BUTTON, name};
}
inline Control edit(const QString& name) {
    return {ATSPI_ROLE_TEXT, name};
}
inline Control menuItem(const QString& name) {
    return {ATSPI_ROLE_MENU_ITEM, name};
}
inline Control dialog(const QString& name) {
    return {ATSPI_ROLE_DIALOG, name};
}
inline Control table(const QString& name) {
    return {ATSPI_ROLE_TABLE, name};
}
const Control kMainWindow{ATSPI_ROLE_FRAME, QStringLiteral("Orçamentos e Encomendas de Eventos")};
const Control kScreen{ATSPI_ROLE_FRAME,
                      QStringLiteral("Controle de Matéria Prima")};  // inside the main window
const Control kFilter = dialog(QStringLiteral("Filtro do Controle de Matéria Prima"));
const Control kReport = dialog(QStringLiteral("Controle de Matéria Prima"));
const Control kProblems = dialog(QStringLiteral("Lista de Problemas"));
const Control kBranch = edit(QStringLiteral("Filial"));
const Control kStartDate = edit(QStringLiteral("Data inicial"));
const Control kEndDate = edit(QStringLiteral("Data final"));
const Control kQuotes = table(QStringLiteral("Orçamentos"));
const Control kMaterials = table(QStringLiteral("Matérias-primas"));
const Control kProducts = table(QStringLiteral("Produtos"));
const Control kConfirmFilter = button(QStringLiteral("Confirmar o filtro"));
const Control kVerify = menuItem(QStringLiteral("Verificar"));  // on once quotes are listed
const Control kWithdraw = button(QStringLiteral("Retirada do Estoque"));
const Control kWithdrawItem = menuItem(QStringLiteral("Retirada de Estoque"));
const Control kEnter = button(QStringLiteral("Entrada no Estoque"));
const Control kConfirm = button(QStringLiteral("Confirmar"));
const Control kCancel = button(QStringLiteral("Cancelar"));
const Control kCancelWithdrawal = button(QStringLiteral("Cancelar Retirada"));
const Control kCancelEntry = button(QStringLiteral("Cancelar Entrada"));
// The pages of the screen, by their tabs.
const QString kQuotesPage = QStringLiteral("Orçamento/Encomenda");
const QString kMaterialsPage = QStringLiteral("Matéria Prima");
const QString kProductsPage = QStringLiteral("Produto do Orçamento");
// What a mark cell says when it is set.
const QString kMarked = QStringLiteral("marcado");
const QString kUnmarked = QStringLiteral("não marcado");
// Columns of the lists, by their titles.
const QString kMarkColumn = QStringLiteral("Cancelar");
const QString kQuantityColumn = QStringLiteral("Quantidade a Retirar");

// What the screen showed at one moment: the shell's AT-SPI tree, with the questions the scenarios
// ask of it, and the channel's answer for what the tree cannot tell. The cells of a list are read
// when a question needs them.
class State {
public:
    State() = default;
    State(QJsonObject channel, std::shared_ptr<const Tree> tree, Accessibility* reader);

    bool valid() const;  // the shell answered and its tree was read
    QString dump() const;
    const Tree& tree() const { return *m_tree; }
    const QJsonObject& channel() const { return m_o; }

    // --- the keyboard and the windows
    Control focus() const;  // the control with the keyboard; no role and no name when none
    bool focusIn(const Control& container) const;  // on it or inside it
    bool focusInPanel() const;                     // in the branch and period panel
    bool focusInPages() const;                     // in the screen's page control
    Control activeWindow() const;
    bool mainActive() const { return activeWindow() == kMainWindow; }
    Control modal() const;  // the dialog or message in front; no role and no name when none
    bool noModal() const { return modal().name.isEmpty() && modal().role == ATSPI_ROLE_INVALID; }
    // The dialog in front is the active window: keys typed now reach it. A window manager gives a
    // new dialog the keyboard a moment after it is shown.
    bool modalHasKeyboard() const;
    QString popup() const;  // the menu open, by the name of its item in the menu bar; "" when none
    bool messageBox() const;
    QString boxTitle() const;
    QString boxText() const;
    bool busy() const;  // the busy animation is shown, or the host has started it
    bool window(const Control& c) const;

    // --- the screen's page control
    QString page() const;   // the title of the page shown
    int barIndex() const;   // the current tab
    int pageIndex() const;  // the page shown
    bool tabEnabled(int index) const;

    // --- lists
    int rows(const Control& grid) const;
    int row(const Control& grid) const;         // the current row, -1 when none
    QString column(const Control& grid) const;  // the title of the current cell's column
    bool cellSelected(const Control& grid) const;
    bool columnHidden(const Control& grid) const;  // the current cell is in a column not shown
    // The data behind the list and its cell editor, from the channel.
    bool editor(const Control& grid) const;
    QString editorText(const Control& grid) const;
    bool editorRefused(const Control& grid) const;  // the typing stopped, the cell marked refused
    QString dataState(const Control& grid) const;   // inactive, browse, edit, insert
    int changes(const Control& grid) const;

    // --- commands and fields, looked for in the dialog in front, else in the whole shell
    bool enabled(const Control& c) const;
    bool checked(const Control& c) const;
    bool has(const Control& c) const;
    QString text(const Control& c) const;  // an edit's text; a password field is never read
    bool hasLabel(const QRegularExpression& text) const;
    // The shown interactive controls without a name, one line each.
    QStringList unnamed() const;

    int shifts() const;  // Shift releases the shell has handled (the channel's count)

    // The node of a control: in the dialog in front first, then anywhere; -1 when none.
    int find(const Control& c) const;
    int modalNode() const;

private:
    struct Grid {
        int node = -1;
        int rows = 0;
        int row = -1;
        int column = -1;
        bool selected = false;
        bool hidden = false;
        QString title;
    };
    const Grid& grid(const Control& c) const;
    QJsonObject channelGrid(const Control& c) const;
    int pageTabs() const;
    int mainWindow() const;

    QJsonObject m_o;
    std::shared_ptr<const Tree> m_tree = std::make_shared<Tree>();
    Accessibility* m_reader = nullptr;
    mutable std::map<QString, Grid> m_grids;
    mutable std::map<QString, QString> m_texts;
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

    // Brings everything up; the screen stands with the focus on the branch code, or the shell alone
    // when it opens no module. false + why().
    bool start();
    const QString& why() const { return m_why; }
    Wm wm() const { return m_wm; }

    // The shell's configuration may be changed before start(): a line "key=value" under [section].
    void configure(const QString& section, const QString& key, const QString& value);
    // A variable of the server's environment, set before start() (ORE_TEST_DELAY makes it slow).
    void serverEnvironment(const QString& name, const QString& value) { m_serverEnv.insert(name, value); }
    // Where the server and the shell run, each behind a command that runs a program elsewhere (`ip
    // netns exec NAME`), the address the server listens on and its further arguments; set before
    // start(). By default both run here and the server listens on 127.0.0.1.
    void runServer(const QStringList& prefix, const QString& listen, const QStringList& arguments);
    void runShell(const QStringList& prefix) { m_shellPrefix = prefix; }
    int serverPort() const { return m_port; }
    // A variable of the shell's environment, set before start() (QT_QPA_PLATFORMTHEME: its colours).
    void shellEnvironment(const QString& name, const QString& value) { m_shellEnv.insert(name, value); }
    // Whether the shell opens the module at its start (as the demo does), set before start().
    void openModuleAtStart(bool open) { m_openModule = open; }
    bool opensModuleAtStart() const { return m_openModule; }
    // Orca runs on the desktop from before the shell starts, set before start().
    void withScreenReader() { m_orca = std::make_unique<ScreenReader>(); }
    ScreenReader& orca() { return *m_orca; }
    QString folder() const { return m_dir.path(); }
    QString tokenFile() const;

    // --- state channel
    // Asked once no server call is under way, unless duringCall.
    QJsonObject ask(const QString& request, bool duringCall = false);
    // Waits until a server call is under way (the shell's channel says so).
    bool waitUntilHeld(int timeoutMs = 30000);

    // --- the screen as AT-SPI shows it (with the channel's answer for what it cannot tell), once no
    // server call is under way; stateDuringCall() reads it at once (the busy animation meanwhile).
    State state();
    State stateDuringCall();
    Accessibility& reader() { return m_ax; }
    // Where a control is on the screen: in the dialog in front first; empty when not shown.
    Rect rect(const Control& c);
    // A cell's rectangle, the part of it inside the list; empty when the list does not show it.
    Rect cellRect(const Control& grid, int row, const QString& column);
    Rect headerRect(const Control& grid, const QString& column);
    Rect tabRect(int index);                                            // a tab of the screen's page control
    Rect menuRect(const QString& name);                                 // an entry of the menu bars
    Rect menuItemRect(const QString& name);                             // an item of the open menu
    QString text(const Control& grid, int row, const QString& column);  // what the cell says

    // --- real input (xdotool); every call returns once the X server has the events
    void key(const QString& keys);  // xdotool key names, space separated: "Tab", "ctrl+r", "Return"
    void type(const QString& text);
    // One key pressed (down) or released, as a person holds a modifier before the next key.
    void press(const QString& key, bool down);
    void click(const Rect& r);
    void click(QPoint p);
    void click(const Control& c);
    // A cell out of sight is brought into it first (through the channel, as a person scrolls to
    // it); a row the list does not hold yet is aimed at where it will be.
    void clickCell(const Control& grid, int row, const QString& column);
    void clickHeader(const Control& grid, const QString& column);
    void clickTab(int index);
    void clickMenu(const QString& name);      // an entry of a menu bar
    void clickMenuItem(const QString& name);  // an item of the open menu
    // Every event sent so far has been handled: Shift is pressed and its release is waited for.
    ::testing::AssertionResult settle();
    // The main window minimised and restored, by the window manager's own requests; without one the
    // scenario plays the window manager's part (the window unmapped, mapped again, given the keyboard).
    ::testing::AssertionResult minimizeAndRestore();
    // The main window moved and sized to that rectangle of the screen (its frame's, with a manager).
    ::testing::AssertionResult placeMainWindow(const Rect& where);
    // The X window shown with a title that matches the pattern (xdotool's, an extended regular
    // expression over the bytes of the title), and the window the window manager is told it stands
    // over (ICCCM's WM_TRANSIENT_FOR); "" when none.
    QString windowId(const QString& titlePattern);
    QString ownerId(const QString& titlePattern);
    QString mainWindowId();  // the shell's main window

    // --- waiting for the screen
    ::testing::AssertionResult waitFor(const QString& what, const std::function<bool(const State&)>& ok,
                                       WaitOptions options = {});
    const State& last() const { return m_last; }

    // --- the database, read-only
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    int count(const QString& sql, const QVariantList& binds = {});

    // The whole X screen as it is shown now, in the coordinates the accessibility tree gives.
    QImage screen();
    // Screen picture, state, logs of the shell and the server, into a folder of the build; returns it.
    QString saveEvidence(const QString& name);
    static void dropEvidence(const QString& name);

    bool shellRunning() const;
    int shellExit(int timeoutMs);  // waits for the shell to end by itself; its exit code, -1 if not

private:
    bool startDisplay();
    bool startWindowManager();
    bool startBus();
    bool startScreenReader();
    bool startServer();
    bool startShell();
    bool connectReader();
    bool connectChannel();
    bool run(const QString& program, const QStringList& args, int timeoutMs = 10000,
             QByteArray* out = nullptr);
    QString display() const { return QStringLiteral(":%1").arg(m_display); }
    static QString evidenceFolder(const QString& name);
    QProcessEnvironment environment() const;
    QString shellLog() const;
    void stop(QProcess& p, bool gently);
    // The list's columns by title, read once per list.
    const QStringList& columns(const Ref& table);
    int columnOf(const Control& grid, const QString& title, Ref* table);
    QString gridObject(const Control& grid);  // the channel's name of a list

    Wm m_wm;
    QString m_why;
    QTemporaryDir m_dir;
    QString m_db;
    QStringList m_config;
    QProcessEnvironment m_serverEnv;
    QProcessEnvironment m_shellEnv;
    QStringList m_serverPrefix, m_shellPrefix, m_serverArgs;
    QString m_listen = QStringLiteral("127.0.0.1:0");
    bool m_openModule = true;
    int m_display = -1;
    int m_port = 0;
    QString m_busAddress;
    QProcess m_xvfb, m_openbox, m_bus, m_atspi, m_server, m_shell;
    Accessibility m_ax;
    std::unique_ptr<ScreenReader> m_orca;
    std::map<QString, QStringList> m_columns;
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
    void enterPage(int index, const Control& grid);
    // A click on a quantity cell of the raw-material list: the cell is current, nothing edits yet.
    void clickQuantity(int row);
    // The raw-material row of a product of a quote; -1 when the list has none.
    int materialRow(const QString& product, const QString& quote = {});

    // Every control shown has a name; a failure lists each one that has none.
    void expectNamed(const QString& where);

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
