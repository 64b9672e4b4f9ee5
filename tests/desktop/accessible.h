#pragma once
// What a screen reader sees of the shell: its AT-SPI tree, read over the accessibility bus of the
// scenario's own D-Bus session. The protocol is spoken directly through Qt D-Bus; the numbers of
// the roles and states are AT-SPI's own (atspi-constants.h).

#include <atspi/atspi-constants.h>

#include <QDBusConnection>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

namespace ore::desktop {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool valid() const { return w > 0 && h > 0; }
    QPoint center() const { return {x + w / 2, y + h / 2}; }
    Rect intersected(const Rect& o) const;
};

// One object of the tree, by the bus name of its application and its path.
struct Ref {
    QString service;
    QString path;
    bool valid() const { return !service.isEmpty() && !path.isEmpty(); }
    bool operator==(const Ref& o) const { return service == o.service && path == o.path; }
};

// What a scenario looks for: a role and an accessible name.
struct Control {
    AtspiRole role;
    QString name;
    bool operator==(const Control& o) const { return role == o.role && name == o.name; }
};

QString roleText(quint32 role);
QString describe(const Control& c);  // "button \"Sair\"", for the messages of a failed wait

struct Node {
    Ref ref;
    quint32 role = ATSPI_ROLE_INVALID;
    QString name;
    QString description;
    quint64 states = 0;
    int parent = -1;
    QList<int> children;

    bool is(AtspiStateType s) const { return (states >> s) & 1u; }
    Control control() const { return {AtspiRole(role), name}; }
};

// The tree of one application as it stood at one moment: every showing object and the items of
// every menu, shown or not. The cells of tables are left out; they are read one table at a time.
class Tree {
public:
    QList<Node> nodes;  // in the order of a walk, parents before children; 0 is the application

    const Node* at(int i) const { return i >= 0 && i < nodes.size() ? &nodes[i] : nullptr; }
    // The first showing object of that role and name (a menu item, shown or not); -1 when none.
    int find(const Control& c, int under = 0) const;
    int findRole(quint32 role, int under = 0) const;
    bool within(int node, int ancestor) const;
    // The control that has the keyboard: the innermost focused object. A page tab says "focused"
    // when it is the current one, whatever has the keyboard, so tabs do not count.
    int focus() const;
    QList<int> windows() const;  // the showing top-level windows
};

// Interactive roles: an object of one of these roles that is shown must have a name.
bool interactive(quint32 role);

class Accessibility {
public:
    Accessibility() = default;
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // Asks the session bus at that address for the accessibility bus and connects to it.
    bool connect(const QString& sessionBus, QString* why);
    bool connected() const;
    // The tree of the application of that name; empty when it is not registered (yet).
    std::shared_ptr<const Tree> tree(const QString& application);

    Rect extents(const Ref& r);
    QString text(const Ref& r);  // the whole text of an object with the Text interface
    int rowCount(const Ref& table);
    int columnCount(const Ref& table);
    Ref cell(const Ref& table, int row, int column);
    QList<Ref> cells(const Ref& table, int rows, int columns);  // row by row, all at once
    Ref columnHeader(const Ref& table, int column);
    QStringList columnTitles(const Ref& table);
    // Each object's node (role, name, states), read all at once.
    QList<Node> nodes(const QList<Ref>& refs);
    QList<quint64> states(const QList<Ref>& refs);  // the states alone, all at once

private:
    QDBusConnection bus() const;
    QString m_session;
    QString m_a11y;
};

}  // namespace ore::desktop
