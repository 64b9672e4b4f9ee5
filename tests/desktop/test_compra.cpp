// The purchase-needs screen on a real desktop: opened by the keyboard from the Operação menu over the
// quotes just retrieved, its lists filled and every control named, the events following the material
// chosen with the mouse.
#include "desktop.h"

#include <QLocale>

namespace ore::desktop {
namespace {

using PurchaseNeeds = DesktopTest;

const Control kNeeds = table(QStringLiteral("Necessidade de compra"));
const Control kEvents = table(QStringLiteral("Eventos da matéria-prima"));

TEST_P(PurchaseNeeds, OpensFromTheMenuOverTheRetrievalAndFollowsTheChosenMaterial) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    d->key(QStringLiteral("alt+o c"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela Necessidade de Compra com as matérias-primas que faltam"),
                           [](const State& s) {
                               return s.has(kNeeds) && s.rows(kNeeds) > 0 && s.rows(kEvents) > 0 && !s.busy();
                           }));
    expectNamed(QStringLiteral("necessidade de compra"));
    ASSERT_GE(d->last().rows(kNeeds), 2);
    // The events listed are those of the material chosen: what they need adds up to its need.
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    auto number = [&](const QString& text) { return br.toDouble(text); };
    auto eventsSum = [&] {
        double sum = 0;
        for (int r = 0; r < d->last().rows(kEvents); ++r)
            sum += number(d->text(kEvents, r, QStringLiteral("Necessário")));
        return sum;
    };
    EXPECT_NEAR(eventsSum(), number(d->text(kNeeds, 0, QStringLiteral("Necessário"))), 1e-6);
    d->clickCell(kNeeds, 1, QStringLiteral("Matéria-prima"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a segunda matéria-prima escolhida, com os seus eventos"),
                           [](const State& s) { return s.row(kNeeds) == 1 && s.rows(kEvents) > 0; }));
    ASSERT_TRUE(d->settle());
    EXPECT_NEAR(eventsSum(), number(d->text(kNeeds, 1, QStringLiteral("Necessário"))), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Desktop, PurchaseNeeds, kWindowManagers, wmName);

}  // namespace
}  // namespace ore::desktop
