// A quantity being typed on a real desktop: what the window manager does to the window meanwhile,
// the decimal keys of the keyboard and of its keypad, and leaving the lists for the branch panel
// with quantities not saved.
#include "desktop.h"

namespace ore::desktop {
namespace {

const QString kQuantity = kQuantityColumn;
const QString kQuote = QStringLiteral("0000000101");
const QString kMaterial = QStringLiteral("M101");

class Quantity : public DesktopTest {
protected:
    // The raw-material page with its list, the quantity cell of the quote's material current.
    void intoTheQuantity() {
        ASSERT_NO_FATAL_FAILURE(retrieve());
        ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
        m_row = materialRow(kMaterial, kQuote);
        ASSERT_GE(m_row, 0);
        ASSERT_NO_FATAL_FAILURE(clickQuantity(m_row));
    }
    ::testing::AssertionResult editorShows(const QString& text) {
        return d->waitFor(
            QStringLiteral("o editor da quantidade com \"%1\"").arg(text), [text](const State& s) {
                return s.editor(kMaterials) && s.editorText(kMaterials) == text && s.focusIn(kMaterials);
            });
    }
    int m_row = -1;
};

TEST_P(Quantity, MinimisingTheWindowMidEditKeepsTheEditAndTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(intoTheQuantity());
    d->type(QStringLiteral("3"));
    ASSERT_TRUE(editorShows(QStringLiteral("3")));
    ASSERT_TRUE(d->minimizeAndRestore());
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a janela restaurada com o editor ainda aberto"),
        [](const State& s) {
            return !s.channel().value(QStringLiteral("minimized")).toBool() && s.mainActive() &&
                   s.editor(kMaterials) && s.focusIn(kMaterials);
        },
        unless([](const State& s) { return s.focus().role == ATSPI_ROLE_PAGE_TAB_LIST; })));
    ASSERT_TRUE(d->settle());
    d->type(QStringLiteral("4"));
    ASSERT_TRUE(editorShows(QStringLiteral("34")));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o editor fechado"), [](const State& s) { return !s.editor(kMaterials); }));
    EXPECT_EQ(d->text(kMaterials, m_row, kQuantity).toStdString(), "34,000");
}

INSTANTIATE_TEST_SUITE_P(Desktop, Quantity, kWindowManagers, wmName);

}  // namespace
}  // namespace ore::desktop
