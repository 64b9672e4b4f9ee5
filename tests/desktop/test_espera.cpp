// What the operator does while a server call runs is thrown away, never run once the call is over:
// a server that takes its time over the raw materials, clicks and keys given meanwhile.
#include "desktop.h"

#include <QDate>

namespace ore::desktop {
namespace {

class SlowServer : public DesktopTest {
protected:
    void prepare(Desktop& desk) override {
        desk.serverEnvironment(QStringLiteral("ORE_TEST_DELAY"), QStringLiteral("GetMateriaPrima=4000"));
    }
    int withdrawals() {
        return d->count(QStringLiteral("SELECT COUNT(*) FROM MOVIESTQ WHERE IDTPMOVI = 'S'"));
    }
};

TEST_P(SlowServer, InputDuringARetrievalIsDroppedNotRunAfterwards) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    const int before = withdrawals();
    ASSERT_TRUE(d->last().enabled(kWithdraw));

    // A new retrieval from the toolbar; while the server holds the raw materials back, the operator
    // clicks the withdrawal, presses its shortcut and clicks into the start date and types. The
    // places are taken first: the shell answers no question while the call holds it.
    const Rect withdrawal = d->rect(kWithdraw);
    const Rect date = d->rect(kStartDate);
    ASSERT_TRUE(withdrawal.valid() && date.valid());
    d->click(button(QStringLiteral("Verificar")));
    ASSERT_TRUE(d->waitUntilHeld()) << "a consulta não começou";
    d->click(withdrawal);
    d->key(QStringLiteral("ctrl+r"));
    d->click(date);
    d->type(QStringLiteral("01"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a consulta terminada"), [](const State& s) {
        return !s.busy() && s.rows(kQuotes) > 0 && s.enabled(kVerify);
    }));
    ASSERT_TRUE(d->settle());

    // Nothing of it ran: no withdrawal, no list or message, the lists still loaded, the panel not
    // entered, the dates as they were.
    const State s = d->state();
    EXPECT_FALSE(s.messageBox()) << s.boxText().toStdString();
    EXPECT_TRUE(s.noModal());
    EXPECT_EQ(withdrawals(), before);
    EXPECT_GT(s.rows(kQuotes), 0);
    EXPECT_GT(s.rows(kMaterials), 0);
    EXPECT_FALSE(s.focusInPanel()) << s.dump().toStdString();
    EXPECT_EQ(s.text(kStartDate), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(s.enabled(kWithdraw));
}

INSTANTIATE_TEST_SUITE_P(Desktop, SlowServer, kWindowManagers, wmName);

}  // namespace
}  // namespace ore::desktop
