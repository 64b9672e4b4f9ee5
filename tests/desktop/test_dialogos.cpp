// Where the dialogs and messages open on a real desktop: over the window of the screen they belong
// to, wherever that window stands, and known to the window manager as that window's (ICCCM's
// WM_TRANSIENT_FOR); never a window of nobody's, which a manager may put anywhere on a large screen.
#include "desktop.h"

namespace ore::desktop {
namespace {

// The main window away from the middle of the screen (1280×800): its lower right part.
const Rect kAside{600, 330, 660, 450};

struct Opening {
    const char* name;
    const char* title;  // a pattern of the dialog's title, as xdotool reads it
    std::function<void(DesktopScenario&, Desktop&)> open;
    std::function<bool(const State&)> shown;
};
ORE_DESKTOP_CASE_PRINTS(Opening)

class Placement : public DesktopTestOf<std::tuple<Wm, Opening>> {
public:
    using DesktopScenario::leavePanelByTab;
    using DesktopScenario::retrieve;
};

TEST_P(Placement, OpensOverTheMainWindowAndBelongsToIt) {
    const Opening& o = std::get<1>(GetParam());
    ASSERT_TRUE(d->placeMainWindow(kAside));
    const Rect window = d->rect(kMainWindow);
    ASSERT_NO_FATAL_FAILURE(o.open(*this, *d));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("%1 aberto").arg(QString::fromUtf8(o.name)),
        [&o](const State& s) { return o.shown(s) && s.modalHasKeyboard(); }, allowingDialogs()));
    const int modal = d->last().modalNode();
    ASSERT_GE(modal, 0);
    const Rect box = d->reader().extents(d->last().tree().nodes[modal].ref);
    const QPoint c = box.center();
    EXPECT_TRUE(box.valid() && c.x() >= window.x && c.x() < window.x + window.w && c.y() >= window.y &&
                c.y() < window.y + window.h)
        << "aberto em " << box.x << "," << box.y << " (" << box.w << "×" << box.h << "), longe da janela em "
        << window.x << "," << window.y;
    const QString main = d->mainWindowId();
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(d->ownerId(QString::fromUtf8(o.title)).toStdString(), main.toStdString())
        << "o gerenciador de janelas não sabe de que janela ele é";
}

const Opening kOpenings[] = {
    {"Mensagem", "^Erro",
     [](DesktopScenario&, Desktop& d) {
         d.key(QStringLiteral("End BackSpace BackSpace BackSpace BackSpace Tab"));
     },
     [](const State& s) { return s.messageBox(); }},
    {"PesquisaDeFilial", "^Filial", [](DesktopScenario&, Desktop& d) { d.key(QStringLiteral("F9")); },
     [](const State& s) { return s.modal().role == ATSPI_ROLE_DIALOG; }},
    {"Filtro", "^Filtro do Controle",
     [](DesktopScenario& t, Desktop&) { static_cast<Placement&>(t).leavePanelByTab(); },
     [](const State& s) { return s.modal() == kFilter; }},
    {"FiltroPeloMenu", "^Filtro do Controle",
     [](DesktopScenario& t, Desktop& d) {
         static_cast<Placement&>(t).retrieve();
         d.clickMenu(QStringLiteral("Manutenção"));
         ASSERT_TRUE(d.waitFor(QStringLiteral("o menu Manutenção aberto"),
                               [](const State& s) { return s.popup() == QStringLiteral("Manutenção"); }));
         d.clickMenuItem(QStringLiteral("Filtrar"));
     },
     [](const State& s) { return s.modal() == kFilter; }},
    {"Relatorio", "^Controle de Mat.+ria Prima",
     [](DesktopScenario& t, Desktop& d) {
         static_cast<Placement&>(t).retrieve();
         d.key(QStringLiteral("alt+o i"));
     },
     [](const State& s) { return s.modal() == kReport; }},
};

INSTANTIATE_TEST_SUITE_P(Desktop, Placement,
                         ::testing::Combine(kWindowManagers, ::testing::ValuesIn(kOpenings)),
                         caseName<Opening>);

}  // namespace
}  // namespace ore::desktop
