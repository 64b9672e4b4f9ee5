// The branch-and-period panel and the filter on a real desktop: how the panel is left, what does not
// leave it, and what the filter's closing leaves behind.
#include "desktop.h"

#include <QFile>
#include <QRegularExpression>

namespace ore::desktop {
namespace {

const Control kGrid = kQuotes;

bool inQuoteWork(const State& s) {
    return s.noModal() && !s.busy() && s.enabled(kVerify) && s.focusInPages() && !s.focusInPanel() &&
           s.page() == kQuotesPage;
}

// --- Leaving the panel by Tab from the end date, the filter closed each way ----------------------

struct Closing {
    const char* name;
    // Decides the expected list: 8 quotes when the filter is confirmed, none when it is dismissed.
    bool confirmed;
    // Closes the open filter by key or by click, on the desktop passed in.
    std::function<void(Desktop&)> close;
};

ORE_DESKTOP_CASE_PRINTS(Closing)

class FilterClosing : public DesktopTestOf<std::tuple<Wm, Closing>> {};

TEST_P(FilterClosing, LeavesTheScreenInQuoteWorkAndTheNextTabGoesOn) {
    const Closing& c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(leavePanelByTab());
    c.close(*d);
    const int quotes = c.confirmed ? 8 : 0;
    auto done = [quotes](const State& s) {
        return inQuoteWork(s) && s.rows(kGrid) == quotes && s.enabled(kWithdraw) == (quotes > 0);
    };
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a página de orçamentos com %1 orçamentos e o foco nas páginas").arg(quotes), done));
    // The window manager gives the main window back its activation after the dialog; that must not
    // bring the focus back into the panel (which would close the lists).
    ASSERT_TRUE(d->settle());
    EXPECT_TRUE(d->waitFor(QStringLiteral("o mesmo estado depois da reativação da janela"), done));
    d->key(QStringLiteral("Tab"));
    EXPECT_TRUE(d->waitFor(
        QStringLiteral("o próximo Tab na grade de orçamentos, sem abrir o filtro de novo"),
        [quotes](const State& s) { return s.focus() == kGrid && s.noModal() && s.rows(kGrid) == quotes; },
        unless([](const State& s) { return s.modal() == kFilter; })));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, FilterClosing,
    ::testing::Combine(
        kWindowManagers,
        ::testing::Values(Closing{"Enter", true, [](Desktop& d) { d.key(QStringLiteral("Return")); }},
                          Closing{"Confirmar", true, [](Desktop& d) { d.click(kConfirmFilter); }},
                          Closing{"Esc", false, [](Desktop& d) { d.key(QStringLiteral("Escape")); }})),
    caseName<Closing>);

// --- What moves inside the panel, and what does not leave it ------------------------------------

using Panel = DesktopTest;

TEST_P(Panel, TabFromTheClickedBranchCodeGoesToTheStartDate) {
    d->click(kBranch);
    ASSERT_TRUE(d->settle());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial, sem mensagem"),
                           [](const State& s) { return s.focus() == kStartDate && s.noModal(); }));
    ASSERT_TRUE(d->settle());
    EXPECT_FALSE(d->last().messageBox()) << d->last().boxText().toStdString();
    EXPECT_FALSE(d->last().enabled(kVerify));  // still in the panel
}

TEST_P(Panel, AClickIntoAnEmptyDateStartsTypingAtItsFirstPosition) {
    const Rect date = d->rect(kStartDate);
    ASSERT_TRUE(date.valid());
    d->click(QPoint(date.x + date.w - 8, date.center().y()));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial"),
                           [](const State& s) { return s.focus() == kStartDate; }));
    d->type(QStringLiteral("17012027"));
    ASSERT_TRUE(d->settle());
    EXPECT_EQ(d->last().text(kStartDate).toStdString(), "17/01/2027");
}

TEST_P(Panel, AltMOpensTheScreensMaintenanceMenu) {
    d->key(QStringLiteral("alt+m"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("o menu Manutenção da tela aberto"),
        [](const State& s) { return s.popup() == QStringLiteral("Manutenção"); },
        unless([](const State& s) { return s.popup() == QStringLiteral("Módulos"); })));
    d->key(QStringLiteral("Escape"));
}

// --- A menu opened from the panel is no exit from it ---------------------------------------------

struct MenuOpening {
    const char* name;
    // Opens the Operação menu from the panel, by mouse or by accelerator. The test then goes on
    // the same way for both.
    std::function<void(Desktop&)> open;
};

ORE_DESKTOP_CASE_PRINTS(MenuOpening)

class PanelMenu : public DesktopTestOf<std::tuple<Wm, MenuOpening>> {};

TEST_P(PanelMenu, KeepsTheFocusInThePanelAndRunsNoExit) {
    std::get<1>(GetParam()).open(*d);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Operação aberto"),
                           [](const State& s) { return s.popup() == QStringLiteral("Operação"); }));
    d->key(QStringLiteral("Escape"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o menu fechado"), [](const State& s) { return s.popup().isEmpty(); }));
    // The menu bar may keep the keyboard after its menu closed; a second Esc gives it back.
    const quint32 role = d->last().focus().role;
    if (role == ATSPI_ROLE_MENU_BAR || role == ATSPI_ROLE_MENU_ITEM) d->key(QStringLiteral("Escape"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("o foco de volta no código da filial, ainda no painel"),
        [](const State& s) { return s.focus() == kBranch && s.noModal() && !s.enabled(kVerify); },
        unless([](const State& s) { return !s.noModal(); })));
    ASSERT_TRUE(d->settle());
    EXPECT_FALSE(d->last().messageBox()) << d->last().boxText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, PanelMenu,
    ::testing::Combine(
        kWindowManagers,
        ::testing::Values(MenuOpening{"Mouse", [](Desktop& d) { d.clickMenu(QStringLiteral("Operação")); }},
                          MenuOpening{"Alt", [](Desktop& d) { d.key(QStringLiteral("alt+o")); }})),
    caseName<MenuOpening>);

// --- Leaving the panel by a click on the list ----------------------------------------------------

TEST_P(Panel, AClickThatLeavesThePanelIsNotAppliedToTheNewRows) {
    ASSERT_NO_FATAL_FAILURE(typePeriod());
    ASSERT_TRUE(d->settle());
    // Where the third quote's mark will be once the list is loaded.
    d->clickCell(kGrid, 2, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto pelo clique na lista"),
                           [](const State& s) { return s.modal() == kFilter; }));
    d->click(kConfirmFilter);
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos listados"),
                           [](const State& s) { return s.noModal() && !s.busy() && s.rows(kGrid) == 8; }));
    ASSERT_TRUE(d->settle());
    const State s = d->state();
    EXPECT_EQ(s.row(kGrid), 0);
    EXPECT_NE(d->text(kGrid, 2, kMarkColumn), kMarked);
    EXPECT_TRUE(s.enabled(kWithdraw));  // no mark was set
    EXPECT_FALSE(s.focusInPanel());
}

INSTANTIATE_TEST_SUITE_P(Desktop, Panel, kWindowManagers, wmName);

// --- An error of the retrieval is shown with the busy animation stopped --------------------------

class RefusedCredential : public DesktopTest {
protected:
    // Points the operator's token file at one written here, 64 letters "a" and a newline, which
    // the server is expected to refuse. The file is closed before its path is configured, so its
    // content is complete when it is read.
    void prepare(Desktop& desk) override {
        const QString token = desk.folder() + QStringLiteral("/recusado.token");
        QFile f(token);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'a') + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        desk.configure(QStringLiteral("operador"), QStringLiteral("arquivoToken"), token);
    }
};

TEST_P(RefusedCredential, TheErrorShowsAfterTheBusyAnimationStopped) {
    ASSERT_NO_FATAL_FAILURE(leavePanelByTab());
    d->click(kConfirmFilter);
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a credencial recusada"),
        [](const State& s) {
            return s.messageBox() && s.boxText().contains(QStringLiteral("Credencial")) &&
                   s.modalHasKeyboard();
        },
        allowingDialogs()));
    EXPECT_FALSE(d->last().busy()) << "\"Pesquisando, aguarde...\" ainda ativo atrás de \""
                                   << d->last().boxText().toStdString() << "\"";
    d->key(QStringLiteral("Return"));
    EXPECT_TRUE(d->waitFor(QStringLiteral("a tela de volta, sem animação"), [](const State& s) {
        return s.noModal() && !s.messageBox() && !s.busy() && s.rows(kGrid) == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(Desktop, RefusedCredential, kWindowManagers, wmName);

}  // namespace
}  // namespace ore::desktop
