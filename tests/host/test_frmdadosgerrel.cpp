// The base report screen: when a derived screen's FormActivate runs.
#include <host/frmdadosgerrel.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

namespace {

class RelatorioTeste : public ore::host::TfrmDadosGerRel {
public:
    int activations = 0;
    void FormActivate(QObject* s) override {
        ore::host::TfrmDadosGerRel::FormActivate(s);
        ++activations;
    }
};

}  // namespace

TEST(ReportBase, FormActivateRunsOnceOnTheFirstShowingAndOnEveryLaterActivation) {
    RelatorioTeste tela;
    tela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    QApplication::processEvents();
    EXPECT_EQ(tela.activations, 1) << "the window system's activation of the first showing is the same one";

    // A message box or the preview over it, then back.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    tela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    EXPECT_EQ(tela.activations, 2);
}
