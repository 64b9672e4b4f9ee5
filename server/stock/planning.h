#pragma once

// The withdrawal worked out on plain values: from what the operator asked of each material and what the
// database holds, which rows are posted and which products the answer lists, and why. Nothing here reads or
// writes the database; the transaction reads the inputs, then writes the plan.

#include <QDate>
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

// Materials in order of tree code. Each takes from its own location what there is, the earliest event (then
// the lowest quote number) first. A material that falls short is completed from its composition when every
// component is active, has a location and is not a formula, and the stock left after all direct withdrawals
// covers the whole rest; otherwise it is listed as partial (some stock) or not withdrawn (none).
// Throws std::invalid_argument when `state.products` lacks a material of `demand`.
WithdrawalPlan planWithdrawal(const Demands& demand, const WithdrawalState& state);

}  // namespace ore::server::detail
