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

QList<PurchaseLine> planPurchase(const PurchaseInput& input, bool all) {
    struct QuoteNeed {
        QDateTime when;
        QHash<QString, qint64> perMaterial;
    };
    QHash<QString, QuoteNeed> quotes;
    QHash<std::pair<QString, qint64>, QList<std::pair<QString, qint64>>> trees;
    for (const PurchaseItem& item : input.items) {
        if (item.withdrawn) continue;
        auto tree = trees.find({item.product, item.qty});
        if (tree == trees.end()) {
            QList<std::pair<QString, qint64>> materials;
            walkTree(input.compositions, item.product, item.qty, [&](const Compositions::Part& p, qint64 q) {
                if (!p.formula) materials.append({p.code, q});
            });
            tree = trees.insert({item.product, item.qty}, materials);
        }
        QuoteNeed& need = quotes[item.quote];
        need.when = item.when;
        for (const auto& [code, q] : std::as_const(*tree)) need.perMaterial[code] += q;
    }

    // Events in the order they consume the stock.
    QList<QString> order = quotes.keys();
    std::sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
        const QDateTime& x = quotes[a].when;
        const QDateTime& y = quotes[b].when;
        return x != y ? x < y : a < b;
    });

    QHash<QString, PurchaseLine> lines;
    for (const QString& quote : std::as_const(order)) {
        const QuoteNeed& need = quotes[quote];
        const auto savedHere = input.saved.constFind(quote);
        QList<QString> codes = need.perMaterial.keys();
        std::sort(codes.begin(), codes.end());
        for (const QString& code : std::as_const(codes)) {
            const auto material = input.materials.constFind(code);
            if (material == input.materials.cend()) continue;
            qint64 qty = need.perMaterial.value(code);
            if (savedHere != input.saved.cend()) {
                const auto s = savedHere->constFind(code);
                if (s != savedHere->cend()) qty = *s;
            }
            auto line = lines.find(code);
            if (line == lines.end()) {
                line = lines.insert(code, {});
                line->material = *material;
            }
            PurchaseEvent e;
            e.quote = quote;
            e.when = need.when;
            e.need = qty;
            e.before = line->material.onHand - line->needed;
            e.after = e.before - qty;
            e.shortage = std::min(qty, std::max<qint64>(0, -e.after));
            line->needed += qty;
            if (e.shortage > 0 && line->firstShortQuote.isEmpty()) {
                line->firstShortQuote = quote;
                line->firstShortWhen = need.when;
            }
            line->events.append(e);
        }
    }

    QList<PurchaseLine> out;
    for (PurchaseLine& line : lines) {
        line.shortage = std::max<qint64>(0, line.needed - line.material.onHand);
        if (all || line.shortage > 0) out.append(std::move(line));
    }
    std::sort(out.begin(), out.end(), [](const PurchaseLine& a, const PurchaseLine& b) {
        return a.material.tree != b.material.tree ? a.material.tree < b.material.tree
                                                  : a.material.code < b.material.code;
    });
    return out;
}

}  // namespace ore::server::detail
