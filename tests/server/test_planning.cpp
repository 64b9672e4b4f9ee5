// The withdrawal's plan on plain values, without a database: what is posted from where, and which products
// each outcome list carries.

#include "server/stock/planning.h"

#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ore::server::detail;

namespace {

// Turns kilograms or units into the whole thousandths that the planner counts in. It rounds rather
// than truncates because a product such as 2.999 * 1000.0 may land just below the whole number,
// and truncation would then lose a gram.
qint64 mil(double value) {
    return qRound64(value * 1000.0);
}

// Inverse of mil() for the expected texts: three fixed decimals, so 167 becomes "0.167" and -6000
// becomes "-6.000".
QString kg(qint64 mil) {
    return QString::number(double(mil) / 1000.0, 'f', 3);
}

// A branch with flour, sugar and eggs, and a dough made of them that is also kept in stock. Quote 101's event
// comes after 102's and 103's, which fall on the same day.
struct Plano {
    // What is asked for, keyed by material and then by quote; pede() fills it.
    Demands demand;
    // What the planner reads besides the demand: withdrawal type, event dates, products, stock by
    // location and compositions.
    WithdrawalState state;

    // Stock starts at 10 of flour, 5 of sugar, 12 eggs and 0.5 of dough. Eggs and dough sit in
    // FRI, the others in SEC. One kilo of dough takes 0.500 of flour, 0.333 of sugar and 2 eggs.
    // The expected figures of the cases below rest on these numbers, so a change here moves many
    // of them.
    Plano() {
        state.withdrawalType = QStringLiteral("01");
        state.eventDates = {{QStringLiteral("101"), QDate(2027, 3, 10)},
                            {QStringLiteral("102"), QDate(2027, 3, 5)},
                            {QStringLiteral("103"), QDate(2027, 3, 5)}};
        produto("FAR", "1.01", 10.0);
        produto("ACU", "1.02", 5.0);
        produto("OVO", "1.03", 12.0, "FRI");
        produto("MAS", "2.01", 0.5, "FRI");
        composicao("MAS", {{"FAR", 500}, {"ACU", 333}, {"OVO", 2000}});
    }

    // Registers the product and its stock row at the same location, so that the planner finds one
    // from the other. Changing almox or local through the returned reference afterwards does not
    // move the stock row already written.
    ProductInfo& produto(const char* code, const char* tree, double stock, const char* local = "SEC") {
        ProductInfo p;
        p.code = QString::fromLatin1(code);
        p.tree = QString::fromLatin1(tree);
        p.name = QStringLiteral("Produto ") + p.code;
        p.type = QStringLiteral("M");
        p.hasLocation = true;
        p.almox = QStringLiteral("01");
        p.local = QString::fromLatin1(local);
        state.stock.insert(StockKey{p.almox, p.local, p.code}, mil(stock));
        return *state.products.insert(p.code, p);
    }
    // Gives write access for a case to alter a product. An unknown code creates a blank product
    // instead of failing, so it must be one already registered with produto().
    ProductInfo& operator[](const char* code) { return state.products[QString::fromLatin1(code)]; }
    // Quantities are thousandths of the component per whole unit of the product: 500 is half a
    // kilo of flour per kilo of dough. Components are appended, so a second call for the same
    // product extends its list.
    void composicao(const char* code, std::initializer_list<std::pair<const char*, qint64>> components) {
        QList<Component>& list = state.compositions[QString::fromLatin1(code)];
        for (const auto& [component, perUnit] : components)
            list.append({QString::fromLatin1(component), perUnit});
    }
    // Replaces the quantity at the product's own location; stock rows of the same product
    // elsewhere stay as they are.
    void estoque(const char* code, double qty) {
        const ProductInfo& p = (*this)[code];
        state.stock[StockKey{p.almox, p.local, p.code}] = mil(qty);
    }
    // Repeated calls for the same quote and material add up the quantity, while the text of the
    // last call wins, even when it is the empty default.
    void pede(const char* quote, const char* code, double qty, const char* text = "") {
        Demand& d = demand[QString::fromLatin1(code)][QString::fromLatin1(quote)];
        d.quote = QString::fromLatin1(quote);
        d.qty += mil(qty);
        d.text = QString::fromUtf8(text);
    }
};

// "quote product quantity", with "<origin" after the product when it completes another material.
QStringList lancamentos(const WithdrawalPlan& plan) {
    // The plan's order is kept, so the cases also check who is served first. Dough from stock
    // reads "102 MAS 0.500"; flour taken to make dough reads "102 FAR<MAS 0.250".
    QStringList out;
    for (const Posting& p : plan.postings)
        out << QStringLiteral("%1 %2%3 %4")
                   .arg(p.quote, p.product, p.origin == p.product ? QString() : u'<' + p.origin, kg(p.qty));
    return out;
}

// For the lists where the stock plays no part; the order is kept because the lists must follow the
// tree code.
QStringList codigos(const QList<ListedProduct>& listed) {
    QStringList out;
    for (const ListedProduct& l : listed) out << l.code;
    return out;
}

// The figure is the stock found before the withdrawal: sugar whose 5 kg were all taken still reads
// "ACU 5.000".
QStringList comEstoque(const QList<ListedProduct>& listed) {
    QStringList out;
    for (const ListedProduct& l : listed) out << l.code + u' ' + kg(l.stock);
    return out;
}

// Converts a case's literals to the type the plan is rendered in, so that a mismatch prints both
// lists whole.
QStringList textos(const std::vector<const char*>& list) {
    QStringList out;
    for (const char* s : list) out << QString::fromUtf8(s);
    return out;
}

// One rule of the withdrawal: how to alter a fresh Plano and what the plan must then hold. The
// lists default to empty, and the test compares them all, so a list left out of a case asserts
// that nothing lands there.
struct Caso {
    const char* regra;
    std::function<void(Plano&)> prepara;
    std::vector<const char*> lancamentos{};
    std::vector<const char*> naoRetirados{};  // "code stock there was"
    std::vector<const char*> parciais{};      // the same
    std::vector<const char*> completados{};
    std::vector<const char*> semAlmoxarifado{};
    std::vector<const char*> inativos{};
};

// Designated initializers must follow the order in which Caso declares its fields.
const Caso kCasos[] = {
    {.regra = "estoque_suficiente_em_um_local",
     .prepara = [](Plano& p) { p.pede("101", "FAR", 2.0); },
     .lancamentos = {"101 FAR 2.000"}},
    {.regra = "estoque_somado_dos_orcamentos_que_basta_para_todos",
     .prepara =
         [](Plano& p) {
             // 4 + 6 is exactly the 10 in stock, so nothing is listed as short. Quote 102 is
             // posted first because its event is on the 5th and 101's on the 10th.
             p.pede("101", "FAR", 4.0);
             p.pede("102", "FAR", 6.0);
         },
     .lancamentos = {"102 FAR 6.000", "101 FAR 4.000"}},
    {.regra = "falta_de_estoque_vai_para_a_lista_de_nao_retirados",
     .prepara =
         [](Plano& p) {
             // With nothing at all to take, the material goes to notWithdrawn and not to partial,
             // and no zero posting is made.
             p.estoque("OVO", 0);
             p.pede("101", "OVO", 1.0);
         },
     .naoRetirados = {"OVO 0.000"}},
    {.regra = "estoque_de_outro_local_nao_conta",
     .prepara =
         [](Plano& p) {
             // The flour belongs in SEC. The 50 kg added in FRI share its almox and code but not
             // its local, so the stock seen remains 0.
             p.estoque("FAR", 0);
             p.state.stock.insert(
                 StockKey{QStringLiteral("01"), QStringLiteral("FRI"), QStringLiteral("FAR")}, mil(50.0));
             p.pede("101", "FAR", 1.0);
         },
     .naoRetirados = {"FAR 0.000"}},
    {.regra = "falta_parcial_retira_o_que_ha_e_lista_o_estoque_que_havia",
     .prepara = [](Plano& p) { p.pede("101", "ACU", 8.0); },
     .lancamentos = {"101 ACU 5.000"},
     .parciais = {"ACU 5.000"}},
    {.regra = "falta_repartida_pelo_evento_mais_cedo",
     .prepara =
         [](Plano& p) {
             // 12 kg are wanted and 10 are there: 102, the earlier event, gets its whole 6 and 101
             // the 4 that remain. The material is listed once, not once per quote.
             p.pede("101", "FAR", 6.0);
             p.pede("102", "FAR", 6.0);
         },
     .lancamentos = {"102 FAR 6.000", "101 FAR 4.000"},
     .parciais = {"FAR 10.000"}},
    {.regra = "no_mesmo_dia_o_menor_numero_primeiro",
     .prepara =
         [](Plano& p) {
             // The later number is asked for first on purpose, to show that neither the order of
             // asking nor a tie in the date decides: 102 gets 6, 103 the remaining 4.
             p.pede("103", "FAR", 6.0);
             p.pede("102", "FAR", 6.0);
         },
     .lancamentos = {"102 FAR 6.000", "103 FAR 4.000"},
     .parciais = {"FAR 10.000"}},
    // 0.5 kg of dough goes to 102, which still lacks 0.5, and 101 lacks 1.0: each quote's rest is made of
    // its own share of the components, rounded to the gram half up (0.1665 is 0.167). The eggs are just
    // enough.
    {.regra = "falta_completada_pela_composicao_para_cada_orcamento",
     .prepara =
         [](Plano& p) {
             // 2.0 of dough less 0.5 in stock leaves 1.5 to make, at 2 eggs each: 3.000. The
             // postings go component by component, and within each component in the order of the
             // events.
             p.estoque("OVO", 3.0);
             p.pede("101", "MAS", 1.0);
             p.pede("102", "MAS", 1.0);
         },
     .lancamentos = {"102 MAS 0.500", "102 FAR<MAS 0.250", "101 FAR<MAS 0.500", "102 ACU<MAS 0.167",
                     "101 ACU<MAS 0.333", "102 OVO<MAS 1.000", "101 OVO<MAS 2.000"},
     .completados = {"MAS"}},
    {.regra = "componente_sem_estoque_para_todo_o_restante_nao_completa",
     .prepara =
         [](Plano& p) {
             // The 1.5 of dough still missing needs 3.000 eggs, one thousandth more than there is.
             // Completion is all or nothing: no flour or sugar is posted either, and the dough
             // stays partial.
             p.estoque("OVO", 2.999);
             p.pede("101", "MAS", 2.0);
         },
     .lancamentos = {"101 MAS 0.500"},
     .parciais = {"MAS 0.500"}},
    {.regra = "componente_inativo_impede_a_composicao",
     .prepara =
         [](Plano& p) {
             // 0.500 of sugar would do and 5 are in stock, so it is the inactive mark alone that
             // stops the completion.
             p["ACU"].active = false;
             p.pede("101", "MAS", 2.0);
         },
     .lancamentos = {"101 MAS 0.500"},
     .parciais = {"MAS 0.500"}},
    {.regra = "componente_sem_almoxarifado_impede_a_composicao",
     .prepara =
         [](Plano& p) {
             // The 12 eggs are still in the stock table; without a location for the product they
             // cannot serve the dough.
             p["OVO"].hasLocation = false;
             p.pede("101", "MAS", 2.0);
         },
     .lancamentos = {"101 MAS 0.500"},
     .parciais = {"MAS 0.500"}},
    {.regra = "componente_formula_impede_a_composicao",
     .prepara =
         [](Plano& p) {
             // The sugar keeps its stock and location; a component of type F is enough to rule out
             // the whole composition.
             p["ACU"].type = QStringLiteral("F");
             p.pede("101", "MAS", 2.0);
         },
     .lancamentos = {"101 MAS 0.500"},
     .parciais = {"MAS 0.500"}},
    // The dough comes first in tree order, yet the flour asked for directly is served before it is completed.
    {.regra = "composicao_usa_so_o_que_sobra_das_retiradas_diretas",
     .prepara =
         [](Plano& p) {
             // Completing 1.5 of dough needs 0.750 of flour, but the direct 9.5 leaves only 0.500
             // of the 10. Were the dough completed as soon as it is reached, the flour would fall
             // to 9.250 and the direct request would come up short.
             p["MAS"].tree = QStringLiteral("0.01");
             p.pede("101", "MAS", 2.0);
             p.pede("101", "FAR", 9.5);
         },
     .lancamentos = {"101 MAS 0.500", "101 FAR 9.500"},
     .parciais = {"MAS 0.500"}},
    // A cream of flour alone, none in stock: the dough, first in tree order, takes 0.75 kg of flour and
    // leaves too little to complete the cream.
    {.regra = "faltas_disputam_os_componentes_pela_ordem_da_arvore",
     .prepara =
         [](Plano& p) {
             // The 10 kg of flour would cover the cream's 9.5, but after the dough only 9.250
             // remain. The cream is asked for first, so the outcome shows that the tree code, 2.01
             // before 2.02, settles the dispute.
             p.produto("CRE", "2.02", 0);
             p.composicao("CRE", {{"FAR", 1000}});
             p.pede("101", "CRE", 9.5);
             p.pede("101", "MAS", 2.0);
         },
     .lancamentos = {"101 MAS 0.500", "101 FAR<MAS 0.750", "101 ACU<MAS 0.500", "101 OVO<MAS 3.000"},
     .naoRetirados = {"CRE 0.000"},
     .completados = {"MAS"}},
    {.regra = "sem_almoxarifado_vai_para_a_sua_lista_e_nada_e_retirado",
     .prepara =
         [](Plano& p) {
             // Sugar has 5 kg in its stock row, yet nothing is posted for it; the flour beside it
             // is withdrawn as usual.
             p["ACU"].hasLocation = false;
             p.pede("101", "ACU", 1.0);
             p.pede("101", "FAR", 1.0);
         },
     .lancamentos = {"101 FAR 1.000"},
     .semAlmoxarifado = {"ACU"}},
    {.regra = "inativa_vai_para_a_lista_de_inativos_mesmo_sem_almoxarifado",
     .prepara =
         [](Plano& p) {
             // Sugar fails on both counts and must appear in the inactive list alone. Flour has 10
             // kg in stock, so being inactive is what keeps it from being posted.
             p["FAR"].active = false;
             p["ACU"].active = false;
             p["ACU"].hasLocation = false;
             p.pede("101", "FAR", 1.0);
             p.pede("101", "ACU", 1.0);
         },
     .inativos = {"FAR", "ACU"}},
    {.regra = "listas_em_ordem_do_codigo_da_arvore",
     .prepara =
         [](Plano& p) {
             // Moves the eggs ahead of the flour's 1.01, so the list must come out against both
             // the order of asking and the order of the codes.
             p["OVO"].tree = QStringLiteral("0.50");
             p.estoque("FAR", 0);
             p.estoque("OVO", 0);
             p.pede("101", "FAR", 1.0);
             p.pede("101", "OVO", 1.0);
         },
     .naoRetirados = {"OVO 0.000", "FAR 0.000"}},
};

// Carries no state: each case builds its own Plano in the test body, so what one case changes
// cannot reach another.
class RegraTest : public ::testing::TestWithParam<Caso> {};

// Compares postings and all five lists in full, so an extra entry fails a case as much as a
// missing one. The flag is "S" in every case, even where nothing could be withdrawn.
TEST_P(RegraTest, PlanPostsAndListsByTheRule) {
    const Caso& c = GetParam();
    Plano p;
    c.prepara(p);
    const WithdrawalPlan plan = planWithdrawal(p.demand, p.state);
    EXPECT_EQ(plan.flag, QStringLiteral("S"));
    EXPECT_EQ(lancamentos(plan), textos(c.lancamentos));
    EXPECT_EQ(comEstoque(plan.notWithdrawn), textos(c.naoRetirados));
    EXPECT_EQ(comEstoque(plan.partial), textos(c.parciais));
    EXPECT_EQ(codigos(plan.completed), textos(c.completados));
    EXPECT_EQ(codigos(plan.noLocation), textos(c.semAlmoxarifado));
    EXPECT_EQ(codigos(plan.inactive), textos(c.inativos));
}

// The rule becomes part of the test's name, which GoogleTest requires to be unique and made of
// ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Retirada, RegraTest, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.regra); });

// With a type, this demand would yield a flour posting and a notWithdrawn entry for the sugar, so
// the empty results come from the missing type and not from an empty demand.
TEST(PlanningTest, WithoutWithdrawalTypeNothingIsPlannedAndTheFlagIsEmpty) {
    Plano p;
    p.pede("101", "FAR", 1.0);
    p.estoque("ACU", 0);
    p.pede("101", "ACU", 1.0);
    p.state.withdrawalType.clear();
    const WithdrawalPlan none = planWithdrawal(p.demand, p.state);
    EXPECT_TRUE(none.flag.isEmpty());
    EXPECT_TRUE(none.postings.isEmpty());
    EXPECT_TRUE(none.notWithdrawn.isEmpty() && none.partial.isEmpty() && none.completed.isEmpty() &&
                none.noLocation.isEmpty() && none.inactive.isEmpty());

    // With the type and nothing asked for, the flag alone.
    Plano empty;
    const WithdrawalPlan flagOnly = planWithdrawal({}, empty.state);
    EXPECT_EQ(flagOnly.flag, QStringLiteral("S"));
    EXPECT_TRUE(flagOnly.postings.isEmpty());
}

// Completing a material must pass on the quote's text to the components' postings, while each of
// them keeps the component's own location.
TEST(PlanningTest, PostingsCarryTheLocationAndTheQuotesDescriptionOrTheDefault) {
    Plano p;
    p.pede("101", "MAS", 1.0, "Bolo da noiva");
    p.pede("102", "MAS", 1.0);
    const WithdrawalPlan plan = planWithdrawal(p.demand, p.state);
    // One posting takes the 0.5 of dough in stock for 102; the rest, 0.5 for 102 and 1.0 for 101,
    // takes three components for two quotes: 1 + 3 * 2 = 7.
    ASSERT_EQ(plan.postings.size(), 7);
    const QString fallback = QString::fromUtf8(kDefaultWithdrawalText);
    for (const Posting& posting : plan.postings) {
        SCOPED_TRACE(posting.quote.toStdString() + " " + posting.product.toStdString());
        // The location is looked up per posted product: flour and sugar leave from SEC, eggs and
        // dough from FRI.
        const ProductInfo& where = p.state.products[posting.product];
        EXPECT_EQ(posting.key, (StockKey{where.almox, where.local, where.code}));
        // Holds for the dough's own posting too, since a direct withdrawal has the product itself
        // as origin.
        EXPECT_EQ(posting.origin, QStringLiteral("MAS"));
        EXPECT_EQ(posting.quoteItem, -1);
        EXPECT_EQ(posting.text,
                  posting.quote == QLatin1String("101") ? QStringLiteral("Bolo da noiva") : fallback);
    }
}

// pede() adds the demand without registering a product, which leaves XYZ unknown to the state. The
// planner must throw rather than drop the material silently or put it in one of the lists.
TEST(PlanningTest, MaterialWithoutProductDataIsRefusedAsAnInternalError) {
    Plano p;
    p.pede("101", "XYZ", 1.0);
    EXPECT_THROW(planWithdrawal(p.demand, p.state), std::invalid_argument);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// What to buy: the period's needs against the stock, event by event.

namespace {

// Flour and sugar at the branch, a cake of flour and a glaze formula of sugar and flour; three events on
// two days, the second day's two at different hours.
struct Compra {
    // All that planPurchase() reads: materials with their stock, compositions, the events' items
    // and the quantities saved by hand.
    PurchaseInput input;

    // A cake takes 2 kg of flour and 0.5 kg of glaze; a kilo of glaze takes 1 kg of sugar and 0.2
    // kg of flour. Flour thus reaches the cake by two paths, which the plan has to add up. Cake
    // and glaze are not materials themselves and get no purchase line.
    Compra() {
        material("FAR", "1.01", 10.0, 50.0);
        material("ACU", "1.02", 4.0);
        material("OVO", "1.03", 0.0);
        parte("BOL", "FAR", 2000);
        parte("BOL", "GLA", 500, true);
        parte("GLA", "ACU", 1000);
        parte("GLA", "FAR", 200);
    }
    // Stock here is one figure for the branch and one for elsewhere, with no locations as in the
    // withdrawal.
    PurchaseMaterial& material(const char* code, const char* tree, double onHand, double elsewhere = 0) {
        PurchaseMaterial m;
        m.code = QString::fromLatin1(code);
        m.tree = QString::fromLatin1(tree);
        m.name = QStringLiteral("Material ") + m.code;
        m.unit = QStringLiteral("kg");
        m.onHand = mil(onHand);
        m.elsewhere = mil(elsewhere);
        return *input.materials.insert(m.code, m);
    }
    // Appends one component, in thousandths per whole unit. With formula set, the component is
    // opened into its own parts instead of being bought.
    void parte(const char* product, const char* component, qint64 perUnit, bool formula = false) {
        input.compositions.parts[QString::fromLatin1(product)].append(
            {QString::fromLatin1(component), perUnit, formula});
    }
    // The day falls in April 2027. The hour matters because events of the same day are ordered by
    // it.
    void item(const char* quote, int day, int hour, const char* product, double qty, bool withdrawn = false) {
        input.items.append({QString::fromLatin1(quote), QDateTime(QDate(2027, 4, day), QTime(hour, 0)),
                            QString::fromLatin1(product), mil(qty), withdrawn});
    }
    // Sets the quantity for one quote and material, replacing an earlier one; it stands in place
    // of the computed need.
    void salvo(const char* quote, const char* material, double qty) {
        input.saved[QString::fromLatin1(quote)][QString::fromLatin1(material)] = mil(qty);
    }
};

// "CODE needed short first-quote" per line, and per event "quote need before after".
QStringList linhas(const QList<PurchaseLine>& plan) {
    QStringList out;
    for (const PurchaseLine& l : plan) {
        // A covered material has no first short quote, so its line ends in a space after "0.000";
        // the expected texts carry that space.
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(l.material.code, kg(l.needed), kg(l.shortage), l.firstShortQuote);
        for (const PurchaseEvent& e : l.events)
            out << QStringLiteral("  %1 %2 %3 %4").arg(e.quote, kg(e.need), kg(e.before), kg(e.after));
    }
    return out;
}

struct CasoCompra {
    const char* regra;
    std::function<void(Compra&)> prepara;
    bool todos;
    std::vector<const char*> linhas;
};

const CasoCompra kCasosCompra[] = {
    {.regra = "coberto_so_aparece_quando_se_pedem_todos",
     .prepara =
         [](Compra& c) {
             // 4 kg needed of the 10 on hand: no shortage, hence no line at all.
             c.parte("PAO", "FAR", 4000);
             c.item("201", 1, 10, "PAO", 1.0);
         },
     .todos = false,
     .linhas = {}},
    {.regra = "faltando_desde_o_primeiro_evento",
     .prepara =
         [](Compra& c) {
             // The balance carries on below zero instead of stopping there: 0 to -6 to -12. The
             // last value gives the total shortage, 12, while 201 remains the first short quote.
             c.parte("TOR", "OVO", 6000);
             c.item("201", 1, 10, "TOR", 1.0);
             c.item("202", 2, 10, "TOR", 1.0);
         },
     .todos = false,
     .linhas = {"OVO 12.000 12.000 201", "  201 6.000 0.000 -6.000", "  202 6.000 -6.000 -12.000"}},
    {.regra = "faltando_a_partir_do_terceiro_em_ordem_de_data_e_hora",
     .prepara =
         [](Compra& c) {
             // Entered out of order on purpose. By date and hour the balance runs 10, 6, 2, -2, so
             // 303 is the first one short, and by 2 kg.
             c.parte("PAO", "FAR", 4000);
             c.item("303", 2, 20, "PAO", 1.0);  // third: same day, later hour
             c.item("301", 1, 9, "PAO", 1.0);
             c.item("302", 2, 8, "PAO", 1.0);
         },
     .todos = false,
     .linhas = {"FAR 12.000 2.000 303", "  301 4.000 10.000 6.000", "  302 4.000 6.000 2.000",
                "  303 4.000 2.000 -2.000"}},
    {.regra = "formula_dentro_do_produto_explodida_com_arredondamento_por_nivel",
     .prepara = [](Compra& c) { c.item("401", 1, 10, "BOL", 3.0); },
     .todos = true,
     // 3 cakes: 6 kg of flour, 1.5 kg of glaze -> 1.5 kg of sugar and 0.3 kg of flour.
     .linhas = {"FAR 6.300 0.000 ", "  401 6.300 10.000 3.700", "ACU 1.500 0.000 ",
                "  401 1.500 4.000 2.500"}},
    {.regra = "quantidade_gravada_pelo_operador_substitui_a_necessaria",
     .prepara =
         [](Compra& c) {
             // One cake would need 0.5 kg of sugar, well within the 4 on hand; the saved 5.0 takes
             // its place and leaves 1 short. The flour, 2.1 of 10, is covered and so not listed.
             c.item("501", 1, 10, "BOL", 1.0);
             c.salvo("501", "ACU", 5.0);
         },
     .todos = false,
     .linhas = {"ACU 5.000 1.000 501", "  501 5.000 4.000 -1.000"}},
    {.regra = "estoque_de_outra_filial_acompanha_a_linha_e_nao_cobre_a_falta",
     .prepara =
         [](Compra& c) {
             // The other 50 kg of flour would cover the need many times over, yet the shortage is
             // still 12 - 10 = 2.
             c.parte("PAO", "FAR", 12000);
             c.item("601", 1, 10, "PAO", 1.0);
         },
     .todos = false,
     .linhas = {"FAR 12.000 2.000 601", "  601 12.000 10.000 -2.000"}},
    {.regra = "estoque_zero_falta_tudo",
     .prepara =
         [](Compra& c) {
             c.parte("TOR", "OVO", 1000);
             c.item("701", 1, 10, "TOR", 2.5);
         },
     .todos = false,
     .linhas = {"OVO 2.500 2.500 701", "  701 2.500 0.000 -2.500"}},
    {.regra = "material_inativo_e_listado_como_os_outros",
     .prepara =
         [](Compra& c) {
             // The withdrawal sets inactive products aside; the purchase plan must still show what
             // they lack.
             c.input.materials[QStringLiteral("OVO")].active = false;
             c.parte("TOR", "OVO", 1000);
             c.item("801", 1, 10, "TOR", 1.0);
         },
     .todos = false,
     .linhas = {"OVO 1.000 1.000 801", "  801 1.000 0.000 -1.000"}},
    {.regra = "orcamento_ja_retirado_nao_consome_mais",
     .prepara =
         [](Compra& c) {
             // Counting 901 as well would need 16 kg against 10. Already withdrawn, it adds
             // neither to the need nor to the event lines, and 902 starts from the full 10.
             c.parte("PAO", "FAR", 8000);
             c.item("901", 1, 10, "PAO", 1.0, true);
             c.item("902", 2, 10, "PAO", 1.0);
         },
     .todos = true,
     .linhas = {"FAR 8.000 0.000 ", "  902 8.000 10.000 2.000"}},
};

// Stateless like RegraTest; every case fills a new Compra.
class CompraTest : public ::testing::TestWithParam<CasoCompra> {};

// Compares lines and events as one ordered text list, so material order, event order and running
// balances are checked together.
TEST_P(CompraTest, PlanOfPurchasesFollowsTheRule) {
    const CasoCompra& c = GetParam();
    Compra p;
    c.prepara(p);
    const QList<PurchaseLine> plan = planPurchase(p.input, c.todos);
    EXPECT_EQ(linhas(plan), textos(c.linhas));
}

INSTANTIATE_TEST_SUITE_P(Compra, CompraTest, ::testing::ValuesIn(kCasosCompra),
                         [](const ::testing::TestParamInfo<CasoCompra>& i) {
                             // Has to follow the same GoogleTest naming rules as the withdrawal's
                             // cases.
                             return std::string(i.param.regra);
                         });

// Checks the fields that linhas() leaves out of its texts: the stock elsewhere, the moment of the
// first shortage and the shortage of a single event.
TEST(PurchasePlanTest, TheOtherBranchesStockAndTheFirstShortEventTravelWithTheLine) {
    Compra p;
    p.parte("PAO", "FAR", 12000);
    p.item("601", 3, 15, "PAO", 1.0);
    const QList<PurchaseLine> plan = planPurchase(p.input, false);
    // Must be an ASSERT: the checks below index plan[0], which an empty plan does not have.
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].material.elsewhere, mil(50.0));
    EXPECT_EQ(plan[0].firstShortWhen, QDateTime(QDate(2027, 4, 3), QTime(15, 0)));
    // The event needs 12 with 10 on hand, so its own shortage is 2, given as a positive quantity
    // although the balance after it is negative.
    EXPECT_EQ(plan[0].events[0].shortage, mil(2.0));
}

}  // namespace
