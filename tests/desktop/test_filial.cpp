// A refused branch code on a real desktop: whichever way the branch check fails, the message is
// answered and the keyboard is back in the branch code, where the window manager's reactivation
// leaves it too; the operator cannot go on to the period with the code still refused.
#include "desktop.h"

namespace ore::desktop {
namespace {

struct Refusal {
    const char* name;
    const char* typed;    // typed into the emptied branch code
    const char* message;  // a part of the message shown
    bool brokenDatabase;  // the station's database cannot be opened
};
ORE_DESKTOP_CASE_PRINTS(Refusal)

class BranchRefused : public DesktopTestOf<std::tuple<Wm, Refusal>> {
protected:
    void prepare(Desktop& desk) override {
        if (std::get<1>(GetParam()).brokenDatabase)
            desk.configure(QStringLiteral("banco"), QStringLiteral("url"),
                           QStringLiteral("sqlite:%1/nao-existe/ore.db").arg(desk.folder()));
    }
};

TEST_P(BranchRefused, KeepsTheKeyboardInTheBranchCode) {
    const Refusal& r = std::get<1>(GetParam());
    const QString message = QString::fromUtf8(r.message);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco no código da filial"),
                           [](const State& s) { return s.focus() == kBranch && s.noModal(); }));
    d->key(QStringLiteral("End BackSpace BackSpace BackSpace BackSpace"));
    if (*r.typed) d->type(QString::fromUtf8(r.typed));
    for (int round = 1; round <= 2; ++round) {
        d->key(QStringLiteral("Tab"));
        ASSERT_TRUE(d->waitFor(
            QStringLiteral("a mensagem \"%1\" (Tab %2)").arg(message).arg(round),
            [&](const State& s) {
                return s.messageBox() && s.boxText().contains(message) && s.modalHasKeyboard();
            },
            allowingDialogs()));
        d->key(QStringLiteral("Return"));
        auto back = [](const State& s) { return s.noModal() && s.mainActive() && s.focus() == kBranch; };
        ASSERT_TRUE(d->waitFor(QStringLiteral("o foco de volta no código da filial (Tab %1)").arg(round),
                               back, unless([](const State& s) { return s.focus() == kStartDate; })));
        // The window manager gives the main window its activation back a moment later.
        ASSERT_TRUE(d->settle());
        ASSERT_TRUE(d->waitFor(QStringLiteral("o foco ainda no código da filial (Tab %1)").arg(round), back,
                               unless([](const State& s) { return s.focus() == kStartDate; })));
    }
    EXPECT_FALSE(d->last().enabled(kVerify));  // still in the panel
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, BranchRefused,
    ::testing::Combine(kWindowManagers,
                       ::testing::Values(Refusal{"Vazia", "", "Filial deve ser informada.", false},
                                         Refusal{"NaoCadastrada", "9", "Filial não cadastrada.", false},
                                         Refusal{"BancoFora", "1", "banco de dados", true})),
    caseName<Refusal>);

}  // namespace
}  // namespace ore::desktop
