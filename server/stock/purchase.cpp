// What to buy, and by when: the period's quotes not yet withdrawn, planned against the stock by
// planPurchase. Everything is read in one read transaction; nothing is written.

#include "server/db/packetwriter.h"
#include "server/stock/common.h"

#include <algorithm>

namespace ore::server::stock {

using namespace detail;

namespace {

// Gathers quote items, saved quantities, compositions and stock into one PurchaseInput, has
// planPurchase work out the shortages, and writes the result as two packets: the materials, then
// the events that consume them. The reads depend on each other: the items give the root products,
// the roots give the compositions, and these give the materials whose stock is queried. Quantities
// stay integer thousandths until fromMil turns them into reals for a cell. Packet cells are filled
// by position, so the field lists and the writing calls in getNecCompra must keep the same order.
QList<PacketField> lineFields() {
    return {str("CDPRODUTO", 10), str("CDARVPROD", 20),   str("NMPRODUTO", 50),  str("SGUNIDADE", 10),
            fixed("IDATIVO", 1),  flt("QTNECESS"),        flt("QTESTOQUE"),      flt("QTCOMPRAR"),
            dateTime("DTFALTA"),  str("NRORCAFALTA", 10), flt("QTOUTRASFILIAIS")};
}

// CDPRODUTO ties an event row to its material's row in the first packet. QTANTES and QTDEPOIS can
// be negative, since the events after the first shortage go on subtracting.
QList<PacketField> eventFields() {
    return {str("CDPRODUTO", 10), str("NRORCAEVENTO", 10), dateTime("DTEVENTO"), flt("QTNECESS"),
            flt("QTANTES"),       flt("QTDEPOIS"),         flt("QTFALTA")};
}

// A date-time cell holds the wall clock's milliseconds counted from 1970-01-01.
PacketWriter& when(PacketWriter& w, const QDateTime& at) {
    // An invalid moment becomes a null cell. That covers both a material that never runs short and
    // an event whose date could not be read.
    if (!at.isValid()) return w.null();
    constexpr qint64 kJulian1970 = 2440588;
    // 1970-01-02 at 01:00 is Julian day 2440589, so one day of 86400000 plus 3600000 gives
    // 90000000.
    return w.dateTime((at.date().toJulianDay() - kJulian1970) * 86400000 + at.time().msecsSinceStartOfDay());
}

// The event's moment: its date ("yyyy-MM-dd") and its "HH:MM" (an hour that does not read counts as
// midnight), read by hand: Qt's date parser would cost more than the rest of an item.
QDateTime eventMoment(const QString& date, const QString& hour) {
    // Reads n digits starting at a fixed position. The number returned means something only when
    // *ok is true, so each call has its own flag, tested before the value is used.
    auto number = [](QStringView text, qsizetype from, qsizetype n, bool* ok) {
        int v = 0;
        *ok = text.size() >= from + n;
        for (qsizetype k = from; *ok && k < from + n; ++k) {
            const char16_t c = text[k].unicode();
            *ok = c >= u'0' && c <= u'9';
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    bool y = false, m = false, d = false, h = false, mi = false;
    // "2024-05-17" is read at positions 0, 5 and 8, and whatever follows the tenth character is
    // ignored. A day that does not exist, such as 02-30, passes the digit test but gives an
    // invalid QDate and so an invalid moment.
    const QDate day(number(date, 0, 4, &y), number(date, 5, 2, &m), number(date, 8, 2, &d));
    const QStringView hh = QStringView(hour).trimmed();
    // "08:30" gives 8 and 30. "25:00" reads as digits but makes an invalid QTime, which the return
    // below turns into midnight.
    const QTime at(number(hh, 0, 2, &h), number(hh, 3, 2, &mi));
    if (!(y && m && d)) return {};
    // As the wall clock reads it: no time zone to convert when events are compared and written.
    return QDateTime(day, h && mi && at.isValid() ? at : QTime(0, 0), Qt::UTC);
}

}  // namespace

QVariantList getNecCompra(Database& db, const CallContext& ctx, const QuoteFilter& filter, bool all) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        QuoteFilter checked = filter;
        // The branch returned by checkBranch replaces the one asked for before the condition is
        // built, so the item, saved and stock queries all work on the checked value.
        checked.branch = checkBranch(tx, ctx, filter.branch);
        const QString& branch = checked.branch;
        const SqlPart where = quoteWhere(checked);

        PurchaseInput in;
        QSet<QString> roots;
        {
            // A quote counts as withdrawn as a whole, as soon as it has one movement of kind 'S'
            // that is not cancelled. CodeFilter::columns() follows the last column directly, so it
            // must bring its own leading comma.
            Cursor q = tx.exec(
                QStringLiteral("SELECT O.NRORCAEVENTO, O.DTEVENTO, O.HORAEVENTO, I.CDPRODUTO, I.QTITEMORCEVE,"
                               " CASE WHEN EXISTS (SELECT 1 FROM MOVIESTQ M WHERE M.CDFILIAL = O.CDFILIAL"
                               " AND M.NRORCAEVENTO = O.NRORCAEVENTO AND M.IDTPMOVI = 'S'"
                               " AND M.IDCANCELADO = 'N') THEN 1 ELSE 0 END") +
                    CodeFilter::columns() +
                    QStringLiteral(
                        " FROM ORCAEVENTO O CROSS JOIN ITORCAEVENTO I"
                        " WHERE I.CDFILIAL = O.CDFILIAL AND I.NRORCAEVENTO = O.NRORCAEVENTO AND ") +
                    where.sql,
                where.binds);
            while (q.next()) {
                // The query's own columns are 0 to 5, so the filter's columns start at 6. Adding a
                // column before them means changing this number too.
                if (!where.codes.accepts(q, 6)) continue;
                in.items.append(
                    {q.text(0), eventMoment(q.text(1), q.text(2)), q.text(3), q.int64(4), q.int64(5) != 0});
                // Withdrawn items stay in the input with their flag, but only the others add
                // roots, so no tree is loaded just for a quote that needs nothing more.
                if (!in.items.last().withdrawn) roots.insert(in.items.last().product);
            }
        }
        {
            Cursor q = tx.exec(
                QStringLiteral("SELECT R.NRORCAEVENTO, R.CDPRODUTO, R.QTRETIRAR"
                               " FROM ORCAEVENTO O CROSS JOIN MATPRIMORCA R"
                               " WHERE R.CDFILIAL = O.CDFILIAL AND R.NRORCAEVENTO = O.NRORCAEVENTO AND ") +
                    where.sql,
                where.binds);
            while (q.next()) in.saved[q.text(0)].insert(q.text(1), q.int64(2));
        }
        in.compositions = loadCompositions(tx, roots);

        const QStringList reached = materialsReached(in.compositions);
        // The LEFT JOINs keep a material that has no location or no stock row at the branch; its
        // quantity is then null and counts as zero. Stock counts only at the location PRODALMOX
        // gives the product.
        forEachSlice(
            tx,
            QStringLiteral("SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE, P.IDATIVO,"
                           " E.QTESTOQUE FROM PRODUTO P"
                           " LEFT JOIN PRODALMOX L ON L.CDFILIAL = ? AND L.CDPRODUTO = P.CDPRODUTO"
                           " LEFT JOIN ESTOQUE E ON E.CDFILIAL = L.CDFILIAL AND E.CDALMOX = L.CDALMOX"
                           "  AND E.CDLOCAL = L.CDLOCAL AND E.CDPRODUTO = L.CDPRODUTO"
                           " WHERE P.IDTPPROD <> 'F' AND P.CDPRODUTO IN (%1)"),
            {branch}, reached, [&](const Cursor& q) {
                PurchaseMaterial m;
                m.code = q.text(0);
                m.tree = q.text(1);
                m.name = q.text(2);
                m.unit = q.text(3);
                m.active = q.bytes(4) == "S";
                m.onHand = q.isNull(5) ? 0 : q.int64(5);
                in.materials.insert(m.code, m);
            });
        // What the other branches the operator may use hold of the same materials, wherever it is kept there.
        Params leading{branch};
        QString others = QStringLiteral("E.CDFILIAL <> ?");
        // With an empty list no condition is added, so the stock of every other branch is summed.
        // Otherwise the codes are bound after the branch, in the order of their question marks.
        if (!ctx.allowedBranches.isEmpty()) {
            others += QStringLiteral(" AND E.CDFILIAL IN (%1)").arg(marks(ctx.allowedBranches.size()));
            for (const QString& b : ctx.allowedBranches) leading << Value(b);
        }
        forEachSlice(tx,
                     QStringLiteral("SELECT E.CDPRODUTO, SUM(E.QTESTOQUE) FROM ESTOQUE E WHERE ") + others +
                         QStringLiteral(" AND E.CDPRODUTO IN (%1) GROUP BY E.CDPRODUTO"),
                     leading, reached, [&](const Cursor& q) {
                         const auto m = in.materials.find(q.text(0));
                         // Needs the materials loaded by the query before: a reached code that
                         // query left out, such as a formula, has no entry and is skipped.
                         if (m != in.materials.end()) m->elsewhere = q.isNull(1) ? 0 : q.int64(1);
                     });

        const QList<PurchaseLine> plan = planPurchase(in, all);
        PacketWriter lines(lineFields()), events(eventFields());
        for (const PurchaseLine& l : plan) {
            const PurchaseMaterial& m = l.material;
            lines.text(m.code).text(m.tree).text(m.name).text(m.unit);
            lines.text(m.active ? QStringLiteral("S") : QStringLiteral("N"));
            lines.real(fromMil(l.needed)).real(fromMil(m.onHand)).real(fromMil(l.shortage));
            when(lines, l.firstShortWhen);
            if (l.firstShortQuote.isEmpty())
                lines.null();
            else
                lines.text(l.firstShortQuote);
            lines.real(fromMil(m.elsewhere)).endRow();
            for (const PurchaseEvent& e : l.events) {
                events.text(m.code).text(e.quote);
                when(events, e.when);
                events.real(fromMil(e.need)).real(fromMil(e.before)).real(fromMil(e.after));
                events.real(fromMil(e.shortage)).endRow();
            }
        }
        return QVariantList{QVariant::fromValue(lines.packet()), QVariant::fromValue(events.packet())};
    });
}

}  // namespace ore::server::stock
