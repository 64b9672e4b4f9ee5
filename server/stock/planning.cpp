/*
 * Computes, from data already read, what a withdrawal takes from stock and what has to be
 * purchased. Both calculations work in whole thousandths and let earlier events use the stock
 * first. The withdrawal plan serves direct demand from a working copy of the stock, then tries to
 * cover each shortage with the material's components, and returns postings for the caller to
 * write. The purchase plan expands quote items into material needs, then runs them event by event
 * against the stock on hand. Neither changes its input.
 */
#include "server/stock/planning.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ore::server::detail {

WithdrawalPlan planWithdrawal(const Demands& demand, const WithdrawalState& state) {
    WithdrawalPlan plan;
    // Without a withdrawal type the plan goes back as constructed, before the flag is set to "S".
    if (state.withdrawalType.isEmpty()) return plan;
    plan.flag = QStringLiteral("S");

    const QHash<QString, ProductInfo>& products = state.products;
    QHash<StockKey, qint64> stock = state.stock;  // what is left as the plan takes from it
    auto keyOf = [](const ProductInfo& p) { return StockKey{p.almox, p.local, p.code}; };
    auto textOf = [](const Demand& d) {
        return d.text.isEmpty() ? QString::fromUtf8(kDefaultWithdrawalText) : d.text;
    };

    // Materials in the order the operator sees them; within one material, earlier events first.
    QList<const ProductInfo*> order;
    order.reserve(qsizetype(demand.size()));
    for (const auto& [code, perQuote] : demand) {
        const auto it = products.constFind(code);
        if (it == products.cend())
            throw std::invalid_argument("planWithdrawal: no product data for " + code.toStdString());
        // The pointers refer into state.products, which must not change while order and the
        // shortages are in use.
        order << &*it;
    }
    std::sort(order.begin(), order.end(), [](const ProductInfo* a, const ProductInfo* b) {
        return std::tie(a->tree, a->code) < std::tie(b->tree, b->code);
    });

    struct Shortage {
        const ProductInfo* product;
        qint64 had;
        QList<Demand> rest;  // what each quote still lacks
    };
    QList<Shortage> shortages;
    for (const ProductInfo* p : std::as_const(order)) {
        if (!p->active) {
            plan.inactive.append({p->code, p->tree, p->name, 0});
            continue;
        }
        if (!p->hasLocation) {
            plan.noLocation.append({p->code, p->tree, p->name, 0});
            continue;
        }
        QList<Demand> list;
        for (const auto& [quote, d] : demand.at(p->code)) {
            Demand e = d;
            e.date = state.eventDates.value(quote);
            list << e;
        }
        std::sort(list.begin(), list.end(), [](const Demand& a, const Demand& b) {
            return std::tie(a.date, a.quote) < std::tie(b.date, b.quote);
        });
        const qint64 had = stock.value(keyOf(*p));
        qint64 left = had;
        QList<Demand> rest;
        for (const Demand& d : std::as_const(list)) {
            // With 1000 in stock and demands of 700 and 600, the earlier event gets 700 and the
            // later one 300, leaving 300 in rest for the second pass.
            const qint64 take = std::min(left, d.qty);
            if (take > 0) {
                plan.postings.append({d.quote, p->code, p->code, -1, keyOf(*p), take, textOf(d)});
                left -= take;
            }
            if (take < d.qty) {
                Demand r = d;
                r.qty = d.qty - take;
                rest << r;
            }
        }
        // Stored before the second pass starts, so components are taken only from what the direct
        // demand for those same products has left.
        stock[keyOf(*p)] = left;
        if (!rest.isEmpty()) shortages.append({p, had, rest});
    }

    // Shortages: complete from the material's own composition when every component is there in full.
    for (const Shortage& s : std::as_const(shortages)) {
        // All or nothing per material: the components must cover the missing amount of every quote
        // in s.rest, otherwise none is posted. What the first pass took of the material itself
        // stays posted either way.
        const QList<Component> comps = state.compositions.value(s.product->code);
        bool possible = !comps.isEmpty();
        QHash<StockKey, qint64> need;
        QList<Posting> extra;
        for (const Component& c : comps) {
            const ProductInfo cp = products.value(c.code);
            if (!cp.active || !cp.hasLocation || cp.type == QLatin1String("F")) {
                possible = false;
                break;
            }
            for (const Demand& d : s.rest) {
                // Both factors are in thousandths, so the product is divided by 1000, with 500
                // added to round half up: 300 missing at 1500 per unit gives 450500 / 1000 = 450.
                // Amounts that round to 0 are not posted.
                const qint64 qty = (d.qty * c.perUnit + 500) / 1000;
                if (qty <= 0) continue;
                need[keyOf(cp)] += qty;
                extra.append({d.quote, cp.code, s.product->code, -1, keyOf(cp), qty, textOf(d)});
            }
        }
        // need holds totals per place, so a component used by several quotes is tested against the
        // stock once, as a sum. Nothing is deducted until all places pass, and the deduction then
        // limits the shortages that follow.
        for (auto it = need.cbegin(); possible && it != need.cend(); ++it)
            possible = stock.value(it.key()) >= it.value();
        const ListedProduct listed{s.product->code, s.product->tree, s.product->name, s.had};
        if (possible) {
            for (auto it = need.cbegin(); it != need.cend(); ++it) stock[it.key()] -= it.value();
            plan.postings += extra;
            plan.completed.append(listed);
        } else if (s.had > 0) {
            // had is the stock before this plan took from it, so above zero means part of the
            // demand was already posted in the first pass.
            plan.partial.append(listed);
        } else {
            plan.notWithdrawn.append(listed);
        }
    }
    return plan;
}

QList<PurchaseLine> planPurchase(const PurchaseInput& input, bool all) {
    // Materials by a number of their own, in code order, so that the work per item and event is on
    // integers and small vectors; the names come back only for the lines.
    QList<QString> codes = input.materials.keys();
    std::sort(codes.begin(), codes.end());
    QHash<QString, int> index;
    index.reserve(codes.size());
    for (int m = 0; m < int(codes.size()); ++m) index.insert(codes[m], m);

    using Needs = std::vector<std::pair<int, qint64>>;  // material, thousandths
    struct QuoteNeed {
        QString quote;
        qint64 at = 0;
        QDateTime when;
        Needs needs;
    };
    QHash<QString, int> quoteIndex;
    std::vector<QuoteNeed> quotes;
    // Expanded needs are kept per product and quantity, so an item repeated across quotes walks
    // its composition once.
    QHash<std::pair<QString, qint64>, Needs> trees;
    for (const PurchaseItem& item : input.items) {
        if (item.withdrawn) continue;
        auto tree = trees.find({item.product, item.qty});
        if (tree == trees.end()) {
            Needs needs;
            walkTree(input.compositions, item.product, item.qty, [&](const Compositions::Part& p, qint64 q) {
                if (p.formula) return;
                const int m = index.value(p.code, -1);
                // Parts absent from input.materials are ignored, as are formula parts above.
                if (m >= 0) needs.push_back({m, q});
            });
            tree = trees.insert({item.product, item.qty}, needs);
        }
        auto q = quoteIndex.find(item.quote);
        if (q == quoteIndex.end()) {
            q = quoteIndex.insert(item.quote, int(quotes.size()));
            // The quote takes its date from the first of its items found here; dates on later
            // items are not looked at.
            quotes.push_back({item.quote, item.when.toMSecsSinceEpoch(), item.when, {}});
        }
        Needs& needs = quotes[size_t(*q)].needs;
        needs.insert(needs.end(), tree->cbegin(), tree->cend());
    }

    // Events in the order they consume the stock.
    std::vector<QuoteNeed*> order;
    order.reserve(quotes.size());
    for (QuoteNeed& q : quotes) order.push_back(&q);
    std::sort(order.begin(), order.end(), [](const QuoteNeed* a, const QuoteNeed* b) {
        return a->at != b->at ? a->at < b->at : a->quote < b->quote;
    });

    // A material's line is in use once it has an event.
    std::vector<PurchaseLine> lines(size_t(codes.size()));
    for (QuoteNeed* need : order) {
        // A quote's need of a material is its items' trees summed.
        Needs& needs = need->needs;
        // Sorting brings equal material numbers together, so the inner loop can sum each run and
        // leave k at the next material.
        std::sort(needs.begin(), needs.end());
        const auto savedHere = input.saved.constFind(need->quote);
        for (size_t k = 0; k < needs.size();) {
            const int m = needs[k].first;
            qint64 qty = 0;
            for (; k < needs.size() && needs[k].first == m; ++k) qty += needs[k].second;
            if (savedHere != input.saved.cend()) {
                const auto s = savedHere->constFind(codes[m]);
                // A saved quantity replaces the computed one, even when it is 0. It applies only
                // to materials the quote's items need; other saved entries add no event.
                if (s != savedHere->cend()) qty = *s;
            }
            PurchaseLine& line = lines[size_t(m)];
            if (line.events.isEmpty()) line.material = input.materials.value(codes[m]);
            PurchaseEvent e;
            e.quote = need->quote;
            e.when = need->when;
            e.need = qty;
            e.before = line.material.onHand - line.needed;
            e.after = e.before - qty;
            // Each event bears only its own part of the shortage. With 1000 on hand and needs of
            // 700, 600 and 200, after is 300, -300 and -500, so the shortages are 0, 300 and 200,
            // which add up to the line's 500.
            e.shortage = std::min(qty, std::max<qint64>(0, -e.after));
            line.needed += qty;
            if (e.shortage > 0 && line.firstShortQuote.isEmpty()) {
                line.firstShortQuote = e.quote;
                line.firstShortWhen = e.when;
            }
            line.events.append(std::move(e));
        }
    }

    QList<PurchaseLine> out;
    for (size_t m = 0; m < lines.size(); ++m) {
        PurchaseLine& line = lines[m];
        if (line.events.isEmpty()) continue;
        line.shortage = std::max<qint64>(0, line.needed - line.material.onHand);
        if (all || line.shortage > 0) out.append(std::move(line));
    }
    // Lines arrive in code order, and the stable sort keeps that order among materials with the
    // same tree.
    std::stable_sort(out.begin(), out.end(), [](const PurchaseLine& a, const PurchaseLine& b) {
        return a.material.tree < b.material.tree;
    });
    return out;
}

}  // namespace ore::server::detail
