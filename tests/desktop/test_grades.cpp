// The three lists on a real desktop: pages switched by their tabs and the menu, marks by the
// keyboard, and quantities typed into the raw-material list, with what reaches the database.
#include "desktop.h"

namespace ore::desktop {
namespace {

const QString kQuantity = kQuantityColumn;

// Each case begins with retrieve(), because the lists have rows to work on only after it; the
// cases on raw materials then call enterPage() and clickQuantity() before typing.
class Lists : public DesktopTest {
protected:
    // Counts the whole table, withdrawals and entries alike, cancelled or not. A caller that
    // expects 0 therefore relies on a database that starts without movements.
    int movements() { return d->count(QStringLiteral("SELECT COUNT(*) FROM MOVIESTQ")); }
};

TEST_P(Lists, APageChosenByItsTabIsShownWithTheListsKept) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    d->clickTab(1);
    // Kept as a named condition because it must hold twice: on arrival and again after the events
    // have settled. It asks that page, tab bar and menu mark agree, and that the quotes list still
    // has its 8 rows while it is hidden.
    auto materials = [](const State& s) {
        return s.page() == kMaterialsPage && s.barIndex() == 1 && s.rows(kMaterials) > 0 &&
               s.rows(kQuotes) == 8 && s.checked(menuItem(kMaterialsPage)) && !s.focusInPanel() &&
               s.enabled(kWithdraw);
    };
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a página Matéria Prima, tabs e página de acordo, listas carregadas"), materials));
    ASSERT_TRUE(d->settle());
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o mesmo estado depois de a grade escondida perder o foco"), materials));
    d->clickMenu(QStringLiteral("Operação"));
    // The item can be clicked only once its menu is open, so the popup is awaited first.
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Operação aberto"),
                           [](const State& s) { return s.popup() == QStringLiteral("Operação"); }));
    d->clickMenuItem(kProductsPage);
    EXPECT_TRUE(
        d->waitFor(QStringLiteral("a página Produto do Orçamento escolhida pelo menu"), [](const State& s) {
            return s.page() == kProductsPage && s.barIndex() == 2 && s.checked(menuItem(kProductsPage)) &&
                   s.rows(kProducts) > 0;
        }));
}

TEST_P(Lists, CtrlSpaceInvertsTheMarksAndKeepsTheMarkCellSelected) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    d->key(QStringLiteral("Tab"));
    d->key(QStringLiteral("End"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("a coluna Cancelar atual na grade de orçamentos"),
                   [](const State& s) { return s.focus() == kQuotes && s.column(kQuotes) == kMarkColumn; }));
    d->key(QStringLiteral("ctrl+space"));
    // Cancelling a withdrawal is available only with something marked, so the enabled button shows
    // that the inversion has gone through.
    ASSERT_TRUE(d->waitFor(QStringLiteral("as marcas invertidas"),
                           [](const State& s) { return s.enabled(kCancelWithdrawal); }));
    // The selection is read after the events have settled, since a late update could still take it
    // away.
    ASSERT_TRUE(d->settle());
    EXPECT_TRUE(d->last().cellSelected(kQuotes)) << "a célula da marca perdeu a seleção";
    // The marks start unset, so one inversion has to set all of them, rows 0 to 7.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(d->text(kQuotes, r, kMarkColumn), kMarked) << r;
}

// Entering a detail page puts the current cell on a column the user sees.
struct DetailPage {
    const char* name;
    // Position in the tab bar, where 0 is the quotes page. It has to match grid, as enterPage()
    // receives both.
    int index;
    Control grid;
};
ORE_DESKTOP_CASE_PRINTS(DetailPage)

class DetailEntry : public DesktopTestOf<std::tuple<Wm, DetailPage>> {};

TEST_P(DetailEntry, StandsOnAVisibleColumn) {
    const DetailPage& p = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(p.index, p.grid));
    // This is the state enterPage() ended with; nothing is pressed in between, so the column is
    // the one the entry itself chose.
    const State& s = d->last();
    EXPECT_FALSE(s.columnHidden(p.grid))
        << "célula atual na coluna escondida " << s.column(p.grid).toStdString();
    // Names one column outright, so the case does not rest on columnHidden() alone.
    EXPECT_NE(s.column(p.grid).toStdString(), "CDPRODUTO");
}

INSTANTIATE_TEST_SUITE_P(Desktop, DetailEntry,
                         ::testing::Combine(kWindowManagers,
                                            ::testing::Values(DetailPage{"MateriaPrima", 1, kMaterials},
                                                              DetailPage{"Produto", 2, kProducts})),
                         caseName<DetailPage>);

// --- Quantities ----------------------------------------------------------------------------------

TEST_P(Lists, TypingAQuantityStartsAnEditThatHoldsBackTheWithdrawal) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    // The row is looked up by material and quote instead of being assumed from the list's order; a
    // negative result means it is not there.
    const int row = materialRow(QStringLiteral("M101"), QStringLiteral("0000000101"));
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(clickQuantity(row));
    d->type(QStringLiteral("9"));
    // An open edit disables withdrawal, item withdrawal and entry, and enables confirm and cancel.
    // The same condition is used again after Ctrl+R, so the shortcut must leave both the editor's
    // text and the buttons as they were.
    auto editing = [](const State& s) {
        return s.editor(kMaterials) && s.editorText(kMaterials) == QLatin1String("9") &&
               s.dataState(kMaterials) == QLatin1String("edit") && !s.enabled(kWithdraw) &&
               !s.enabled(kWithdrawItem) && !s.enabled(kEnter) && s.enabled(kConfirm) && s.enabled(kCancel);
    };
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("o 9 digitado em edição: Retirada indisponível, Confirmar disponível"), editing));
    d->key(QStringLiteral("ctrl+r"));
    ASSERT_TRUE(d->settle());
    EXPECT_TRUE(d->waitFor(QStringLiteral("Ctrl+R sem efeito durante a edição"), editing));
    // Return closes only the cell editor. The row stays in "edit", so its quantity is not saved
    // yet.
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o editor fechado com a linha ainda em edição"), [](const State& s) {
            return !s.editor(kMaterials) && s.dataState(kMaterials) == QLatin1String("edit");
        }));
    // The closed cell shows three decimals with a comma: the typed 9 becomes 9,000.
    EXPECT_EQ(d->text(kMaterials, row, kQuantity).toStdString(), "9,000");
    EXPECT_EQ(movements(), 0) << "houve retirada durante a edição";
}

TEST_P(Lists, AfterTheRangeErrorTheFocusIsBackOnTheQuantity) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    ASSERT_NO_FATAL_FAILURE(clickQuantity(0));
    d->type(QStringLiteral("1234567"));
    d->key(QStringLiteral("Return"));
    // The message must hold the keyboard before the next Return, or that key could land in the
    // list behind it.
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a mensagem da faixa de valores"),
        [](const State& s) { return s.messageBox() && s.modalHasKeyboard(); }, allowingDialogs()));
    d->key(QStringLiteral("Return"));
    // The condition given to unless() is the wrong outcome: the focus on the page tabs instead of
    // the cell.
    EXPECT_TRUE(d->waitFor(
        QStringLiteral("o foco de volta na quantidade"),
        [](const State& s) {
            return !s.messageBox() && s.focusIn(kMaterials) && s.column(kMaterials) == kQuantity &&
                   s.row(kMaterials) == 0;
        },
        unless([](const State& s) { return s.focus().role == ATSPI_ROLE_PAGE_TAB_LIST; })));
}

TEST_P(Lists, EscCancelsTheRowEditFromALockedColumn) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    // Read before the edit, since this is the text the cell must show again after the
    // cancellation.
    const QString before = d->text(kMaterials, 0, kQuantity);
    ASSERT_NO_FATAL_FAILURE(clickQuantity(0));
    d->type(QStringLiteral("5"));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a linha em edição, editor fechado"), [](const State& s) {
        return !s.editor(kMaterials) && s.dataState(kMaterials) == QLatin1String("edit");
    }));
    // With the editor already closed by Return, Left moves the current cell and not a caret, and
    // the later Esc acts on the row's edit.
    d->key(QStringLiteral("Left"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("uma coluna travada atual"), [](const State& s) {
        return s.column(kMaterials) == QStringLiteral("Qtde. Orçamento");
    }));
    d->key(QStringLiteral("Escape"));
    EXPECT_TRUE(d->waitFor(QStringLiteral("a edição cancelada pelo Esc"), [](const State& s) {
        return s.dataState(kMaterials) == QLatin1String("browse");
    }));
    EXPECT_EQ(d->text(kMaterials, 0, kQuantity), before);
}

TEST_P(Lists, TheQuantityCellTakesOnlyTheCharactersOfANumber) {
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    ASSERT_NO_FATAL_FAILURE(clickQuantity(0));
    // Letter and signs are dropped one by one while the rest goes on: a, + and - disappear,
    // leaving 1, 5, the comma and 2, that is 15,2.
    d->type(QStringLiteral("a1+5-,2"));
    ASSERT_TRUE(d->settle());
    EXPECT_EQ(d->last().editorText(kMaterials).toStdString(), "15,2");
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("o editor fechado"), [](const State& s) { return !s.editor(kMaterials); }));
    // More than the stock holds: the cell says so after its value.
    EXPECT_EQ(d->text(kMaterials, 0, kQuantity).toStdString(), "15,200, estoque insuficiente: 0,500");
}

TEST_P(Lists, AWithdrawalOfNothingSaysNothingWasWithdrawn) {
    ASSERT_NO_FATAL_FAILURE(retrieve(QStringLiteral("107")));
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    const int rows = d->last().rows(kMaterials);
    ASSERT_GT(rows, 0);
    // Every row gets a zero, so no material of the quote has anything left to withdraw. Clicking
    // the next row leaves the previous one; the last is still in edit when the loop ends, and
    // Confirmar takes it.
    for (int r = 0; r < rows; ++r) {
        ASSERT_NO_FATAL_FAILURE(clickQuantity(r));
        d->type(QStringLiteral("0"));
        d->key(QStringLiteral("Return"));
    }
    d->click(kConfirm);
    ASSERT_TRUE(d->waitFor(QStringLiteral("as quantidades zero gravadas"), [](const State& s) {
        return s.dataState(kMaterials) == QLatin1String("browse") && s.enabled(kWithdraw);
    }));
    // A typed zero has to be stored as a quantity of its own: one saved line for each row of the
    // list.
    EXPECT_EQ(
        d->count(QStringLiteral("SELECT COUNT(*) FROM MATPRIMORCA WHERE NRORCAEVENTO = ? AND QTRETIRAR = 0"),
                 {QStringLiteral("0000000107")}),
        rows);
    // Taken after the save and just before the withdrawal, so the later comparison measures the
    // withdrawal alone and the table need not start empty.
    const int ledger = d->count(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ"));
    d->key(QStringLiteral("ctrl+r"));
    // The messages are answered before the counts are read, because the command is over only when
    // the screen is back.
    const QStringList boxes = answerUntilBack();
    EXPECT_EQ(movements(), 0);
    EXPECT_EQ(d->count(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ")), ledger);
    EXPECT_FALSE(boxes.isEmpty()) << "nada foi dito ao usuário";
    // contains() on a list compares whole strings, so this excludes exactly that success message
    // and not a longer text that includes it.
    EXPECT_FALSE(boxes.contains(QStringLiteral("Retirada de estoque realizada com sucesso.")))
        << boxes.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktop, Lists, kWindowManagers, wmName);

// --- Closing with quantities posted but not saved -------------------------------------------------

struct Closing {
    const char* name;
    // Only "tela" selects the button; any other value takes the Alt+F4 path.
    const char* close;   // what is closed: the screen by its button, or the shell by Alt+F4
    const char* answer;  // the button of the question
};
ORE_DESKTOP_CASE_PRINTS(Closing)

class UnsavedQuantities : public DesktopTestOf<std::tuple<Wm, Closing>> {};

TEST_P(UnsavedQuantities, AreAskedForBeforeTheyAreLost) {
    const Closing& c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(retrieve());
    ASSERT_NO_FATAL_FAILURE(enterPage(1, kMaterials));
    ASSERT_NO_FATAL_FAILURE(clickQuantity(0));
    d->type(QStringLiteral("7"));
    d->key(QStringLiteral("Return"));
    // Moving off the row posts it to the list: the change is counted there but has not reached the
    // database. Without this key the row would still be in edit, which is another situation.
    d->key(QStringLiteral("Down"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a linha gravada na lista, sem salvar"), [](const State& s) {
        return s.changes(kMaterials) > 0 && !s.editor(kMaterials);
    }));
    if (QLatin1String(c.close) == QLatin1String("tela"))
        d->click(button(QStringLiteral("Sair")));
    else
        d->key(QStringLiteral("alt+F4"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a pergunta antes de descartar"), [](const State& s) { return s.messageBox(); },
        allowingDialogs()));
    d->click(button(QString::fromUtf8(c.answer)));
    // Cancelar must keep both the screen and its change. Any other answer is expected to end the
    // whole shell, so such a case has to close the shell and not just the screen.
    if (QLatin1String(c.answer) == QLatin1String("Cancelar")) {
        EXPECT_TRUE(d->waitFor(QStringLiteral("a tela ainda aberta com a alteração"),
                               [](const State& s) { return !s.messageBox() && s.changes(kMaterials) > 0; }));
    } else {
        EXPECT_EQ(d->shellExit(30000), 0) << "o ore-shell não terminou";
    }
    // Holds on both paths: neither staying nor discarding may write a quantity. With 7 posted in
    // the list, the table still has no row.
    EXPECT_EQ(d->count(QStringLiteral("SELECT COUNT(*) FROM MATPRIMORCA")), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnsavedQuantities,
                         ::testing::Combine(kWindowManagers,
                                            ::testing::Values(Closing{"TelaCancelar", "tela", "Cancelar"},
                                                              Closing{"ShellNao", "shell", "Não"})),
                         caseName<Closing>);

}  // namespace
}  // namespace ore::desktop
