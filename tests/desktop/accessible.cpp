/*
 * Reads the user interface of a running application through the AT-SPI interfaces on D-Bus.
 * Accessibility::connect must succeed first: it asks the session bus for the address of the
 * accessibility bus and opens a second connection there. tree() then copies the application's
 * objects, level by level, into a flat list in which parents come before their children, and the
 * Tree methods search that copy without further calls. The remaining queries take a Ref and ask
 * the live object, so their answers can be newer than the tree. Calls that fail mostly show up as
 * empty values, not as errors.
 */
#include "accessible.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QUuid>

namespace ore::desktop {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kTable = QStringLiteral("org.a11y.atspi.Table");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
// Limit for one call, in milliseconds. A call that exceeds it ends in an error reply, which
// firstArgument turns into an empty value.
constexpr int kCallMs = 10000;

// (so): an object on the accessibility bus.
struct ObjectRef {
    QString service;
    QDBusObjectPath path;
};

// The order of the members is the wire format, so this operator and the one that reads must list
// them alike.
QDBusArgument& operator<<(QDBusArgument& a, const ObjectRef& r) {
    a.beginStructure();
    a << r.service << r.path;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, ObjectRef& r) {
    a.beginStructure();
    a >> r.service >> r.path;
    a.endStructure();
    return a;
}

// Four integers sent as one structure, the answer to GetExtents. The zeros stand until a reply is
// read into it.
struct Extents {
    int x = 0, y = 0, w = 0, h = 0;
};

QDBusArgument& operator<<(QDBusArgument& a, const Extents& e) {
    a.beginStructure();
    a << e.x << e.y << e.w << e.h;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, Extents& e) {
    a.beginStructure();
    a >> e.x >> e.y >> e.w >> e.h;
    a.endStructure();
    return a;
}

}  // namespace
}  // namespace ore::desktop

// The macro has to stand at global scope, which is why the namespace is closed above and opened
// again below.
Q_DECLARE_METATYPE(ore::desktop::ObjectRef)
Q_DECLARE_METATYPE(ore::desktop::Extents)

namespace ore::desktop {

namespace {

void registerTypes() {
    // The initialiser of a local static runs once per process, so repeated calls of connect() do
    // not register the types again.
    static const bool done = [] {
        qDBusRegisterMetaType<ObjectRef>();
        qDBusRegisterMetaType<QList<ObjectRef>>();
        qDBusRegisterMetaType<Extents>();
        return true;
    }();
    (void)done;
}

// Only builds the message. Sending is left to callOne or callAll, so that many messages can be
// collected first.
QDBusMessage method(const Ref& r, const QString& interface, const QString& name,
                    const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(r.service, r.path, interface, name);
    m.setArguments(args);
    return m;
}

// D-Bus properties are read with a Get call that names the interface and the property. The value
// comes back wrapped in a variant, which firstArgument opens.
QDBusMessage property(const Ref& r, const QString& interface, const QString& name) {
    return method(r, kProperties, QStringLiteral("Get"), {interface, name});
}

// The common way out of a reply. An error, a timeout or a reply without arguments gives an invalid
// QVariant, which callers then turn into "", 0 or an empty list. Where failure must be told apart
// from an empty value, as in tree(), the type of the reply has to be checked first.
QVariant firstArgument(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    QVariant v = reply.arguments().constFirst();
    if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

// Qt hands over structures and arrays of them undecoded, as a QDBusArgument. Anything else,
// including the invalid value of a failed call, gives an empty list.
QList<Ref> refs(const QVariant& v) {
    QList<Ref> out;
    if (!v.canConvert<QDBusArgument>()) return out;
    QList<ObjectRef> list;
    v.value<QDBusArgument>() >> list;
    for (const ObjectRef& o : list) out.append({o.service, o.path.path()});
    return out;
}

Ref ref(const QVariant& v) {
    if (!v.canConvert<QDBusArgument>()) return {};
    ObjectRef o;
    v.value<QDBusArgument>() >> o;
    return {o.service, o.path.path()};
}

// The states arrive as 32-bit words, the low one first, and are joined into one number with a bit
// per state: state 33 is bit 1 of the second word and becomes bit 33 here. Missing words leave
// their bits at zero.
quint64 stateBits(const QVariant& v) {
    QList<uint> words;
    if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> words;
    else
        words = v.value<QList<uint>>();
    quint64 bits = 0;
    if (words.size() > 0) bits |= words[0];
    if (words.size() > 1) bits |= quint64(words[1]) << 32;
    return bits;
}

// Many calls at once, and their replies in the same order: the application answers them one after
// the other without a round trip between two of them.
QList<QDBusMessage> callAll(const QDBusConnection& bus, const QList<QDBusMessage>& calls) {
    QList<QDBusPendingCall> pending;
    pending.reserve(calls.size());
    // All calls go out before the first wait, so the total time is not the sum of the round trips.
    for (const QDBusMessage& m : calls) pending.append(bus.asyncCall(m, kCallMs));
    QList<QDBusMessage> out;
    out.reserve(calls.size());
    // Waits in the order of the calls, whatever order the replies arrive in. A failed call still
    // fills its place with an error message, and callers rely on that when they compute positions
    // in the list.
    for (QDBusPendingCall& p : pending) {
        p.waitForFinished();
        out.append(p.reply());
    }
    return out;
}

QDBusMessage callOne(const QDBusConnection& bus, const QDBusMessage& m) {
    return bus.call(m, QDBus::Block, kCallMs);
}

// The objects whose children are walked: what is shown, and every menu with its items, which a
// closed menu still lists with their enabled and checked states. A table's children are its cells.
// The pages of a page control behind the current one are walked too: their lists keep their rows.
bool descend(const Node& n, const Node* parent) {
    // This test comes first so that a table or list is not entered even when it is showing. Its
    // cells, possibly very many, are fetched on request with cell() or cells().
    if (n.role == ATSPI_ROLE_TABLE || n.role == ATSPI_ROLE_TREE_TABLE || n.role == ATSPI_ROLE_TREE ||
        n.role == ATSPI_ROLE_LIST)
        return false;
    // Reaches the pages directly below a pane that is itself showing. What lies on a hidden page
    // is recorded in the tree, but a hidden container there is not entered unless it is a menu.
    const bool hiddenPage =
        parent && parent->role == ATSPI_ROLE_LAYERED_PANE && parent->is(ATSPI_STATE_SHOWING);
    return n.is(ATSPI_STATE_SHOWING) || hiddenPage || n.role == ATSPI_ROLE_MENU_ITEM ||
           n.role == ATSPI_ROLE_POPUP_MENU || n.role == ATSPI_ROLE_MENU || n.role == ATSPI_ROLE_APPLICATION;
}

}  // namespace

// The common part of two rectangles, from the larger of the near edges to the smaller of the far
// ones: {0,0,10,10} and {6,4,10,10} give {6,4,4,6}. Rectangles that only touch have no area in
// common and give a default Rect.
Rect Rect::intersected(const Rect& o) const {
    const int l = qMax(x, o.x), t = qMax(y, o.y);
    const int r = qMin(x + w, o.x + o.w), b = qMin(y + h, o.y + o.h);
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
}

// Wording for messages. Related roles share a word, so the text cannot be turned back into a role.
QString roleText(quint32 role) {
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
            return QStringLiteral("botão");
        case ATSPI_ROLE_TOGGLE_BUTTON:
            return QStringLiteral("botão de alternar");
        case ATSPI_ROLE_CHECK_BOX:
            return QStringLiteral("caixa de marcação");
        case ATSPI_ROLE_RADIO_BUTTON:
            return QStringLiteral("botão de opção");
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
            return QStringLiteral("campo");
        case ATSPI_ROLE_PASSWORD_TEXT:
            return QStringLiteral("campo de senha");
        case ATSPI_ROLE_COMBO_BOX:
            return QStringLiteral("caixa de combinação");
        case ATSPI_ROLE_SPIN_BUTTON:
            return QStringLiteral("campo numérico");
        case ATSPI_ROLE_SLIDER:
            return QStringLiteral("controle deslizante");
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE:
            return QStringLiteral("tabela");
        case ATSPI_ROLE_LIST:
            return QStringLiteral("lista");
        case ATSPI_ROLE_TREE:
            return QStringLiteral("árvore");
        case ATSPI_ROLE_PAGE_TAB:
            return QStringLiteral("aba");
        case ATSPI_ROLE_PAGE_TAB_LIST:
            return QStringLiteral("abas");
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return QStringLiteral("item de menu");
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_POPUP_MENU:
            return QStringLiteral("menu");
        case ATSPI_ROLE_DIALOG:
            return QStringLiteral("diálogo");
        case ATSPI_ROLE_ALERT:
            return QStringLiteral("alerta");
        case ATSPI_ROLE_FRAME:
            return QStringLiteral("janela");
        case ATSPI_ROLE_INTERNAL_FRAME:
            return QStringLiteral("janela interna");
        case ATSPI_ROLE_LABEL:
            return QStringLiteral("rótulo");
        case ATSPI_ROLE_TABLE_CELL:
            return QStringLiteral("célula");
        case ATSPI_ROLE_TABLE_COLUMN_HEADER:
            return QStringLiteral("título de coluna");
        case ATSPI_ROLE_SCROLL_BAR:
            return QStringLiteral("barra de rolagem");
        default:
            // A role without a word of its own still shows its number, so a message can tell which
            // one it was.
            return QStringLiteral("papel %1").arg(role);
    }
}

QString describe(const Control& c) {
    // Both texts go into a single arg() call, so a "%1" inside a control's name is not taken for a
    // placeholder.
    return QStringLiteral("%1 \"%2\"").arg(roleText(c.role), c.name);
}

// True for the roles a user operates directly. Labels, windows, table cells and the menus that
// hold the items are not among them. The list is separate from roleText, so a role added there
// does not count as interactive by itself.
bool interactive(quint32 role) {
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_TREE:
        case ATSPI_ROLE_PAGE_TAB:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
            return true;
        default:
            return false;
    }
}

// --- Tree ----------------------------------------------------------------------------------------

bool Tree::within(int node, int ancestor) const {
    for (int i = node; i >= 0; i = nodes[i].parent)
        if (i == ancestor) return true;
    return false;
}

// The nodes are stored level by level, so among several matches the one nearest the root wins.
// Role and name must both match exactly, and -1 means there is none.
int Tree::find(const Control& c, int under) const {
    for (int i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        // A menu's items are there whether the menu is open or not, and a list on a page behind
        // the current one.
        const bool shown =
            n.is(ATSPI_STATE_SHOWING) || n.role == ATSPI_ROLE_MENU_ITEM || n.role == ATSPI_ROLE_TABLE;
        if (n.role == quint32(c.role) && n.name == c.name && shown && within(i, under)) return i;
    }
    return -1;
}

// Stricter than find(): the node must be showing, with no exception for menu items or tables.
int Tree::findRole(quint32 role, int under) const {
    for (int i = 0; i < nodes.size(); ++i)
        if (nodes[i].role == role && nodes[i].is(ATSPI_STATE_SHOWING) && within(i, under)) return i;
    return -1;
}

// A container and a control inside it can both report the focus, and the innermost is wanted.
// Parents precede their children in the list, so one pass is enough: with focus on window 2 and on
// field 9 inside it, found goes from 2 to 9. A focused node outside the one already found does not
// replace it.
int Tree::focus() const {
    int found = -1;
    for (int i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!n.is(ATSPI_STATE_FOCUSED) || !n.is(ATSPI_STATE_SHOWING) || n.role == ATSPI_ROLE_PAGE_TAB)
            continue;
        if (found < 0 || within(i, found)) found = i;
    }
    return found;
}

// Node 0 is the application, so its direct children are the top-level windows, and hidden ones are
// left out.
QList<int> Tree::windows() const {
    QList<int> out;
    if (nodes.isEmpty()) return out;
    for (int c : nodes[0].children)
        if (nodes[c].is(ATSPI_STATE_SHOWING)) out << c;
    return out;
}

// --- Accessibility -------------------------------------------------------------------------------

Accessibility::~Accessibility() {
    if (!m_a11y.isEmpty()) QDBusConnection::disconnectFromBus(m_a11y);
    if (!m_session.isEmpty()) QDBusConnection::disconnectFromBus(m_session);
}

QDBusConnection Accessibility::bus() const {
    return QDBusConnection(m_a11y);
}

// On failure the reason is written to *why, which must not be null; on success it is left
// untouched.
bool Accessibility::connect(const QString& sessionBus, QString* why) {
    registerTypes();
    // connectToBus returns the existing connection when a name is already in use. A fresh id for
    // each call keeps two objects from sharing one, so that the destructor of the first does not
    // cut off the second.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_session = QStringLiteral("ore-desktop-session-") + id;
    QDBusConnection session = QDBusConnection::connectToBus(sessionBus, m_session);
    if (!session.isConnected()) {
        *why = QStringLiteral("o barramento de sessão %1 não atende: %2")
                   .arg(sessionBus, session.lastError().message());
        return false;
    }
    // Asking for the address starts the accessibility bus (at-spi-bus-launcher) if it is not up.
    const QDBusMessage reply = callOne(
        session,
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    // A failed call yields an empty text here, so one test covers both an error and an empty
    // address.
    const QString address = firstArgument(reply).toString();
    if (address.isEmpty()) {
        *why = QStringLiteral("o barramento de acessibilidade não informou o endereço: %1")
                   .arg(reply.errorMessage());
        return false;
    }
    m_a11y = QStringLiteral("ore-desktop-a11y-") + id;
    QDBusConnection a11y = QDBusConnection::connectToBus(address, m_a11y);
    if (!a11y.isConnected()) {
        *why = QStringLiteral("o barramento de acessibilidade %1 não atende: %2")
                   .arg(address, a11y.lastError().message());
        return false;
    }
    return true;
}

bool Accessibility::connected() const {
    return !m_a11y.isEmpty() && bus().isConnected();
}

// Returns an empty tree, not a null pointer, when there is no connection or no application of that
// name. Callers have to check that there are nodes before they use index 0.
std::shared_ptr<const Tree> Accessibility::tree(const QString& application) {
    auto t = std::make_shared<Tree>();
    if (!connected()) return t;
    const QDBusConnection b = bus();
    // The children of the registry's root are the applications on the bus.
    const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), kRoot};
    const QList<Ref> apps =
        refs(firstArgument(callOne(b, method(registry, kAccessible, QStringLiteral("GetChildren")))));
    QList<QDBusMessage> names;
    for (const Ref& a : apps) names << property(a, kAccessible, QStringLiteral("Name"));
    const QList<QDBusMessage> appNames = callAll(b, names);
    Ref app;
    // The loop does not stop at a match, so with two applications of the same name the later one
    // in the registry's list is taken.
    for (int i = 0; i < apps.size(); ++i)
        if (firstArgument(appNames[i]).toString() == application) app = apps[i];
    if (!app.valid()) return t;

    // Level by level: the role, states and name of every object of a level at once, then the
    // children of those that are walked.
    QList<std::pair<Ref, int>> level{{app, -1}};
    while (!level.isEmpty()) {
        QList<QDBusMessage> calls;
        for (const auto& [r, parent] : level) {
            calls << method(r, kAccessible, QStringLiteral("GetRole"))
                  << method(r, kAccessible, QStringLiteral("GetState"))
                  << property(r, kAccessible, QStringLiteral("Name"))
                  << property(r, kAccessible, QStringLiteral("Description"));
        }
        const QList<QDBusMessage> replies = callAll(b, calls);
        QList<int> walked;
        // Four calls per object in a fixed order, so object i owns the replies from 4 * i to 4 * i
        // + 3: object 2 has 8 to 11. A call added above changes this arithmetic.
        for (int i = 0; i < level.size(); ++i) {
            Node n;
            n.ref = level[i].first;
            n.parent = level[i].second;
            // An object gone between two levels answers with an error: it is left out.
            if (replies[4 * i].type() != QDBusMessage::ReplyMessage) continue;
            n.role = firstArgument(replies[4 * i]).toUInt();
            n.states = stateBits(firstArgument(replies[4 * i + 1]));
            n.name = firstArgument(replies[4 * i + 2]).toString();
            n.description = firstArgument(replies[4 * i + 3]).toString();
            // The index is taken before the node is appended, so it is the node's own place. The
            // parent belongs to an earlier level and is already in the list.
            const int index = int(t->nodes.size());
            if (n.parent >= 0) t->nodes[n.parent].children << index;
            t->nodes << n;
            // The parent's address is taken after the append, because appending may move the list
            // in memory.
            if (descend(n, n.parent >= 0 ? &t->nodes[n.parent] : nullptr)) walked << index;
        }
        calls.clear();
        for (int i : walked) calls << method(t->nodes[i].ref, kAccessible, QStringLiteral("GetChildren"));
        const QList<QDBusMessage> children = callAll(b, calls);
        level.clear();
        // children[k] answers for walked[k], so that index becomes the parent of the next level's
        // objects. A failed call adds no children, and the walk ends when a level stays empty.
        for (int k = 0; k < walked.size(); ++k)
            for (const Ref& c : refs(firstArgument(children[k]))) level.append({c, walked[k]});
    }
    return t;
}

// Position and size in screen coordinates, not relative to the window. An object that does not
// answer gives a default Rect.
Rect Accessibility::extents(const Ref& r) {
    const QVariant v = firstArgument(
        callOne(bus(), method(r, kComponent, QStringLiteral("GetExtents"), {uint(ATSPI_COORD_TYPE_SCREEN)})));
    if (!v.canConvert<QDBusArgument>()) return {};
    Extents e;
    v.value<QDBusArgument>() >> e;
    return {e.x, e.y, e.w, e.h};
}

QString Accessibility::text(const Ref& r) {
    // From offset 0 to -1, which in AT-SPI stands for the end of the text.
    return firstArgument(callOne(bus(), method(r, kText, QStringLiteral("GetText"), {0, -1}))).toString();
}

// A failed call also gives 0, so it looks the same as an empty table.
int Accessibility::rowCount(const Ref& table) {
    return firstArgument(callOne(bus(), property(table, kTable, QStringLiteral("NRows")))).toInt();
}

int Accessibility::columnCount(const Ref& table) {
    return firstArgument(callOne(bus(), property(table, kTable, QStringLiteral("NColumns")))).toInt();
}

Ref Accessibility::cell(const Ref& table, int row, int column) {
    return ref(firstArgument(
        callOne(bus(), method(table, kTable, QStringLiteral("GetAccessibleAt"), {row, column}))));
}

// Asks for the whole block in one batch. The result runs row by row, so cell (r, c) is at r *
// columns + c: with 3 columns, row 2 and column 1 are at 7. A cell that cannot be had leaves a
// default Ref in its place, so the positions of the others hold.
QList<Ref> Accessibility::cells(const Ref& table, int rows, int columns) {
    QList<QDBusMessage> calls;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            calls << method(table, kTable, QStringLiteral("GetAccessibleAt"), {r, c});
    QList<Ref> out;
    for (const QDBusMessage& m : callAll(bus(), calls)) out << ref(firstArgument(m));
    return out;
}

Ref Accessibility::columnHeader(const Ref& table, int column) {
    return ref(
        firstArgument(callOne(bus(), method(table, kTable, QStringLiteral("GetColumnHeader"), {column}))));
}

// The position in the result is the column number; a column whose call fails keeps its place with
// an empty title.
QStringList Accessibility::columnTitles(const Ref& table) {
    QList<QDBusMessage> calls;
    const int n = columnCount(table);
    for (int c = 0; c < n; ++c) calls << method(table, kTable, QStringLiteral("GetColumnDescription"), {c});
    QStringList out;
    for (const QDBusMessage& m : callAll(bus(), calls)) out << firstArgument(m).toString();
    return out;
}

// One entry per object, in the order given. An object that is gone gives 0, the same as one with
// no state set.
QList<quint64> Accessibility::states(const QList<Ref>& list) {
    QList<QDBusMessage> calls;
    for (const Ref& r : list) calls << method(r, kAccessible, QStringLiteral("GetState"));
    QList<quint64> out;
    for (const QDBusMessage& m : callAll(bus(), calls)) out << stateBits(firstArgument(m));
    return out;
}

// Reads known objects again without walking the tree. Unlike tree(), it keeps an entry for an
// object that no longer answers, with role 0, no states and no name, so result i still belongs to
// list[i]. Parent, children and description are not filled in.
QList<Node> Accessibility::nodes(const QList<Ref>& list) {
    QList<QDBusMessage> calls;
    for (const Ref& r : list)
        calls << method(r, kAccessible, QStringLiteral("GetRole"))
              << method(r, kAccessible, QStringLiteral("GetState"))
              << property(r, kAccessible, QStringLiteral("Name"));
    const QList<QDBusMessage> replies = callAll(bus(), calls);
    QList<Node> out;
    // Three calls per object here, since no description is asked for, so the replies of object i
    // start at 3 * i.
    for (int i = 0; i < list.size(); ++i) {
        Node n;
        n.ref = list[i];
        n.role = firstArgument(replies[3 * i]).toUInt();
        n.states = stateBits(firstArgument(replies[3 * i + 1]));
        n.name = firstArgument(replies[3 * i + 2]).toString();
        out << n;
    }
    return out;
}

}  // namespace ore::desktop
