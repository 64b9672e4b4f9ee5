/*
 * Shared ground of the stock calls: it checks and normalizes arguments, reads data packets, locks
 * and changes stock, builds filters and resolves compositions. Codes are padded to their stored
 * width first, since later steps compare them as plain text. Quotes and stock rows are read and
 * locked in sorted order through statements that take long lists in slices, and applyStock then
 * posts the differences. Compositions are resolved either in SQL (explosionCte) or in memory
 * (loadCompositions and the functions built on it). Refusals are thrown as RpcError with a
 * Portuguese text; stock that would go negative is a DbError.
 */
#include "server/stock/common.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ore::server::detail {

const char* const kDefaultEntryText = "Controle de Matéria Prima - Entrada no Estoque";
const char* const kDefaultWithdrawalText = "Controle de Matéria Prima - Retirada no Estoque";

// Rounds to the nearest thousandth instead of cutting off, because decimals are seldom exact in
// binary: 1.005 * 1000 comes out just below 1005 and truncation would give 1004. The value must be
// finite and in range, which quantityArg checks before it calls this.
qint64 toMil(double value) {
    return qint64(std::llround(value * 1000.0));
}

double fromMil(qint64 mil) {
    return double(mil) / 1000.0;
}

// Null counts as zero; text that is no number, NaN, infinity, negatives and anything above 999999
// are refused with the field's name. What passes is rounded to thousandths, so 0.0004 becomes 0
// and the largest result is 999999000.
qint64 quantityArg(const QVariant& value, const QString& field) {
    if (value.isNull()) return 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0 || d > 999999.0)
        throw RpcError(
            ErrorCode::InvalidParams,
            QStringLiteral("Quantidade inválida no campo %1: deve estar entre 0 e 999999.").arg(field));
    return toMil(d);
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Local time of the server in whole seconds; the text sorts in time order.
QString nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Accepts a date, a date with time, or text whose first ten characters are an ISO date, and
// returns midnight of that day. Null and unreadable values give an invalid QDateTime and no error;
// quoteWhere leaves out the bound for such a value.
QDateTime readDate(const QVariant& value) {
    if (value.isNull()) return {};
    QDate d;
    if (value.typeId() == QMetaType::QDate)
        d = value.toDate();
    else if (value.typeId() == QMetaType::QDateTime)
        d = value.toDateTime().date();
    else
        d = QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

// Pads all-digit codes with zeros to the stored width: "7" with width 4 becomes "0007". An empty
// code stays empty so that callers can still tell it is missing; codes with other characters or
// already long enough are only trimmed.
QString normalizeCode(const QString& code, int width) {
    const QString t = code.trimmed();
    // ASCII digits only, checked by hand: this runs for every row of a posted packet.
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (!t.isEmpty() && t.size() < width && std::all_of(t.cbegin(), t.cend(), digit))
        return t.rightJustified(width, QLatin1Char('0'));
    return t;
}

QString normalizeBranch(const QString& branch) {
    return normalizeCode(branch, 4);
}

QString normalizeQuote(const QString& number) {
    return normalizeCode(number, 10);
}

// Returns the padded code, which is the form that quotesOf and the queries expect as `branch`. The
// operator's list is tested before the table, so a branch outside it gets the same answer whether
// or not it is registered. The list itself is compared as it stands and must hold padded codes.
QString checkBranch(Transaction& tx, const CallContext& ctx, const QString& branch) {
    const QString b = normalizeBranch(branch);
    if (b.isEmpty()) throw RpcError(ErrorCode::Refused, QStringLiteral("Filial deve ser informada."));
    if (!ctx.allowedBranches.isEmpty() && !ctx.allowedBranches.contains(b))
        throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não tem acesso à filial %1.").arg(b));
    Cursor q = tx.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b});
    if (!q.next()) throw RpcError(ErrorCode::Refused, QStringLiteral("Filial %1 não cadastrada.").arg(b));
    return b;
}

// Compares the padded forms, so "1" and "0001" count as the same branch.
void sameBranch(const QString& a, const QString& b) {
    if (normalizeBranch(a) != normalizeBranch(b))
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("Os argumentos de filial da chamada divergem."));
}

// Keeps messages short: 23 quotes show the first 20 and then " e mais 3".
QString joinQuotes(const QStringList& quotes) {
    constexpr int kShown = 20;
    QString text = quotes.mid(0, kShown).join(QLatin1String(", "));
    if (quotes.size() > kShown) text += QStringLiteral(" e mais %1").arg(quotes.size() - kShown);
    return text;
}

// Rounds the number of marks up to a power of two, so that lists of many lengths share a few
// statement texts: 5 values take 8 marks if the chunk allows it. The result is capped at
// kInListChunk but does not fall below n. The spare marks need a bound value too.
qsizetype inListMarks(qsizetype n) {
    qsizetype padded = 1;
    while (padded < n) padded *= 2;
    return std::min(padded, std::max(n, kInListChunk));
}

// Three marks give "?, ?, ?". Zero gives an empty text, which PostgreSQL rejects inside IN (),
// hence the early return in inList.
QString marks(qsizetype n) {
    QString s;
    s.reserve(n * 3);
    for (qsizetype i = 0; i < n; ++i) s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

// Turns a missing column into an InvalidParams error up front, so the index returned can be used
// for every row without another test.
int requireField(const DataPacket& packet, const QString& name) {
    const int i = packet.fieldIndex(name);
    if (i < 0)
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("O pacote de dados não tem o campo %1.").arg(name));
    return i;
}

QString text(const DataPacket& packet, int row, int column) {
    const QVariant v = packet.value(row, column);
    return v.isNull() ? QString() : v.toString().trimmed();
}

// Collects the distinct quote numbers of a packet, padded and sorted. `branch` must already be
// normalized, since the padded value of the row is compared with it directly. Sorting gives calls
// that lock overlapping quotes a common order, which keeps them from waiting for each other in a
// circle.
QStringList quotesOf(const DataPacket& quotes, const QString& branch, bool markedOnly) {
    const int fBranch = requireField(quotes, QStringLiteral("CDFILIAL"));
    const int fQuote = requireField(quotes, QStringLiteral("NRORCAEVENTO"));
    const int fCheck = markedOnly ? requireField(quotes, QStringLiteral("IDCHECK")) : -1;
    QStringList out;
    QSet<QString> seen;
    for (int r = 0; r < quotes.rowCount(); ++r) {
        // Unmarked rows are skipped before any check: a row of another branch or without a number
        // raises an error only if it is marked.
        if (markedOnly && text(quotes, r, fCheck) != QLatin1String("S")) continue;
        const QString nr = normalizeQuote(text(quotes, r, fQuote));
        if (normalizeBranch(text(quotes, r, fBranch)) != branch)
            throw RpcError(ErrorCode::Refused,
                           QStringLiteral("O orçamento %1 não pertence à filial %2.").arg(nr, branch));
        if (nr.isEmpty())
            throw RpcError(ErrorCode::InvalidParams,
                           QStringLiteral("Orçamento sem número no pacote de dados."));
        if (!seen.contains(nr)) {
            seen.insert(nr);
            out << nr;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the event date per quote and refuses the call if one is missing. With `lock` the rows
// are also held until the transaction ends, where the dialect has a clause for it. The numbers
// must be padded already, because they are looked up again under the text that the database
// returns.
QHash<QString, QDate> lockQuotes(Transaction& tx, const QString& branch, const QStringList& quotes,
                                 bool lock) {
    QHash<QString, QDate> dates;
    forEachSlice(tx,
                 QStringLiteral("SELECT NRORCAEVENTO, DTEVENTO FROM ORCAEVENTO WHERE CDFILIAL = ? AND "
                                "NRORCAEVENTO IN (%1) ORDER BY NRORCAEVENTO") +
                     (lock ? tx.dialect().forUpdate() : QString()),
                 {branch}, quotes, [&](const Cursor& q) {
                     dates.insert(q.text(0),
                                  QDate::fromString(q.text(1).left(10), QStringLiteral("yyyy-MM-dd")));
                 });
    // Tests for the key and not for a valid date: a quote whose date cannot be read is still in
    // the map, with an invalid QDate.
    for (const QString& q : quotes)
        if (!dates.contains(q))
            throw RpcError(ErrorCode::Refused,
                           QStringLiteral("Orçamento %1 não cadastrado na filial %2.").arg(q, branch));
    return dates;
}

// Cancelled movements do not count. The query has no DISTINCT, so a quote appears once per
// matching movement row.
QStringList quotesWithMovement(Transaction& tx, const QString& branch, const QStringList& quotes,
                               const QString& kind) {
    QStringList out;
    forEachSlice(tx,
                 QStringLiteral("SELECT NRORCAEVENTO FROM MOVIESTQ WHERE CDFILIAL = ? AND IDTPMOVI = ? "
                                "AND IDCANCELADO = 'N' AND NRORCAEVENTO IN (%1) ORDER BY NRORCAEVENTO"),
                 {branch, kind}, quotes, [&](const Cursor& q) { out << q.text(0); });
    return out;
}

// Loads all products in sorted slices and refuses the first unknown code. The branch condition
// stands in the ON clause: in WHERE it would drop products without a place at the branch, which
// must come back with hasLocation false so that the caller can handle them.
QHash<QString, ProductInfo> loadProducts(Transaction& tx, const QString& branch, const QSet<QString>& codes) {
    QHash<QString, ProductInfo> out;
    QStringList list(codes.begin(), codes.end());
    std::sort(list.begin(), list.end());
    forEachSlice(
        tx,
        QStringLiteral(
            "SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.IDTPPROD, P.IDATIVO, A.CDALMOX, A.CDLOCAL "
            "FROM PRODUTO P LEFT JOIN PRODALMOX A ON A.CDPRODUTO = P.CDPRODUTO AND A.CDFILIAL = ? "
            "WHERE P.CDPRODUTO IN (%1)"),
        {branch}, list, [&](const Cursor& q) {
            ProductInfo p;
            p.code = q.text(0);
            p.tree = q.text(1);
            p.name = q.text(2);
            p.type = q.text(3);
            p.active = q.bytes(4) == "S";
            p.hasLocation = !q.isNull(5);
            p.almox = q.text(5);
            p.local = q.text(6);
            out.insert(p.code, p);
        });
    for (const QString& c : list)
        if (!out.contains(c))
            throw RpcError(ErrorCode::Refused, QStringLiteral("Produto %1 não cadastrado.").arg(c));
    return out;
}

// Reads and locks the stock of the given places; the result has an entry for every key, zero where
// no row exists. A row that does not exist cannot be locked, so with createMissing the rows are
// first inserted at zero. Without it a zero may stand for a row that another transaction could
// still create.
QHash<StockKey, qint64> lockStock(Transaction& tx, const QString& branch, QList<StockKey> keys,
                                  bool createMissing) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QHash<StockKey, qint64> out;
    if (createMissing) {
        QList<Params> rows;
        rows.reserve(keys.size());
        for (const StockKey& k : keys) rows.append({branch, k.almox, k.local, k.product, 0});
        tx.insertRows(
            QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE)"), 5, rows,
            QStringLiteral("ON CONFLICT (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO) DO NOTHING"));
    }
    QStringList products;
    // Compares only with the last product added, which is enough as long as equal products stand
    // next to each other in the sorted keys.
    for (const StockKey& k : keys)
        if (products.isEmpty() || products.last() != k.product) products << k.product;
    const QSet<StockKey> wanted(keys.begin(), keys.end());
    forEachSlice(
        tx,
        QStringLiteral("SELECT CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE FROM ESTOQUE "
                       "WHERE CDFILIAL = ? AND CDPRODUTO IN (%1) ORDER BY CDPRODUTO, CDALMOX, CDLOCAL") +
            tx.dialect().forUpdate(),
        {branch}, products, [&](const Cursor& q) {
            // The query asks by product alone and so returns, and locks, every place of these
            // products at the branch; places that were not asked for are dropped here.
            const StockKey k{q.text(0), q.text(1), q.text(2)};
            if (wanted.contains(k)) out.insert(k, q.int64(3));
        });
    for (const StockKey& k : keys)
        if (!out.contains(k)) out.insert(k, 0);
    return out;
}

// Adds the signed differences to the stock, in key order, so that concurrent calls meet the rows
// in the same sequence. When it throws, other rows of the batch may have been changed already, so
// the transaction must not be committed.
void applyStock(Transaction& tx, const QString& branch, const QHash<StockKey, qint64>& deltas) {
    QList<StockKey> keys = deltas.keys();
    std::sort(keys.begin(), keys.end());
    QList<Params> missing;
    QList<Params> updates;
    QList<StockKey> updated;
    for (const StockKey& k : keys) {
        const qint64 d = deltas.value(k);
        if (d == 0) continue;
        // An increase may go to a place without a row, which is created at zero first. A decrease
        // gets no such row: there is nothing to take from, and the UPDATE then reports no change.
        if (d > 0) missing.append({branch, k.almox, k.local, k.product, 0});
        // The difference is bound twice, first for the sum and last for the test that the sum is
        // not negative. With 300 in stock, -500 gives -200, no row matches and the count is 0.
        updates.append({d, branch, k.almox, k.local, k.product, d});
        updated << k;
    }
    tx.insertRows(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE)"), 5,
                  missing, QStringLiteral("ON CONFLICT (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO) DO NOTHING"));
    // One UPDATE per row, all in one pipeline: each must change exactly its row.
    const std::vector<qint64> changed =
        tx.execMany(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ? WHERE CDFILIAL = ? AND "
                                   "CDALMOX = ? AND CDLOCAL = ? AND CDPRODUTO = ? AND QTESTOQUE + ? >= 0"),
                    updates);
    // Relies on updates, updated and changed running in parallel, so that the index names the
    // right product. A result shorter than the batch counts as a failure too.
    for (qsizetype i = 0; i < updated.size(); ++i)
        if (size_t(i) >= changed.size() || changed[size_t(i)] != 1)
            throw DbError(QStringLiteral("estoque de %1 em %2/%3 ficaria negativo")
                              .arg(updated[i].product, updated[i].almox, updated[i].local));
}

// These helpers describe the columns of a packet; only the String and Fixed kinds carry a size,
// the others pass 0. The names are read as Latin-1.
PacketField str(const char* name, int size) {
    return {QString::fromLatin1(name), FieldKind::String, size};
}
PacketField fixed(const char* name, int size) {
    return {QString::fromLatin1(name), FieldKind::Fixed, size};
}
PacketField flt(const char* name) {
    return {QString::fromLatin1(name), FieldKind::Float, 0};
}
PacketField integer(const char* name) {
    return {QString::fromLatin1(name), FieldKind::Integer, 0};
}
PacketField dateTime(const char* name) {
    return {QString::fromLatin1(name), FieldKind::DateTime, 0};
}

// Turns empty text into null. A numeric zero stays, and so does text made only of blanks.
QVariant nullable(const QVariant& v) {
    if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) return {};
    return v;
}

// Tests the code lists that inList kept out of the SQL. The query must select service type, event
// type and client in this order, starting at column `first`. An empty set lets every row through.
bool CodeFilter::accepts(const Cursor& q, int first) const {
    const auto in = [&](const QSet<QString>& set, int i) {
        return set.isEmpty() || set.contains(q.text(first + i));
    };
    return in(serviceTypes, 0) && in(eventTypes, 1) && in(clients, 2);
}

// Adds an IN condition with its binds, or nothing for an empty list, which means no restriction.
// With `rest` given, a list longer than kInListChunk goes there and the SQL stays unrestricted, so
// whoever reads the rows must call CodeFilter::accepts. Without `rest` the whole list goes into
// one IN, however long.
void inList(SqlPart& part, const QString& column, const QStringList& codes, QSet<QString>* rest) {
    if (codes.isEmpty()) return;
    if (rest && codes.size() > kInListChunk) {
        *rest = QSet<QString>(codes.begin(), codes.end());
        return;
    }
    part.sql += QStringLiteral(" AND %1 IN (%2)").arg(column, marks(codes.size()));
    for (const QString& c : codes) part.binds << c;
}

// Builds the condition on ORCAEVENTO under the alias O; conditions and binds are appended in step,
// as the marks are positional. It starts without AND or WHERE, so it fits explosionCte. Both ends
// of the date and number ranges are included.
SqlPart quoteWhere(const QuoteFilter& f) {
    SqlPart part;
    part.sql = QStringLiteral("O.CDFILIAL = ?");
    part.binds << normalizeBranch(f.branch);
    if (f.dateFrom.isValid()) {
        part.sql += QStringLiteral(" AND O.DTEVENTO >= ?");
        part.binds << dateText(f.dateFrom.date());
    }
    if (f.dateTo.isValid()) {
        part.sql += QStringLiteral(" AND O.DTEVENTO <= ?");
        part.binds << dateText(f.dateTo.date());
    }
    // The range compares text, so the ends are padded first: an unpadded "5" would sort after
    // "0000000101".
    const QString from = normalizeQuote(f.nrFrom);
    const QString to = normalizeQuote(f.nrTo);
    if (!from.isEmpty()) {
        part.sql += QStringLiteral(" AND O.NRORCAEVENTO >= ?");
        part.binds << from;
    }
    if (!to.isEmpty()) {
        part.sql += QStringLiteral(" AND O.NRORCAEVENTO <= ?");
        part.binds << to;
    }
    inList(part, QStringLiteral("O.CDTPSERVEVEN"), splitCodes(f.serviceTypes), &part.codes.serviceTypes);
    inList(part, QStringLiteral("O.CDTIPOEVENTO"), splitCodes(f.eventTypes), &part.codes.eventTypes);
    inList(part, QStringLiteral("O.CDCLIENTE"), splitCodes(f.clients), &part.codes.clients);
    return part;
}

// The raw materials each quote item needs: formulas (F) are exploded in place, level by level; materials (M)
// and anything else end the descent. Quantities are rounded to thousandths per level, so an item's rows
// depend only on its product and quantity: the tree is walked once per distinct (product, quantity) of the
// items and joined back to them, which gives every item the same rows as walking it on its own. ORCAEVENTO is
// written first with CROSS JOIN: SQLite keeps that order (without statistics it would rather scan every item
// of the branch), PostgreSQL plans it as the inner join it is.
QString explosionCte(const QString& where) {
    // The marks of `where` are the only ones in this prefix, so its binds come first in the full
    // statement. EXPL also lists the formulas themselves, and a component reached by two paths has
    // two rows to be summed. Adding 500 before dividing rounds to nearest: 3000 of P001 give 2400
    // of M100 and 900 of F200 at level 1, then 711 of M105, 90 of M114 and 45 of M103 at level 2.
    // The level limit ends a composition that contains itself.
    return QStringLiteral(
               "WITH RECURSIVE ITENS AS ("
               " SELECT I.CDFILIAL, I.NRORCAEVENTO, I.NRITORCAEVE, I.CDPRODUTO, I.QTITEMORCEVE"
               " FROM ORCAEVENTO O CROSS JOIN ITORCAEVENTO I"
               " WHERE I.CDFILIAL = O.CDFILIAL AND I.NRORCAEVENTO = O.NRORCAEVENTO AND %1),"
               " ARVORE (CDRAIZ, QTRAIZ, CDPRODUTO, QTNECESS, NIVEL) AS ("
               " SELECT R.CDPRODUTO, R.QTITEMORCEVE, K.CDCOMPONENTE, (R.QTITEMORCEVE * K.QTCOMPONENTE + 500) "
               "/ 1000, 1"
               " FROM (SELECT DISTINCT CDPRODUTO, QTITEMORCEVE FROM ITENS) R"
               " JOIN COMPPROD K ON K.CDPRODUTO = R.CDPRODUTO"
               " UNION ALL"
               " SELECT X.CDRAIZ, X.QTRAIZ, K.CDCOMPONENTE, (X.QTNECESS * K.QTCOMPONENTE + 500) / 1000, "
               "X.NIVEL + 1"
               " FROM ARVORE X"
               " JOIN PRODUTO F ON F.CDPRODUTO = X.CDPRODUTO AND F.IDTPPROD = 'F'"
               " JOIN COMPPROD K ON K.CDPRODUTO = X.CDPRODUTO"
               " WHERE X.NIVEL < 8),"
               " EXPL (CDFILIAL, NRORCAEVENTO, NRITORCAEVE, CDPRODUTO, QTNECESS, NIVEL) AS ("
               " SELECT T.CDFILIAL, T.NRORCAEVENTO, T.NRITORCAEVE, A.CDPRODUTO, A.QTNECESS, A.NIVEL"
               " FROM ITENS T JOIN ARVORE A ON A.CDRAIZ = T.CDPRODUTO AND A.QTRAIZ = T.QTITEMORCEVE) ")
        .arg(where);
}

// Loads the parts level by level, with queries per level and not per product, and goes on only
// through formulas. From P001 it reads M100 and F200, then the parts of F200, and stops; the parts
// of M100 are loaded only if M100 is itself a root. kTreeLevels bounds the depth.
Compositions loadCompositions(Transaction& tx, const QSet<QString>& roots) {
    Compositions c;
    QSet<QString> asked = roots;
    QStringList level(roots.cbegin(), roots.cend());
    std::sort(level.begin(), level.end());  // the same statements, in the same order, on every run
    for (int depth = 0; depth < kTreeLevels && !level.isEmpty(); ++depth) {
        QStringList next;
        // Slices hold whole products, so each product's parts arrive together and in sequence order.
        forEachSlice(tx,
                     QStringLiteral("SELECT K.CDPRODUTO, K.CDCOMPONENTE, K.QTCOMPONENTE, P.IDTPPROD"
                                    " FROM COMPPROD K JOIN PRODUTO P ON P.CDPRODUTO = K.CDCOMPONENTE"
                                    " WHERE K.CDPRODUTO IN (%1) ORDER BY K.CDPRODUTO, K.NRSEQPROD"),
                     {}, level, [&](const Cursor& q) {
                         const bool formula = q.bytes(3) == "F";
                         const QString component = q.text(1);
                         c.parts[q.text(0)].append({component, q.int64(2), formula});
                         // A formula shared by several products is fetched once. Asking again
                         // would append its parts a second time and double the quantities, and a
                         // loop among formulas would go on until the depth limit.
                         if (formula && !asked.contains(component)) {
                             asked.insert(component);
                             next << component;
                         }
                     });
        std::sort(next.begin(), next.end());
        level = std::move(next);
    }
    return c;
}

// Lists each component that is not a formula once. The sort is needed because the hash has no
// stable order.
QStringList materialsReached(const Compositions& c) {
    QSet<QString> seen;
    QStringList out;
    for (const QList<Compositions::Part>& parts : c.parts)
        for (const Compositions::Part& p : parts)
            if (!p.formula && !seen.contains(p.code)) {
                seen.insert(p.code);
                out << p.code;
            }
    std::sort(out.begin(), out.end());
    return out;
}

// Per quote, every component its items reach, formulas included. The codes are shared with the trees,
// walked once per distinct (product, quantity): no text is built per item and component.
QHash<QString, QSet<QString>> neededMaterials(Transaction& tx, const QString& branch,
                                              const QStringList& quotes) {
    struct Item {
        QString quote, product;
        qint64 qty;
    };
    QList<Item> items;
    QSet<QString> roots;
    forEachSlice(tx,
                 QStringLiteral("SELECT NRORCAEVENTO, CDPRODUTO, QTITEMORCEVE FROM ITORCAEVENTO"
                                " WHERE CDFILIAL = ? AND NRORCAEVENTO IN (%1)"),
                 {branch}, quotes, [&](const Cursor& q) {
                     items.append({q.text(0), q.text(1), q.int64(2)});
                     roots.insert(items.last().product);
                 });
    // One load covers the products of all quotes, so the database work does not grow with the
    // number of times a product is repeated.
    const Compositions c = loadCompositions(tx, roots);
    QHash<QString, QSet<QString>> out;
    QHash<std::pair<QString, qint64>, QSet<QString>> trees;
    for (const Item& i : std::as_const(items)) {
        const std::pair<QString, qint64> key{i.product, i.qty};
        auto tree = trees.find(key);
        if (tree == trees.end()) {
            tree = trees.insert(key, {});
            walkTree(c, key.first, key.second,
                     [&](const Compositions::Part& p, qint64) { tree->insert(p.code); });
        }
        // Creates the entry even when the product has no composition. A quote without items gets
        // none, which is why refuseUnneeded tests for a missing entry as well.
        QSet<QString>& reached = out[i.quote];
        // The first tree is assigned, not merged: Qt shares the set until it is changed, so quotes
        // with a single item make no copy.
        if (reached.isEmpty())
            reached = *tree;
        else
            reached.unite(*tree);
    }
    return out;
}

// Stops at the first row whose product is not reached from the items of its quote. For a quote
// with P001 alone, F200 and M105 pass, while P001 itself does not, nor does M113, which belongs
// only to M100. The quote numbers in `rows` must be in stored form.
void refuseUnneeded(Transaction& tx, const QString& branch, const QStringList& quotes,
                    const QList<std::pair<QString, QString>>& rows) {
    const QHash<QString, QSet<QString>> needed = neededMaterials(tx, branch, quotes);
    for (const auto& [quote, product] : rows) {
        const auto reached = needed.constFind(quote);
        if (reached == needed.cend() || !reached->contains(product))
            throw RpcError(
                ErrorCode::Refused,
                QStringLiteral("O produto %1 não faz parte da composição dos produtos do orçamento %2.")
                    .arg(product, quote));
    }
}

}  // namespace ore::server::detail

namespace ore::server {

// Splits a comma list, trims the codes and skips blanks: "BUF, ,COF" gives two codes and an empty
// text gives none, which inList takes as no restriction. Codes longer than 21 characters or with
// other characters, including inner spaces and accents, refuse the whole list. Repeated codes are
// kept.
QStringList splitCodes(const QString& list) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    QStringList out;
    for (const QString& item : list.split(QLatin1Char(','))) {
        const QString code = item.trimmed();
        if (code.isEmpty()) continue;
        if (code.size() > 21 || !allowed.match(code).hasMatch())
            throw RpcError(
                ErrorCode::InvalidParams,
                QStringLiteral("Lista de códigos inválida: cada código deve ter apenas letras, dígitos, "
                               "'.', '_' ou '-'."));
        out << code;
    }
    return out;
}

}  // namespace ore::server
