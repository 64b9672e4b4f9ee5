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

// The keypad's decimal key sends a point on this keyboard (as on a US one, or the ABNT2 keypad's
// "." key): in a quantity it is the decimal comma.
TEST_P(Quantity, TheKeypadsDecimalKeyTypesTheDecimalComma) {
    ASSERT_NO_FATAL_FAILURE(intoTheQuantity());
    d->type(QStringLiteral("2"));
    d->key(QStringLiteral("KP_Decimal"));
    d->type(QStringLiteral("5"));
    ASSERT_TRUE(editorShows(QStringLiteral("2,5")));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o editor fechado"), [](const State& s) { return !s.editor(kMaterials); }));
    EXPECT_EQ(d->text(kMaterials, m_row, kQuantity).toStdString(), "2,500");
}

// The period key is no decimal separator here: the typing stops at it, with the cell marked refused
// and its text kept, until the comma (or a mend) comes; nothing ten times off is ever stored.
TEST_P(Quantity, APeriodTypedStopsTheTypingVisiblyUntilItIsMended) {
    ASSERT_NO_FATAL_FAILURE(intoTheQuantity());
    d->type(QStringLiteral("2.5"));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(d->settle());
    auto stopped = [](const State& s) {
        return s.editor(kMaterials) && s.editorText(kMaterials) == QLatin1String("2") &&
               s.editorRefused(kMaterials) && s.focusIn(kMaterials);
    };
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("a célula marcada recusada com \"2\", o Enter sem efeito"), stopped));
    d->type(QStringLiteral(",5"));
    ASSERT_TRUE(editorShows(QStringLiteral("2,5")));
    EXPECT_FALSE(d->last().editorRefused(kMaterials));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o editor fechado"), [](const State& s) { return !s.editor(kMaterials); }));
    EXPECT_EQ(d->text(kMaterials, m_row, kQuantity).toStdString(), "2,500");
}

INSTANTIATE_TEST_SUITE_P(Desktop, Quantity, kWindowManagers, wmName);

// --- Going back to the branch panel with a quantity posted and not saved -------------------------

struct Answer {
    const char* name;
    const char* button;  // of the question "Deseja gravar as alterações?"
    bool saved;          // the quantity reaches the database
    bool listsKept;      // the lists stay, with the focus back on the quantity
};
ORE_DESKTOP_CASE_PRINTS(Answer)

class UnsavedOnPanel : public DesktopTestOf<std::tuple<Wm, Answer>> {
protected:
    int saved() {
        return d->count(
            QStringLiteral("SELECT COUNT(*) FROM MATPRIMORCA WHERE NRORCAEVENTO = ? AND CDPRODUTO = ? AND "
                           "QTRETIRAR = 7000"),
            {kQuote, kMaterial});
    }
};

TEST_P(UnsavedOnPanel, AsksBeforeTheListsClose) {
    const Answer& a = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    const int row = materialRow(kMaterial, kQuote);
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(clickQuantity(row));
    d->type(QStringLiteral("7"));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade na lista, sem gravar"), [](const State& s) {
        return !s.editor(kMaterials) && s.dataState(kMaterials) == QLatin1String("edit");
    }));
    d->click(kBranch);
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a pergunta antes de fechar as listas"),
        [](const State& s) {
            return s.messageBox() && s.boxText() == QStringLiteral("Deseja gravar as alterações?") &&
                   s.modalHasKeyboard();
        },
        [] {
            WaitOptions o = allowingDialogs();
            o.wrong = [](const State& s) { return s.noModal() && s.rows(kMaterials) == 0; };
            return o;
        }()));
    EXPECT_EQ(d->last().rows(kMaterials), 63) << "as listas fecharam antes da resposta";
    d->click(button(QString::fromUtf8(a.button)));
    auto after = [&a, row, this](const State& s) {
        if (!s.noModal() || s.messageBox() || s.busy() || !s.mainActive()) return false;
        if (!a.listsKept) return s.focus() == kBranch && s.rows(kMaterials) == 0 && !s.enabled(kVerify);
        return s.focusIn(kMaterials) && s.page() == kMaterialsPage && s.row(kMaterials) == row &&
               s.dataState(kMaterials) == QLatin1String("edit") &&
               d->text(kMaterials, row, kQuantity) == QStringLiteral("7,000");
    };
    const QString where = a.listsKept ? QStringLiteral("as listas mantidas e o foco de volta na quantidade")
                                      : QStringLiteral("as listas fechadas e o foco no código da filial");
    ASSERT_TRUE(d->waitFor(where, after));
    // The window manager gives the main window its activation back a moment later.
    ASSERT_TRUE(d->settle());
    EXPECT_TRUE(d->waitFor(where + QStringLiteral(", também depois da reativação"), after));
    EXPECT_EQ(saved(), a.saved ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnsavedOnPanel,
                         ::testing::Combine(kWindowManagers,
                                            ::testing::Values(Answer{"Sim", "Sim", true, false},
                                                              Answer{"Nao", "Não", false, false},
                                                              Answer{"Cancelar", "Cancelar", false, true})),
                         caseName<Answer>);

}  // namespace
}  // namespace ore::desktop
