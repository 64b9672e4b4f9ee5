// Every control a person can reach on each screen has a name a screen reader can say: the main
// screen on each page, the filter, a search, the report screen and its print dialog, the problem
// list, and the shell with its About box. Names do not depend on the window manager, so these run
// with openbox only.
#include "desktop.h"

namespace ore::desktop {
namespace {

using Names = DesktopTest;

TEST_P(Names, TheMainScreenOnEachPage) {
    expectNamed(QStringLiteral("tela principal, painel da filial"));
    ASSERT_NO_FATAL_FAILURE(retrieve());
    for (int page = 0; page < 3; ++page) {
        if (page > 0) d->key(QStringLiteral("Right"));
        ASSERT_TRUE(d->waitFor(QStringLiteral("a página %1").arg(page),
                               [page](const State& s) { return s.pageIndex() == page; }));
        expectNamed(QStringLiteral("tela principal, página \"%1\"").arg(d->last().page()));
    }
}

TEST_P(Names, TheFilter) {
    ASSERT_NO_FATAL_FAILURE(leavePanelByTab());
    expectNamed(QStringLiteral("filtro"));
}

TEST_P(Names, TheBranchSearch) {
    d->key(QStringLiteral("F9"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a pesquisa de filiais aberta"), [](const State& s) {
        return s.modal().role == ATSPI_ROLE_DIALOG && s.modalHasKeyboard();
    }));
    expectNamed(QStringLiteral("pesquisa de filiais"));
    d->key(QStringLiteral("Escape"));
    EXPECT_TRUE(d->waitFor(QStringLiteral("a pesquisa fechada"), [](const State& s) { return s.noModal(); }));
}

TEST_P(Names, TheReportScreenAndItsPrintDialog) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    d->key(QStringLiteral("alt+o i"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela do relatório aberta"),
                           [](const State& s) { return s.modal() == kReport && s.modalHasKeyboard(); }));
    expectNamed(QStringLiteral("tela do relatório"));
    d->click(kStartDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial do relatório"),
                           [](const State& s) { return s.focus() == kStartDate; }));
    d->type(start());
    d->key(QStringLiteral("Tab"));
    d->type(end());
    d->click(button(QStringLiteral("Imprimir")));
    const Control print = dialog(QStringLiteral("Imprimir relatório"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o diálogo de impressão aberto"),
                           [print](const State& s) { return s.modal() == print; }));
    expectNamed(QStringLiteral("diálogo de impressão"));
}

TEST_P(Names, TheProblemList) {
    // A withdrawal with a quantity of zero lists that material as a problem.
    ASSERT_NO_FATAL_FAILURE(retrieve(QStringLiteral("107")));
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    ASSERT_NO_FATAL_FAILURE(clickQuantity(0));
    d->type(QStringLiteral("0"));
    d->key(QStringLiteral("Return"));
    d->click(kConfirm);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade zero gravada"), [](const State& s) {
        return s.dataState(kMaterials) == QLatin1String("browse") && s.enabled(kWithdraw);
    }));
    d->key(QStringLiteral("ctrl+r"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a lista de problemas"), [](const State& s) { return s.modal() == kProblems; },
        allowingDialogs()));
    expectNamed(QStringLiteral("lista de problemas"));
    answerUntilBack();
}

class ShellNames : public DesktopTest {
protected:
    void prepare(Desktop& desk) override { desk.openModuleAtStart(false); }
};

TEST_P(ShellNames, TheShellAndItsAboutBox) {
    expectNamed(QStringLiteral("janela principal sem tela aberta"));
    d->clickMenu(QStringLiteral("Ajuda"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Ajuda aberto"),
                           [](const State& s) { return s.popup() == QLatin1String("Ajuda"); }));
    expectNamed(QStringLiteral("menu Ajuda aberto"));
    d->clickMenuItem(QStringLiteral("Sobre"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a caixa Sobre aberta"),
                           [](const State& s) { return s.modal().name == QLatin1String("Sobre"); }));
    expectNamed(QStringLiteral("caixa Sobre"));
}

// The check itself: a control without a name is reported when it is shown, inside windows shown,
// and not when it is on a page or in a menu out of sight.
TEST(NameCheck, ReportsTheShownUnnamedControlsOnly) {
    auto tree = std::make_shared<Tree>();
    auto add = [&tree](int parent, quint32 role, const QString& name, bool shown) {
        Node n;
        n.role = role;
        n.name = name;
        n.parent = parent;
        n.states = shown ? (quint64(1) << ATSPI_STATE_SHOWING) : 0;
        const int index = int(tree->nodes.size());
        if (parent >= 0) tree->nodes[parent].children << index;
        tree->nodes << n;
        return index;
    };
    const int app = add(-1, ATSPI_ROLE_APPLICATION, QStringLiteral("ore-shell"), true);
    const int window = add(app, ATSPI_ROLE_FRAME, QStringLiteral("Janela"), true);
    add(window, ATSPI_ROLE_PUSH_BUTTON, QStringLiteral("Sair"), true);
    add(window, ATSPI_ROLE_PUSH_BUTTON, QString(), true);
    add(window, ATSPI_ROLE_TEXT, QStringLiteral(" "), true);
    add(window, ATSPI_ROLE_LABEL, QString(), true);  // not interactive
    const int page = add(window, ATSPI_ROLE_FILLER, QString(), false);
    add(page, ATSPI_ROLE_TABLE, QString(), true);  // says shown, on a page that is not
    const int closed = add(window, ATSPI_ROLE_POPUP_MENU, QString(), false);
    add(closed, ATSPI_ROLE_MENU_ITEM, QString(), false);
    const QStringList missing = State(QJsonObject{{QStringLiteral("shifts"), 0}}, tree, nullptr).unnamed();
    ASSERT_EQ(missing.size(), 2) << missing.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(missing[0].startsWith(QStringLiteral("botão sem nome em Janela")))
        << missing[0].toStdString();
    EXPECT_TRUE(missing[1].startsWith(QStringLiteral("campo sem nome em Janela")))
        << missing[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktop, Names, ::testing::Values(Wm::Openbox), wmName);
INSTANTIATE_TEST_SUITE_P(Desktop, ShellNames, ::testing::Values(Wm::Openbox), wmName);

}  // namespace
}  // namespace ore::desktop
