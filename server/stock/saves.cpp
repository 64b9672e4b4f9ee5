// Saving the operator's corrections: only the rows of the packet's change log, as absolute values, so that
// the same packet sent again leaves everything as it is.
//
// Each save checks in a read transaction first and writes in a short write transaction after: on SQLite the
// write transaction holds the one write lock of the database from its first statement, and tens of
// thousands of rows must not keep every other writer waiting while they are checked. What the checks read
// apart from the movements (quote items, compositions) is never changed by the server, so they still hold
// when the writes run; movements can come in between and are looked at again under the lock.

#include "server/stock/common.h"

namespace ore::server::stock {

using namespace detail;

namespace {

using data::LogEntry;

// The current rows the change log marks as changed, each once, in log order.
QList<int> changedRows(const DataPacket& packet) {
    QList<int> rows;
    QSet<int> seen;
    for (const LogEntry& e : packet.log()) {
        if (e.op != LogEntry::Op::Update)
            throw RpcError(
                ErrorCode::Refused,
                QStringLiteral(
                    "Só é possível alterar quantidades; inclusão ou exclusão de linhas não é aceita."));
        if (e.row < 0 || e.row >= packet.rowCount())
            throw RpcError(
                ErrorCode::InvalidParams,
                QStringLiteral("O registro de alterações do pacote aponta para uma linha inexistente."));
        if (!seen.contains(e.row)) {
            seen.insert(e.row);
            rows << e.row;
        }
    }
    return rows;
}

void refuseAfterMovement(Transaction& tx, const QString& branch, const QStringList& quotes, const char* kind,
                         const char* what) {
    const QStringList moved = quotesWithMovement(tx, branch, quotes, QString::fromLatin1(kind));
    if (!moved.isEmpty())
        throw RpcError(
            ErrorCode::Refused,
            QStringLiteral("Os seguintes orçamentos já possuem %1 no estoque; cancele-a antes de alterar "
                           "as quantidades: %2.")
                .arg(QLatin1String(what), joinQuotes(moved)));
}

// One changed row as it will be written.
struct Change {
    QString quote;
    QString product;
    int item = -1;  // products only
    QString itemText;
    qint64 qty = 0;
    QVariant text;
};

// The quotes of the changes, each once, in number order (the order rows are locked in).
QStringList quotesOf(const QList<Change>& changes) {
    QSet<QString> set;
    for (const Change& c : changes) set.insert(c.quote);
    QStringList quotes(set.begin(), set.end());
    std::sort(quotes.begin(), quotes.end());
    return quotes;
}

// Reads the changed rows; refuses a row of another branch.
QList<Change> changesOf(const DataPacket& packet, const QList<int>& rows, const QString& branch, bool items,
                        const char* what) {
    const int fBranch = requireField(packet, QStringLiteral("CDFILIAL"));
    const int fQuote = requireField(packet, QStringLiteral("NRRETIRADAORE"));
    const int fItem = items ? requireField(packet, QStringLiteral("NRITEMRETIORE")) : -1;
    const int fProduct = requireField(packet, QStringLiteral("CDPRODUTO"));
    const int fQty = requireField(packet, QStringLiteral("QTMOVIITRETIORE"));
    const int fText = packet.fieldIndex(QStringLiteral("DSLANCESTQ"));
    QList<Change> out;
    out.reserve(rows.size());
    for (int r : rows) {
        if (normalizeBranch(text(packet, r, fBranch)) != branch)
            throw RpcError(ErrorCode::Refused, QStringLiteral("%1 da linha %2 não pertence à filial %3.")
                                                   .arg(QString::fromUtf8(what))
                                                   .arg(r + 1)
                                                   .arg(branch));
        Change c;
        c.quote = normalizeQuote(text(packet, r, fQuote));
        c.product = text(packet, r, fProduct);
        if (items) {
            c.itemText = text(packet, r, fItem);
            bool ok = false;
            c.item = c.itemText.toInt(&ok);
            if (!ok) c.item = -1;
        }
        c.qty = quantityArg(packet.value(r, fQty), QStringLiteral("QTMOVIITRETIORE"));
        c.text = nullable((fText >= 0 ? text(packet, r, fText) : QString()).left(60));
        out << c;
    }
    return out;
}

// A save's changes, checked.
struct Save {
    QString branch;
    QList<Change> changes;
    QStringList touched;
};

// The read half of a save: the changes are read and checked, the movement `kind` of their quotes refused,
// and `check` sees what is particular to the packet.
template <class Check>
Save checked(Database& db, const CallContext& ctx, const DataPacket& packet, const QString& branchArg,
             bool items, const char* what, const char* kind, const char* movement, Check&& check) {
    const QList<int> rows = changedRows(packet);
    Save save;
    db.transact(Database::Mode::Read, [&](Transaction& tx) {
        save.branch = checkBranch(tx, ctx, branchArg);
        save.changes = changesOf(packet, rows, save.branch, items, what);
        save.touched = quotesOf(save.changes);
        lockQuotes(tx, save.branch, save.touched, false);
        refuseAfterMovement(tx, save.branch, save.touched, kind, movement);
        check(tx, save);
    });
    return save;
}

// The write half: under the lock the quotes are taken and their movements looked at again.
template <class Write>
void written(Database& db, const Save& save, const char* kind, const char* movement, Write&& write) {
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        lockQuotes(tx, save.branch, save.touched);
        refuseAfterMovement(tx, save.branch, save.touched, kind, movement);
        write(tx);
    });
}

}  // namespace

void setProdReti(Database& db, const CallContext& ctx, const DataPacket& products, const DataPacket& quotes,
                 const QString& branchArg) {
    Q_UNUSED(quotes);
    const Save save = checked(
        db, ctx, products, branchArg, true, "O produto", "E", "entrada", [](Transaction& tx, const Save& s) {
            QSet<QString> items;
            forEachSlice(tx,
                         QStringLiteral("SELECT NRORCAEVENTO, NRITORCAEVE, CDPRODUTO FROM ITORCAEVENTO "
                                        "WHERE CDFILIAL = ? AND NRORCAEVENTO IN (%1)"),
                         {s.branch}, s.touched, [&](const Cursor& q) {
                             items.insert(q.text(0) + u'|' + QString::number(q.int64(1)) + u'|' + q.text(2));
                         });
            for (const Change& c : s.changes)
                if (c.item < 0 ||
                    !items.contains(c.quote + u'|' + QString::number(c.item) + u'|' + c.product))
                    throw RpcError(ErrorCode::Refused,
                                   QStringLiteral("O produto %1 não é o item %2 do orçamento %3.")
                                       .arg(c.product, c.itemText, c.quote));
        });
    written(db, save, "E", "entrada", [&](Transaction& tx) {
        QList<Params> rows;
        rows.reserve(save.changes.size());
        for (const Change& c : save.changes)
            rows.append({c.qty, c.text, save.branch, c.quote, c.item, c.product});
        const std::vector<qint64> changed = tx.execMany(
            QStringLiteral("UPDATE ITORCAEVENTO SET QTPRODUZIDA = ?, DSLANCESTQ = ? "
                           "WHERE CDFILIAL = ? AND NRORCAEVENTO = ? AND NRITORCAEVE = ? AND CDPRODUTO = ?"),
            rows);
        for (qsizetype i = 0; i < save.changes.size(); ++i)
            if (size_t(i) >= changed.size() || changed[size_t(i)] != 1)
                throw DbError(QStringLiteral("item %1 do orçamento %2 sumiu entre a conferência e a gravação")
                                  .arg(save.changes[i].item)
                                  .arg(save.changes[i].quote));
    });
}

void setMatPrimReti(Database& db, const CallContext& ctx, const QString& branchArg,
                    const DataPacket& materials) {
    const Save save = checked(db, ctx, materials, branchArg, false, "A matéria prima", "S", "retirada",
                              [](Transaction& tx, const Save& s) {
                                  QList<std::pair<QString, QString>> pairs;
                                  pairs.reserve(s.changes.size());
                                  for (const Change& c : s.changes) pairs.append({c.quote, c.product});
                                  refuseUnneeded(tx, s.branch, s.touched, pairs);
                              });
    written(db, save, "S", "retirada", [&](Transaction& tx) {
        // One row per material of a quote, the last change winning as if they were written in turn: a
        // multi-row upsert may not touch the same row twice.
        QHash<std::pair<QString, QString>, qsizetype> last;
        for (qsizetype i = 0; i < save.changes.size(); ++i)
            last.insert({save.changes[i].quote, save.changes[i].product}, i);
        QList<Params> rows;
        rows.reserve(last.size());
        for (qsizetype i = 0; i < save.changes.size(); ++i) {
            const Change& c = save.changes[i];
            if (last.value({c.quote, c.product}) == i)
                rows.append({save.branch, c.quote, c.product, c.qty, c.text});
        }
        tx.insertRows(QStringLiteral("INSERT INTO MATPRIMORCA (CDFILIAL, NRORCAEVENTO, CDPRODUTO, QTRETIRAR, "
                                     "DSLANCESTQ)"),
                      5, rows,
                      QStringLiteral("ON CONFLICT (CDFILIAL, NRORCAEVENTO, CDPRODUTO) DO UPDATE SET "
                                     "QTRETIRAR = excluded.QTRETIRAR, DSLANCESTQ = excluded.DSLANCESTQ"));
    });
}

}  // namespace ore::server::stock
