#pragma once

#include "server/stock/callcontext.h"

#include <data/datapacket.h>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace ore::server {

class Database;

// The quote filter shared by the retrievals: branch, quote-number interval (either end may be empty),
// period of event dates (whole days; a null end leaves that side open) and three code lists
// (codes joined by commas; empty means no restriction).
struct QuoteFilter {
    QString branch;
    QString nrFrom;
    QString nrTo;
    QDateTime dateFrom;
    QDateTime dateTo;
    QString serviceTypes;
    QString eventTypes;
    QString clients;
};

// The eight operations. Each runs in one transaction; a refusal throws RpcError and writes nothing.
namespace stock {

// [0] quote packet, [1] product packet.
QVariantList getOrcaEvento(Database& db, const CallContext& ctx, const QuoteFilter& filter);
data::DataPacket getMateriaPrima(Database& db, const CallContext& ctx, const QuoteFilter& filter);
// [0] not withdrawn, [1] withdrawn in part, [2] completed from composition, [3] without a warehouse,
// [4] "S" when the branch has its withdrawal type set (else "" and nothing written), [5] inactive.
QVariantList getRetEst(Database& db, const CallContext& ctx, const data::DataPacket& quotes,
                       const data::DataPacket& materials, const QString& branch);
// [0] products without a warehouse, [1] inactive products.
QVariantList setLancEst(Database& db, const CallContext& ctx, const data::DataPacket& products,
                        const data::DataPacket& quotes, const QString& branch);
// kind "S" withdrawals, "E" entries; the quotes whose IDCHECK is "S".
void setCancela(Database& db, const CallContext& ctx, const data::DataPacket& quotes, const QString& kind,
                const QString& branch);
void setProdReti(Database& db, const CallContext& ctx, const data::DataPacket& products,
                 const data::DataPacket& quotes, const QString& branch);
void setMatPrimReti(Database& db, const CallContext& ctx, const QString& branch,
                    const data::DataPacket& materials);
// allClients/allQuotes: "T" means no restriction by clients / by quote numbers. A branch narrows the
// composition to it (refused when the operator may not use it); without one, every branch the operator may
// use is covered.
data::DataPacket getCompProd(Database& db, const CallContext& ctx, const QString& clients,
                             const QString& nrFrom, const QString& nrTo, const QDateTime& dateFrom,
                             const QDateTime& dateTo, const QString& allClients, const QString& allQuotes,
                             const QString& branch = QString());

// What a report asks of the quotes: its period, quote interval and clients, on its branch.
struct ReportFilter {
    QString clients;
    QString nrFrom;
    QString nrTo;
    QDateTime dateFrom;
    QDateTime dateTo;
    QString allClients;  // "T": every client
    QString allQuotes;   // "T": every quote number
    QString branch;      // refused when the operator may not use it; empty: every branch it may use
};

// The quote rows of the shipped quote and client layouts, one per quote with its client, under the same
// rights as every other read: the station's database role never reads the quotes itself.
data::DataPacket getRelOrca(Database& db, const CallContext& ctx, const ReportFilter& filter);

// What to buy: [0] per raw material the period's quotes not yet withdrawn need (only those that run short,
// unless `all`), [1] the events that consume each listed material, in order, with the stock before and
// after each.
QVariantList getNecCompra(Database& db, const CallContext& ctx, const QuoteFilter& filter, bool all);

}  // namespace stock

// Splits a list text into codes; throws RpcError(InvalidParams) for a code with any character other than
// letters, digits, '.', '_' and '-'. Blanks around codes and empty items are dropped.
QStringList splitCodes(const QString& list);

}  // namespace ore::server
