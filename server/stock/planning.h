#pragma once

// The withdrawal worked out on plain values: from what the operator asked of each material and what the
// database holds, which rows are posted and which products the answer lists, and why. Nothing here reads or
// writes the database; the transaction reads the inputs, then writes the plan.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <tuple>

namespace ore::server::detail {

struct ProductInfo {
    QString code;
    QString tree;  // CDARVPROD
    QString name;
    QString type;  // A, M, F
    bool active = true;
    bool hasLocation = false;
    QString almox;
    QString local;
};

struct StockKey {
    QString almox;
    QString local;
    QString product;
    bool operator==(const StockKey&) const = default;
    bool operator<(const StockKey& o) const {
        return std::tie(product, almox, local) < std::tie(o.product, o.almox, o.local);
    }
};
inline size_t qHash(const StockKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.almox, k.local, k.product);
}

// One row of a movement document and its ledger row.
struct Posting {
    QString quote;
    QString product;  // what moves
    QString origin;   // the material it was asked for (itself, or the material it completes)
    int quoteItem = -1;
    StockKey key;
    qint64 qty = 0;  // positive; the sign comes from the kind
    QString text;
};

// The description of a movement row whose request carried none.
extern const char* const kDefaultEntryText;
extern const char* const kDefaultWithdrawalText;

// What one quote asks of one material: its rows summed, with the first description one of them had.
struct Demand {
    QString quote;
    QDate date;
    qint64 qty = 0;
    QString text;
};
// Per material, per quote; only quantities above zero.
using Demands = std::map<QString, std::map<QString, Demand>>;

struct Component {
    QString code;
    qint64 perUnit = 0;  // thousandths of the component in one unit of the material
};

// What the withdrawal reads inside its write transaction.
struct WithdrawalState {
    QString withdrawalType;            // the branch's CDTIPORETI; empty: the branch may not withdraw
    QHash<QString, QDate> eventDates;  // per quote
    // Every material asked for and every component of their compositions.
    QHash<QString, ProductInfo> products;
    QHash<QString, QList<Component>> compositions;  // per material, in sequence order
    QHash<StockKey, qint64> stock;                  // on hand; a key not there holds nothing
};

struct ListedProduct {
    QString code;
    QString tree;
    QString name;
    qint64 stock = 0;  // what there was before this withdrawal (short materials only)
};

struct WithdrawalPlan {
    QString flag;  // "S" when the branch has its withdrawal type, else empty and nothing else
    QList<Posting> postings;
    QList<ListedProduct> notWithdrawn;  // short, and none in stock
    QList<ListedProduct> partial;       // short: what there was is withdrawn
    QList<ListedProduct> completed;     // short: the rest withdrawn as its composition
    QList<ListedProduct> noLocation;    // no warehouse at the branch: nothing withdrawn
    QList<ListedProduct> inactive;      // inactive: nothing withdrawn
};

// How deep a tree goes: formulas below the last level are not exploded.
inline constexpr int kTreeLevels = 8;

// The compositions of some products and of the formulas below them, for walking their trees in memory.
struct Compositions {
    struct Part {
        QString code;
        qint64 perUnit = 0;  // thousandths of the component per unit
        bool formula = false;
    };
    QHash<QString, QList<Part>> parts;
};

// Walks the tree of `qty` of `product`: formulas (F) are exploded in place, level by level, down to 8
// levels; materials (M) and anything else end the descent. Each level's quantity is rounded to thousandths
// ((parent * per unit + 500) / 1000), so a tree depends only on its product and quantity. `node` sees every
// component reached with its quantity, formulas too (the caller keeps what it wants).
template <class Node>
void walkTree(const Compositions& c, const QString& product, qint64 qty, Node&& node, int level = 0) {
    const auto it = c.parts.constFind(product);
    if (it == c.parts.cend()) return;
    for (const Compositions::Part& p : *it) {
        const qint64 q = (qty * p.perUnit + 500) / 1000;
        node(p, q);
        if (p.formula && level + 1 < kTreeLevels) walkTree(c, p.code, q, node, level + 1);
    }
}

// Materials in order of tree code. Each takes from its own location what there is, the earliest event (then
// the lowest quote number) first. A material that falls short is completed from its composition when every
// component is active, has a location and is not a formula, and the stock left after all direct withdrawals
// covers the whole rest; otherwise it is listed as partial (some stock) or not withdrawn (none).
// Throws std::invalid_argument when `state.products` lacks a material of `demand`.
WithdrawalPlan planWithdrawal(const Demands& demand, const WithdrawalState& state);

// ---- What to buy, and by when ------------------------------------------------------------------------

// A quote item of the period, with when its event takes place.
struct PurchaseItem {
    QString quote;
    QDateTime when;  // the event's date and time
    QString product;
    qint64 qty = 0;          // thousandths
    bool withdrawn = false;  // the quote's materials have left the stock already
};

// A material the trees reach, and what stock there is of it.
struct PurchaseMaterial {
    QString code;
    QString tree;  // CDARVPROD
    QString name;
    QString unit;
    bool active = true;
    qint64 onHand = 0;     // at the branch's location of it
    qint64 elsewhere = 0;  // at the other branches the operator may use
};

struct PurchaseInput {
    QList<PurchaseItem> items;
    // Per quote, per material: the quantity the operator saved to withdraw, which takes the place of the
    // needed one.
    QHash<QString, QHash<QString, qint64>> saved;
    Compositions compositions;
    QHash<QString, PurchaseMaterial> materials;
};

// One event consuming a material, in event order.
struct PurchaseEvent {
    QString quote;
    QDateTime when;
    qint64 need = 0;
    qint64 before = 0;    // stock left for it (negative once short)
    qint64 after = 0;     // before - need
    qint64 shortage = 0;  // what stock did not cover of this event
};

struct PurchaseLine {
    PurchaseMaterial material;
    qint64 needed = 0;
    qint64 shortage = 0;  // to buy: what stock does not cover of all the events
    QString firstShortQuote;
    QDateTime firstShortWhen;  // null when covered
    QList<PurchaseEvent> events;
};

// The materials the period's quotes not yet withdrawn need, in tree-code order, each with its events
// consuming the stock one after another (date and time, then quote number). A quote's need of a material is
// its items' trees summed (walkTree), or the quantity the operator saved for it; the stock of the branch
// covers the events in order, and the first event it does not cover tells by when to buy. With `all` false
// only the materials that run short are listed.
QList<PurchaseLine> planPurchase(const PurchaseInput& input, bool all);

}  // namespace ore::server::detail
