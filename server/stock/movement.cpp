// The operations that move stock: withdrawal, entry, cancellation. Each runs in one write transaction that
// locks the quotes, then the stock rows, always in the same order, so parallel calls queue instead of
// overselling; every change of ESTOQUE is written together with its LANCESTQ row.

#include "server/stock/common.h"

#include <algorithm>
#include <map>

namespace ore::server::stock {

using namespace detail;

namespace {

// Writes one document per quote with its items and ledger rows, then applies the stock changes.
void writeDocuments(Transaction& tx, const CallContext& ctx, const QString& branch, const QString& kind,
                    const QVariant& withdrawalType, const QList<Posting>& postings) {
    // Grouping in a std::map gives one entry per quote that has postings and a fixed order by
    // quote, which both loops below follow. The pointers refer into postings, so that list must
    // stay unchanged until the rows are built. A quote whose materials yielded no posting gets no
    // document.
    std::map<QString, QList<const Posting*>> byQuote;
    for (const Posting& p : postings) byQuote[p.quote] << &p;
    if (byQuote.empty()) return;
    const QString now = nowText();
    // Ledger rows and stock deltas are signed, while ITMOVIESTQ keeps the plain quantity. A
    // withdrawal of 2500 thousandths is written as 2500 in the item row and as -2500 in both the
    // ledger row and the delta.
    const qint64 sign = kind == QLatin1String("S") ? -1 : 1;
    // The documents in one statement; each comes back with its quote, the one active document per quote
    // and kind.
    QList<Params> heads;
    heads.reserve(qsizetype(byQuote.size()));
    for (const auto& [quote, list] : byQuote)
        heads.append({branch, quote, kind, Value(withdrawalType), ctx.operatorCode, now, "N"});
    // The generated numbers are matched to their documents by the returned quote, not by row
    // order, so nothing here depends on the order in which RETURNING delivers the rows.
    QHash<QString, qint64> docs;
    tx.insertRows(QStringLiteral("INSERT INTO MOVIESTQ (CDFILIAL, NRORCAEVENTO, IDTPMOVI, CDTIPORETI, "
                                 "CDOPERADOR, DTMOVIESTQ, IDCANCELADO)"),
                  7, heads, QStringLiteral("RETURNING NRMOVIESTQ, NRORCAEVENTO"),
                  [&](const Cursor& c) { docs.insert(c.text(1), c.int64(0)); });
    QHash<StockKey, qint64> deltas;
    QList<Params> items;
    QList<Params> ledger;
    items.reserve(postings.size());
    ledger.reserve(postings.size());
    // A text value holds its UTF-8 bytes, shared by its copies: the texts that repeat from row to row
    // (branch, operator, time, the last place, the product in both rows) are converted once.
    const Value branchValue(branch), operatorValue(ctx.operatorCode), nowValue(now);
    QString lastAlmox, lastLocal;
    Value almox, local;
    for (const auto& [quote, list] : byQuote) {
        const auto found = docs.constFind(quote);
        // A quote without a returned number stops the work before an item or ledger row is
        // written, since both need the number as their key.
        if (found == docs.cend()) throw DbError(QStringLiteral("MOVIESTQ sem número gerado"));
        const qint64 doc = *found;
        // Items are numbered from 1 within each document. The same number goes into the item row
        // and its ledger row, so the pair of document and item links the two.
        int item = 0;
        for (const Posting* p : list) {
            ++item;
            // The place is converted again only when it changes. The isNull test covers the first
            // row, where an empty code would compare equal to the still unset lastAlmox and the
            // value would never be filled.
            if (almox.isNull() || p->key.almox != lastAlmox) almox = Value(lastAlmox = p->key.almox);
            if (local.isNull() || p->key.local != lastLocal) local = Value(lastLocal = p->key.local);
            const Value product(p->product);
            // Product and origin differ when a component stands in for a material that ran short:
            // the component is what leaves the stock, the origin is the material asked for. A
            // quoteItem below 0 means the posting belongs to no single quote item and is stored as
            // null.
            items.append({doc, item, product, p->origin == p->product ? product : Value(p->origin),
                          p->quoteItem < 0 ? Value() : Value(p->quoteItem), almox, local, p->qty});
            ledger.append({branchValue, almox, local, product, sign * p->qty, operatorValue, nowValue, doc,
                           item, Value(p->text.left(60))});
            // Postings from one place are summed into a single change: two quotes taking 300 and
            // 200 from the same place give one delta of -500, although the ledger keeps two rows.
            deltas[p->key] += sign * p->qty;
        }
    }
    tx.insertRows(QStringLiteral("INSERT INTO ITMOVIESTQ (NRMOVIESTQ, NRITMOVIESTQ, CDPRODUTO, CDPRODORIG, "
                                 "NRITORCAEVE, CDALMOX, CDLOCAL, QTMOVIESTQ)"),
                  8, items);
    tx.insertRows(QStringLiteral("INSERT INTO LANCESTQ (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTLANCESTQ, "
                                 "CDOPERADOR, DTLANCESTQ, NRMOVIESTQ, NRITMOVIESTQ, DSLANCESTQ)"),
                  10, ledger);
    applyStock(tx, branch, deltas);
}

QVariant packetValue(const DataPacket& p) {
    return QVariant::fromValue(p);
}

// The field order here must match the value order in listPacket and in the rows setLancEst appends
// by hand, because rows are filled by position. Change them together.
QList<PacketField> listFields(bool code, bool stock) {
    QList<PacketField> f;
    if (code) f << str("CDPRODUTO", 10);
    f << str("CDARVPROD", 20) << str("NMPRODUTO", 50);
    if (stock) f << flt("QTPOSESTPROD");
    return f;
}

// Does nothing for an empty list. Otherwise the whole call is refused, naming the quotes that
// already moved; what is the Portuguese noun placed in the message.
void refuseMoved(const QStringList& moved, const char* what) {
    if (!moved.isEmpty())
        throw RpcError(ErrorCode::Refused,
                       QStringLiteral("Os seguintes orçamentos já possuem %1 no estoque: %2.")
                           .arg(QLatin1String(what), joinQuotes(moved)));
}

// A missing PARAMORCA row, a null and a blank value all come back as an empty string, which
// callers treat as no withdrawal type set.
QString withdrawalTypeOf(Transaction& tx, const QString& branch) {
    Cursor t = tx.exec(QStringLiteral("SELECT CDTIPORETI FROM PARAMORCA WHERE CDFILIAL = ?"), {branch});
    return t.next() && !t.isNull(0) ? t.text(0).trimmed() : QString();
}

// The rows the plan may take from, read inside the write transaction: the quotes locked (and refused when
// already withdrawn), then the compositions, the products and, locked, their stock rows.
void readWithdrawalState(Transaction& tx, const QString& branch, const QStringList& quotes,
                         const Demands& demand, WithdrawalState& state) {
    // The lock comes before the movement check: otherwise two parallel withdrawals of one quote
    // could both find no movement and both go on. The event dates returned here later decide which
    // quote takes scarce stock first.
    state.eventDates = lockQuotes(tx, branch, quotes);
    refuseMoved(quotesWithMovement(tx, branch, quotes, QStringLiteral("S")), "retirada");
    if (demand.empty()) return;

    QSet<QString> codes;
    for (const auto& [product, perQuote] : demand) codes.insert(product);
    // Compositions of the materials, for completing a shortage.
    QHash<QString, QList<Component>>& compositions = state.compositions;
    // Sorting by NRSEQPROD fixes the order of the components within a material, and the plan keeps
    // that order in the postings it adds for them.
    forEachSlice(tx,
                 QStringLiteral("SELECT CDPRODUTO, CDCOMPONENTE, QTCOMPONENTE FROM COMPPROD "
                                "WHERE CDPRODUTO IN (%1) ORDER BY CDPRODUTO, NRSEQPROD"),
                 {}, QStringList(codes.begin(), codes.end()), [&](const Cursor& c) {
                     compositions[c.text(0)].append({c.text(1), c.int64(2)});
                 });
    // Components are loaded with the materials because the plan tests whether they are active,
    // have a place and have enough stock. Their stock rows must also be locked in the same step as
    // those of the materials.
    QSet<QString> all = codes;
    for (const auto& comps : std::as_const(compositions))
        for (const Component& c : comps) all.insert(c.code);
    state.products = loadProducts(tx, branch, all);

    QList<StockKey> keys;
    // A product without a place has no stock row to lock. It stays in state.products, so the plan
    // can still report it or reject it as a component.
    for (const ProductInfo& p : std::as_const(state.products))
        if (p.hasLocation) keys << StockKey{p.almox, p.local, p.code};
    state.stock = lockStock(tx, branch, keys, false);
}

// Builds each row in the order listFields declares the fields. Quantities are held in thousandths
// and leave through fromMil, so 1500 is answered as 1.5.
DataPacket listPacket(const QList<ListedProduct>& listed, bool code, bool stock) {
    DataPacket p(listFields(code, stock));
    for (const ListedProduct& l : listed) {
        QVariantList row;
        if (code) row << l.code;
        row << l.tree << l.name;
        if (stock) row << fromMil(l.stock);
        p.appendRow(row);
    }
    return p;
}

// The caller reads the answer by position: not withdrawn, partial, completed, without place, the
// flag, inactive. Only the first two packets carry the stock quantity, and the list without place
// omits the product code as well.
QVariantList answerOf(const WithdrawalPlan& plan) {
    return QVariantList{packetValue(listPacket(plan.notWithdrawn, true, true)),
                        packetValue(listPacket(plan.partial, true, true)),
                        packetValue(listPacket(plan.completed, true, false)),
                        packetValue(listPacket(plan.noLocation, false, false)),
                        plan.flag,
                        packetValue(listPacket(plan.inactive, true, false))};
}

}  // namespace

// Works in two transactions. The first reads and checks the request and merges its rows into
// demand; the second locks, reads the stock, plans and writes. Whatever can change between the two
// is read again in the second, so the early checks spare the write lock but do not replace the
// later ones.
QVariantList getRetEst(Database& db, const CallContext& ctx, const DataPacket& quotePacket,
                       const DataPacket& materials, const QString& branchArg) {
    const int fBranch = requireField(materials, QStringLiteral("CDFILIAL"));
    const int fQuote = requireField(materials, QStringLiteral("NRRETIRADAORE"));
    const int fProduct = requireField(materials, QStringLiteral("CDPRODUTO"));
    const int fQty = requireField(materials, QStringLiteral("QTMOVIITRETIORE"));
    // The text column is optional: a negative index means the packet lacks it, and the plan then
    // uses its default text. The four fields above are required.
    const int fText = materials.fieldIndex(QStringLiteral("DSLANCESTQ"));

    // What depends only on the request and on data the server never changes is checked before the write
    // transaction, which on SQLite holds the database's one write lock from its first statement.
    QString branch;
    // These live outside the lambda because the write transaction uses them after the read
    // transaction has ended.
    QStringList quotes;
    Demands demand;  // per material, per quote
    bool typeSet = false;
    db.transact(Database::Mode::Read, [&](Transaction& tx) {
        branch = checkBranch(tx, ctx, branchArg);
        quotes = quotesOf(quotePacket, branch);
        const QSet<QString> quoteSet(quotes.begin(), quotes.end());
        // demand outlives the lambda, so if the transaction is run again the quantities of the
        // first run must go, or they would be added twice.
        demand.clear();
        for (int r = 0; r < materials.rowCount(); ++r) {
            const qint64 qty = quantityArg(materials.value(r, fQty), QStringLiteral("QTMOVIITRETIORE"));
            // Rows without a positive quantity are skipped before the branch and quote checks, so
            // such a row does not cause a refusal even when its quote is not in the list.
            if (qty <= 0) continue;
            const QString quote = normalizeQuote(text(materials, r, fQuote));
            if (normalizeBranch(text(materials, r, fBranch)) != branch || !quoteSet.contains(quote))
                throw RpcError(
                    ErrorCode::Refused,
                    QStringLiteral("A matéria prima da linha %1 não pertence a um orçamento da lista.")
                        .arg(r + 1));
            const QString product = text(materials, r, fProduct);
            // Repeated rows of one material and quote are merged: 1500 and 500 thousandths become
            // one demand of 2000. The first text that is not empty is kept.
            Demand& d = demand[product][quote];
            d.quote = quote;
            d.qty += qty;
            if (fText >= 0 && d.text.isEmpty()) d.text = text(materials, r, fText);
        }
        // With no type set, the lambda ends here and the remaining checks are skipped, because
        // nothing will be withdrawn.
        typeSet = !withdrawalTypeOf(tx, branch).isEmpty();
        if (!typeSet) return;
        // An early look at the same conditions readWithdrawalState tests under the write
        // transaction. It refuses a repeated withdrawal without taking the write lock, but another
        // call may still withdraw the quote before the second check.
        lockQuotes(tx, branch, quotes, false);
        refuseMoved(quotesWithMovement(tx, branch, quotes, QStringLiteral("S")), "retirada");
        QList<std::pair<QString, QString>> pairs;
        for (const auto& [product, perQuote] : demand)
            for (const auto& [quote, d] : perQuote) pairs.append({quote, product});
        if (!pairs.isEmpty()) refuseUnneeded(tx, branch, quotes, pairs);
    });

    // Without a withdrawal type the client shows why, and nothing is written.
    if (!typeSet) return answerOf(planWithdrawal(demand, WithdrawalState{}));

    // Read, plan, write: the plan itself touches no database.
    return db.transact(Database::Mode::Write, [&](Transaction& tx) {
        WithdrawalState state;
        // Read again because the setting may have been cleared since the first transaction. If it
        // is now empty, the state stays empty, the plan has no postings, writeDocuments returns at
        // once and the answer is that of an empty plan.
        state.withdrawalType = withdrawalTypeOf(tx, branch);
        if (!state.withdrawalType.isEmpty()) readWithdrawalState(tx, branch, quotes, demand, state);
        const WithdrawalPlan plan = planWithdrawal(demand, state);
        writeDocuments(tx, ctx, branch, QStringLiteral("S"), state.withdrawalType, plan.postings);
        return answerOf(plan);
    });
}

namespace {

// A product row of an entry: what to post into the stock for an item of a quote.
struct EntryRow {
    QString quote;
    // The item number within the quote; requireQuoteItems checks it together with the product, and
    // it ends up in NRITORCAEVE of the document's item.
    int item;
    QString product;
    qint64 qty;
    QString text;
};

// Where the products' packet holds what an entry reads; a field missing refuses it before anything is read.
struct EntryFields {
    // Members are initialised in the order of their declaration, so with several fields missing
    // the first in that order is the one refused. DSLANCESTQ is optional and gets a negative index
    // when absent.
    explicit EntryFields(const DataPacket& p)
        : branch(requireField(p, QStringLiteral("CDFILIAL"))),
          quote(requireField(p, QStringLiteral("NRRETIRADAORE"))),
          item(requireField(p, QStringLiteral("NRITEMRETIORE"))),
          product(requireField(p, QStringLiteral("CDPRODUTO"))),
          qty(requireField(p, QStringLiteral("QTMOVIITRETIORE"))),
          text(p.fieldIndex(QStringLiteral("DSLANCESTQ"))) {}
    int branch, quote, item, product, qty, text;
};

// The rows of the products' packet with a quantity, each of an item of the branch's listed quotes;
// their products go into *codes.
QList<EntryRow> entryRows(const DataPacket& productPacket, const EntryFields& f, const QString& branch,
                          const QSet<QString>& quoteSet, QSet<QString>* codes) {
    const int fBranch = f.branch, fQuote = f.quote, fItem = f.item, fProduct = f.product, fQty = f.qty,
              fText = f.text;
    QList<EntryRow> rows;
    for (int r = 0; r < productPacket.rowCount(); ++r) {
        const qint64 qty = quantityArg(productPacket.value(r, fQty), QStringLiteral("QTMOVIITRETIORE"));
        if (qty <= 0) continue;
        const QString quote = normalizeQuote(text(productPacket, r, fQuote));
        bool ok = false;
        // An item that is not a whole number leaves ok false and is refused like a row of a
        // foreign quote.
        const int item = text(productPacket, r, fItem).toInt(&ok);
        if (normalizeBranch(text(productPacket, r, fBranch)) != branch || !quoteSet.contains(quote) || !ok)
            throw RpcError(
                ErrorCode::Refused,
                QStringLiteral("O produto da linha %1 não pertence a um orçamento da lista.").arg(r + 1));
        // Unlike the demand of a withdrawal, rows are not merged: two rows for the same item
        // become two postings, and so two item rows and two ledger rows.
        rows.append({quote, item, text(productPacket, r, fProduct), qty,
                     fText >= 0 ? text(productPacket, r, fText) : QString()});
        codes->insert(rows.last().product);
    }
    return rows;
}

// Every row must be an item of its quote with that product.
void requireQuoteItems(Transaction& tx, const QString& branch, const QStringList& quotes,
                       const QList<EntryRow>& rows) {
    // Quote, item and product are joined into one key, so each row is checked by a hash lookup
    // instead of a query. The item passes through a number on both sides, so "03" in the packet
    // still matches item 3.
    QSet<QString> itemKeys;
    forEachSlice(tx,
                 QStringLiteral("SELECT NRORCAEVENTO, NRITORCAEVE, CDPRODUTO FROM ITORCAEVENTO "
                                "WHERE CDFILIAL = ? AND NRORCAEVENTO IN (%1)"),
                 {branch}, quotes, [&](const Cursor& q) {
                     itemKeys.insert(q.text(0) + u'|' + QString::number(q.int64(1)) + u'|' + q.text(2));
                 });
    for (const EntryRow& r : rows)
        if (!itemKeys.contains(r.quote + u'|' + QString::number(r.item) + u'|' + r.product))
            throw RpcError(ErrorCode::Refused, QStringLiteral("O produto %1 não é o item %2 do orçamento %3.")
                                                   .arg(r.product)
                                                   .arg(r.item)
                                                   .arg(r.quote));
}

}  // namespace

// Does everything in one write transaction: check the packets, lock the quotes, refuse those
// already entered, check the items, then post what can be posted. The answer holds the products
// without a place first, then the inactive ones; products in either list do not stop the rest from
// being entered.
QVariantList setLancEst(Database& db, const CallContext& ctx, const DataPacket& productPacket,
                        const DataPacket& quotePacket, const QString& branchArg) {
    const EntryFields fields(productPacket);
    return db.transact(Database::Mode::Write, [&](Transaction& tx) {
        const QString branch = checkBranch(tx, ctx, branchArg);
        // Both packets are created inside the lambda, so a repeated run starts with empty lists.
        DataPacket noLocation(listFields(false, false)), inactive(listFields(true, false));
        const QStringList quotes = quotesOf(quotePacket, branch);
        const QSet<QString> quoteSet(quotes.begin(), quotes.end());
        QSet<QString> codes;
        const QList<EntryRow> rows = entryRows(productPacket, fields, branch, quoteSet, &codes);

        lockQuotes(tx, branch, quotes);
        refuseMoved(quotesWithMovement(tx, branch, quotes, QStringLiteral("E")), "entrada");
        // An entry without quantities still passes through the lock and the check for an earlier
        // entry, then answers two empty lists and writes nothing.
        if (rows.isEmpty()) return QVariantList{packetValue(noLocation), packetValue(inactive)};
        requireQuoteItems(tx, branch, quotes, rows);

        // Inactive products and those without a place are listed once each and posted not at all.
        const QHash<QString, ProductInfo> products = loadProducts(tx, branch, codes);
        QSet<QString> listed;
        QList<Posting> postings;
        QList<StockKey> keys;
        for (const EntryRow& r : rows) {
            // On a const QHash, operator[] returns a copy, which this reference keeps alive for
            // the length of the loop body.
            const ProductInfo& p = products[r.product];
            if (!p.active || !p.hasLocation) {
                if (!listed.contains(p.code)) {
                    listed.insert(p.code);
                    // Inactive is tested first, so a product that is inactive and also has no
                    // place appears in the inactive list only.
                    if (!p.active)
                        inactive.appendRow({p.code, p.tree, p.name});
                    else
                        noLocation.appendRow({p.tree, p.name});
                }
                continue;
            }
            const StockKey key{p.almox, p.local, p.code};
            keys << key;
            // Product and origin are the same, since an entry replaces nothing, and the quote item
            // is filled in, whereas withdrawal postings carry -1.
            postings.append({r.quote, p.code, p.code, r.item, key, r.qty,
                             r.text.isEmpty() ? QString::fromUtf8(kDefaultEntryText) : r.text});
        }
        // The quantities returned are not used, because an entry only adds to the stock. The call
        // is needed for the locks, taken after those on the quotes.
        lockStock(tx, branch, keys, true);
        writeDocuments(tx, ctx, branch, QStringLiteral("E"), QVariant(), postings);
        return QVariantList{packetValue(noLocation), packetValue(inactive)};
    });
}

namespace {

// The uncancelled document of each marked quote, locked; a quote without one refuses the cancellation,
// saying whether it was cancelled already or never had one.
QHash<QString, qint64> documentsToCancel(Transaction& tx, const QString& branch, const QString& kind,
                                         const QString& what, const QStringList& quotes) {
    // Rows arrive by ascending document number and insert overwrites, so the highest number would
    // be kept if a quote had more than one open document. The forUpdate suffix must stay at the
    // end, after ORDER BY.
    QHash<QString, qint64> docs;
    forEachSlice(tx,
                 QStringLiteral("SELECT NRORCAEVENTO, NRMOVIESTQ FROM MOVIESTQ WHERE CDFILIAL = ? AND "
                                "IDTPMOVI = ? AND IDCANCELADO = 'N' AND NRORCAEVENTO IN (%1) "
                                "ORDER BY NRMOVIESTQ") +
                     tx.dialect().forUpdate(),
                 {branch, kind}, quotes, [&](const Cursor& q) { docs.insert(q.text(0), q.int64(1)); });
    QStringList missing;
    for (const QString& q : quotes)
        if (!docs.contains(q)) missing << q;
    if (missing.isEmpty()) return docs;
    const QStringList part = missing.mid(0, kInListChunk);  // enough to tell which refusal it is
    Params binds{branch, kind};
    for (const QString& q : part) binds << q;
    // DISTINCT is needed because a quote can be moved and cancelled more than once, and the
    // message should name it once.
    Cursor q = tx.exec(
        QStringLiteral("SELECT DISTINCT NRORCAEVENTO FROM MOVIESTQ WHERE CDFILIAL = ? AND "
                       "IDTPMOVI = ? AND IDCANCELADO = 'S' AND NRORCAEVENTO IN (%1) ORDER BY NRORCAEVENTO")
            .arg(marks(part.size())),
        binds);
    QStringList cancelled;
    while (q.next()) cancelled << q.text(0);
    // When some quotes were cancelled and others never had a document, the message names only the
    // cancelled ones. In both cases the whole request is refused, including quotes that could have
    // been cancelled.
    if (!cancelled.isEmpty())
        throw RpcError(ErrorCode::Refused,
                       QStringLiteral("A %1 dos seguintes orçamentos já foi cancelada: %2.")
                           .arg(what, joinQuotes(cancelled)));
    throw RpcError(ErrorCode::Refused,
                   QStringLiteral("Os seguintes orçamentos não possuem %1 no estoque: %2.")
                       .arg(what, joinQuotes(missing)));
}

// A ledger row a document posted, not yet reversed.
struct Original {
    qint64 id;
    StockKey key;
    // Signed as in the ledger: negative for a withdrawal, positive for an entry.
    qint64 qty;
    qint64 doc;
    int item;
};

// The first condition on NRLANCESTORNO leaves out rows that are themselves reversals, the NOT
// EXISTS those that a later row already reverses. Without both, a quantity could be returned
// twice.
QList<Original> postedRows(Transaction& tx, const QList<qint64>& docIds) {
    QList<Original> originals;
    forEachSlice(tx,
                 QStringLiteral("SELECT L.NRLANCESTQ, L.CDALMOX, L.CDLOCAL, L.CDPRODUTO, L.QTLANCESTQ, "
                                "L.NRMOVIESTQ, L.NRITMOVIESTQ FROM LANCESTQ L WHERE L.NRMOVIESTQ IN (%1) "
                                "AND L.NRLANCESTORNO IS NULL AND NOT EXISTS (SELECT 1 FROM LANCESTQ R "
                                "WHERE R.NRLANCESTORNO = L.NRLANCESTQ) ORDER BY L.NRLANCESTQ"),
                 {}, docIds, [&](const Cursor& l) {
                     originals.append(
                         {l.int64(0), {l.text(1), l.text(2), l.text(3)}, l.int64(4), l.int64(5), l.int32(6)});
                 });
    return originals;
}

// Locks the places' stock and refuses a reversal that would leave one negative: the goods entered have
// been used since.
void checkReversible(Transaction& tx, const QString& branch, const QHash<StockKey, qint64>& deltas,
                     const QList<StockKey>& keys) {
    const QHash<StockKey, qint64> stock = lockStock(tx, branch, keys, false);
    QList<StockKey> sorted = deltas.keys();
    // Hash order varies, so the keys are sorted to make the refusal name the same product each
    // time when several fall short.
    std::sort(sorted.begin(), sorted.end());
    for (const StockKey& k : std::as_const(sorted)) {
        // If 5000 were entered and 3000 are left, the delta is -5000, the sum is -2000 and the
        // call is refused, showing 3.000 and 5.000. Cancelling a withdrawal has positive deltas,
        // so it fails only if the stock is below zero by more than the amount returned.
        if (stock.value(k) + deltas.value(k) >= 0) continue;
        Cursor p = tx.exec(QStringLiteral("SELECT CDARVPROD, NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = ?"),
                           {k.product});
        const QString name = p.next() ? p.text(0) + QStringLiteral(" - ") + p.text(1) : k.product;
        throw RpcError(
            ErrorCode::Refused,
            QStringLiteral("Não é possível cancelar a entrada: o estoque do produto %1 é %2, menor "
                           "que a quantidade a estornar (%3).")
                .arg(name, QString::number(fromMil(stock.value(k)), 'f', 3),
                     QString::number(fromMil(-deltas.value(k)), 'f', 3)));
    }
}

// Marks the documents cancelled by this operator now; one that another transaction cancelled first
// makes this one run again.
void cancelDocuments(Transaction& tx, const CallContext& ctx, const QString& now,
                     const QList<qint64>& docIds) {
    QList<Params> cancels;
    cancels.reserve(docIds.size());
    for (qint64 d : docIds) cancels.append({ctx.operatorCode, now, d});
    const std::vector<qint64> changed =
        tx.execMany(QStringLiteral("UPDATE MOVIESTQ SET IDCANCELADO = 'S', CDOPERCANC = ?, DTCANCEL = ? "
                                   "WHERE NRMOVIESTQ = ? AND IDCANCELADO = 'N'"),
                    cancels);
    // Each update must change exactly one row. The IDCANCELADO = 'N' condition yields 0 for a
    // document already cancelled, and a missing count is treated the same way.
    for (qsizetype i = 0; i < docIds.size(); ++i)
        if (size_t(i) >= changed.size() || changed[size_t(i)] != 1)
            throw DbError(QStringLiteral("MOVIESTQ %1 cancelado por outra transação").arg(docIds[i]), true);
}

}  // namespace

// Cancels by adding opposite ledger rows rather than deleting the posted ones. Quotes are locked
// first, then the documents, then the stock; the reversal is checked against the locked stock
// before the first write.
void setCancela(Database& db, const CallContext& ctx, const DataPacket& quotePacket, const QString& kindArg,
                const QString& branchArg) {
    // Blanks and lower case are accepted, so " s " counts as "S". Other values are refused before
    // a transaction is opened.
    const QString kind = kindArg.trimmed().toUpper();
    if (kind != QLatin1String("S") && kind != QLatin1String("E"))
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("Tipo de movimento deve ser \"S\" ou \"E\"."));
    const bool withdrawal = kind == QLatin1String("S");
    const QString what = withdrawal ? QStringLiteral("retirada") : QStringLiteral("entrada");

    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        const QString branch = checkBranch(tx, ctx, branchArg);
        const QStringList quotes = quotesOf(quotePacket, branch, true);
        if (quotes.isEmpty())
            throw RpcError(ErrorCode::Refused, QStringLiteral("Nenhum orçamento marcado para cancelamento."));
        lockQuotes(tx, branch, quotes);
        const QHash<QString, qint64> docs = documentsToCancel(tx, branch, kind, what, quotes);

        // The rows those documents posted, not yet reversed: reversed by what was posted then.
        QList<qint64> docIds = docs.values();
        // values() follows hash order; sorting makes the documents be updated in ascending number
        // every time.
        std::sort(docIds.begin(), docIds.end());
        const QList<Original> originals = postedRows(tx, docIds);
        QHash<StockKey, qint64> deltas;
        QList<StockKey> keys;
        for (const Original& o : originals) {
            // The change is the opposite of what was posted: a withdrawal row of -2500 adds 2500
            // back. Rows of one place add up, while keys may hold that place several times.
            deltas[o.key] -= o.qty;
            keys << o.key;
        }
        checkReversible(tx, branch, deltas, keys);

        const QString now = nowText();
        const QString reversalText = withdrawal ? QStringLiteral("Cancelamento de retirada")
                                                : QStringLiteral("Cancelamento de entrada");
        QList<Params> ledger;
        ledger.reserve(originals.size());
        // Each reversal keeps the document and item of its original and stores the original's id
        // in NRLANCESTORNO. That link is what makes postedRows skip both rows from then on.
        for (const Original& o : originals)
            ledger.append({branch, o.key.almox, o.key.local, o.key.product, -o.qty, ctx.operatorCode, now,
                           o.doc, o.item, o.id, reversalText});
        tx.insertRows(
            QStringLiteral("INSERT INTO LANCESTQ (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTLANCESTQ, "
                           "CDOPERADOR, DTLANCESTQ, NRMOVIESTQ, NRITMOVIESTQ, NRLANCESTORNO, DSLANCESTQ)"),
            11, ledger);
        applyStock(tx, branch, deltas);
        cancelDocuments(tx, ctx, now, docIds);
    });
}

}  // namespace ore::server::stock
