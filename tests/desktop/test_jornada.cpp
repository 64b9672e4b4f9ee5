// The whole job of the stock operator, once by the keyboard alone and once by the mouse alone
// (typing only into the fields), against the real server: by the keyboard from the shell's menu,
// branch and period, quotes retrieved, every page by its tab, marks, a quantity corrected,
// withdrawal, a produced quantity and its entry, a cancellation, and the report printed to a PDF
// file; by the mouse the same work with the report's preview.
#include "desktop.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ore::desktop {
namespace {

const QString kQuantity = kQuantityColumn;
const QString kQuote = QStringLiteral("0000000101");
const QString kMaterial = QStringLiteral("M101");

class Job : public DesktopTest {
protected:
    // Every mark as the server delivered it ("N"), or every one set.
    bool allMarks(const QString& mark) {
        for (int r = 0; r < 8; ++r)
            if (d->text(kQuotes, r, kMarkColumn) != mark) return false;
        return true;
    }
    // What left the stock for the material of the quote, in thousandths.
    int withdrawn() {
        return d->count(
            QStringLiteral("SELECT COALESCE(SUM(i.QTMOVIESTQ), 0) FROM ITMOVIESTQ i JOIN MOVIESTQ m "
                           "ON m.NRMOVIESTQ = i.NRMOVIESTQ WHERE m.IDTPMOVI = 'S' AND m.IDCANCELADO = 'N' "
                           "AND m.NRORCAEVENTO = ? AND i.CDPRODORIG = ?"),
            {kQuote, kMaterial});
    }
    int documents(const char* kind, const char* cancelled) {
        return d->count(
            QStringLiteral("SELECT COUNT(*) FROM MOVIESTQ WHERE IDTPMOVI = ? AND IDCANCELADO = ?"),
            {QString::fromLatin1(kind), QString::fromLatin1(cancelled)});
    }
    int saved() {
        return d->count(
            QStringLiteral("SELECT QTRETIRAR FROM MATPRIMORCA WHERE NRORCAEVENTO = ? AND CDPRODUTO = ?"),
            {kQuote, kMaterial});
    }
    static bool page(const State& s, int index, const QString& name) {
        return s.pageIndex() == index && s.barIndex() == index && s.page() == name && s.rows(kQuotes) == 8 &&
               !s.focusInPanel();
    }
    static bool idle(const State& s) { return s.noModal() && !s.busy() && !s.messageBox(); }
    // Back from a command's dialogs: the main window active again and the keyboard somewhere in it.
    static bool back(const State& s) {
        return idle(s) && s.mainActive() && s.focus().role != ATSPI_ROLE_INVALID;
    }
    static bool marked(const State& s) {
        return s.enabled(kCancelWithdrawal) && !s.enabled(kWithdraw) && !s.tabEnabled(1) && !s.tabEnabled(2);
    }
    static bool unmarked(const State& s) {
        return !s.enabled(kCancelWithdrawal) && s.enabled(kWithdraw) && s.tabEnabled(1);
    }
    // Every document of the kind that stood is cancelled, the user told so, the screen back.
    void expectCancelled(const char* kind, int before, const QStringList& boxes, const QString& told) {
        EXPECT_TRUE(boxes.contains(told)) << boxes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(documents(kind, "N"), 0);
        EXPECT_EQ(documents(kind, "S"), before);
        ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois do cancelamento, com o foco"), back));
    }
    // A page chosen from the menu leaves the focus in the pages; Tab goes into the list if it is not
    // there yet.
    void intoPageByMenu(const QString& name, const Control& grid) {
        ASSERT_TRUE(
            d->waitFor(QStringLiteral("a página %1 pelo menu Operação").arg(name),
                       [name](const State& s) { return idle(s) && s.page() == name && s.focusInPages(); }));
        if (!(d->last().focus() == grid)) d->key(QStringLiteral("Tab"));
        ASSERT_TRUE(d->waitFor(QStringLiteral("o foco em %1").arg(describe(grid)),
                               [grid](const State& s) { return s.focus() == grid; }));
    }
    // After the withdrawal's own retrieval the screen shows what left the stock.
    void expectTheWithdrawalAsShown() {
        EXPECT_EQ(withdrawn(), 9000) << "a retirada não foi a quantidade mostrada";
        const int row = materialRow(kMaterial, kQuote);
        ASSERT_GE(row, 0);
        EXPECT_EQ(d->text(kMaterials, row, kQuantity).toStdString(), "9,000");
    }
};

// The keyboard alone from the shell's own menu: the module opened through it, the branch typed in.
class KeyboardJob : public Job {
protected:
    void prepare(Desktop& desk) override { desk.openModuleAtStart(false); }
};

TEST_P(KeyboardJob, FromTheShellMenuToThePrintedReport) {
    // The module from the Modules menu by its accelerators.
    d->key(QStringLiteral("alt+d"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Módulos aberto"),
                           [](const State& s) { return s.popup() == QStringLiteral("Módulos"); }));
    d->key(QStringLiteral("m"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela aberta pelo menu, com o foco no código da filial"),
                           [](const State& s) { return s.focus() == kBranch && s.mainActive(); }));
    expectNamed(QStringLiteral("tela aberta pelo menu"));

    // The branch typed over the one proposed, completed with zeros; Tab to the start date.
    d->key(QStringLiteral("End BackSpace BackSpace BackSpace BackSpace"));
    d->type(QStringLiteral("1"));
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("Tab do código da filial para a data inicial"),
                           [](const State& s) { return s.focus() == kStartDate; }));
    EXPECT_EQ(d->last().text(kBranch).toStdString(), "0001");
    EXPECT_EQ(d->last().text(edit(QStringLiteral("Nome da filial"))).toStdString(), "Matriz - São Paulo");
    d->type(start());
    d->key(QStringLiteral("Tab"));
    d->type(end());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto"),
                           [](const State& s) { return s.modal() == kFilter && s.modalHasKeyboard(); }));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("os 8 orçamentos listados, o foco nas páginas"),
                   [](const State& s) { return idle(s) && page(s, 0, kQuotesPage) && s.focusInPages(); }));

    // Each page by its tab and back.
    const QString pages[] = {kQuotesPage, kMaterialsPage, kProductsPage};
    for (int to : {1, 2, 1, 0}) {
        d->key(to > d->last().pageIndex() ? QStringLiteral("Right") : QStringLiteral("Left"));
        ASSERT_TRUE(d->waitFor(QStringLiteral("a página %1 pela seta").arg(to),
                               [&](const State& s) { return page(s, to, pages[to]); }));
    }

    // Marks by Space and Ctrl+Space in the mark column.
    d->key(QStringLiteral("Tab End"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a coluna Cancelar atual"), [](const State& s) {
        return s.focus() == kQuotes && s.column(kQuotes) == kMarkColumn;
    }));
    d->key(QStringLiteral("space"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("um orçamento marcado"), marked));
    EXPECT_EQ(d->text(kQuotes, 0, kMarkColumn), kMarked);
    d->key(QStringLiteral("ctrl+space"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("as marcas invertidas"), [this](const State& s) {
        return marked(s) && d->text(kQuotes, 0, kMarkColumn) == kUnmarked;
    }));
    EXPECT_EQ(d->text(kQuotes, 7, kMarkColumn), kMarked);
    d->key(QStringLiteral("ctrl+space space"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("nenhuma marca"), unmarked));
    EXPECT_TRUE(allMarks(kUnmarked));

    // A quantity typed and Ctrl+R at once: the edit holds the withdrawal back; saved through the
    // Maintenance menu, then withdrawn as shown.
    d->key(QStringLiteral("alt+o Down Return"));
    ASSERT_NO_FATAL_FAILURE(intoPageByMenu(kMaterialsPage, kMaterials));
    const int row = materialRow(kMaterial, kQuote);
    ASSERT_GE(row, 0);
    d->key(QStringLiteral("Home"));
    const int from = d->state().row(kMaterials);
    for (int r = from; r != row; r += from < row ? 1 : -1)
        d->key(from < row ? QStringLiteral("Down") : QStringLiteral("Up"));
    d->key(QStringLiteral("Tab Tab Tab Tab"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a quantidade de %1 no orçamento %2").arg(kMaterial, kQuote),
        [row](const State& s) { return s.row(kMaterials) == row && s.column(kMaterials) == kQuantity; }));
    d->type(QStringLiteral("9"));
    d->key(QStringLiteral("ctrl+r"));
    ASSERT_TRUE(d->settle());
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade em edição e nada retirado"), [](const State& s) {
        return idle(s) && s.editorText(kMaterials) == QLatin1String("9") && !s.enabled(kWithdrawItem);
    }));
    d->key(QStringLiteral("Return alt+m"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Manutenção"),
                           [](const State& s) { return s.popup() == QStringLiteral("Manutenção"); }));
    d->key(QStringLiteral("o"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade gravada"), [](const State& s) {
        return idle(s) && s.dataState(kMaterials) == QLatin1String("browse") && s.enabled(kWithdrawItem);
    }));
    EXPECT_EQ(saved(), 9000);
    d->key(QStringLiteral("ctrl+r"));
    answerUntilBack();
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois da retirada, com o foco"), back));
    ASSERT_NO_FATAL_FAILURE(expectTheWithdrawalAsShown());

    // The produced quantity of the first product typed on its page and saved, then the entry.
    d->key(QStringLiteral("alt+o Down Down Return"));
    ASSERT_NO_FATAL_FAILURE(intoPageByMenu(kProductsPage, kProducts));
    const QString produced = QStringLiteral("Qtde. Produzida");
    d->key(QStringLiteral("ctrl+Home"));
    for (int tabs = 0; tabs < 8 && d->state().column(kProducts) != produced; ++tabs)
        d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a quantidade produzida do primeiro produto"),
        [produced](const State& s) { return s.row(kProducts) == 0 && s.column(kProducts) == produced; }));
    d->type(QStringLiteral("3"));
    d->key(QStringLiteral("Return alt+m"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o menu Manutenção"),
                           [](const State& s) { return s.popup() == QStringLiteral("Manutenção"); }));
    d->key(QStringLiteral("o"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade produzida gravada"), [](const State& s) {
        return idle(s) && s.dataState(kProducts) == QLatin1String("browse") && s.enabled(kEnter);
    }));
    EXPECT_EQ(d->count(QStringLiteral("SELECT COUNT(*) FROM ITORCAEVENTO WHERE QTPRODUZIDA = 3000")), 1);
    d->key(QStringLiteral("ctrl+e"));
    answerUntilBack();
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois da entrada, com o foco"), back));
    EXPECT_GT(documents("E", "N"), 0);
    EXPECT_EQ(d->count(QStringLiteral(
                  "SELECT COALESCE(SUM(i.QTMOVIESTQ), 0) FROM ITMOVIESTQ i JOIN MOVIESTQ m ON m.NRMOVIESTQ = "
                  "i.NRMOVIESTQ JOIN ITORCAEVENTO o ON o.NRORCAEVENTO = m.NRORCAEVENTO AND o.NRITORCAEVE = "
                  "i.NRITORCAEVE WHERE m.IDTPMOVI = 'E' AND m.IDCANCELADO = 'N' AND o.QTPRODUZIDA = 3000")),
              3000)
        << "a entrada não foi a quantidade produzida digitada";

    // The withdrawals cancelled: back to the quotes by the menu, every quote marked, Ctrl+Alt+R.
    d->key(QStringLiteral("alt+o Return"));
    ASSERT_NO_FATAL_FAILURE(intoPageByMenu(kQuotesPage, kQuotes));
    d->key(QStringLiteral("End ctrl+space"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos marcados"), marked));
    const int withdrawals = documents("S", "N");
    EXPECT_GT(withdrawals, 0);
    d->key(QStringLiteral("ctrl+alt+r"));
    ASSERT_NO_FATAL_FAILURE(
        expectCancelled("S", withdrawals, answerUntilBack(),
                        QStringLiteral("Cancelamento de retirada realizado com sucesso.")));

    // The report screen, by the Operation menu's accelerator: Esc closes it, and it opens again.
    auto openReport = [this] {
        d->key(QStringLiteral("alt+o i"));
        return d->waitFor(QStringLiteral("a tela do relatório aberta"), [](const State& s) {
            return s.modal() == kReport && s.modalHasKeyboard() && s.text(kBranch) == QLatin1String("0001");
        });
    };
    ASSERT_TRUE(openReport());
    d->key(QStringLiteral("Escape"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela do relatório fechada pelo Esc"), back));
    ASSERT_TRUE(openReport());
    // Its period reached by Tab.
    for (int tabs = 0; tabs < 12 && !(d->state().focus() == kStartDate); ++tabs) {
        d->key(QStringLiteral("Tab"));
        ASSERT_TRUE(d->settle());
    }
    ASSERT_TRUE(d->last().focus() == kStartDate) << "o Tab não chega à data inicial do relatório";
    d->type(start());
    d->key(QStringLiteral("Tab"));
    d->type(end());

    // Ctrl+P: the print dialog proposes a PDF file; another one is typed, Enter prints.
    d->key(QStringLiteral("ctrl+p"));
    const Control print = dialog(QStringLiteral("Imprimir relatório"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o diálogo de impressão"),
                           [print](const State& s) { return s.modal() == print && s.modalHasKeyboard(); }));
    const Control file = edit(QStringLiteral("Arquivo"));
    for (int tabs = 0; tabs < 6 && !(d->state().focus() == file); ++tabs) {
        d->key(QStringLiteral("Tab"));
        ASSERT_TRUE(d->settle());
    }
    ASSERT_TRUE(d->last().focus() == file) << "o Tab não chega ao arquivo";
    const QString pdf = d->folder() + QStringLiteral("/relatorio.pdf");
    d->key(QStringLiteral("ctrl+a"));
    d->type(pdf);
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("o PDF gravado"),
        [pdf, print](const State& s) {
            return !s.busy() && !(s.modal() == print) && QFileInfo(pdf).size() > 0;
        },
        allowingDialogs()));
    // The screen says where the report went; Enter answers it, then Esc leaves the report screen.
    ASSERT_TRUE(d->waitFor(
        QStringLiteral("a mensagem do relatório gravado, com o teclado"),
        [](const State& s) { return s.messageBox() && s.modalHasKeyboard(); }, allowingDialogs()));
    EXPECT_TRUE(d->last().boxText().contains(pdf)) << d->last().boxText().toStdString();
    d->key(QStringLiteral("Return"));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-") << "o arquivo não é um PDF";
    // Without a window manager too: the message was over a modal screen, which gets the keyboard back.
    ASSERT_TRUE(d->waitFor(QStringLiteral("de volta à tela do relatório, com o teclado"),
                           [](const State& s) { return s.modal() == kReport && s.modalHasKeyboard(); }));
    d->key(QStringLiteral("Escape"));
    EXPECT_TRUE(d->waitFor(QStringLiteral("a tela do relatório fechada"), back));
}

TEST_P(Job, ByTheMouseAlone) {
    // The period typed where the mouse put the caret; the panel left by a click on the list.
    d->click(kStartDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial"),
                           [](const State& s) { return s.focus() == kStartDate; }));
    d->type(start());
    d->click(kEndDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data final"),
                           [](const State& s) { return s.focus() == kEndDate; }));
    d->type(end());
    d->clickCell(kQuotes, 0, QStringLiteral("Nome do Cliente"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto pelo clique na lista"),
                           [](const State& s) { return s.modal() == kFilter; }));
    d->click(kConfirmFilter);
    ASSERT_TRUE(d->waitFor(QStringLiteral("os 8 orçamentos listados na primeira linha"), [](const State& s) {
        return idle(s) && page(s, 0, kQuotesPage) && s.row(kQuotes) == 0;
    }));

    // Each page by its tab and back.
    const QString pages[] = {kQuotesPage, kMaterialsPage, kProductsPage};
    for (int to : {1, 2, 0}) {
        d->clickTab(to);
        ASSERT_TRUE(d->waitFor(QStringLiteral("a página %1 pelo clique na aba").arg(to),
                               [&](const State& s) { return page(s, to, pages[to]); }));
    }

    // A mark by a click on its cell and cleared again; all inverted by the title and back.
    d->clickCell(kQuotes, 1, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o segundo orçamento marcado"), marked));
    EXPECT_EQ(d->text(kQuotes, 1, kMarkColumn), kMarked);
    d->clickCell(kQuotes, 1, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a marca desfeita"), unmarked));
    d->clickHeader(kQuotes, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("todas as marcas pelo título"), marked));
    EXPECT_TRUE(allMarks(kMarked));
    d->clickHeader(kQuotes, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("as marcas de volta pelo título"), unmarked));
    EXPECT_TRUE(allMarks(kUnmarked));

    // A quantity typed: Retirada does nothing while it is edited; Confirmar saves what is shown.
    d->clickTab(1);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página Matéria Prima"),
                           [](const State& s) { return page(s, 1, kMaterialsPage); }));
    const int row = materialRow(kMaterial, kQuote);
    ASSERT_GE(row, 0);
    ASSERT_NO_FATAL_FAILURE(clickQuantity(row));
    d->type(QStringLiteral("9"));
    d->click(kWithdraw);
    ASSERT_TRUE(d->settle());
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade em edição e nada retirado"), [](const State& s) {
        return idle(s) && s.dataState(kMaterials) == QLatin1String("edit") && !s.enabled(kWithdraw);
    }));
    d->click(kConfirm);
    // Confirmar takes no focus: the list keeps it when its cell editor closes.
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade gravada, o foco ainda na lista"), [](const State& s) {
        return idle(s) && s.dataState(kMaterials) == QLatin1String("browse") && s.enabled(kWithdraw) &&
               s.focusIn(kMaterials);
    }));
    EXPECT_EQ(saved(), 9000);

    // Withdrawal and entry, every list and message answered by a click.
    d->click(kWithdraw);
    answerUntilBack(true);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois da retirada, com o foco"), back));
    ASSERT_NO_FATAL_FAILURE(expectTheWithdrawalAsShown());
    d->click(kEnter);
    answerUntilBack(true);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela de volta depois da entrada, com o foco"), back));
    const int entries = documents("E", "N");
    EXPECT_GT(entries, 0);

    // The entries cancelled: every quote marked by the title, Cancelar Entrada.
    d->clickTab(0);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página de orçamentos"),
                           [](const State& s) { return page(s, 0, kQuotesPage); }));
    d->clickHeader(kQuotes, kMarkColumn);
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos marcados"),
                           [](const State& s) { return s.enabled(kCancelEntry); }));
    d->click(kCancelEntry);
    ASSERT_NO_FATAL_FAILURE(
        expectCancelled("E", entries, answerUntilBack(true),
                        QStringLiteral("Cancelamento de entrada realizado com sucesso.")));

    // Print preview: the report screen, its period, Visualizar, the pages shown.
    d->click(button(QStringLiteral("Imprimir")));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a tela do relatório aberta"),
                           [](const State& s) { return s.modal() == kReport; }));
    d->click(kStartDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial do relatório"),
                           [](const State& s) { return s.focus() == kStartDate && s.modal() == kReport; }));
    d->type(start());
    d->click(kEndDate);
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data final do relatório"),
                           [](const State& s) { return s.focus() == kEndDate && s.modal() == kReport; }));
    d->type(end());
    d->click(button(QStringLiteral("Visualizar")));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a visualização do relatório com páginas"), [](const State& s) {
        static const QRegularExpression pages(QStringLiteral("^[1-9][0-9]* página"));
        return s.modal().name.startsWith(QStringLiteral("Visualizar")) && s.hasLabel(pages);
    }));
    expectNamed(QStringLiteral("visualização do relatório"));
    d->click(button(QStringLiteral("Fechar")));
    ASSERT_TRUE(d->waitFor(QStringLiteral("de volta à tela do relatório"),
                           [](const State& s) { return s.modal() == kReport; }));
    d->click(button(QStringLiteral("Sair")));
    EXPECT_TRUE(d->waitFor(QStringLiteral("a tela do relatório fechada"), back));
}

INSTANTIATE_TEST_SUITE_P(Desktop, Job, kWindowManagers, wmName);
INSTANTIATE_TEST_SUITE_P(Desktop, KeyboardJob, kWindowManagers, wmName);

}  // namespace
}  // namespace ore::desktop
