/*
 * Drives a real shell on a private X display and judges it by what a screen reader would find
 * there. Desktop starts the processes one after another, each needing what the earlier ones gave
 * (display number, bus address, server port), then sends keys and clicks through xdotool. State is
 * one look at the shell, joining the JSON answer of its control channel with its accessibility
 * tree; details of lists and texts are read on first question and kept. Scenarios alternate input
 * with waitFor(), which takes fresh States until a condition holds or fails with a summary.
 * DesktopScenario wraps this in a GoogleTest fixture that saves evidence of a failed test before
 * the processes are stopped.
 */
#include "desktop.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace ore::desktop {

namespace {

// The pause between two looks of a polling loop. It is short because it adds directly to the time
// of each step that has to wait.
constexpr int kLookMs = 25;
// The ceiling for one step of start(), not for the whole of it: each step starts its own timer, so
// a slow machine may take longer than this in total.
constexpr int kStartMs = 30000;
// Between the key events of one xdotool call: a person's fastest typing, slow enough for Xvfb.
const QString kKeyDelay = QStringLiteral("15");

// The paths come from the build as macros. QStringLiteral needs a string literal, so each macro
// must expand to a quoted string.
QString shellPath() {
    return QStringLiteral(ORE_SHELL_PATH);
}
QString serverPath() {
    return QStringLiteral(ORE_APPSERVER_PATH);
}

// Polling loops wait on the process they watch (waitForFinished) rather than sleeping: QProcess
// learns that a child ended only inside its own waits, and a dead child must end the loop at once.

// The demo database and its operator's token, made once per test program; every scenario works on
// a copy of its own.
const QString& seedDir() {
    // Being static, the folder lasts until the test program ends and is then removed. Its path is
    // remembered apart, in made, because the folder exists before there is a database in it.
    static QTemporaryDir dir;
    static QString made;
    if (!made.isEmpty()) return made;
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    const QString url = QStringLiteral("sqlite:") + db;
    QProcess init;
    init.start(serverPath(), {QStringLiteral("init"), QStringLiteral("--db"), url, QStringLiteral("--demo")});
    init.waitForFinished(60000);
    QProcess op;
    op.start(serverPath(), {QStringLiteral("add-operator"), QStringLiteral("--db"), url,
                            QStringLiteral("--operator"), QStringLiteral("DEMO"),
                            QStringLiteral("--token-file"), dir.filePath(QStringLiteral("DEMO.token"))});
    op.waitForFinished(60000);
    // The path is handed out only when both commands left exit code 0. Otherwise made stays empty,
    // start() reports the failure, and the next scenario tries again.
    if (init.exitCode() == 0 && op.exitCode() == 0) made = dir.path();
    return made;
}

// The last lines of a log, for the message of a failed start; empty when the file cannot be read.
// A final newline counts as one more, empty, line: a log of 100 lines splits into 101 pieces, so
// the piece at 71 is the first kept and 29 lines of text are returned.
QString tail(const QString& file, int lines = 30) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList all = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    return all.mid(qMax(0, int(all.size()) - lines)).join(QLatin1Char('\n'));
}

// What a failed wait prints: enough to see at once where the screen stood.
QString summary(const State& s) {
    // An invalid state has no screen to describe, so the questions below are put only to a valid
    // one.
    if (!s.valid()) return QStringLiteral("(sem estado)");
    QStringList parts;
    parts << QStringLiteral("foco=%1").arg(describe(s.focus()));
    parts << QStringLiteral("janela ativa=%1").arg(describe(s.activeWindow()));
    if (!s.noModal()) parts << QStringLiteral("em frente=%1").arg(describe(s.modal()));
    if (!s.popup().isEmpty()) parts << QStringLiteral("menu aberto=%1").arg(s.popup());
    if (s.messageBox()) parts << QStringLiteral("caixa \"%1\": \"%2\"").arg(s.boxTitle(), s.boxText());
    if (s.busy()) parts << QStringLiteral("animação de espera ativa");
    parts << QStringLiteral("página=%1 (aba %2)").arg(s.page()).arg(s.barIndex());
    // Rows, row and column come from the accessibility bus, the data state and the editor from the
    // channel. The first question about a list may therefore read it over the bus now, a little
    // later than the rest of the state was taken.
    for (const Control& g : {kQuotes, kMaterials, kProducts}) {
        if (!s.has(g)) continue;
        parts << QStringLiteral("%1: %2 linhas, linha %3, coluna %4, %5%6")
                     .arg(g.name)
                     .arg(s.rows(g))
                     .arg(s.row(g))
                     .arg(s.column(g), s.dataState(g),
                          s.editor(g) ? QStringLiteral(", editor \"%1\"").arg(s.editorText(g)) : QString());
    }
    QStringList on;
    const Tree& t = s.tree();
    // Enabled items that are not showing are those of closed menus. They tell which commands the
    // shell would accept at this moment, which often explains why an expected step did not happen.
    for (const Node& n : t.nodes)
        if (n.role == ATSPI_ROLE_MENU_ITEM && n.is(ATSPI_STATE_ENABLED) && !n.is(ATSPI_STATE_SHOWING))
            on << n.name;
    parts << QStringLiteral("itens de menu habilitados: %1").arg(on.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

}  // namespace

// The text also becomes part of a parameterized test's name through wmName(). GoogleTest accepts
// letters, digits and underscores there, so a new window manager needs a word without spaces or
// hyphens.
std::string wmText(Wm wm) {
    return wm == Wm::Openbox ? "openbox" : "semwm";
}

std::string wmName(const ::testing::TestParamInfo<Wm>& info) {
    return wmText(info.param);
}

// --- State ---------------------------------------------------------------------------------------

State::State(QJsonObject channel, std::shared_ptr<const Tree> tree, Accessibility* reader)
    : m_o(std::move(channel)), m_tree(std::move(tree)), m_reader(reader) {}

// The channel is tested first, so a state without an answer is found invalid before its tree is
// looked at. An answer with an empty tree is invalid too: the shell runs but is not in the
// accessibility registry.
bool State::valid() const {
    return !m_o.isEmpty() && !m_tree->nodes.isEmpty();
}

// Writes one line per object, indented by its depth, and then the channel's answer as JSON.
// saveEvidence() stores it, so it must work from what the state already holds, without asking the
// shell anything.
QString State::dump() const {
    QString out;
    const Tree& t = *m_tree;
    for (int i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        // The depth is the number of steps up to the object whose parent is -1. The application is
        // at 0; a button in a panel of a window is at 3 and gets six spaces.
        int depth = 0;
        for (int p = n.parent; p >= 0; p = t.nodes[p].parent) ++depth;
        QStringList flags;
        const std::pair<AtspiStateType, const char*> shown[] = {
            {ATSPI_STATE_SHOWING, "visível"}, {ATSPI_STATE_ENABLED, "habilitado"},
            {ATSPI_STATE_FOCUSED, "foco"},    {ATSPI_STATE_ACTIVE, "ativa"},
            {ATSPI_STATE_CHECKED, "marcado"}, {ATSPI_STATE_BUSY, "ocupado"}};
        for (const auto& [state, text] : shown)
            if (n.is(state)) flags << QString::fromUtf8(text);
        // The texts go into one arg() call, which fills the places in a single pass. With chained
        // calls, an accessible name containing something like %4 would itself be taken for a place
        // to fill.
        out += QStringLiteral("%1%2 \"%3\" [%4]%5\n")
                   .arg(QString(depth * 2, QLatin1Char(' ')), roleText(n.role), n.name,
                        flags.join(QLatin1Char(' ')),
                        n.description.isEmpty() || n.description == n.name
                            ? QString()
                            : QStringLiteral(" (%1)").arg(n.description));
    }
    return out + QStringLiteral("\ncanal: ") +
           QString::fromUtf8(QJsonDocument(m_o).toJson(QJsonDocument::Indented));
}

// Looks among the showing windows alone, so a main window that is hidden or not yet up gives -1.
// Callers must test for that before using it as an index.
int State::mainWindow() const {
    for (int w : m_tree->windows())
        if (m_tree->nodes[w].control() == kMainWindow) return w;
    return -1;
}

// The first dialog or alert is kept until an active one replaces it. With an inactive dialog at
// node 5 and an active alert at node 90, the result goes from 5 to 90; in the opposite order of
// activity, 5 stays. When neither is active, the first one shown is the answer.
int State::modalNode() const {
    int found = -1;
    for (int w : m_tree->windows()) {
        const Node& n = m_tree->nodes[w];
        if (n.role != ATSPI_ROLE_DIALOG && n.role != ATSPI_ROLE_ALERT) continue;
        // Of two dialogs shown (a message over the report screen), the one with the keyboard.
        if (found < 0 || n.is(ATSPI_STATE_ACTIVE)) found = w;
    }
    return found;
}

// Searches from the front to the back: the dialog in front, then the open screen, then the whole
// tree. A control missing from the dialog is still found behind it, so a hit does not prove that
// the user can reach it; ask modal() or noModal() for that.
int State::find(const Control& c) const {
    const int front = modalNode();
    if (front >= 0) {
        const int i = m_tree->find(c, front);
        if (i >= 0) return i;
    }
    // A command of the screen (its menu's "Sair") before the shell's own of the same name.
    const int main = mainWindow();
    // The screen is looked for only below the main window. Without a main window the search goes
    // straight to the whole tree.
    const int screen = main >= 0 ? m_tree->find(kScreen, main) : -1;
    if (screen >= 0) {
        const int i = m_tree->find(c, screen);
        if (i >= 0) return i;
    }
    return m_tree->find(c);
}

// When nothing has the focus, the tree's -1 becomes a null node and then a control with the
// invalid role and no name. Conditions can so compare the result directly, with no test for
// absence.
Control State::focus() const {
    const Node* n = m_tree->at(m_tree->focus());
    return n ? n->control() : Control{ATSPI_ROLE_INVALID, {}};
}

bool State::focusIn(const Control& container) const {
    const int f = m_tree->focus();
    const int c = find(container);
    if (f >= 0 && c >= 0 && m_tree->within(f, c)) return true;
    // A list's open cell editor is not among the list's children in the tree (they are its cells):
    // the channel tells whether the keyboard is in it.
    if (container.role != ATSPI_ROLE_TABLE) return false;
    // Two parts of the answer are joined here: "grids" maps an object's key to its description,
    // and "focusWithin" lists the keys that hold the keyboard. The list is recognized by its
    // accessible name, and its key must then be among those.
    const QJsonObject grids = m_o.value(QStringLiteral("grids")).toObject();
    const QJsonArray within = m_o.value(QStringLiteral("focusWithin")).toArray();
    for (auto it = grids.begin(); it != grids.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("accessibleName")).toString() == container.name &&
            within.contains(QJsonValue(it.key())))
            return true;
    return false;
}

// The panel is taken to be the direct parent of the branch field. If the field is ever wrapped in
// another container, this narrows to that container and focus in the other fields stops counting.
bool State::focusInPanel() const {
    const int f = m_tree->focus();
    const int branch = find(kBranch);
    return f >= 0 && branch >= 0 && m_tree->within(f, m_tree->nodes[branch].parent);
}

// The parent of the tab list holds the stack of pages as well, so focus in any page counts.
// pageIndex() relies on the same arrangement.
bool State::focusInPages() const {
    const int f = m_tree->focus();
    const int tabs = pageTabs();
    return f >= 0 && tabs >= 0 && m_tree->within(f, m_tree->nodes[tabs].parent);
}

Control State::activeWindow() const {
    for (int w : m_tree->windows())
        if (m_tree->nodes[w].is(ATSPI_STATE_ACTIVE)) return m_tree->nodes[w].control();
    return {ATSPI_ROLE_INVALID, {}};
}

Control State::modal() const {
    const Node* n = m_tree->at(modalNode());
    return n ? n->control() : Control{ATSPI_ROLE_INVALID, {}};
}

// Differs from asking whether a dialog is shown: a dialog can be on the screen before its window
// is active, and a key sent in between goes elsewhere. Wait for this before typing into a dialog.
bool State::modalHasKeyboard() const {
    const Node* n = m_tree->at(modalNode());
    return n && n->is(ATSPI_STATE_ACTIVE);
}

// Gives the name of the item that opened the menu rather than the menu's own, which is used only
// when there is no parent. Parents come before children in the nodes, so with a submenu open the
// answer is still the outermost menu. Empty when no menu shows.
QString State::popup() const {
    const Tree& t = *m_tree;
    for (int i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        if ((n.role != ATSPI_ROLE_MENU && n.role != ATSPI_ROLE_POPUP_MENU) || !n.is(ATSPI_STATE_SHOWING))
            continue;
        const Node* item = t.at(n.parent);
        return item ? item->name : n.name;
    }
    return {};
}

// A message box is told from other dialogs by its alert role. boxTitle() and boxText() depend on
// this and are empty for a plain dialog.
bool State::messageBox() const {
    const Node* n = m_tree->at(modalNode());
    return n && n->role == ATSPI_ROLE_ALERT;
}

QString State::boxTitle() const {
    return messageBox() ? m_tree->nodes[modalNode()].name : QString();
}

// Nodes are in walk order, so the first label found is the earliest in the box. Labels without a
// name, such as one that holds just a picture, are passed over.
QString State::boxText() const {
    if (!messageBox()) return {};
    const int box = modalNode();
    // The message is the box's first label that says something.
    for (int i = 0; i < m_tree->nodes.size(); ++i) {
        const Node& n = m_tree->nodes[i];
        if (n.role == ATSPI_ROLE_LABEL && !n.name.isEmpty() && n.is(ATSPI_STATE_SHOWING) &&
            m_tree->within(i, box))
            return n.name;
    }
    return {};
}

// Either source is enough. A wait for the end of an operation must see both the tree and the
// channel say that it is over.
bool State::busy() const {
    for (const Node& n : m_tree->nodes)
        if (n.is(ATSPI_STATE_BUSY) && n.is(ATSPI_STATE_SHOWING)) return true;
    // The host also counts as busy the moment before its animation shows, which no tree can tell.
    return m_o.value(QStringLiteral("busy")).toBool();
}

bool State::window(const Control& c) const {
    for (int w : m_tree->windows())
        if (m_tree->nodes[w].control() == c) return true;
    return false;
}

// Searched below the main window, so that a tab list inside a dialog is not mistaken for the one
// of the pages.
int State::pageTabs() const {
    const int main = mainWindow();
    return main >= 0 ? m_tree->findRole(ATSPI_ROLE_PAGE_TAB_LIST, main) : -1;
}

// The tab bar's own idea of the current tab, read from the focused state of its tabs. Children
// with another role are not counted: with a button, a tab and a focused tab, in that order, the
// answer is 1. It is -1 when there is no tab bar or no current tab.
int State::barIndex() const {
    const Node* tabs = m_tree->at(pageTabs());
    if (!tabs) return -1;
    int index = 0;
    for (int c : tabs->children) {
        const Node& n = m_tree->nodes[c];
        if (n.role != ATSPI_ROLE_PAGE_TAB) continue;
        if (n.is(ATSPI_STATE_FOCUSED)) return index;
        ++index;
    }
    return -1;
}

// Finds the current page from the page that shows, without consulting the tab bar. The two can
// differ for a moment during a change, so enterPage() waits until this and barIndex() agree.
int State::pageIndex() const {
    const Node* tabs = m_tree->at(pageTabs());
    if (!tabs) return -1;
    // The pages are the children of the stack beside the tabs; the one shown is the current one.
    for (int sibling : m_tree->nodes[tabs->parent].children) {
        const Node& stack = m_tree->nodes[sibling];
        if (sibling == pageTabs() || stack.role != ATSPI_ROLE_LAYERED_PANE) continue;
        for (int i = 0; i < stack.children.size(); ++i)
            if (m_tree->nodes[stack.children[i]].is(ATSPI_STATE_SHOWING)) return i;
    }
    return -1;
}

// Turns the page's index into the title of the tab at the same place. The counter moves only on
// page tabs, because the role is tested before k++: for index 1 the first tab compares 0 and the
// second compares 1 and gives its name.
QString State::page() const {
    const Node* tabs = m_tree->at(pageTabs());
    const int index = pageIndex();
    if (!tabs || index < 0) return {};
    int k = 0;
    for (int c : tabs->children)
        if (m_tree->nodes[c].role == ATSPI_ROLE_PAGE_TAB && k++ == index) return m_tree->nodes[c].name;
    return {};
}

// False also when the tab is not in the answer, so a negative result alone does not prove that the
// tab exists and is disabled.
bool State::tabEnabled(int index) const {
    // Qt's page tabs tell AT-SPI the tab bar's own state, never that one of them is disabled: the
    // channel tells it.
    const QJsonObject pages = m_o.value(QStringLiteral("pages")).toObject();
    // The answer may describe more than one set of tabs. The right one is known by the text of its
    // first tab, so renaming or moving the quotes page breaks this search.
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        const QJsonArray tabs = it.value().toObject().value(QStringLiteral("tabs")).toArray();
        if (tabs.size() > index &&
            tabs.at(0).toObject().value(QStringLiteral("text")).toString() == kQuotesPage)
            return tabs.at(index).toObject().value(QStringLiteral("enabled")).toBool();
    }
    return false;
}

// Reads a list once per State and keeps the result, even when the list was not found. Later
// questions to the same State repeat that first reading, so a change on the screen is seen only
// through a new State. The key is the name alone, so two lists of the same name would share one
// entry.
const State::Grid& State::grid(const Control& c) const {
    auto it = m_grids.find(c.name);
    if (it != m_grids.end()) return it->second;
    Grid g;
    g.node = find(c);
    if (g.node >= 0 && m_reader) {
        const Ref table = m_tree->nodes[g.node].ref;
        g.rows = m_reader->rowCount(table);
        const int columns = m_reader->columnCount(table);
        // The current cell is the one that says it has the focus, whether the list has it or not.
        const QList<quint64> states = m_reader->states(m_reader->cells(table, g.rows, columns));
        // The states come row by row, so a position splits into row and column by the number of
        // columns: with 4 columns, position 9 is row 2, column 1. The search ends at the first
        // focused cell.
        for (int i = 0; i < states.size(); ++i)
            if ((states[i] >> ATSPI_STATE_FOCUSED) & 1u) {
                g.row = i / columns;
                g.column = i % columns;
                g.selected = (states[i] >> ATSPI_STATE_SELECTED) & 1u;
                break;
            }
        // Without a current cell there is no column to describe, so the title and the hidden mark
        // keep their defaults.
        if (g.column >= 0) {
            const Ref header = m_reader->columnHeader(table, g.column);
            g.title = m_reader->columnTitles(table).value(g.column);
            // A column hidden by the list keeps its title, with no room on the screen.
            g.hidden = !m_reader->extents(header).valid();
        }
    }
    return m_grids.emplace(c.name, g).first->second;
}

int State::rows(const Control& g) const {
    return grid(g).rows;
}

int State::row(const Control& g) const {
    return grid(g).row;
}

QString State::column(const Control& g) const {
    return grid(g).title;
}

bool State::cellSelected(const Control& g) const {
    return grid(g).selected;
}

bool State::columnHidden(const Control& g) const {
    return grid(g).hidden;
}

// The channel's description of a list, found by accessible name. When there is none the object is
// empty, and the methods built on it then answer false, an empty text or 0, the same as for a list
// at rest.
QJsonObject State::channelGrid(const Control& c) const {
    const QJsonObject grids = m_o.value(QStringLiteral("grids")).toObject();
    for (auto it = grids.begin(); it != grids.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("accessibleName")).toString() == c.name)
            return it.value().toObject();
    return {};
}

bool State::editor(const Control& g) const {
    return channelGrid(g).value(QStringLiteral("editor")).toBool();
}

QString State::editorText(const Control& g) const {
    return channelGrid(g).value(QStringLiteral("editorText")).toString();
}

bool State::editorRefused(const Control& g) const {
    return channelGrid(g).value(QStringLiteral("editorRefused")).toBool();
}

QString State::dataState(const Control& g) const {
    return channelGrid(g).value(QStringLiteral("state")).toString();
}

int State::changes(const Control& g) const {
    return channelGrid(g).value(QStringLiteral("changes")).toInt();
}

// A control that is not found answers false, like a disabled one. A scenario that expects a
// disabled control should also ask has().
bool State::enabled(const Control& c) const {
    const Node* n = m_tree->at(find(c));
    return n && n->is(ATSPI_STATE_ENABLED);
}

bool State::checked(const Control& c) const {
    const Node* n = m_tree->at(find(c));
    return n && n->is(ATSPI_STATE_CHECKED);
}

bool State::has(const Control& c) const {
    return find(c) >= 0;
}

// The text is asked over the bus at the first question and kept for this State, so a wait must
// look at a new State to see typing arrive. A password field is not read and gives an empty text,
// as does a control that is absent.
QString State::text(const Control& c) const {
    auto it = m_texts.find(describe(c));
    if (it != m_texts.end()) return it->second;
    const Node* n = m_tree->at(find(c));
    const QString t =
        n && m_reader && n->role != ATSPI_ROLE_PASSWORD_TEXT ? m_reader->text(n->ref) : QString();
    m_texts.emplace(describe(c), t);
    return t;
}

// Searches the whole tree, not just the dialog in front. The expression may match any part of a
// label, so anchor it when the whole text matters.
bool State::hasLabel(const QRegularExpression& text) const {
    for (const Node& n : m_tree->nodes)
        if (n.role == ATSPI_ROLE_LABEL && n.is(ATSPI_STATE_SHOWING) && text.match(n.name).hasMatch())
            return true;
    return false;
}

// Lists the interactive controls a screen reader could announce only by role. A name made of
// spaces counts as none. Each entry gives the role, the path of named containers and the place on
// the screen, to help find the control in the code.
QStringList State::unnamed() const {
    QStringList out;
    const Tree& t = *m_tree;
    for (int i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        if (!interactive(n.role) || !n.name.trimmed().isEmpty()) continue;
        // Shown means shown inside a window that is shown: an item of a closed menu is not.
        bool shown = true;
        // Begins at the object itself and climbs to the root, stopping at the first one that does
        // not show. One hidden ancestor is enough to leave the control out.
        for (int p = i; p >= 0 && shown; p = t.nodes[p].parent) shown = t.nodes[p].is(ATSPI_STATE_SHOWING);
        if (!shown) continue;
        QStringList path;
        // Stops before node 0, the application, whose name would begin each path alike. Prepending
        // puts the outermost container first.
        for (int p = t.nodes[i].parent; p > 0; p = t.nodes[p].parent)
            if (!t.nodes[p].name.isEmpty()) path.prepend(t.nodes[p].name);
        const Rect r = m_reader ? m_reader->extents(n.ref) : Rect{};
        out << QStringLiteral("%1 sem nome em %2 (%3,%4 %5x%6)%7")
                   .arg(roleText(n.role), path.join(QStringLiteral(" > ")))
                   .arg(r.x)
                   .arg(r.y)
                   .arg(r.w)
                   .arg(r.h)
                   .arg(n.description.isEmpty() ? QString()
                                                : QStringLiteral(", descrição \"%1\"").arg(n.description));
    }
    return out;
}

int State::shifts() const {
    return m_o.value(QStringLiteral("shifts")).toInt();
}

// --- Desktop -------------------------------------------------------------------------------------

Desktop::Desktop(Wm wm) : m_wm(wm) {
    // Qt keeps database connections in one registry for the process, by name. A fresh identifier
    // for each Desktop keeps two of them from sharing or removing each other's connection.
    m_dbConnection = QStringLiteral("desktop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Ends the clients before what they depend on: the shell, then the server, the screen reader, the
// buses, the window manager, and the display last. In another order the remaining programs would
// lose their display or bus and fill the logs with errors of their own. The shell is killed
// outright, without a chance to ask about unsaved work.
Desktop::~Desktop() {
    if (m_channel) m_channel->abort();
    stop(m_shell, false);
    stop(m_server, true);
    if (m_orca) m_orca->stop();
    // The accessibility bus launcher ends with the session bus, and takes its own bus and the
    // registry with it; it is stopped only when it does not.
    stop(m_bus, true);
    if (m_atspi.state() != QProcess::NotRunning) m_atspi.waitForFinished(3000);
    stop(m_atspi, true);
    stop(m_openbox, true);
    stop(m_xvfb, true);
    if (QSqlDatabase::contains(m_dbConnection)) QSqlDatabase::removeDatabase(m_dbConnection);
}

// The gentle way sends a terminate request and allows 5 seconds before killing, so a process that
// ignores it costs up to 10 seconds. A process that is not running is left alone, which lets the
// destructor follow a start() that failed halfway.
void Desktop::stop(QProcess& p, bool gently) {
    if (p.state() == QProcess::NotRunning) return;
    if (gently) {
        p.terminate();
        if (p.waitForFinished(5000)) return;
    }
    p.kill();
    p.waitForFinished(5000);
}

// Built anew at each call, because the display number and the bus address become known while
// start() runs. A process keeps the environment it was started with, so the order of the steps
// decides what each one sees.
QProcessEnvironment Desktop::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing the scenario runs may reach the user's own folders or display.
    const QStringList homes{QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                            QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_RUNTIME_DIR"),
                            QStringLiteral("XDG_CACHE_HOME")};
    for (const QString& h : homes) {
        const QString path = m_dir.filePath(h.toLower());
        QDir().mkpath(path);
        // The runtime folder must belong to the user and be closed to others by the XDG rules, and
        // programs may refuse it otherwise. The other folders get the same permissions for
        // simplicity of the loop.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(h, path);
    }
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    // An inherited accessibility bus address would lead the programs to the user's own bus, and
    // NO_AT_BRIDGE would keep toolkits from joining one at all.
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    // The scenario's own session bus, or none before it is up: never the user's.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!m_busAddress.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // The launcher's settings stay in memory instead of a dconf database under HOME.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // Makes Qt publish its accessibility tree without waiting for an assistive program to announce
    // itself. Without it the reader could find no shell in a scenario that runs no screen reader.
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (m_display >= 0) env.insert(QStringLiteral("DISPLAY"), display());
    return env;
}

// Runs a program to its end and is true only for a normal exit with code 0. A program that cannot
// start or exceeds the time gives false and leaves out untouched; one that ends with another code
// gives false too, but its output is handed over.
bool Desktop::run(const QString& program, const QStringList& args, int timeoutMs, QByteArray* out) {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Call this before start(), because the settings are merged when startShell() writes the file. The
// entry is later cut at its first slash, so a section name must not contain one; a value may.
void Desktop::configure(const QString& section, const QString& key, const QString& value) {
    m_config << QStringLiteral("%1/%2=%3").arg(section, key, value);
}

QString Desktop::tokenFile() const {
    return m_dir.filePath(QStringLiteral("DEMO.token"));
}

// Each step runs only if the one before succeeded, and a failed step leaves its reason in m_why.
// The order matters: the display and bus enter the environment of what follows, the server's port
// goes into the shell's configuration, and the channel and tree need a running shell.
bool Desktop::start() {
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("pasta temporária indisponível");
        return false;
    }
    const QString seed = seedDir();
    if (seed.isEmpty()) {
        m_why = QStringLiteral("o banco de demonstração não pôde ser criado com %1").arg(serverPath());
        return false;
    }
    // The scenario writes to its own copies, so the seed stays as it was for the next one.
    for (const QString& f : QDir(seed).entryList(QDir::Files))
        QFile::copy(QDir(seed).filePath(f), m_dir.filePath(f));
    QFile::setPermissions(tokenFile(), QFile::ReadOwner | QFile::WriteOwner);
    m_db = m_dir.filePath(QStringLiteral("demo.db"));
    return startDisplay() && startWindowManager() && startBus() && startServer() && startShell() &&
           connectChannel() && connectReader() && startScreenReader();
}

bool Desktop::startDisplay() {
    m_xvfb.setProcessEnvironment(environment());
    m_xvfb.setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")));
    // -displayfd: the server picks a free display itself and writes its number, so scenarios run in
    // parallel without agreeing on numbers. -noreset: with no window manager, the accessibility
    // bus launcher may be the last client to leave before the shell comes, and a reset then would
    // turn the shell away.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_xvfb.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("Xvfb não iniciou (instalado? ./ore instala os pacotes)");
        return false;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads up to the newline, because the number may arrive in pieces: stopping after the "1" of
    // "10" would send the whole scenario to another display. The loop also ends when Xvfb does.
    while (!out.contains('\n') && t.elapsed() < kStartMs && m_xvfb.state() == QProcess::Running) {
        m_xvfb.waitForReadyRead(200);
        out += m_xvfb.readAllStandardOutput();
    }
    bool ok = false;
    // A failed conversion gives 0, which is also a valid display number. That is why ok is checked
    // and the member goes back to -1, the value that means no display elsewhere.
    m_display = out.trimmed().toInt(&ok);
    if (!ok) {
        m_display = -1;
        m_why = QStringLiteral("Xvfb não informou o número da tela: %1")
                    .arg(tail(m_dir.filePath(QStringLiteral("xvfb.log"))));
        return false;
    }
    // The number comes as soon as the display is chosen; clients are served a moment later.
    while (t.elapsed() < kStartMs && m_xvfb.state() == QProcess::Running) {
        // The geometry can be had only over a working connection, so a success proves that clients
        // are served. The timer still runs from the first phase, and both share the one limit.
        if (run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, 5000)) return true;
        m_xvfb.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("a tela %1 não atende: %2")
                .arg(display(), tail(m_dir.filePath(QStringLiteral("xvfb.log"))));
    return false;
}

bool Desktop::startWindowManager() {
    if (m_wm == Wm::None) return true;
    m_openbox.setProcessEnvironment(environment());
    m_openbox.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier attempts; each new start would otherwise empty the
    // file and lose the reason of the first failure.
    m_openbox.setStandardOutputFile(m_dir.filePath(QStringLiteral("openbox.log")), QIODevice::Append);
    QElapsedTimer t;
    t.start();
    // A window manager that gave up on the display at once is started again, a few times.
    for (int attempt = 0; attempt < 3 && t.elapsed() < kStartMs; ++attempt) {
        m_openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_openbox.waitForStarted(kStartMs)) {
            m_why = QStringLiteral("openbox não iniciou (instalado? ./ore instala os pacotes)");
            return false;
        }
        // It has taken the display once it announces itself on the root window.
        while (t.elapsed() < kStartMs && m_openbox.state() == QProcess::Running) {
            // The property may be absent while xprop itself runs well, so the printed text is
            // examined as well as the exit code.
            QByteArray out;
            if (run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, 5000, &out) &&
                out.contains("window id"))
                return true;
            m_openbox.waitForFinished(kLookMs);
        }
        // A QProcess cannot be started again while it is still running, so the ending one is
        // waited for before the next attempt.
        m_openbox.waitForFinished(1000);
    }
    m_why = QStringLiteral("openbox não assumiu a tela %1: %2")
                .arg(display(), tail(m_dir.filePath(QStringLiteral("openbox.log"))));
    return false;
}

bool Desktop::startBus() {
    // A session bus of the scenario's own, on a socket in its folder.
    m_bus.setProcessEnvironment(environment());
    m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("dbus.log")));
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus")),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("dbus-daemon não iniciou (instalado? ./ore instala os pacotes)");
        return false;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < kStartMs && m_bus.state() == QProcess::Running) {
        m_bus.waitForReadyRead(200);
        out += m_bus.readAllStandardOutput();
    }
    // From here on environment() passes this address to what it starts: the accessibility
    // launcher, the server, the shell and the screen reader. It must be set before the launcher's
    // environment is built below.
    m_busAddress = QString::fromUtf8(out).trimmed();
    if (m_busAddress.isEmpty()) {
        m_why = QStringLiteral("o dbus-daemon não informou o endereço: %1")
                    .arg(tail(m_dir.filePath(QStringLiteral("dbus.log"))));
        return false;
    }
    // The accessibility bus and its registry, as a desktop session starts them.
    m_atspi.setProcessEnvironment(environment());
    m_atspi.setProcessChannelMode(QProcess::MergedChannels);
    m_atspi.setStandardOutputFile(m_dir.filePath(QStringLiteral("at-spi.log")));
    // The option brings up the accessibility bus at once instead of at the first request. Only the
    // start of the launcher is checked here; connectReader() later waits until the bus can be
    // used.
    m_atspi.start(QStringLiteral(ORE_ATSPI_LAUNCHER), {QStringLiteral("--launch-immediately")});
    if (!m_atspi.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("%1 não iniciou (at-spi2-core instalado? ./ore instala os pacotes)")
                    .arg(QStringLiteral(ORE_ATSPI_LAUNCHER));
        return false;
    }
    return true;
}

// A scenario without a screen reader succeeds at once. Otherwise the reader writes its own reason
// into m_why.
bool Desktop::startScreenReader() {
    return !m_orca || m_orca->start(environment(), m_dir.path(), &m_why);
}

bool Desktop::connectReader() {
    // The shell registers with the accessibility registry a moment after its window is shown.
    QElapsedTimer t;
    t.start();
    QString why;
    // Two things are awaited in turn: a connection to the accessibility bus, then a tree that is
    // not empty. The connection is made once and kept across the rounds, and why holds the latest
    // obstacle for the message.
    while (t.elapsed() < kStartMs && m_shell.state() == QProcess::Running) {
        if (m_ax.connected() || m_ax.connect(m_busAddress, &why)) {
            if (!m_ax.tree(QStringLiteral("ore-shell"))->nodes.isEmpty()) return true;
            why = QStringLiteral("o ore-shell não aparece no registro de acessibilidade");
        }
        m_shell.waitForFinished(100);
    }
    m_why = QStringLiteral("a árvore de acessibilidade do ore-shell não pôde ser lida: %1\n%2")
                .arg(why, tail(m_dir.filePath(QStringLiteral("at-spi.log"))));
    return false;
}

// Only stores the choices, so it must be called before start(). The prefix is a command placed
// before the server's own, and the arguments are added after the usual ones.
void Desktop::runServer(const QStringList& prefix, const QString& listen, const QStringList& arguments) {
    m_serverPrefix = prefix;
    m_listen = listen;
    m_serverArgs = arguments;
}

namespace {

// A program started here, or behind a command that runs it elsewhere (and becomes it).
void startPlaced(QProcess& p, const QStringList& prefix, const QString& program, const QStringList& args) {
    // With the prefix "ip netns exec a", the program is ip, and its arguments are "netns exec a"
    // followed by the real program and its arguments. stop() signals the process started here, so
    // a prefix that stayed as a parent would receive the signal in the program's place.
    if (prefix.isEmpty())
        p.start(program, args);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
}

}  // namespace

// Starts the server and learns its port from the log, which lets it listen on a port the system
// picks. The scenario's own variables are inserted last and win over the common ones.
bool Desktop::startServer() {
    const QString log = m_dir.filePath(QStringLiteral("ore-appserver.log"));
    QProcessEnvironment serverEnv = environment();
    serverEnv.insert(m_serverEnv);
    m_server.setProcessEnvironment(serverEnv);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(log);
    // A scenario that slows the server down runs the build that reads ORE_TEST_DELAY.
    startPlaced(m_server, m_serverPrefix,
                m_serverEnv.contains(QStringLiteral("ORE_TEST_DELAY"))
                    ? QStringLiteral(ORE_APPSERVER_TESTING_PATH)
                    : serverPath(),
                QStringList{QStringLiteral("serve"), QStringLiteral("--db"), QStringLiteral("sqlite:") + m_db,
                            QStringLiteral("--listen"), m_listen} +
                    m_serverArgs);
    // The multiline option lets the expression match one line in the middle of the log. From
    // "listening on localhost:43127" it takes 43127; since \S+ reaches for the last colon, an
    // address that has colons of its own also works.
    static const QRegularExpression listening(QStringLiteral("^listening on \\S+:(\\d+)$"),
                                              QRegularExpression::MultilineOption);
    QElapsedTimer t;
    t.start();
    // The state may still be "starting" at the first look, because nothing waited for the start
    // before. Testing for "not running" instead of "running" keeps the loop from giving up then.
    while (t.elapsed() < kStartMs && m_server.state() != QProcess::NotRunning) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        m_server.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("o ore-appserver não informou a porta: %1").arg(tail(log));
    return false;
}

// Writes the configuration file and starts the shell on it. It needs the port that startServer()
// found, and it opens the log before the program runs so that early messages are kept. Success
// means only that the process started; the window and the channel are awaited later.
bool Desktop::startShell() {
    // The demo's configuration (tools/demo.sh), with what the scenario changed in it.
    QList<std::pair<QString, QStringList>> ini{
        {QStringLiteral("servidor"),
         {QStringLiteral("host=127.0.0.1"), QStringLiteral("porta=%1").arg(m_port)}},
        {QStringLiteral("operador"),
         {QStringLiteral("codigo=DEMO"), QStringLiteral("arquivoToken=%1").arg(tokenFile())}},
        {QStringLiteral("filial"),
         {QStringLiteral("codigo=0001"), QStringLiteral("nome=Matriz - São Paulo"),
          QStringLiteral("moduFili=false")}},
        {QStringLiteral("banco"), {QStringLiteral("url=sqlite:%1").arg(m_db)}},
        {QStringLiteral("mascaras"), {QStringLiteral("produto=\"9.99.999;1;_\"")}},
        {QStringLiteral("shell"),
         {QStringLiteral("diretorioModulos=%1").arg(QStringLiteral(ORE_MODULE_DIR))}},
    };
    // For "shell/diretorioModulos=/opt/x" the section is "shell", the line is
    // "diretorioModulos=/opt/x" with its later slashes intact, and the key is "diretorioModulos=".
    // A section the demo does not have is added at the end.
    for (const QString& c : m_config) {
        const QString section = c.section(QLatin1Char('/'), 0, 0);
        const QString line = c.section(QLatin1Char('/'), 1);
        const QString key = line.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        auto it = std::find_if(ini.begin(), ini.end(), [&](const auto& e) { return e.first == section; });
        if (it == ini.end()) it = ini.insert(ini.end(), {section, {}});
        // The old line of the key is removed before the new one is added, so a key appears once
        // and the last configure() call wins. The key includes its equals sign, so "codigo=" does
        // not also remove a longer key that begins the same way.
        it->second.removeIf([&](const QString& l) { return l.startsWith(key); });
        it->second << line;
    }
    QByteArray text;
    for (const auto& [section, lines] : ini)
        text += QStringLiteral("[%1]\n%2\n").arg(section, lines.join(QLatin1Char('\n'))).toUtf8();
    const QString config = m_dir.filePath(QStringLiteral("ore-shell.ini"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_why = QStringLiteral("configuração do ore-shell não gravada");
        return false;
    }
    f.write(text);
    f.close();

    QProcessEnvironment shellEnv = environment();
    shellEnv.insert(m_shellEnv);
    m_shell.setProcessEnvironment(shellEnv);
    m_shell.setProcessChannelMode(QProcess::MergedChannels);
    m_shell.setStandardOutputFile(shellLog());
    QStringList args{QStringLiteral("--config"), config, QStringLiteral("--control"),
                     m_dir.filePath(QStringLiteral("ore-shell.sock"))};
    // Without this the shell comes up with no screen open. SetUp() asks the same question to know
    // which first state to wait for.
    if (m_openModule) args << QStringLiteral("--open") << QStringLiteral("ORE08100");
    startPlaced(m_shell, m_shellPrefix, shellPath(), args);
    if (!m_shell.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("o ore-shell não iniciou");
        return false;
    }
    return true;
}

QString Desktop::shellLog() const {
    return m_dir.filePath(QStringLiteral("ore-shell.log"));
}

// The shell creates its socket some time after it starts, so early attempts are expected to fail.
// Each attempt uses a new socket object, and the one that connects is kept as the channel.
bool Desktop::connectChannel() {
    const QString path = m_dir.filePath(QStringLiteral("ore-shell.sock"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_shell.state() == QProcess::Running) {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(path);
        if (s->waitForConnected(500)) {
            m_channel = std::move(s);
            return true;
        }
        m_shell.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("o canal de estado do ore-shell não abriu: %1").arg(tail(shellLog()));
    return false;
}

bool Desktop::shellRunning() const {
    return m_shell.state() == QProcess::Running;
}

// Gives -1 both when the shell is still running after the time and when it crashed. Ask
// shellRunning() to tell these apart.
int Desktop::shellExit(int timeoutMs) {
    if (m_shell.state() != QProcess::NotRunning && !m_shell.waitForFinished(timeoutMs)) return -1;
    return m_shell.exitStatus() == QProcess::NormalExit ? m_shell.exitCode() : -1;
}

// Returns once a server call is under way, for scenarios that act in the middle of one. It must
// ask with duringCall set, because a plain question would wait for the very call it is looking for
// to end. False when the shell stops answering or the time passes.
bool Desktop::waitUntilHeld(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QJsonObject o = ask(QStringLiteral("state"), true);
        if (o.isEmpty()) return false;
        if (o.value(QStringLiteral("calling")).toBool()) return true;
        QThread::msleep(20);
    }
    return false;
}

// Sends one line and reads one line of JSON back. An empty object means no answer: no connection,
// a connection lost during the wait, or 60 seconds without a reply. Unless duringCall is set, it
// first waits until no server call is running, polling itself with duringCall set so that the
// recursion goes one level deep.
QJsonObject Desktop::ask(const QString& request, bool duringCall) {
    if (!m_channel || m_channel->state() != QLocalSocket::ConnectedState) return {};
    if (!duringCall) {
        // The scenarios speak to the shell between operations: whatever they send next (a key, a
        // question) must not land in a server call, where it would be thrown away.
        QElapsedTimer t;
        t.start();
        for (;;) {
            QJsonObject o = ask(QStringLiteral("state"), true);
            // After 120 seconds the request is sent even if a call is still running. When the
            // request is "state" itself, the last poll already is the answer and nothing more is
            // asked.
            if (o.isEmpty() || !o.value(QStringLiteral("calling")).toBool() || t.elapsed() > 120000) {
                if (request == QLatin1String("state")) return o;
                break;
            }
            QThread::msleep(kLookMs);
        }
    }
    m_channel->write(request.toUtf8() + '\n');
    m_channel->flush();
    // A dialog's own checks or a message may keep the shell a while; the answer comes after them.
    QElapsedTimer t;
    t.start();
    while (!m_channel->canReadLine() && t.elapsed() < 60000) {
        if (m_channel->state() != QLocalSocket::ConnectedState) return {};
        m_channel->waitForReadyRead(100);
    }
    if (!m_channel->canReadLine()) return {};
    return QJsonDocument::fromJson(m_channel->readLine()).object();
}

// The same pair of readings as state(), but taken without waiting for the server call to end. It
// does not replace m_last, so later lookups keep the state of a shell at rest.
State Desktop::stateDuringCall() {
    QJsonObject channel = ask(QStringLiteral("state"), true);
    if (channel.isEmpty()) return {};
    return State(std::move(channel), m_ax.tree(QStringLiteral("ore-shell")), &m_ax);
}

State Desktop::state() {
    // The channel first, once no server call is under way: the scenarios judge the screen between
    // operations, and the tree is then read from a shell that is free again.
    QJsonObject channel = ask(QStringLiteral("state"));
    if (channel.isEmpty()) return {};
    State s(std::move(channel), m_ax.tree(QStringLiteral("ore-shell")), &m_ax);
    // Only a valid state is remembered. After a crash m_last still shows the last screen there
    // was, which saveEvidence() writes down.
    if (s.valid()) m_last = s;
    return s;
}

// Takes a fresh state and then asks for the place on the screen. A control that is not there gives
// an empty rectangle, which click() ignores.
Rect Desktop::rect(const Control& c) {
    const State s = state();
    const Node* n = s.tree().at(s.find(c));
    return n ? m_ax.extents(n->ref) : Rect{};
}

// The titles are asked once per table and reused for the life of this Desktop. An empty answer is
// not final: a table may be read before it has columns, so it is asked again, which is why
// insert_or_assign replaces the empty entry.
const QStringList& Desktop::columns(const Ref& table) {
    auto it = m_columns.find(table.path);
    if (it == m_columns.end() || it->second.isEmpty())
        it = m_columns.insert_or_assign(table.path, m_ax.columnTitles(table)).first;
    return it->second;
}

// Gives the column's position and, through table, the list it belongs to. It is -1 when the list
// or the title is not found; table is left unset in the first case, so test the result before
// using it.
int Desktop::columnOf(const Control& grid, const QString& title, Ref* table) {
    // A list keeps its place in the tree while it lives: the last tree read finds it.
    const Node* n = m_last.tree().at(m_last.find(grid));
    if (!n) {
        const State s = state();
        n = s.tree().at(s.find(grid));
        if (!n) return -1;
        *table = n->ref;
        // Returns from inside the block because n points into the tree of s, which goes out of
        // scope at the end of it.
        return int(columns(n->ref).indexOf(title));
    }
    *table = n->ref;
    return int(columns(n->ref).indexOf(title));
}

// Gives the part of the cell that shows inside its table. A cell scrolled out of view gives an
// empty rectangle instead of a place outside the list, where a click would hit something else.
Rect Desktop::cellRect(const Control& grid, int row, const QString& column) {
    Ref table;
    const int col = columnOf(grid, column, &table);
    if (col < 0) return {};
    const Ref cell = m_ax.cell(table, row, col);
    if (!cell.valid()) return {};
    return m_ax.extents(cell).intersected(m_ax.extents(table));
}

Rect Desktop::headerRect(const Control& grid, const QString& column) {
    Ref table;
    const int col = columnOf(grid, column, &table);
    if (col < 0) return {};
    // Qt places a column's title as if the list were never scrolled sideways; the column's first
    // cell says where the column is.
    const Rect header = m_ax.extents(m_ax.columnHeader(table, col));
    if (m_ax.rowCount(table) == 0) return header.intersected(m_ax.extents(table));
    const Rect cell = m_ax.extents(m_ax.cell(table, 0, col));
    // The sideways place comes from the cell and the height from the title. A title reported at x
    // 300, y 100 over a first cell at x 120, both 80 wide, gives x 120, y 100, width 80. With no
    // rows there is no cell to correct it, so the title's own place is used above.
    return Rect{cell.x, header.y, cell.w, header.h}.intersected(m_ax.extents(table));
}

// Gives the key under which the channel knows a list. The "cell" and "header" requests need it,
// since they do not take accessible names.
QString Desktop::gridObject(const Control& grid) {
    const QJsonObject grids = ask(QStringLiteral("state")).value(QStringLiteral("grids")).toObject();
    for (auto it = grids.begin(); it != grids.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("accessibleName")).toString() == grid.name)
            return it.key();
    return {};
}

// Counts the showing tabs of the main window in tree order. k++ stands last in the condition, so
// tabs of other windows or hidden ones do not move the count.
Rect Desktop::tabRect(int index) {
    const State s = state();
    const Tree& t = s.tree();
    int k = 0;
    for (int i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].role == ATSPI_ROLE_PAGE_TAB && t.nodes[i].is(ATSPI_STATE_SHOWING) &&
            t.within(i, s.find(kMainWindow)) && k++ == index)
            return m_ax.extents(t.nodes[i].ref);
    return {};
}

// Finds an entry of the menu bar itself. The test of the parent's role keeps out an item of the
// same name inside a menu, which menuItemRect() looks for.
Rect Desktop::menuRect(const QString& name) {
    const State s = state();
    const Tree& t = s.tree();
    for (int i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        const Node* bar = t.at(n.parent);
        if (n.role == ATSPI_ROLE_MENU_ITEM && n.name == name && n.is(ATSPI_STATE_SHOWING) && bar &&
            bar->role == ATSPI_ROLE_MENU_BAR)
            return m_ax.extents(n.ref);
    }
    return {};
}

// The item's menu must be showing, so open it first; an item of a closed menu gives an empty
// rectangle and the click does nothing.
Rect Desktop::menuItemRect(const QString& name) {
    const State s = state();
    const Tree& t = s.tree();
    for (int i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        const Node* menu = t.at(n.parent);
        if (n.role == ATSPI_ROLE_MENU_ITEM && n.name == name && menu && menu->role != ATSPI_ROLE_MENU_BAR &&
            menu->is(ATSPI_STATE_SHOWING))
            return m_ax.extents(n.ref);
    }
    return {};
}

// The text of a cell is its accessible name. It is read from the bus at each call, not from a
// State, so two calls may see the list at different moments.
QString Desktop::text(const Control& grid, int row, const QString& column) {
    Ref table;
    const int col = columnOf(grid, column, &table);
    if (col < 0) return {};
    const QList<Node> cell = m_ax.nodes({m_ax.cell(table, row, col)});
    return cell.isEmpty() ? QString() : cell.first().name;
}

// Takes key names separated by spaces and sends them in order, so "Home Tab" is two keys. It
// returns when the events are sent, not when the shell has handled them, so follow it with
// waitFor() or settle().
void Desktop::key(const QString& keys) {
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), kKeyDelay} +
                                       keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// A key held down stays down on the display until it is released by a second call; each press with
// down needs its counterpart.
void Desktop::press(const QString& key, bool down) {
    run(QStringLiteral("xdotool"), {down ? QStringLiteral("keydown") : QStringLiteral("keyup"), key});
}

// The "--" ends the options, so a text that begins with a hyphen, such as a negative number, is
// typed instead of read as one.
void Desktop::type(const QString& text) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), kKeyDelay, QStringLiteral("--"), text});
}

// With --sync the click waits until the pointer has moved; otherwise the button could go down at
// the old place.
void Desktop::click(QPoint p) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::click(const Rect& r) {
    // A missing target is reported by the wait that follows, with the state it found.
    if (!r.valid()) return;
    // Two clicks on one spot within the double-click time are one double click for the toolkit; a
    // second click on the same cell lands a little aside, as a person's would.
    QPoint p = r.center();
    // For a cell at x 100 and 80 wide, the first click lands at 140 and a second within a second
    // at 160. A third returns to 140, since that is 20 pixels from the last click and no longer
    // near it. A double click on purpose has to go around this.
    if (m_lastClick.isValid() && m_lastClick.elapsed() < 1000 && (p - m_lastClickAt).manhattanLength() < 10)
        p.rx() += r.w / 4;
    click(p);
    m_lastClick.start();
    m_lastClickAt = p;
}

void Desktop::click(const Control& c) {
    click(rect(c));
}

namespace {

// An error, or an answer without sizes, becomes an empty rectangle, and click() then does nothing.
Rect channelRect(const QJsonObject& o) {
    if (o.contains(QStringLiteral("error"))) return {};
    return {o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
            o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()};
}

// A cell is clicked where most of it shows: narrower than this, it is brought into view first.
constexpr int kSeenPx = 12;

}  // namespace

void Desktop::clickCell(const Control& grid, int row, const QString& column) {
    Rect r = cellRect(grid, row, column);
    // A cell narrower than 12 pixels or lower than 6 is treated as out of sight, since a click in
    // the middle of such a sliver could fall on its neighbour. A cell that was not found has size
    // 0 and takes the same way.
    if (r.w < kSeenPx || r.h < kSeenPx / 2) {
        // Out of sight, or a row still to come: the channel scrolls it into view, or tells where
        // the row will be; AT-SPI knows neither.
        Ref table;
        const int col = columnOf(grid, column, &table);
        if (col >= 0)
            r = channelRect(ask(QStringLiteral("cell %1 %2 %3").arg(gridObject(grid)).arg(row).arg(col)));
    }
    click(r);
}

void Desktop::clickHeader(const Control& grid, const QString& column) {
    Rect r = headerRect(grid, column);
    // Only the width is tested, because scrolling sideways is what takes a title out of sight.
    if (r.w < kSeenPx) {
        // A column out of sight is scrolled into it through the channel, as for a cell.
        Ref table;
        const int col = columnOf(grid, column, &table);
        if (col >= 0) r = channelRect(ask(QStringLiteral("header %1 %2").arg(gridObject(grid)).arg(col)));
    }
    click(r);
}

void Desktop::clickTab(int index) {
    click(tabRect(index));
}

void Desktop::clickMenu(const QString& name) {
    click(menuRect(name));
}

void Desktop::clickMenuItem(const QString& name) {
    click(menuItemRect(name));
}

::testing::AssertionResult Desktop::settle() {
    // The count is read before the key is pressed, so an earlier Shift cannot satisfy the wait.
    // Keys reach the shell in the order they were sent, so once this one has arrived, the earlier
    // ones have too. Shift alone types nothing and so leaves the screen as it was.
    const int before = ask(QStringLiteral("shifts")).value(QStringLiteral("shifts")).toInt();
    key(QStringLiteral("shift"));
    return waitFor(
        QStringLiteral("o ore-shell recebe o teclado (a tecla Shift de controle chega)"),
        [before](const State& s) { return s.shifts() > before; }, allowingDialogs());
}

::testing::AssertionResult Desktop::waitFor(const QString& what, const std::function<bool(const State&)>& ok,
                                            WaitOptions options) {
    QElapsedTimer t;
    t.start();
    // The order of the tests decides the result. The condition comes first, so a dialog that was
    // expected counts as success before it can count as an intruder. The time is checked last, so
    // there is at least one look, and a slow answer delays the check beyond the limit.
    for (;;) {
        const State s = state();
        if (!s.valid()) {
            // Gives a shell that has just gone away time to be noticed by QProcess, so that the
            // message can tell a crash from an exit code or from silence.
            m_shell.waitForFinished(2000);
            const QString end = m_shell.state() != QProcess::NotRunning ? QStringLiteral("não responde")
                                : m_shell.exitStatus() == QProcess::CrashExit
                                    ? QStringLiteral("caiu")
                                    : QStringLiteral("terminou com código %1").arg(m_shell.exitCode());
            return ::testing::AssertionFailure() << "esperava " << what.toStdString() << ", mas o ore-shell "
                                                 << end.toStdString() << "; log:\n"
                                                 << tail(shellLog()).toStdString();
        }
        if (ok(s)) return ::testing::AssertionSuccess();
        if (options.wrong && options.wrong(s))
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString()
                   << "; a tela tomou outro rumo. Estado: " << summary(s).toStdString();
        // An unexpected message box or problem list ends the wait at once, since waiting longer
        // would hide the real cause behind a timeout. Pass allowingDialogs() where dialogs are
        // part of the step.
        if (!options.dialogs && (s.messageBox() || s.modal() == kProblems))
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString()
                   << "; apareceu um diálogo. Estado: " << summary(s).toStdString();
        if (t.elapsed() > options.timeoutMs)
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString() << " em " << options.timeoutMs / 1000
                   << " s. Estado: " << summary(s).toStdString();
        QThread::msleep(kLookMs);
    }
}

// Returns the first value of the first row. No row, or a failure, gives an invalid QVariant;
// failures are also reported to GoogleTest, but the scenario goes on.
QVariant Desktop::scalar(const QString& sql, const QVariantList& binds) {
    QSqlDatabase db = QSqlDatabase::contains(m_dbConnection)
                          ? QSqlDatabase::database(m_dbConnection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_dbConnection);
    if (!db.isOpen()) {
        db.setDatabaseName(m_db);
        // Read only, so that a check cannot change what the server works on. The timeout lets
        // SQLite wait up to 20 seconds for a write under way instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=20000"));
        if (!db.open()) {
            ADD_FAILURE() << "banco não abre: " << db.lastError().text().toStdString();
            return {};
        }
    }
    QVariant v;
    {
        // The query lives in a block of its own so that it is gone before the connection is closed
        // below; a live statement would still be using it.
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& b : binds) q.addBindValue(b);
        if (!q.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        else if (q.next())
            v = q.value(0);
    }
    // No read transaction may stay open across the server's next write.
    db.close();
    return v;
}

// No row, a null and a failed query read as 0. When 0 is the expected count, rely on the failure
// that scalar() reports to tell an error apart.
int Desktop::count(const QString& sql, const QVariantList& binds) {
    return scalar(sql, binds).toInt();
}

// Characters that could trouble a path become underscores, while slashes stay because the folder
// is a path itself. dropEvidence() and saveEvidence() both come through here, so they agree on the
// folder for a name.
QString Desktop::evidenceFolder(const QString& name) {
    QString folder = QStringLiteral(ORE_DESKTOP_EVIDENCE_DIR) + QLatin1Char('/') + name;
    return folder.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./-]")), QStringLiteral("_"));
}

void Desktop::dropEvidence(const QString& name) {
    QDir(evidenceFolder(name)).removeRecursively();
}

QImage Desktop::screen() {
    const QString file = m_dir.filePath(QStringLiteral("tela-raiz.png"));
    // The old picture is removed first, so a capture that fails cannot be answered with an earlier
    // screen.
    QFile::remove(file);
    if (!run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}, 30000))
        return {};
    return QImage(file);
}

QString Desktop::saveEvidence(const QString& name) {
    const QString folder = evidenceFolder(name);
    // Begins with an empty folder, because QFile::copy does not overwrite: logs left from before
    // would stay in place of the new ones.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // A fresh state is preferred, and this last valid one is used when the shell is gone or does
    // not answer.
    const State before = m_last;
    const State now = shellRunning() ? state() : State();
    // The tree as a screen reader had it, and the channel's answer.
    QFile f(folder + QStringLiteral("/estado.txt"));
    if (f.open(QIODevice::WriteOnly)) f.write((now.valid() ? now : before).dump().toUtf8());
    // There are two pictures: this one is asked of the shell over the channel, the other is taken
    // from the root window and can be had even after the shell ended.
    if (shellRunning()) ask(QStringLiteral("shot ") + folder + QStringLiteral("/tela.png"));
    if (m_display >= 0)
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), folder + QStringLiteral("/raiz.png")});
    // Which files exist depends on the scenario and on how far start() came. A missing one makes
    // its copy fail without stopping the others.
    for (const QString& log :
         {QStringLiteral("ore-shell.log"), QStringLiteral("ore-appserver.log"), QStringLiteral("xvfb.log"),
          QStringLiteral("openbox.log"), QStringLiteral("dbus.log"), QStringLiteral("at-spi.log"),
          QStringLiteral("ore-shell.ini"), QStringLiteral("orca-debug.log"), QStringLiteral("orca.log")})
        QFile::copy(m_dir.filePath(log), folder + QLatin1Char('/') + log);
    return folder;
}

// --- DesktopTest ---------------------------------------------------------------------------------

QString DesktopScenario::evidenceName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The slashes of a parameterized test's name would make nested folders:
    // "Quotes/Screen.opens/openbox" becomes "Quotes-Screen.opens-openbox".
    return QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name())
        .replace(QLatin1Char('/'), QLatin1Char('-'));
}

void DesktopScenario::SetUp() {
    // What an earlier run left for this scenario would pass for evidence of this one.
    Desktop::dropEvidence(evidenceName());
    d = std::make_unique<Desktop>(wm());
    // The scenario's own settings must be made here, before start() uses them.
    prepare(*d);
    // GoogleTest calls TearDown() even when this fails, so the logs of a failed start are saved as
    // well.
    ASSERT_TRUE(d->start()) << d->why().toStdString();
    if (!d->opensModuleAtStart()) {
        ASSERT_TRUE(d->waitFor(QStringLiteral("a janela principal ativa"),
                               [](const State& s) { return s.mainActive(); }));
        return;
    }
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela aberta com o foco no código da filial"),
                           [](const State& s) { return s.focus() == kBranch && s.mainActive(); }));
}

void DesktopScenario::TearDown() {
    if (!d) return;
    // The evidence has to be taken before d.reset(), which ends the processes it is read from.
    if (HasFailure()) {
        const QString folder = d->saveEvidence(evidenceName());
        std::printf("evidências do cenário em %s\n", folder.toUtf8().constData());
        std::fflush(stdout);
    }
    d.reset();
}

void DesktopScenario::expectNamed(const QString& where) {
    const QStringList missing = d->state().unnamed();
    EXPECT_TRUE(missing.isEmpty()) << where.toStdString() << ": " << missing.size()
                                   << " controles sem nome acessível:\n  "
                                   << missing.join(QStringLiteral("\n  ")).toStdString();
}

// Expects the keyboard on the tab bar with the first page current, since it presses Right index
// times from there. For index 2 that is two presses, then a wait for the bar and the page to
// agree, and Tab to enter the list.
void DesktopScenario::enterPage(int index, const Control& grid) {
    for (int i = 0; i < index; ++i) d->key(QStringLiteral("Right"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página %1 pela seta").arg(index), [index](const State& s) {
        return s.pageIndex() == index && s.barIndex() == index;
    }));
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco em %1").arg(describe(grid)),
                           [grid](const State& s) { return s.focus() == grid; }));
}

// Waits for the cell to be current with no editor open. A caller may then type or press a key
// knowing that it acts on the cell itself.
void DesktopScenario::clickQuantity(int row) {
    d->clickCell(kMaterials, row, kQuantityColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade da linha %1 atual").arg(row), [=](const State& s) {
        return s.focus() == kMaterials && s.row(kMaterials) == row &&
               s.column(kMaterials) == kQuantityColumn && !s.editor(kMaterials);
    }));
}

// Gives the first row with that product, and with that quote unless quote is empty; -1 when none
// matches. Each comparison reads a cell over the bus, and the number of rows is taken once, so
// call it when the list is at rest.
int DesktopScenario::materialRow(const QString& product, const QString& quote) {
    const int rows = d->state().rows(kMaterials);
    for (int r = 0; r < rows; ++r)
        if (d->text(kMaterials, r, QStringLiteral("CDPRODUTO")) == product &&
            (quote.isEmpty() || d->text(kMaterials, r, QStringLiteral("NRRETIRADAORE")) == quote))
            return r;
    return -1;
}

// Eight digits without separators: the fifth of March begins with 0503, and the year follows in
// four digits.
QString DesktopScenario::start() {
    return QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

// Thirty days ahead, counted by the calendar, so it passes into the next month where needed.
QString DesktopScenario::end() {
    return QDate::currentDate().addDays(30).toString(QStringLiteral("ddMMyyyy"));
}

void DesktopScenario::typePeriod() {
    d->click(kStartDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial"),
                           [](const State& s) { return s.focus() == kStartDate; }));
    // The click put the cursor in the middle of the field; Home takes it to the start so that the
    // eight digits fill the date from its first place.
    d->key(QStringLiteral("Home"));
    d->type(start());
    // Tab leads to the final date, which is typed without a wait between. The method ends with the
    // focus still in that field, and leavePanelByTab() goes on from there.
    d->key(QStringLiteral("Tab"));
    d->type(end());
}

void DesktopScenario::leavePanelByTab() {
    // A fatal failure inside a helper returns only from the helper. This macro makes the caller
    // stop too, instead of sending keys to a screen in the wrong state.
    ASSERT_NO_FATAL_FAILURE(typePeriod());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto pelo Tab da data final"),
                           [](const State& s) { return s.modal() == kFilter && s.modalHasKeyboard(); }));
}

void DesktopScenario::retrieve(const QString& quote) {
    ASSERT_NO_FATAL_FAILURE(leavePanelByTab());
    if (!quote.isEmpty()) {
        const Control first = edit(QStringLiteral("Orçamento inicial"));
        ASSERT_TRUE(d->waitFor(QStringLiteral("o foco no primeiro número do filtro"),
                               [first](const State& s) { return s.focus() == first; }));
        d->type(quote);
        d->key(QStringLiteral("Tab"));
        // Only the first number is typed; the wait is for the last one to hold a text after Tab,
        // which closes the range. Confirming sooner could search with half of it.
        ASSERT_TRUE(d->waitFor(QStringLiteral("o intervalo de um orçamento"), [](const State& s) {
            return !s.text(edit(QStringLiteral("Orçamento final"))).isEmpty();
        }));
    }
    d->click(kConfirmFilter);
    // The dialog gone is not enough: the search must be over, rows must be listed, the verify
    // command enabled and the focus out of the panel. A scenario that went on earlier would act on
    // a screen still changing.
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos listados"), [](const State& s) {
        return s.noModal() && !s.busy() && s.rows(kQuotes) > 0 && s.enabled(kVerify) && !s.focusInPanel();
    }));
}

// Answers the dialogs that follow a command until none is in front, by keyboard or by mouse, and
// returns the texts of the message boxes in the order they came. Other dialogs are answered as
// well but leave no text.
QStringList DesktopScenario::answerUntilBack(bool byMouse) {
    QStringList boxes;
    // The limit turns a dialog that keeps coming back into a failure instead of an endless loop.
    for (int round = 0; round < 20; ++round) {
        // The movement runs inside the command's handler, so an answer comes only while one of its
        // dialogs waits or once it has ended.
        const State s = d->state();
        if (!s.valid()) {
            ADD_FAILURE() << "o ore-shell não responde mais";
            return boxes;
        }
        if (s.messageBox())
            boxes << s.boxText();
        else if (s.noModal())
            return boxes;
        if (!byMouse) {
            // Return goes to whichever window has the keyboard, so the dialog must be active
            // before the key is sent.
            EXPECT_TRUE(d->waitFor(
                QStringLiteral("o diálogo com o teclado"),
                [](const State& st) { return st.modalHasKeyboard(); }, allowingDialogs()));
            d->key(QStringLiteral("Return"));
        } else
            d->click(button(QStringLiteral("OK")));  // a message box's and the problem list's
        // Waits until the shell has taken the answer. Looking again sooner could find the same box
        // still up and record its text twice.
        EXPECT_TRUE(d->settle());
    }
    ADD_FAILURE() << "diálogos demais depois do movimento";
    return boxes;
}

}  // namespace ore::desktop
