#include "control.h"

#include <data/clientdataset.h>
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
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace ore::shell {

namespace {

// --- Scripted steps ------------------------------------------------------------------------------

// Scripted input for demonstrations without a person: "{Tab}", "{Enter}", "{Esc}", "{F9}", "{Del}",
// "{BS}" or plain characters, sent to the widget that has the focus at that moment.
void sendKeys(const QString& keys) {
    static const QHash<QString, int> named{
        {QStringLiteral("Tab"), Qt::Key_Tab},    {QStringLiteral("Enter"), Qt::Key_Return},
        {QStringLiteral("Esc"), Qt::Key_Escape}, {QStringLiteral("F9"), Qt::Key_F9},
        {QStringLiteral("Del"), Qt::Key_Delete}, {QStringLiteral("BS"), Qt::Key_Backspace},
        {QStringLiteral("Down"), Qt::Key_Down},  {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Space"), Qt::Key_Space}};
    auto send = [](int key, const QString& text) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeModalWidget();
        if (!target) target = QApplication::activeWindow();
        if (!target) return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        if (QWidget* now = QApplication::focusWidget()) QApplication::sendEvent(now, &release);
    };
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i] == QLatin1Char('{')) {
            const int end = int(keys.indexOf(QLatin1Char('}'), i));
            const QString name = keys.mid(i + 1, end - i - 1);
            if (end > i && named.contains(name)) {
                const int key = named.value(name);
                send(key, key == Qt::Key_Tab      ? QStringLiteral("\t")
                          : key == Qt::Key_Return ? QStringLiteral("\r")
                                                  : QString());
                i = end;
                continue;
            }
        }
        const QChar c = keys[i];
        send(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), QString(c));
    }
}

// The places where a scripted step looks for its control: the modal dialog that runs, if any,
// else every window.
QList<QWidget*> scriptRoots() {
    if (QWidget* modal = QApplication::activeModalWidget()) return {modal};
    return QApplication::topLevelWidgets();
}

template <typename T, typename Ok>
T* findNamed(const QString& name, Ok ok) {
    for (QWidget* root : scriptRoots())
        for (T* o : root->findChildren<T*>(name))
            if (ok(o)) return o;
    return nullptr;
}

bool usable(QWidget* w) {
    return w->isVisible() && w->isEnabled();
}

bool enabled(QAction* a) {
    return a->isEnabled();
}

constexpr qint64 kStepDeadlineMs = 30000;
constexpr int kLookMs = 20;

// --- State channel -------------------------------------------------------------------------------

// Every visible window, the modal dialog that runs first: a name found twice (the close button of a
// dialog and of the screen below it) means the one the user is facing.
QList<QWidget*> shownWindows() {
    QList<QWidget*> out;
    if (QWidget* modal = QApplication::activeModalWidget()) out << modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !out.contains(w)) out << w;
    return out;
}

template <typename T>
QList<T*> shownChildren() {
    QList<T*> out;
    for (QWidget* root : shownWindows()) {
        if (auto* self = qobject_cast<T*>(root)) out << self;
        out << root->findChildren<T*>();
    }
    return out;
}

template <typename T>
T* shownNamed(const QString& name) {
    for (T* w : shownChildren<T>())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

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

QRect globalRect(const QWidget* w, const QRect& local) {
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

// A rectangle of a widget on the screen, and whether its window is mapped and drawn yet: a dialog
// just shown may still be on its way (and a window manager may still move it).
QJsonObject placed(const QWidget* w, const QRect& local) {
    QJsonObject r = rectJson(globalRect(w, local));
    const QWindow* window = w->window()->windowHandle();
    r[QStringLiteral("exposed")] = window && window->isExposed();
    return r;
}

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
        {QStringLiteral("state"), ds ? stateName(ds->state()) : QStringLiteral("inactive")},
        {QStringLiteral("changes"), ds ? ds->changeCount() : 0},
    };
}

QJsonObject pagesJson(QTabWidget* t) {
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
    return s;
}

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
    for (int guard = 0; guard < 1000; ++guard) {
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

// --- Script -------------------------------------------------------------------------------------

Script::Script(QStringList steps, std::function<void(const QString&)> save, std::function<void()> quit)
    : m_steps(std::move(steps)), m_save(std::move(save)), m_quit(std::move(quit)) {}

bool Script::valid(const QString& step) {
    static const QStringList kinds{QStringLiteral("wait"),  QStringLiteral("wait-focus"),
                                   QStringLiteral("focus"), QStringLiteral("keys"),
                                   QStringLiteral("click"), QStringLiteral("trigger"),
                                   QStringLiteral("shot")};
    return step == QLatin1String("quit") || kinds.contains(step.section(QLatin1Char(':'), 0, 0));
}

void Script::start() {
    if (m_steps.isEmpty()) return;
    m_since.start();
    tick();
}

// Runs the current step when it can. The next look is scheduled and the index moves on before the
// step runs, because a step may open a modal dialog whose event loop must carry the script on.
void Script::tick() {
    if (m_next >= m_steps.size()) return;
    const QString step = m_steps.at(m_next);
    std::function<void()> action =
        ready(step.section(QLatin1Char(':'), 0, 0), step.section(QLatin1Char(':'), 1));
    if (!action && m_since.elapsed() > kStepDeadlineMs) {
        std::fprintf(stderr, "ore-shell: o passo %s não pôde ser feito a tempo\n", step.toUtf8().constData());
        QApplication::exit(3);
        QApplication::closeAllWindows();
        return;
    }
    // Qt does not fire a timer again while its own handler runs, so each look is a timer of its own.
    QTimer::singleShot(kLookMs, this, &Script::tick);
    if (!action) return;
    ++m_next;
    m_since.start();
    action();
}

// The step's action once what it needs is there; empty while it must still wait.
std::function<void()> Script::ready(const QString& kind, const QString& value) {
    if (kind == QLatin1String("wait-focus")) {
        QWidget* f = QApplication::focusWidget();
        if (!f || f->objectName() != value) return {};
        return [] {};
    }
    if (kind == QLatin1String("wait")) {
        if (!findNamed<QWidget>(value, usable) && !findNamed<QAction>(value, enabled)) return {};
        return [] {};
    }
    if (kind == QLatin1String("focus")) {
        QWidget* w = findNamed<QWidget>(value, usable);
        if (!w) return {};
        return [w] { w->setFocus(Qt::TabFocusReason); };
    }
    if (kind == QLatin1String("keys")) {
        if (!QApplication::focusWidget()) return {};
        return [value] { sendKeys(value); };
    }
    if (kind == QLatin1String("click")) {
        QAbstractButton* b = findNamed<QAbstractButton>(value, usable);
        if (!b) return {};
        return [b] { b->click(); };
    }
    if (kind == QLatin1String("trigger")) {
        QAction* a = findNamed<QAction>(value, enabled);
        if (!a) return {};
        return [a] { a->trigger(); };
    }
    if (kind == QLatin1String("shot")) return [this, value] { m_save(value); };
    return m_quit;
}

// --- ControlChannel ------------------------------------------------------------------------------

ControlChannel::ControlChannel(std::function<QPixmap()> picture, std::function<bool()> busy)
    : m_picture(std::move(picture)), m_busy(std::move(busy)) {}

ControlChannel::~ControlChannel() {
    qApp->removeEventFilter(this);
}

bool ControlChannel::listen(const QString& path, QString* error) {
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        if (error) *error = m_server->errorString();
        return false;
    }
    qApp->installEventFilter(this);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) serve(s);
    });
    return true;
}

void ControlChannel::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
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
        if (k->key() == Qt::Key_Shift && !k->isAutoRepeat() && k->timestamp() != m_lastShiftStamp) {
            m_lastShiftStamp = k->timestamp();
            ++m_shifts;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ore::shell
