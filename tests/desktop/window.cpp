// What the window manager does to the shell's main window when the person minimises and restores
// it. With openbox the scenario asks openbox, as the title bar's buttons and the task list do; with
// no window manager nobody would, so the scenario does what one does: the window unmapped and marked
// iconic (ICCCM's WM_STATE, which is what Qt reads), then mapped, marked normal and given the keyboard.
#include "desktop.h"

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

namespace ore::desktop {

namespace {

constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

bool playWindowManager(const QString& display, xcb_window_t window, bool iconic) {
    xcb_connection_t* raw = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(raw, xcb_disconnect);
    if (xcb_connection_has_error(c.get())) return false;
    const char name[] = "WM_STATE";
    const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> atom(
        xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, std::strlen(name), name), nullptr), free);
    if (!atom) return false;
    const quint32 state[2] = {iconic ? kIconicState : kNormalState, XCB_WINDOW_NONE};
    if (iconic) xcb_unmap_window(c.get(), window);
    if (!iconic) xcb_map_window(c.get(), window);
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 2, state);
    if (!iconic) xcb_set_input_focus(c.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // A round trip: every request above has been carried out when its answer comes.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    return !xcb_connection_has_error(c.get());
}

}  // namespace

QString Desktop::windowId(const QString& titlePattern) {
    QByteArray out;
    if (!run(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--pid"), QString::number(m_shell.processId()), QStringLiteral("--name"),
              titlePattern},
             10000, &out))
        return {};
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

QString Desktop::mainWindowId() {
    return windowId(QStringLiteral("^Or.+amentos e Encomendas de Eventos"));
}

QString Desktop::ownerId(const QString& titlePattern) {
    const QString id = windowId(titlePattern);
    QByteArray out;
    if (id.isEmpty() || !run(QStringLiteral("xprop"),
                             {QStringLiteral("-id"), id, QStringLiteral("WM_TRANSIENT_FOR")}, 10000, &out))
        return {};
    // "WM_TRANSIENT_FOR(WINDOW): window id # 0x1a00007"
    bool ok = false;
    const uint owner = QString::fromLatin1(out).section(QLatin1Char('#'), 1).trimmed().toUInt(&ok, 16);
    return ok ? QString::number(owner) : QString();
}

::testing::AssertionResult Desktop::placeMainWindow(const Rect& where) {
    const QString id = mainWindowId();
    if (id.isEmpty())
        return ::testing::AssertionFailure() << "a janela principal do ore-shell não foi achada";
    const QString x = QString::number(where.x), y = QString::number(where.y);
    const QString w = QString::number(where.w), h = QString::number(where.h);
    if (!run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QStringLiteral("--sync"), id, w, h}) ||
        !run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QStringLiteral("--sync"), id, x, y}))
        return ::testing::AssertionFailure() << "a janela " << id.toStdString() << " não foi posta em "
                                             << x.toStdString() << "," << y.toStdString();
    return waitFor(QStringLiteral("a janela principal em %1,%2 com %3×%4").arg(x, y, w, h),
                   [this, where](const State&) {
                       const Rect r = rect(kMainWindow);
                       return r.valid() && qAbs(r.x - where.x) < 40 && qAbs(r.y - where.y) < 60 &&
                              qAbs(r.w - where.w) < 40 && qAbs(r.h - where.h) < 60;
                   });
}

::testing::AssertionResult Desktop::minimizeAndRestore() {
    const QString id = mainWindowId();
    if (id.isEmpty())
        return ::testing::AssertionFailure() << "a janela principal do ore-shell não foi achada";
    const xcb_window_t window = id.toUInt();
    auto xdotool = [&](const char* command) {
        return run(QStringLiteral("xdotool"), {QString::fromLatin1(command), QStringLiteral("--sync"), id});
    };
    const bool minimized =
        m_wm == Wm::Openbox ? xdotool("windowminimize") : playWindowManager(display(), window, true);
    if (!minimized)
        return ::testing::AssertionFailure() << "a janela " << id.toStdString() << " não foi minimizada";
    // The shell has seen its window minimised before it is given back.
    if (!waitFor(QStringLiteral("a janela principal minimizada"),
                 [](const State& s) { return s.channel().value(QStringLiteral("minimized")).toBool(); }))
        return ::testing::AssertionFailure() << "o ore-shell não viu a janela minimizada";
    const bool restored =
        m_wm == Wm::Openbox ? xdotool("windowactivate") : playWindowManager(display(), window, false);
    if (!restored)
        return ::testing::AssertionFailure() << "a janela " << id.toStdString() << " não foi restaurada";
    return ::testing::AssertionSuccess();
}

}  // namespace ore::desktop
