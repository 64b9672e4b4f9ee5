#include "control.h"

#include <data/clientdataset.h>
#include <host/busy.h>
#include <widgets/datagrid.h>
#include <widgets/pagecontrol.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace ore::shell {

namespace {

// --- State channel -------------------------------------------------------------------------------

// Every visible window, the modal dialog that runs first: a name found twice (the close button of a
// dialog and of the screen below it) means the one the user is facing.
QList<QWidget*> shownWindows() {
    // The modal dialog is usually among the top-level widgets too; the contains test keeps it from
    // being listed twice.
    QList<QWidget*> out;
    if (QWidget* modal = QApplication::activeModalWidget()) out << modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !out.contains(w)) out << w;
    return out;
}

// Each window is tested itself because findChildren returns only descendants. A dialog with a
// parent can turn up twice, as a window and below its parent, and hidden children are included, so
// callers must filter both as they need.
template <typename T>
QList<T*> shownChildren() {
    QList<T*> out;
    for (QWidget* root : shownWindows()) {
        if (auto* self = qobject_cast<T*>(root)) out << self;
        out << root->findChildren<T*>();
    }
    return out;
}

// The modal dialog's widgets come first in the list, so of two visible namesakes the dialog's is
// returned.
template <typename T>
T* shownNamed(const QString& name) {
    for (T* w : shownChildren<T>())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// In Qt texts "&&" is a literal ampersand and a single "&" marks the accelerator. The pair is
// parked as \x01 while the single marks are removed: "&Save && E&xit" becomes "Save & Exit".
QString withoutAccelerator(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QJsonObject rectJson(const QRect& r) {
    return {{QStringLiteral("x"), r.x()},
            {QStringLiteral("y"), r.y()},
            {QStringLiteral("w"), r.width()},
            {QStringLiteral("h"), r.height()}};
}

// Only the corner is mapped; the size is the same in both coordinate systems.
QRect globalRect(const QWidget* w, const QRect& local) {
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

// A rectangle of a widget on the screen, and whether its window is mapped and drawn yet: a dialog
// just shown may still be on its way (and a window manager may still move it).
QJsonObject placed(const QWidget* w, const QRect& local) {
    QJsonObject r = rectJson(globalRect(w, local));
    // The handle is null until the native window has been created, which is reported as not
    // exposed.
    const QWindow* window = w->window()->windowHandle();
    r[QStringLiteral("exposed")] = window && window->isExposed();
    return r;
}

// There is no default case, so a compiler can warn when a state is added. A value outside the four
// gives an empty string.
QString stateName(ore::data::DataSetState s) {
    switch (s) {
        case ore::data::DataSetState::Inactive:
            return QStringLiteral("inactive");
        case ore::data::DataSetState::Browse:
            return QStringLiteral("browse");
        case ore::data::DataSetState::Edit:
            return QStringLiteral("edit");
        case ore::data::DataSetState::Insert:
            return QStringLiteral("insert");
    }
    return {};
}

QJsonObject gridJson(ore::widgets::DataGrid* g) {
    const QModelIndex cur = g->currentIndex();
    ore::widgets::DataTableModel* m = g->dataModel();
    ore::data::ClientDataSet* ds = g->dataSet();
    return {
        {QStringLiteral("accessibleName"), g->accessibleName()},
        {QStringLiteral("visible"), g->isVisible()},
        {QStringLiteral("rows"), m->rowCount()},
        {QStringLiteral("row"), cur.isValid() ? cur.row() : -1},
        {QStringLiteral("recNo"), ds ? ds->recNo() : -1},
        {QStringLiteral("field"), cur.isValid() ? m->fieldNameAt(cur.column()) : QString()},
        {QStringLiteral("columnHidden"), cur.isValid() && g->isColumnHidden(cur.column())},
        {QStringLiteral("selected"), cur.isValid() && g->selectionModel()->isSelected(cur)},
        {QStringLiteral("editor"), g->editorOpen()},
        {QStringLiteral("editorText"), g->editorText()},
        {QStringLiteral("editorRefused"), g->typingStopped()},
        {QStringLiteral("state"), ds ? stateName(ds->state()) : QStringLiteral("inactive")},
        {QStringLiteral("changes"), ds ? ds->changeCount() : 0},
    };
}

QJsonObject pagesJson(QTabWidget* t) {
    // A PageControl answers for its pages' enabled state itself; for a plain QTabWidget the flag
    // of the tab is used.
    auto* pc = qobject_cast<ore::widgets::PageControl*>(t);
    QJsonArray tabs;
    for (int i = 0; i < t->count(); ++i) {
        QWidget* page = t->widget(i);
        tabs.append(QJsonObject{
            {QStringLiteral("text"), withoutAccelerator(t->tabText(i))},
            {QStringLiteral("page"), page ? page->objectName() : QString()},
            {QStringLiteral("enabled"), pc ? pc->pageEnabled(page) : t->isTabEnabled(i)},
        });
    }
    // The index is read from both the tab widget and its bar, so a disagreement between the two
    // shows in the answer.
    return {{QStringLiteral("current"), t->currentWidget() ? t->currentWidget()->objectName() : QString()},
            {QStringLiteral("currentIndex"), t->currentIndex()},
            {QStringLiteral("barIndex"), t->tabBar()->currentIndex()},
            {QStringLiteral("tabs"), tabs}};
}

QJsonObject state(bool busy, int shifts) {
    QJsonObject s;
    QWidget* focus = QApplication::focusWidget();
    s[QStringLiteral("focus")] = QJsonObject{
        {QStringLiteral("name"), focus ? focus->objectName() : QString()},
        {QStringLiteral("class"), focus ? QString::fromLatin1(focus->metaObject()->className()) : QString()}};
    // The named containers of the focus, innermost first: whether it is inside the branch panel.
    QJsonArray within;
    for (QWidget* w = focus ? focus->parentWidget() : nullptr; w; w = w->parentWidget())
        if (!w->objectName().isEmpty()) within.append(w->objectName());
    s[QStringLiteral("focusWithin")] = within;
    bool overlay = false;
    for (QWidget* w : shownChildren<QWidget>())
        if (w->objectName() == QLatin1String("ore_busy_overlay") && w->isVisible()) overlay = true;
    s[QStringLiteral("busy")] = busy || overlay;
    // A server call is being waited for: the event loop runs, the screens take no input.
    s[QStringLiteral("calling")] = ore::host::callRunning();

    QJsonObject pages;
    for (QTabWidget* t : shownChildren<QTabWidget>())
        if (t->isVisible() && !t->objectName().isEmpty() && !pages.contains(t->objectName()))
            pages[t->objectName()] = pagesJson(t);
    s[QStringLiteral("pages")] = pages;

    QJsonObject grids;
    for (auto* g : shownChildren<ore::widgets::DataGrid>())
        if (!g->objectName().isEmpty() && !grids.contains(g->objectName()))
            grids[g->objectName()] = gridJson(g);
    s[QStringLiteral("grids")] = grids;

    s[QStringLiteral("shifts")] = shifts;
    // The window manager's word on the main window: minimised (iconic) or not.
    bool minimized = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isMinimized()) minimized = true;
    s[QStringLiteral("minimized")] = minimized;
    return s;
}

// A client tells a refused request from an answer by the "error" key.
QJsonObject failure(const QString& why) {
    return {{QStringLiteral("error"), why}};
}

ore::widgets::DataGrid* gridNamed(const QString& name) {
    return shownNamed<ore::widgets::DataGrid>(name);
}

// A column out of sight is scrolled into it, as a person scrolls to what they are about to click;
// that works on a grid without rows too, where scrollTo has no cell to go to.
void bringColumnIntoView(ore::widgets::DataGrid* g, int col) {
    QHeaderView* h = g->horizontalHeader();
    QScrollBar* bar = g->horizontalScrollBar();
    // Moves the bar one unit at a time and measures again, so it works whether a unit is a pixel
    // or a column. The guard bounds the loop if the position never settles.
    for (int guard = 0; guard < 1000; ++guard) {
        // With left 250, width 100 and a viewport of 300, right is 350, so the bar goes up until
        // right is at most 300. A column wider than the viewport stops once left is no longer
        // positive; without that condition it would swing back and forth around 0.
        const int left = h->sectionViewportPosition(col);
        const int right = left + h->sectionSize(col);
        if (left < 0 && bar->value() > bar->minimum())
            bar->setValue(bar->value() - 1);
        else if (right > g->viewport()->width() && left > 0 && bar->value() < bar->maximum())
            bar->setValue(bar->value() + 1);
        else
            return;
    }
}

// The cell's rectangle on the screen. A row the grid does not hold yet (a click aimed where rows are
// about to appear) is placed below the last one at the grid's row height.
QJsonObject cellRect(const QStringList& args) {
    if (args.size() != 4) return failure(QStringLiteral("uso: cell GRADE LINHA CAMPO|COLUNA"));
    ore::widgets::DataGrid* g = gridNamed(args[1]);
    if (!g) return failure(QStringLiteral("grade não visível: ") + args[1]);
    const int row = args[2].toInt();
    // The column by its field, or by its number in the list's model.
    bool number = false;
    const int given = args[3].toInt(&number);
    const int col = number ? (given < g->dataModel()->columnCount() ? given : -1) : g->columnOf(args[3]);
    if (col < 0) return failure(QStringLiteral("campo fora da grade: ") + args[3]);
    const QModelIndex index = g->dataModel()->index(row, col);
    bringColumnIntoView(g, col);
    if (index.isValid()) {
        g->scrollTo(index);
        return placed(g->viewport(), g->visualRect(index));
    }
    QHeaderView* h = g->horizontalHeader();
    const int height = g->verticalHeader()->defaultSectionSize();
    const QRect r(h->sectionViewportPosition(col), row * height, h->sectionSize(col), height);
    return placed(g->viewport(), r);
}

QJsonObject headerRect(const QStringList& args) {
    if (args.size() != 3) return failure(QStringLiteral("uso: header GRADE CAMPO|COLUNA"));
    ore::widgets::DataGrid* g = gridNamed(args[1]);
    if (!g) return failure(QStringLiteral("grade não visível: ") + args[1]);
    bool number = false;
    const int given = args[2].toInt(&number);
    const int col = number ? (given < g->dataModel()->columnCount() ? given : -1) : g->columnOf(args[2]);
    if (col < 0) return failure(QStringLiteral("campo fora da grade: ") + args[2]);
    bringColumnIntoView(g, col);
    QHeaderView* h = g->horizontalHeader();
    const QRect r(h->sectionViewportPosition(col), 0, h->sectionSize(col), h->height());
    return placed(h->viewport(), r);
}

}  // namespace

// --- ControlChannel ------------------------------------------------------------------------------

ControlChannel::ControlChannel(std::function<QPixmap()> picture, std::function<bool()> busy)
    : m_picture(std::move(picture)), m_busy(std::move(busy)) {}

ControlChannel::~ControlChannel() {
    // Removing a filter that was not installed does nothing, so this also holds when listen was
    // not called or failed.
    qApp->removeEventFilter(this);
}

bool ControlChannel::listen(const QString& path, QString* error) {
    // A socket file left behind by a run that crashed would make listen fail, so it is removed
    // first.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Has to be set before listen, which applies it when it creates the socket: only the same user
    // may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    // Installed only once the server listens, so Shift releases before that are not counted.
    qApp->installEventFilter(this);
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) serve(s);
    });
    return true;
}

void ControlChannel::serve(QLocalSocket* socket) {
    // The socket belongs to the server and would otherwise live as long as it does; deleteLater
    // frees it once the client has gone.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A line that has arrived only in part stays in the socket's buffer until its newline
        // comes. Several lines that arrive together are answered in order.
        while (socket->canReadLine()) {
            const QString request = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write(answer(request) + '\n');
        }
        socket->flush();
    });
}

QByteArray ControlChannel::answer(const QString& request) {
    const QStringList args = request.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString kind = args.value(0);
    const QString rest = request.section(QLatin1Char(' '), 1).trimmed();
    QJsonObject out;
    if (kind == QLatin1String("state"))
        out = state(m_busy && m_busy(), m_shifts);
    else if (kind == QLatin1String("shifts"))
        out = {{QStringLiteral("shifts"), m_shifts}};
    else if (kind == QLatin1String("cell"))
        out = cellRect(args);
    else if (kind == QLatin1String("header"))
        out = headerRect(args);
    else if (kind == QLatin1String("shot")) {
        const QString path = QFileInfo(rest).absoluteFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        out = m_picture && !rest.isEmpty() && m_picture().save(path)
                  ? QJsonObject{{QStringLiteral("saved"), path}}
                  : failure(QStringLiteral("não foi possível salvar ") + path);
    } else
        out = failure(QStringLiteral("pedido desconhecido: ") + kind);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

bool ControlChannel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(event);
        // A key goes up from the widget that ignores it to its parents as the same event. With a
        // screen reader listening, Qt holds every key until the reader has seen it and then delivers
        // a copy without a time stamp: such a copy is counted once, at its window.
        if (k->key() != Qt::Key_Shift || k->isAutoRepeat()) return QObject::eventFilter(watched, event);
        if (k->timestamp() == 0) {
            if (watched->isWindowType()) ++m_shifts;
        } else if (k->timestamp() != m_lastShiftStamp) {
            m_lastShiftStamp = k->timestamp();
            ++m_shifts;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ore::shell
