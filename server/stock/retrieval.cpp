// The read-only operations: quotes with their products, raw materials, composition for the report.

#include "server/db/packetwriter.h"
#include "server/stock/common.h"

#include <algorithm>
#include <numeric>

namespace ore::server::stock {

using namespace detail;

namespace {

// Answers four read requests, each in its own read transaction: quotes with their products, raw
// materials per quote, a plain quote list, and a composition report. Each builds one SQL
// condition, lets the code filter drop rows as they are fetched, and fills packets by position, so
// field lists and writing order must agree. The raw-material answer walks product trees in memory
// and sums them quote by quote, which needs the items to arrive grouped by quote. The composition
// report explodes the trees in SQL instead and attaches components to finished products by an item
// key, so the finished products must be read first.
QList<PacketField> quoteFields() {
    return {dateTime("DTEVENTO"),
            str("CDFILIAL", 4),
            str("NRORCAEVENTO", 10),
            str("CDCLIENTE", 21),
            str("NMFANTCLIE", 50),
            str("IDSITUORCEVE", 1),
            str("CDTPSERVEVEN", 3),
            str("CDTIPOEVENTO", 3),
            fixed("IDTPORCAEVEN", 1),
            str("NMTPSERVEVEN", 30),
            str("NMTIPOEVENTO", 30),
            fixed("IDCHECK", 1),
            flt("ENT"),
            flt("SAI"),
            flt("QTSIT")};
}

QList<PacketField> productFields() {
    return {str("CDPRODUTO", 10),     str("CDARVPROD", 20),      str("NMPRODUTO", 50),
            str("SGUNIDADE", 10),     flt("QTITEMORCEVE"),       flt("QTMOVIITRETIORE"),
            str("IDLANCRETIORE", 1),  str("TIDLANCRETIORE", 10), str("CDFILIAL", 4),
            str("NRRETIRADAORE", 10), str("NRITEMRETIORE", 5),   str("DSLANCESTQ", 60)};
}

// The first eleven fields are those of productFields(), in the same order; stock, warehouse and
// location come before the note. MaterialRows::flush() writes the cells in this sequence.
QList<PacketField> materialFields() {
    return {str("CDPRODUTO", 10),     str("CDARVPROD", 20),      str("NMPRODUTO", 50),
            str("SGUNIDADE", 10),     flt("QTITEMORCEVE"),       flt("QTMOVIITRETIORE"),
            str("IDLANCRETIORE", 1),  str("TIDLANCRETIORE", 10), str("CDFILIAL", 4),
            str("NRRETIRADAORE", 10), str("NRITEMRETIORE", 5),   flt("QTESTOQUE"),
            str("CDALMOX", 6),        str("CDLOCAL", 6),         str("DSLANCESTQ", 60)};
}

// The text refers to the alias O, so the query around it must name ORCAEVENTO that way. The extra
// condition lands inside the parentheses, where it can use M, and must start with " AND".
// Cancelled movements do not count.
QString movementExists(const char* kind, const QString& extra = {}) {
    return QStringLiteral(
               "EXISTS (SELECT 1 FROM MOVIESTQ M WHERE M.CDFILIAL = O.CDFILIAL AND "
               "M.NRORCAEVENTO = O.NRORCAEVENTO AND M.IDTPMOVI = '%1' AND M.IDCANCELADO = 'N'%2)")
        .arg(QLatin1String(kind), extra);
}

QuoteFilter checkedFilter(Transaction& tx, const CallContext& ctx, const QuoteFilter& filter) {
    QuoteFilter f = filter;
    f.branch = checkBranch(tx, ctx, filter.branch);
    return f;
}

}  // namespace

// Both queries use the same condition and the same filter, so the products in the second packet
// belong to quotes selected for the first. The quotes' columns ENT and SAI tell whether an
// uncancelled movement of kind 'E' or 'S' exists.
QVariantList getOrcaEvento(Database& db, const CallContext& ctx, const QuoteFilter& filter) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        const SqlPart where = quoteWhere(checkedFilter(tx, ctx, filter));

        PacketWriter quotes(quoteFields());
        // The products' writer below gets the same limits again, so each packet is held to them
        // separately rather than both together.
        quotes.limit(ctx.maxAnswerRows, ctx.maxAnswerBytes);
        // All four pieces go in through one arg() call, so a percent mark inside one of them is
        // not taken for a placeholder of the next. %4 follows the last CASE without a comma
        // because the filter's columns bring their own.
        Cursor q = tx.exec(
            QStringLiteral(
                "SELECT O.DTEVENTO, O.CDFILIAL, O.NRORCAEVENTO, O.CDCLIENTE, C.NMFANTCLIE, O.IDSITUORCEVE,"
                " O.CDTPSERVEVEN, O.CDTIPOEVENTO, O.IDTPORCAEVEN, S.NMTPSERVEVEN, T.NMTIPOEVENTO,"
                " CASE WHEN %1 THEN 1 END, CASE WHEN %2 THEN 1 END%4"
                " FROM ORCAEVENTO O"
                " LEFT JOIN CLIENTE C ON C.CDCLIENTE = O.CDCLIENTE"
                " LEFT JOIN TIPOSERVEVEN S ON S.CDTPSERVEVEN = O.CDTPSERVEVEN"
                " LEFT JOIN TIPOEVENTO T ON T.CDTIPOEVENTO = O.CDTIPOEVENTO"
                " WHERE %3 ORDER BY O.DTEVENTO, O.NRORCAEVENTO")
                .arg(movementExists("E"), movementExists("S"), where.sql, CodeFilter::columns()),
            where.binds);
        while (q.next()) {
            // Columns 0 to 12 are the answer's own, so the filter's columns start at 13. In the
            // products' query below they start at 11.
            if (!where.codes.accepts(q, 13)) continue;
            // These eleven columns are selected in the order of quoteFields() and are copied as
            // they come; the four fields left are written by hand below.
            for (int c = 0; c <= 10; ++c) quotes.column(q, c);
            quotes.text(std::string_view("N"));
            // The CASE has no ELSE, so a quote without such a movement gives null, and the cell is
            // written as null rather than zero.
            if (q.isNull(11))
                quotes.null();
            else
                quotes.real(1.0);
            if (q.isNull(12))
                quotes.null();
            else
                quotes.real(1.0);
            quotes.null().endRow();
        }
        q.finish();

        PacketWriter products(productFields());
        products.limit(ctx.maxAnswerRows, ctx.maxAnswerBytes);
        // The second quantity is the one produced, or the item's own when none is recorded. The
        // 'E' mark is per item here, not per quote: the movement must have a row with this item's
        // number.
        Cursor p = tx.exec(
            QStringLiteral(
                "SELECT I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, I.QTITEMORCEVE,"
                " COALESCE(I.QTPRODUZIDA, I.QTITEMORCEVE),"
                " CASE WHEN %1 THEN 'E' END, I.CDFILIAL, I.NRORCAEVENTO, I.NRITORCAEVE, I.DSLANCESTQ%3"
                " FROM ORCAEVENTO O CROSS JOIN ITORCAEVENTO I"  // the quotes first, as in explosionCte()
                " JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                " WHERE I.CDFILIAL = O.CDFILIAL AND I.NRORCAEVENTO = O.NRORCAEVENTO AND %2 ORDER BY "
                "O.DTEVENTO, O.NRORCAEVENTO, I.NRITORCAEVE")
                .arg(movementExists(
                         "E",
                         QStringLiteral(" AND EXISTS (SELECT 1 FROM ITMOVIESTQ T WHERE "
                                        "T.NRMOVIESTQ = M.NRMOVIESTQ AND T.NRITORCAEVE = I.NRITORCAEVE)")),
                     where.sql, CodeFilter::columns()),
            where.binds);
        while (p.next()) {
            if (!where.codes.accepts(p, 11)) continue;
            products.column(p, 0).column(p, 1).column(p, 2).column(p, 3);
            products.real(fromMil(p.int64(4))).real(fromMil(p.int64(5)));
            // Column 6, the 'E' mark, fills both IDLANCRETIORE and TIDLANCRETIORE. Columns 7 and 8
            // are the branch and the quote number, which goes into NRRETIRADAORE.
            products.column(p, 6).column(p, 6).column(p, 7).column(p, 8);
            products.text(QByteArray::number(p.int64(9)).toStdString()).column(p, 10, true).endRow();
        }
        return QVariantList{QVariant::fromValue(quotes.packet()), QVariant::fromValue(products.packet())};
    });
}

namespace {

// A material as the answer writes it. Texts kept as the UTF-8 the packet stores, so that each is
// converted once, not once per row.
struct Material {
    // The QString forms of code and tree serve lookups and sorting; the byte forms next to them
    // are what goes into the packet.
    QString code, tree;
    QByteArray codeUtf8, treeUtf8, name, unit, almox, local;
    qint64 stock = 0;
    // True when the product has a PRODALMOX row at the branch. It decides whether warehouse and
    // location are written or left null; a located material may still have zero stock.
    bool located = false;
};

// The material is held as a list index, so needs are summed and sorted by small integers instead
// of by text codes. The index is valid only for the list it was made with.
struct Need {
    int material;  // in the materials' list
    qint64 mil;
};

struct QuoteItem {
    QByteArray quote;
    QString product;
    qint64 qty;
};

// A saved quantity to withdraw, with its note.
struct Saved {
    qint64 mil;
    QByteArray text;
    // False for a null note and for an empty one alike, so both are written as a null cell.
    bool hasText;
};

// Copies the cell: a string_view owns no memory, and these bytes must outlive the row they were
// read from.
QByteArray bytesOf(const Cursor& q, int c) {
    const std::string_view b = q.bytes(c);
    return QByteArray(b.data(), qsizetype(b.size()));
}

// The view stays valid only while the array lives unchanged, so it should be used at once and not
// stored.
std::string_view viewOf(const QByteArray& b) {
    return std::string_view(b.constData(), size_t(b.size()));
}

// The period's items, in the order the quotes are listed; their products, the roots of the trees, go
// into *roots.
QList<QuoteItem> quoteItems(Transaction& tx, const SqlPart& where, QSet<QString>* roots) {
    QList<QuoteItem> items;
    // The ORDER BY puts a quote's items next to each other, which MaterialRows::add() relies on to
    // see where a quote ends. The order of items inside a quote is left open, as their needs are
    // summed anyway.
    Cursor q = tx.exec(
        QStringLiteral("SELECT O.NRORCAEVENTO, I.CDPRODUTO, I.QTITEMORCEVE") + CodeFilter::columns() +
            QStringLiteral(" FROM ORCAEVENTO O CROSS JOIN ITORCAEVENTO I"
                           " WHERE I.CDFILIAL = O.CDFILIAL AND I.NRORCAEVENTO = O.NRORCAEVENTO AND ") +
            where.sql + QStringLiteral(" ORDER BY O.DTEVENTO, O.NRORCAEVENTO"),
        where.binds);
    while (q.next()) {
        if (!where.codes.accepts(q, 3)) continue;
        items.append({bytesOf(q, 0), q.text(1), q.int64(2)});
        // Runs after the filter, so the products of refused rows add no trees to load.
        roots->insert(items.last().product);
    }
    return items;
}

// The materials the trees reach, with what the branch holds of them and where; *index maps a code to
// its place in the list.
QList<Material> reachedMaterials(Transaction& tx, const QString& branch, const QStringList& reached,
                                 QHash<QString, int>* index) {
    QList<Material> materials;
    // The LEFT JOINs keep materials without a location or stock row. Formulas are left out here,
    // so they get no index, and TreeNeeds drops any code without one.
    forEachSlice(
        tx,
        QStringLiteral("SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, E.QTESTOQUE, L.CDALMOX,"
                       " L.CDLOCAL FROM PRODUTO P"
                       " LEFT JOIN PRODALMOX L ON L.CDFILIAL = ? AND L.CDPRODUTO = P.CDPRODUTO"
                       " LEFT JOIN ESTOQUE E ON E.CDFILIAL = L.CDFILIAL AND E.CDALMOX = L.CDALMOX"
                       "  AND E.CDLOCAL = L.CDLOCAL AND E.CDPRODUTO = L.CDPRODUTO"
                       " WHERE P.IDTPPROD <> 'F' AND P.CDPRODUTO IN (%1)"),
        {branch}, reached, [&](const Cursor& q) {
            Material m;
            m.code = q.text(0);
            m.codeUtf8 = bytesOf(q, 0);
            m.tree = q.text(1);
            m.treeUtf8 = bytesOf(q, 1);
            m.name = bytesOf(q, 2);
            m.unit = bytesOf(q, 3);
            m.stock = q.isNull(4) ? 0 : q.int64(4);
            m.located = !q.isNull(5);
            m.almox = bytesOf(q, 5);
            m.local = bytesOf(q, 6);
            // Recorded before the append, when the list's size is exactly the place this material
            // is about to take: the first gets 0.
            index->insert(m.code, int(materials.size()));
            materials << m;
        });
    return materials;
}

// Each material's place in the order the operator sees them (tree, then code), for sorting by number.
QList<int> materialRanks(const QList<Material>& materials) {
    // The inverse of the sorted list. With trees "03", "01", "02" the sorted indexes are 1, 2, 0,
    // so the ranks become 2, 0, 1: material 0 comes last.
    QList<int> rank(materials.size());
    QList<int> sorted(materials.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const Material& x = materials.at(a);
        const Material& y = materials.at(b);
        // The code breaks ties between equal tree codes, so materials sharing one still come out
        // in a fixed order.
        return x.tree != y.tree ? x.tree < y.tree : x.code < y.code;
    });
    for (qsizetype i = 0; i < sorted.size(); ++i) rank[sorted[i]] = int(i);
    return rank;
}

// The saved quantities to withdraw of these quotes, per quote, per material: looked up once per quote,
// then by the material's own code.
QHash<QString, QHash<QString, Saved>> savedQuantities(Transaction& tx, const SqlPart& where) {
    // The code filter is not applied here, so quotes it refused may be present. That does no harm:
    // the rows are driven by the items, and this table is only looked up for quotes that have
    // some.
    QHash<QString, QHash<QString, Saved>> saved;
    Cursor q =
        tx.exec(QStringLiteral("SELECT R.NRORCAEVENTO, R.CDPRODUTO, R.QTRETIRAR, R.DSLANCESTQ"
                               " FROM ORCAEVENTO O CROSS JOIN MATPRIMORCA R"
                               " WHERE R.CDFILIAL = O.CDFILIAL AND R.NRORCAEVENTO = O.NRORCAEVENTO AND ") +
                    where.sql,
                where.binds);
    while (q.next())
        saved[q.text(0)].insert(q.text(1), {q.int64(2), bytesOf(q, 3), !q.isNull(3) && !q.bytes(3).empty()});
    return saved;
}

// The materials already withdrawn for these quotes, per quote.
QHash<QString, QSet<QString>> withdrawnMaterials(Transaction& tx, const SqlPart& where) {
    // Collects CDPRODORIG of uncancelled movements of kind 'S'. flush() looks up the needed
    // material's code in this set, whatever other product the movement row may carry.
    QHash<QString, QSet<QString>> withdrawn;
    Cursor q = tx.exec(QStringLiteral("SELECT DISTINCT M.NRORCAEVENTO, T.CDPRODORIG"
                                      " FROM ORCAEVENTO O CROSS JOIN MOVIESTQ M"
                                      " JOIN ITMOVIESTQ T ON T.NRMOVIESTQ = M.NRMOVIESTQ"
                                      " WHERE M.CDFILIAL = O.CDFILIAL AND M.NRORCAEVENTO = O.NRORCAEVENTO"
                                      " AND M.IDTPMOVI = 'S' AND M.IDCANCELADO = 'N' AND ") +
                           where.sql,
                       where.binds);
    while (q.next()) withdrawn[q.text(0)].insert(q.text(1));
    return withdrawn;
}

// (product, quantity) of an item -> the materials of its tree, each once with its total. Each distinct
// tree is walked once.
class TreeNeeds {
public:
    TreeNeeds(const Compositions& compositions, const QHash<QString, int>& materialIndex)
        : m_compositions(compositions), m_materialIndex(materialIndex) {}

    // The reference points into the hash and may be invalidated by the next call that adds a tree,
    // so it must be used before calling again.
    const QList<Need>& of(const QString& product, qint64 qty) {
        // Quantity is part of the key because a tree cannot be scaled: each level is rounded. At
        // 333 per unit, 500 gives (166500 + 500) / 1000 = 167, while 1000 gives 333 and not 334.
        auto it = m_trees.find({product, qty});
        if (it != m_trees.end()) return *it;
        QList<Need> needs;
        walkTree(m_compositions, product, qty, [&](const Compositions::Part& p, qint64 q) {
            // Skipping a formula here drops only the formula itself; walkTree still descends into
            // it and reports its components.
            if (p.formula) return;
            const int m = m_materialIndex.value(p.code, -1);
            // A code that reachedMaterials() did not return has no place in the list and is left
            // out of the needs.
            if (m < 0) return;
            // The same material can be reached through several paths. Reached once for 200 and
            // once for 300, it ends as one need of 500. A linear search serves for the handful of
            // materials in a tree.
            for (Need& n : needs)
                if (n.material == m) {
                    n.mil += q;
                    return;
                }
            needs.append({m, q});
        });
        return *m_trees.insert({product, qty}, needs);
    }

private:
    // Both are references to the caller's objects, which must outlive this one. The index must
    // also be filled before the first call to of(), since the results are kept.
    const Compositions& m_compositions;
    const QHash<QString, int>& m_materialIndex;
    QHash<std::pair<QString, qint64>, QList<Need>> m_trees;
};

// The answer's rows, quote by quote: a quote's materials in the operator's order, each with its need,
// the quantity saved to withdraw (the need when none), whether it was withdrawn, the branch's stock and
// place, and the saved note.
class MaterialRows {
public:
    // Writer, materials and ranks are held by reference and must outlive the object; the saved and
    // withdrawn tables are taken over. The ranks must have been made from this same list of
    // materials.
    MaterialRows(PacketWriter& out, const QList<Material>& materials, const QList<int>& rank,
                 QHash<QString, QHash<QString, Saved>> saved, QHash<QString, QSet<QString>> withdrawn,
                 const QByteArray& branchUtf8)
        : m_out(out),
          m_materials(materials),
          m_rank(rank),
          m_saved(std::move(saved)),
          m_withdrawn(std::move(withdrawn)),
          m_branchUtf8(branchUtf8) {}

    // Expects the items of a quote one after another. If a quote came back later, its rows would
    // be written twice, each time with part of the need. The last quote is written only when the
    // caller calls flush() itself.
    void add(const QuoteItem& item, const QList<Need>& needs) {
        if (item.quote != m_quoteUtf8) {
            // Must run before the quote's fields change, because flush() looks up and writes the
            // quote they still name. On the first item there are no needs yet, so nothing is
            // written.
            flush();
            m_quote = QString::fromUtf8(item.quote);
            m_quoteUtf8 = item.quote;
        }
        // A missing key starts at zero, so items sharing a material add up: 1500 and 700 become
        // 2200 for the quote.
        for (const Need& n : needs) m_need[n.material] += n.mil;
    }

    // Writes the current quote's rows.
    void flush() {
        m_order = m_need.keys();
        // Compares ranks worked out once for the whole answer, so no tree or code text is compared
        // again for each quote.
        std::sort(m_order.begin(), m_order.end(), [&](int a, int b) { return m_rank[a] < m_rank[b]; });
        const auto savedIt = m_saved.constFind(m_quote);
        // Both sides of the choice are constant members, so the reference binds without copying a
        // table. The same holds for the withdrawn set below.
        const QHash<QString, Saved>& savedHere = savedIt == m_saved.cend() ? m_noneSaved : *savedIt;
        const auto withdrawnIt = m_withdrawn.constFind(m_quote);
        const QSet<QString>& withdrawnHere =
            withdrawnIt == m_withdrawn.cend() ? m_noneWithdrawn : *withdrawnIt;
        for (int i : std::as_const(m_order)) {
            const Material& m = m_materials.at(i);
            const qint64 needed = m_need.value(i);
            const auto s = savedHere.constFind(m.code);
            const bool moved = withdrawnHere.contains(m.code);
            m_out.text(viewOf(m.codeUtf8)).text(viewOf(m.treeUtf8)).text(viewOf(m.name)).text(viewOf(m.unit));
            // The first cell is the computed need, the second the saved quantity if there is one.
            // A need of 1500 with 2000 saved gives 1.5 and 2. A saved zero also counts, because
            // the row's presence decides and not its value.
            m_out.real(fromMil(needed)).real(fromMil(s == savedHere.cend() ? needed : s->mil));
            if (moved)
                m_out.text(std::string_view("S")).text(std::string_view("S"));
            else
                m_out.null().null();
            // The null is the item number: the row sums a material over all the quote's items, so
            // no single item fits it.
            m_out.text(viewOf(m_branchUtf8)).text(viewOf(m_quoteUtf8)).null().real(fromMil(m.stock));
            if (m.located)
                m_out.text(viewOf(m.almox)).text(viewOf(m.local));
            else
                m_out.null().null();
            if (s != savedHere.cend() && s->hasText)
                m_out.text(viewOf(s->text));
            else
                m_out.null();
            m_out.endRow();
        }
        // The next quote must start from zero. It also means that a second flush() in a row writes
        // nothing.
        m_need.clear();
    }

private:
    PacketWriter& m_out;
    const QList<Material>& m_materials;
    const QList<int>& m_rank;
    const QHash<QString, QHash<QString, Saved>> m_saved;
    const QHash<QString, QSet<QString>> m_withdrawn;
    const QByteArray m_branchUtf8;
    const QHash<QString, Saved> m_noneSaved;
    const QSet<QString> m_noneWithdrawn;
    QString m_quote;
    QByteArray m_quoteUtf8;
    QHash<int, qint64> m_need;  // material -> total of the current quote
    QList<int> m_order;
};

}  // namespace

// A quote's materials are the sum of its items' trees, and an item's tree depends only on its product and
// quantity. So each distinct tree is walked once, here, from the compositions read in one query (a recursive
// query walking 30,000 distinct trees cost the engines most of a retrieval); a few set queries hand over the
// items, the materials, the saved quantities and the withdrawn materials, put together here per quote.
// Grouping and ordering ~100,000 (quote, material) rows by their text keys cost both engines several seconds;
// here only each quote's own handful of materials is ordered.
data::DataPacket getMateriaPrima(Database& db, const CallContext& ctx, const QuoteFilter& filter) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        const QuoteFilter checked = checkedFilter(tx, ctx, filter);
        const SqlPart where = quoteWhere(checked);
        QSet<QString> roots;
        // Fills the roots as it reads, so it has to come before the compositions are loaded; these
        // in turn decide which materials are queried.
        const QList<QuoteItem> items = quoteItems(tx, where, &roots);
        // Only the trees of those products are read, and only the materials they reach.
        const Compositions compositions = loadCompositions(tx, roots);
        QHash<QString, int> materialIndex;
        const QList<Material> materials =
            reachedMaterials(tx, checked.branch, materialsReached(compositions), &materialIndex);
        const QList<int> rank = materialRanks(materials);
        TreeNeeds trees(compositions, materialIndex);

        PacketWriter out(materialFields());
        // Set before the first row is added, so that it covers the whole answer.
        out.limit(ctx.maxAnswerRows, ctx.maxAnswerBytes);
        auto saved = savedQuantities(tx, where);
        auto withdrawn = withdrawnMaterials(tx, where);
        MaterialRows rows(out, materials, rank, std::move(saved), std::move(withdrawn),
                          checked.branch.toUtf8());
        for (const QuoteItem& item : std::as_const(items)) rows.add(item, trees.of(item.product, item.qty));
        // add() writes a quote only when the next one begins, so without this call the last quote
        // would be missing. With no items it writes nothing and the packet has only its fields.
        rows.flush();
        return out.packet();
    });
}

namespace {

// The report's quotes: the period, the quote interval unless every quote, the clients unless every
// client, the branch asked or every branch the operator may use.
SqlPart compositionWhere(Transaction& tx, const CallContext& ctx, const QStringList& clientCodes,
                         bool everyClient, bool everyQuote, const QString& nrFrom, const QString& nrTo,
                         const QDateTime& dateFrom, const QDateTime& dateTo, const QString& branch) {
    // A condition that is always true lets each part below be appended with AND, whichever parts
    // are used. Binds are added along with their question marks, so the two orders stay equal.
    SqlPart where;
    where.sql = QStringLiteral("1 = 1");
    if (dateFrom.isValid()) {
        where.sql += QStringLiteral(" AND O.DTEVENTO >= ?");
        where.binds << dateText(dateFrom.date());
    }
    // The bound is inclusive and only its date counts; the time of day in dateTo is dropped.
    if (dateTo.isValid()) {
        where.sql += QStringLiteral(" AND O.DTEVENTO <= ?");
        where.binds << dateText(dateTo.date());
    }
    if (!everyQuote) {
        // A number that normalizes to nothing sets no bound, so the interval may be open at either
        // end.
        if (!normalizeQuote(nrFrom).isEmpty()) {
            where.sql += QStringLiteral(" AND O.NRORCAEVENTO >= ?");
            where.binds << normalizeQuote(nrFrom);
        }
        if (!normalizeQuote(nrTo).isEmpty()) {
            where.sql += QStringLiteral(" AND O.NRORCAEVENTO <= ?");
            where.binds << normalizeQuote(nrTo);
        }
    }
    if (!everyClient) inList(where, QStringLiteral("O.CDCLIENTE"), clientCodes, &where.codes.clients);
    if (branch.trimmed().isEmpty())
        inList(where, QStringLiteral("O.CDFILIAL"), ctx.allowedBranches);
    else
        inList(where, QStringLiteral("O.CDFILIAL"), {checkBranch(tx, ctx, branch)});
    return where;
}

// What both of the report's queries select, by name: the finished products' rows select the item's
// product and quantity, the components' rows their own, and both the finished product they belong to.
enum CompColumn {
    // These numbers are the column positions of compositionSelect(), so a new column needs its
    // place here and in the list there, at the same position.
    kBranch,
    kQuote,
    kItem,
    kProduct,
    kTree,
    kName,
    kUnit,
    kWarehouse,
    kLocation,
    kQty,
    kGuests,
    kPersonType,
    kTradeName,
    kCompanyName,
    kRegistration,
    kOrigin,
    kTime,
    kDate,
    kBranchName,
    kCost,
    kService,
    kEvent,
    kClient,
    // The item's own product in both queries. In a component's row it differs from kProduct and
    // names the finished product the component belongs to.
    kFinished,
    kColumns
};
static_assert(kService + 1 == kEvent && kEvent + 1 == kClient, "CodeFilter::accepts reads three in a row");

// The expressions use the aliases O, I, P, L, S, C and F, so the FROM part added by the caller
// must define them all. An expression too many does not compile, but one too few leaves an empty
// entry in the SQL.
QString compositionSelect(const char* product, const char* qty) {
    const char* const exprs[kColumns] = {
        "O.CDFILIAL",     "O.NRORCAEVENTO", "I.NRITORCAEVE",  product,          "P.CDARVPROD",
        "P.NMPRODUTO",    "P.SGUNIDADE",    "L.DSALMOXARIFE", "S.DSLOCALESTOQ", qty,
        "O.QTCONVORCEVE", "C.IDTPIJURCLIE", "C.NMFANTCLIE",   "C.NMRAZSOCCLIE", "C.NRINSJURCLIE",
        "O.IDTPORCAEVEN", "O.HORAEVENTO",   "O.DTEVENTO",     "F.NMFILIAL",     "P.VRCUSTO",
        "O.CDTPSERVEVEN", "O.CDTIPOEVENTO", "O.CDCLIENTE",    "I.CDPRODUTO"};
    QStringList list;
    for (const char* e : exprs) list << QString::fromLatin1(e);
    return QStringLiteral("SELECT ") + list.join(QStringLiteral(", "));
}

// The product of a row (%1), its branch, client and place.
const char* const kCompositionJoins =
    " JOIN PRODUTO P ON P.CDPRODUTO = %1"
    " JOIN FILIAL F ON F.CDFILIAL = O.CDFILIAL"
    " LEFT JOIN CLIENTE C ON C.CDCLIENTE = O.CDCLIENTE"
    " LEFT JOIN PRODALMOX A ON A.CDFILIAL = O.CDFILIAL AND A.CDPRODUTO = P.CDPRODUTO"
    " LEFT JOIN ALMOXARIFADO L ON L.CDFILIAL = A.CDFILIAL AND L.CDALMOX = A.CDALMOX"
    " LEFT JOIN LOCALESTOQ S ON S.CDFILIAL = A.CDFILIAL AND S.CDALMOX = A.CDALMOX AND S.CDLOCAL = A.CDLOCAL";

// Shared by both queries. The components' query appends level and tree code, which orders the rows
// inside an item.
const char* const kCompositionOrder = " ORDER BY O.DTEVENTO, O.CDFILIAL, O.NRORCAEVENTO, I.NRITORCAEVE";

// The 28 fields must stay in the order compositionRow() returns its values; note that the upper
// bounds come before the lower ones.
DataPacket compositionPacket() {
    return DataPacket(
        {str("CDFILIAL", 4),    str("CDPRODACAB", 10),   str("CDPRODUTO", 10),    str("CDARVPROD", 20),
         str("NMPRODUTO", 50),  str("SGUNIDADE", 10),    str("DSALMOXARIFE", 30), str("DSLOCALESTOQ", 30),
         flt("QTDE"),           flt("VRCUSTOCOMP"),      integer("VRCONTADOR"),   str("IDPRODACABADO", 1),
         str("NRSEQPROD", 4),   integer("VRCONCOMP"),    flt("QTCONVORCEVE"),     str("IDTPIJURCLIE", 1),
         str("NMFANTCLIE", 50), str("NMRAZSOCCLIE", 50), str("NRINSJURCLIE", 20), fixed("IDTPORCAEVEN", 1),
         str("HORAEVENTO", 5),  dateTime("DTEVENTO"),    str("NRORCAEVENTO", 10), str("NMFILIAL", 30),
         dateTime("DTEVENFIN"), dateTime("DTEVENINI"),   str("NRORCAFIN", 10),    str("NRORCAINI", 10)});
}

// What every row of the report repeats: the bounds it was asked for.
struct CompositionBounds {
    // Kept as they were asked, not normalized, and repeated in the rows even when the request for
    // every quote leaves the numbers out of the condition.
    QString nrFrom, nrTo;
    QDateTime dateFrom, dateTo;
};

// One finished product of the quotes: its row, completed after its components.
struct CompositionGroup {
    // Held back until the components are read, because its cost and count cells are known only
    // then.
    QVariantList head;
    // Thousandths, the sum of the components' costs after each was rounded, so the total equals
    // what the rows above it show.
    qint64 cost = 0;
    int components = 0;
};

// Keeps a null cell null in the report instead of turning it into an empty text.
QVariant textOf(const Cursor& q, int c) {
    return q.isNull(c) ? QVariant() : QVariant(q.text(c));
}

// Builds both kinds of row, so their shared cells cannot drift apart. The flag is "S" for a
// finished product and "N" for a component. The guest count is passed on as it is, while quantity
// and cost are converted from thousandths.
QVariantList compositionRow(const Cursor& q, const CompositionBounds& bounds, qint64 qty, qint64 cost,
                            int counter, const char* flag, const QString& seq, int group) {
    return {textOf(q, kBranch),
            textOf(q, kFinished),
            textOf(q, kProduct),
            textOf(q, kTree),
            textOf(q, kName),
            textOf(q, kUnit),
            textOf(q, kWarehouse),
            textOf(q, kLocation),
            fromMil(qty),
            fromMil(cost),
            counter,
            QString::fromLatin1(flag),
            seq,
            group,
            double(q.int64(kGuests)),
            textOf(q, kPersonType),
            textOf(q, kTradeName),
            textOf(q, kCompanyName),
            textOf(q, kRegistration),
            textOf(q, kOrigin),
            textOf(q, kTime),
            readDate(textOf(q, kDate)),
            textOf(q, kQuote),
            textOf(q, kBranchName),
            bounds.dateTo.isValid() ? QVariant(bounds.dateTo) : QVariant(),
            bounds.dateFrom.isValid() ? QVariant(bounds.dateFrom) : QVariant(),
            bounds.nrTo,
            bounds.nrFrom};
}

// Both queries build the key from the same three columns, so a component finds its item. The
// separator keeps neighbouring values apart: without it, "1" and "23" would read like "12" and
// "3".
QString itemKey(const Cursor& q) {
    return q.text(kBranch) + u'|' + q.text(kQuote) + u'|' + QString::number(q.int64(kItem));
}

// The quotes' finished products, one group each (numbered from 1 in *groupOf, by "branch|quote|item").
QList<CompositionGroup> finishedProducts(Transaction& tx, const SqlPart& where,
                                         const CompositionBounds& bounds, QHash<QString, int>* groupOf) {
    QList<CompositionGroup> groups;
    Cursor h = tx.exec(
        compositionSelect("I.CDPRODUTO", "I.QTITEMORCEVE") +
            QStringLiteral(" FROM ORCAEVENTO O CROSS JOIN ITORCAEVENTO I") +
            QString::fromLatin1(kCompositionJoins).arg(QStringLiteral("I.CDPRODUTO")) +
            QStringLiteral(" WHERE I.CDFILIAL = O.CDFILIAL AND I.NRORCAEVENTO = O.NRORCAEVENTO AND ") +
            where.sql + QLatin1String(kCompositionOrder),
        where.binds);
    while (h.next()) {
        if (!where.codes.accepts(h, kService)) continue;  // its components find no group and are left out
        // Numbering starts at 1 because QHash::value() returns 0 for an unknown key, which
        // components() takes as no group. The group sits at number - 1 in the list.
        const int group = int(groups.size()) + 1;
        groupOf->insert(itemKey(h), group);
        CompositionGroup g;
        // The two zeros stand in for cost and component count, which getCompProd fills in
        // afterwards.
        g.head = compositionRow(h, bounds, h.int64(kQty), 0, 0, "S", QStringLiteral("0000"), group);
        groups << g;
    }
    h.finish();
    return groups;
}

// The groups' components, exploded as for the withdrawal, in one query; each group's rows in order,
// its cost and count summed into the group.
QList<QList<QVariantList>> components(Transaction& tx, const SqlPart& where, const CompositionBounds& bounds,
                                      const QHash<QString, int>& groupOf, QList<CompositionGroup>& groups) {
    // NEC merges a material reached several times in one item's tree into one row, with its total
    // and its smallest level, and leaves formulas out. It groups by item, so two items of a quote
    // that share a material each keep their own row.
    Cursor c =
        tx.exec(explosionCte(where.sql) +
                    QStringLiteral(", NEC AS (SELECT X.CDFILIAL, X.NRORCAEVENTO, X.NRITORCAEVE, X.CDPRODUTO,"
                                   " SUM(X.QTNECESS) AS QTNECESS, MIN(X.NIVEL) AS NIVEL FROM EXPL X"
                                   " JOIN PRODUTO Q ON Q.CDPRODUTO = X.CDPRODUTO WHERE Q.IDTPPROD <> 'F'"
                                   " GROUP BY X.CDFILIAL, X.NRORCAEVENTO, X.NRITORCAEVE, X.CDPRODUTO) ") +
                    compositionSelect("N.CDPRODUTO", "N.QTNECESS") +
                    QStringLiteral(
                        " FROM NEC N"
                        " JOIN ORCAEVENTO O ON O.CDFILIAL = N.CDFILIAL AND O.NRORCAEVENTO = N.NRORCAEVENTO"
                        " JOIN ITORCAEVENTO I ON I.CDFILIAL = N.CDFILIAL AND I.NRORCAEVENTO = N.NRORCAEVENTO"
                        " AND I.NRITORCAEVE = N.NRITORCAEVE") +
                    QString::fromLatin1(kCompositionJoins).arg(QStringLiteral("N.CDPRODUTO")) +
                    QLatin1String(kCompositionOrder) + QStringLiteral(", N.NIVEL, P.CDARVPROD"),
                where.binds);
    // One list per group at the same index, so a group without components keeps an empty list and
    // the two stay aligned.
    QList<QList<QVariantList>> parts(groups.size());
    while (c.next()) {
        const int group = groupOf.value(itemKey(c));
        // The finished product was dropped by the code filter, so its components are dropped as
        // well. The filter need not be tested again here.
        if (group == 0) continue;
        CompositionGroup& g = groups[group - 1];
        const qint64 qty = c.int64(kQty);
        // Both factors are thousandths, so the product is divided by 1000, with 500 added to round
        // to the nearest. A quantity of 1500 at 2345 gives 3518000 / 1000 = 3518.
        const qint64 cost = (qty * c.int64(kCost) + 500) / 1000;
        g.cost += cost;
        // Counted before the row is built, so the first component carries 1 as its counter and
        // "0001" as its sequence, after the finished product's "0000".
        ++g.components;
        parts[group - 1] << compositionRow(c, bounds, qty, cost, g.components, "N",
                                           QStringLiteral("%1").arg(g.components, 4, 10, QLatin1Char('0')),
                                           group);
    }
    return parts;
}

}  // namespace

// One row per quote, without products, chosen by the same condition as the composition report, so
// the same request covers the same quotes in both.
data::DataPacket getRelOrca(Database& db, const CallContext& ctx, const ReportFilter& f) {
    const QStringList clientCodes = splitCodes(f.clients);  // checked even when not used
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        const SqlPart where = compositionWhere(
            tx, ctx, clientCodes, f.allClients.trimmed() == QLatin1String("T"),
            f.allQuotes.trimmed() == QLatin1String("T"), f.nrFrom, f.nrTo, f.dateFrom, f.dateTo, f.branch);
        DataPacket out({str("CDFILIAL", 4), str("NMFILIAL", 30), str("NRORCAEVENTO", 10),
                        dateTime("DTEVENTO"), str("HORAEVENTO", 5), fixed("IDTPORCAEVEN", 1),
                        str("IDSITUORCEVE", 1), integer("QTCONVORCEVE"), str("CDCLIENTE", 21),
                        str("NMFANTCLIE", 50), str("NMRAZSOCCLIE", 50), str("IDTPIJURCLIE", 1),
                        str("NRINSJURCLIE", 20)});
        // The thirteen columns of the answer take positions 0 to 12. The client code is selected a
        // second time at the end because the filter reads its three columns side by side.
        enum { kServiceColumn = 13 };  // then the event type and the client, as CodeFilter reads them
        Cursor q = tx.exec(
            QStringLiteral("SELECT O.CDFILIAL, F.NMFILIAL, O.NRORCAEVENTO, O.DTEVENTO, O.HORAEVENTO,"
                           " O.IDTPORCAEVEN, O.IDSITUORCEVE, O.QTCONVORCEVE, O.CDCLIENTE, C.NMFANTCLIE,"
                           " C.NMRAZSOCCLIE, C.IDTPIJURCLIE, C.NRINSJURCLIE, O.CDTPSERVEVEN,"
                           " O.CDTIPOEVENTO, O.CDCLIENTE"
                           " FROM ORCAEVENTO O JOIN FILIAL F ON F.CDFILIAL = O.CDFILIAL"
                           " LEFT JOIN CLIENTE C ON C.CDCLIENTE = O.CDCLIENTE WHERE ") +
                where.sql + QStringLiteral(" ORDER BY O.DTEVENTO, O.CDFILIAL, O.NRORCAEVENTO"),
            where.binds);
        while (q.next()) {
            if (!where.codes.accepts(q, kServiceColumn)) continue;
            // The guest count is an integer field, so it is read as a number, with null kept apart
            // from zero. The order of the values follows the packet's field list above.
            out.appendRow({textOf(q, 0), textOf(q, 1), textOf(q, 2), readDate(textOf(q, 3)), textOf(q, 4),
                           textOf(q, 5), textOf(q, 6), q.isNull(7) ? QVariant() : QVariant(q.int64(7)),
                           textOf(q, 8), textOf(q, 9), textOf(q, 10), textOf(q, 11), textOf(q, 12)});
        }
        return out;
    });
}

// Reads the finished products first, then their components, and only then writes, since a finished
// product's row needs totals from all its components.
data::DataPacket getCompProd(Database& db, const CallContext& ctx, const QString& clients,
                             const QString& nrFrom, const QString& nrTo, const QDateTime& dateFrom,
                             const QDateTime& dateTo, const QString& allClients, const QString& allQuotes,
                             const QString& branch) {
    const bool everyClient = allClients.trimmed() == QLatin1String("T");
    const bool everyQuote = allQuotes.trimmed() == QLatin1String("T");
    const QStringList clientCodes = splitCodes(clients);  // checked even when not used
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        const SqlPart where = compositionWhere(tx, ctx, clientCodes, everyClient, everyQuote, nrFrom, nrTo,
                                               dateFrom, dateTo, branch);
        const CompositionBounds bounds{nrFrom, nrTo, dateFrom, dateTo};
        QHash<QString, int> groupOf;
        QList<CompositionGroup> groups = finishedProducts(tx, where, bounds, &groupOf);
        // Also changes the groups, adding cost and count to each, so it must run before the rows
        // are written below.
        const QList<QList<QVariantList>> parts = components(tx, where, bounds, groupOf, groups);

        // Each finished product after its components, with their cost and count.
        DataPacket out = compositionPacket();
        // Looked up by name, so these two cells are still found if fields are moved in the packet.
        const int costField = out.fieldIndex(QStringLiteral("VRCUSTOCOMP"));
        const int counterField = out.fieldIndex(QStringLiteral("VRCONTADOR"));
        // Groups keep the order of the finished products' query. Components costing 3518 and 482
        // are followed by their product with cost 4 and count 2; a product without components
        // still gets its row, with both at zero.
        for (qsizetype i = 0; i < groups.size(); ++i) {
            for (const QVariantList& r : std::as_const(parts[i])) out.appendRow(r);
            QVariantList head = groups[i].head;
            head[costField] = fromMil(groups[i].cost);
            head[counterField] = groups[i].components;
            out.appendRow(head);
        }
        return out;
    });
}

}  // namespace ore::server::stock
