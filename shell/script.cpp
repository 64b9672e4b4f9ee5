#include "script.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QTimer>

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

}  // namespace ore::shell
