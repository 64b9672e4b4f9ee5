#pragma once

// Shared pieces of the stock operations; not part of the server's public surface.

#include "server/db/database.h"
#include "server/stock/callcontext.h"
#include "server/stock/planning.h"
#include "server/stock/stock.h"

#include <data/datapacket.h>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>

namespace ore::server::detail {

using data::DataPacket;
using data::FieldKind;
using data::PacketField;

// Quantities travel as doubles and live as integer thousandths.
qint64 toMil(double value);
double fromMil(qint64 mil);
// A packet quantity: finite, 0 to 999999; otherwise -32602.
qint64 quantityArg(const QVariant& value, const QString& field);

QString dateText(const QDate& date);        // yyyy-MM-dd, how dates are bound
QString nowText();                          // yyyy-MM-dd HH:mm:ss
QDateTime readDate(const QVariant& value);  // a DATE column as QDateTime at midnight (null stays null)

// Codes as the client's Ajusta leaves them: digits are zero-filled on the left to the stored width.
QString normalizeCode(const QString& code, int width);
QString normalizeBranch(const QString& branch);
QString normalizeQuote(const QString& number);

// Refuses a branch outside the operator's list or not registered; returns it normalised.
QString checkBranch(Transaction& tx, const CallContext& ctx, const QString& branch);
// Refuses differing repeated branch arguments.
void sameBranch(const QString& a, const QString& b);

// A list of quotes for a message: the first numbers, and how many more.
QString joinQuotes(const QStringList& quotes);

// "?, ?, ?" for n values.
QString marks(qsizetype n);

// Bound values per statement, well below both engines' limits.
inline constexpr qsizetype kInListChunk = 400;

// How many marks an IN list of n values gets: n rounded up to a power of two (at most kInListChunk), so
// that lists of every length share a few statement texts and each is prepared once per connection. The
// extra marks repeat the last value, which changes nothing in an IN list.
qsizetype inListMarks(qsizetype n);

// Runs `sql`, whose %1 stands for the marks of an IN list, once per slice of `values`: `leading` is bound
// before each slice's values, and `row` sees every row of every slice.
template <class List, class Row>
void forEachSlice(Transaction& tx, const QString& sql, const Params& leading, const List& values, Row&& row) {
    for (qsizetype i = 0; i < values.size(); i += kInListChunk) {
        const qsizetype n = std::min(kInListChunk, values.size() - i);
        const qsizetype padded = inListMarks(n);
        Params binds = leading;
        binds.reserve(leading.size() + padded);
        for (qsizetype k = 0; k < padded; ++k) binds << Value(values[i + std::min(k, n - 1)]);
        Cursor q = tx.exec(sql.arg(marks(padded)), binds);
        while (q.next()) row(std::as_const(q));
    }
}

// Column of a packet that the operation needs (-32602 when absent).
int requireField(const DataPacket& packet, const QString& name);
QString text(const DataPacket& packet, int row, int column);  // trimmed, "" for null

// The quotes a packet lists (CDFILIAL, NRORCAEVENTO), each checked to be of the branch.
QStringList quotesOf(const DataPacket& quotes, const QString& branch, bool markedOnly = false);

// Locks the quotes (in number order) and checks that they exist; returns their event dates. With lock
// false only the check (what a read-only transaction may do).
QHash<QString, QDate> lockQuotes(Transaction& tx, const QString& branch, const QStringList& quotes,
                                 bool lock = true);

// The quotes that hold an uncancelled movement of the kind ("S" or "E").
QStringList quotesWithMovement(Transaction& tx, const QString& branch, const QStringList& quotes,
                               const QString& kind);

// Products with their warehouse at the branch; refuses an unknown code.
QHash<QString, ProductInfo> loadProducts(Transaction& tx, const QString& branch, const QSet<QString>& codes);

// Locks the stock rows of the keys in one fixed order (product, warehouse, location) and returns what they
// hold (missing rows hold 0).
QHash<StockKey, qint64> lockStock(Transaction& tx, const QString& branch, QList<StockKey> keys,
                                  bool createMissing);
// Applies the summed change of each key; a row never goes below zero (internal error if it would).
void applyStock(Transaction& tx, const QString& branch, const QHash<StockKey, qint64>& deltas);

// Packet building.
PacketField str(const char* name, int size);
PacketField fixed(const char* name, int size);
PacketField flt(const char* name);
PacketField integer(const char* name);
PacketField dateTime(const char* name);
QVariant nullable(const QVariant& v);  // an empty text becomes null

// The code lists of a quote filter that were too long for the SQL text: a statement with thousands of bound
// values costs SQLite (as Qt binds them, by name) time that grows with the square of their number, so a long
// list is applied to the rows as they are read instead. Empty sets restrict nothing.
struct CodeFilter {
    QSet<QString> serviceTypes;
    QSet<QString> eventTypes;
    QSet<QString> clients;
    // What a query selects, at the end of its columns, for accepts().
    static QString columns() { return QStringLiteral(", O.CDTPSERVEVEN, O.CDTIPOEVENTO, O.CDCLIENTE"); }
    // `first` is the index of the first of those columns in the query.
    bool accepts(const Cursor& q, int first) const;
    bool empty() const { return serviceTypes.isEmpty() && eventTypes.isEmpty() && clients.isEmpty(); }
};

// The WHERE of the quote retrievals over ORCAEVENTO O.
struct SqlPart {
    QString sql;
    Params binds;
    CodeFilter codes;
};
SqlPart quoteWhere(const QuoteFilter& filter);
// Restricts `column` to the codes: in the SQL text when they are few, otherwise into `rest`.
void inList(SqlPart& part, const QString& column, const QStringList& codes, QSet<QString>* rest = nullptr);

// Reads the compositions of `roots` and, level by level, of every formula their trees reach (as deep as
// walkTree descends), so that what is read grows with the trees walked, not with the catalogue.
Compositions loadCompositions(Transaction& tx, const QSet<QString>& roots);
// The materials (not formulas) those compositions reach, each once, in code order.
QStringList materialsReached(const Compositions& c);

// "WITH RECURSIVE ..., EXPL (CDFILIAL, NRORCAEVENTO, NRITORCAEVE, CDPRODUTO, QTNECESS, NIVEL) AS (...) " over
// the quotes of `where` (on ORCAEVENTO O); formulas stay in EXPL as intermediate rows.
QString explosionCte(const QString& where);
// Refuses a (quote, material) pair that the quote's products do not need.
void refuseUnneeded(Transaction& tx, const QString& branch, const QStringList& quotes,
                    const QList<std::pair<QString, QString>>& rows);

}  // namespace ore::server::detail
