// The keyboard-only job heard through the real screen reader: what Orca itself says at each step
// that matters to a blind operator, read from its own speech log.
#include "desktop.h"

namespace ore::desktop {
namespace {

QRegularExpression said(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

class Heard : public DesktopTest {
protected:
    void prepare(Desktop& desk) override { desk.withScreenReader(); }
    ScreenReader& orca() { return d->orca(); }
    // Nothing said since the mark names that field.
    void expectNotSaid(const QRegularExpression& re, const char* where) {
        for (const QString& u : orca().said())
            EXPECT_FALSE(re.match(u).hasMatch()) << where << ": o Orca disse \"" << u.toStdString() << "\"";
    }
};

TEST_P(Heard, TheBranchErrorReturnsToTheBranchWholeAndOnce) {
    // The branch code the screen stands on is heard whole.
    ASSERT_TRUE(orca().waitFor(QStringLiteral("o código da filial inteiro"), said(QStringLiteral("^0001"))));
    d->key(QStringLiteral("End BackSpace BackSpace BackSpace BackSpace"));
    d->type(QStringLiteral("9"));
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(
        orca().waitFor(QStringLiteral("o erro da filial"), said(QStringLiteral("Filial não cadastrada"))));
    orca().mark();
    d->key(QStringLiteral("Return"));
    // Back in the branch code: the field and its whole text, and nothing of the date the Tab was
    // heading for.
    ASSERT_TRUE(
        orca().waitFor(QStringLiteral("o campo Filial de volta"), said(QStringLiteral("^Filial\\b"))));
    expectNotSaid(said(QStringLiteral("Data inicial|Período")), "antes do campo Filial");
    ASSERT_TRUE(orca().waitFor(QStringLiteral("o código digitado"), said(QStringLiteral("^0009"))));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco no código da filial"),
                           [](const State& s) { return s.noModal() && s.focus() == kBranch; }));
    // The operator's next key goes to the branch: typed over, the branch is taken.
    d->key(QStringLiteral("BackSpace"));
    d->type(QStringLiteral("1"));
    ASSERT_TRUE(d->settle());
    expectNotSaid(said(QStringLiteral("Data inicial|Período")), "antes de sair da filial");
    d->key(QStringLiteral("Tab"));
    EXPECT_TRUE(
        orca().waitFor(QStringLiteral("a data inicial"), said(QStringLiteral("Data inicial|Período"))));
}

INSTANTIATE_TEST_SUITE_P(Desktop, Heard, ::testing::Values(Wm::Openbox), wmName);

}  // namespace
}  // namespace ore::desktop
