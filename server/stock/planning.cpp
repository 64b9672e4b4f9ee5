#include "server/stock/planning.h"

#include <algorithm>
#include <stdexcept>

namespace ore::server::detail {

WithdrawalPlan planWithdrawal(const Demands& demand, const WithdrawalState& state) {
    WithdrawalPlan plan;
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
        stock[keyOf(*p)] = left;
        if (!rest.isEmpty()) shortages.append({p, had, rest});
    }

    // Shortages: complete from the material's own composition when every component is there in full.
    for (const Shortage& s : std::as_const(shortages)) {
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
                const qint64 qty = (d.qty * c.perUnit + 500) / 1000;
                if (qty <= 0) continue;
                need[keyOf(cp)] += qty;
                extra.append({d.quote, cp.code, s.product->code, -1, keyOf(cp), qty, textOf(d)});
            }
        }
        for (auto it = need.cbegin(); possible && it != need.cend(); ++it)
            possible = stock.value(it.key()) >= it.value();
        const ListedProduct listed{s.product->code, s.product->tree, s.product->name, s.had};
        if (possible) {
            for (auto it = need.cbegin(); it != need.cend(); ++it) stock[it.key()] -= it.value();
            plan.postings += extra;
            plan.completed.append(listed);
        } else if (s.had > 0) {
            plan.partial.append(listed);
        } else {
            plan.notWithdrawn.append(listed);
        }
    }
    return plan;
}

}  // namespace ore::server::detail
