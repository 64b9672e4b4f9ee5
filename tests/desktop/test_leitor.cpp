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
    // The screen stands on the branch code, and the reader has heard it. Orca, started on a shell
    // already shown, presents its window but not the control that has the keyboard: the branch
    // search opened and closed brings the keyboard back to the code, and the reader says it.
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        d->key(QStringLiteral("F9"));
        ASSERT_TRUE(d->waitFor(QStringLiteral("a pesquisa de filiais aberta"), [](const State& s) {
            return s.modal().role == ATSPI_ROLE_DIALOG && s.modalHasKeyboard();
        }));
        orca().mark();
        d->key(QStringLiteral("Escape"));
        ASSERT_TRUE(
            orca().waitFor(QStringLiteral("o código da filial inteiro"), said(QStringLiteral("^0001"))));
    }
    ScreenReader& orca() { return d->orca(); }
    // A menu of the screen opened by its accelerator, Alt held as a person holds it: the key after
    // it waits until the screen reader has let the Alt through.
    void menu(const QString& accelerator, const QString& title) {
        d->press(QStringLiteral("alt"), true);
        ASSERT_TRUE(orca().waitFor(QStringLiteral("o Alt"), said(QStringLiteral("^left alt"))));
        d->key(accelerator);
        d->press(QStringLiteral("alt"), false);
        ASSERT_TRUE(d->waitFor(QStringLiteral("o menu %1").arg(title),
                               [title](const State& s) { return s.popup() == title; }));
    }
    // Nothing said since the mark names that field.
    void expectNotSaid(const QRegularExpression& re, const char* where) {
        for (const QString& u : orca().said())
            EXPECT_FALSE(re.match(u).hasMatch()) << where << ": o Orca disse \"" << u.toStdString() << "\"";
    }
};

TEST_P(Heard, TheBranchErrorReturnsToTheBranchWholeAndOnce) {
    // The branch code the screen stands on was heard whole (SetUp).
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

// The job by the keyboard alone, heard: the filter and its saved options, the lists after the
// retrieval, a short row, a quantity stored and saved, the marks and the ways out of the quote list,
// and the problem list of a withdrawal (where it ends: the keys a screen reader hands back reach no
// dialog shown while a movement runs).
TEST_P(Heard, TheKeyboardJob) {
    const QRegularExpression tables = said(QStringLiteral("^(Matérias-primas|Produtos)\\.?$"));
    d->key(QStringLiteral("Tab"));
    d->type(start());
    d->key(QStringLiteral("Tab"));
    d->type(end());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("o filtro"),
                               said(QStringLiteral("^Filtro do Controle de Matéria Prima"))));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro com o teclado"),
                           [](const State& s) { return s.modal() == kFilter && s.modalHasKeyboard(); }));
    d->key(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("as opções salvas"), said(QStringLiteral("Opções salvas\\."))));

    // The retrieval: the page tab where the keyboard ends, and none of the lists reloaded meanwhile.
    orca().mark();
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a aba das cotações"),
                               said(QStringLiteral("^Orçamento/Encomenda page tab"))));
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos listados"), [](const State& s) {
        return s.noModal() && !s.busy() && s.rows(kQuotes) > 0 && s.focusInPages();
    }));
    ASSERT_TRUE(d->settle());
    expectNotSaid(tables, "depois da consulta");

    // The raw materials: the list, a row short of stock, a quantity stored and saved.
    d->key(QStringLiteral("Right"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a aba Matéria Prima"),
                               said(QStringLiteral("^Matéria Prima page tab"))));
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a lista de matérias-primas"),
                               said(QStringLiteral("^table with 63 rows"))));
    d->key(QStringLiteral("Down"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a segunda linha"), said(QStringLiteral("^Farinha de trigo"))));
    d->key(QStringLiteral("Up"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a falta de estoque da primeira linha"),
                               said(QStringLiteral("^2,400, estoque insuficiente: 0,500"))));
    d->key(QStringLiteral("Tab Tab Tab Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade a retirar"),
                           [](const State& s) { return s.column(kMaterials) == kQuantityColumn; }));
    d->type(QStringLiteral("0"));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a quantidade registrada"),
                               said(QStringLiteral("Quantidade registrada"))));
    ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("m"), QStringLiteral("Manutenção")));
    d->key(QStringLiteral("o"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a quantidade gravada"),
                               said(QStringLiteral("Quantidades a retirar gravadas"))));

    // The marks, by Space and Ctrl+Space on the quote list.
    ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("o"), QStringLiteral("Operação")));
    d->key(QStringLiteral("Return"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página das cotações"),
                           [](const State& s) { return s.pageIndex() == 0; }));
    if (!(d->state().focus() == kQuotes)) d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(
        orca().waitFor(QStringLiteral("as saídas da lista"), said(QStringLiteral("Tab na última célula"))));
    d->key(QStringLiteral("End"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("a marca da linha"), said(QStringLiteral("^não marcado"))));
    d->key(QStringLiteral("space"));
    ASSERT_TRUE(
        orca().waitFor(QStringLiteral("a marca feita"),
                       said(QStringLiteral("^notification marcado\\. Disponível: Cancelar Retirada"))));
    d->key(QStringLiteral("ctrl+space"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("as marcas invertidas"),
                               said(QStringLiteral("7 orçamentos marcados"))));
    d->key(QStringLiteral("ctrl+space space"));
    ASSERT_TRUE(orca().waitFor(QStringLiteral("nenhuma marca"),
                               said(QStringLiteral("^notification não marcado\\. Disponível: Retirada"))));

    // A zero withdrawn is a problem: its list is heard.
    d->key(QStringLiteral("ctrl+r"));
    ASSERT_TRUE(
        orca().waitFor(QStringLiteral("a lista de problemas"), said(QStringLiteral("^Lista de Problemas"))));
}

INSTANTIATE_TEST_SUITE_P(Desktop, Heard, ::testing::Values(Wm::Openbox), wmName);

}  // namespace
}  // namespace ore::desktop
