// Saving the operator's corrections: only the rows of the packet's change log, as absolute values, so that
// the same packet sent again leaves everything as it is.

#include "server/stock/common.h"

namespace ore::server::stock {

using namespace detail;

namespace {

using data::LogEntry;

// The current rows the change log marks as changed, each once.
QList<int> changedRows(const DataPacket& packet) {
    QList<int> rows;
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
        if (!rows.contains(e.row)) rows << e.row;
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
                .arg(QLatin1String(what), moved.join(QLatin1String(", "))));
}

}  // namespace

void setProdReti(Database& db, const CallContext& ctx, const DataPacket& products, const DataPacket& quotes,
                 const QString& branchArg) {
    const int fBranch = requireField(products, QStringLiteral("CDFILIAL"));
    const int fQuote = requireField(products, QStringLiteral("NRRETIRADAORE"));
    const int fItem = requireField(products, QStringLiteral("NRITEMRETIORE"));
    const int fProduct = requireField(products, QStringLiteral("CDPRODUTO"));
    const int fQty = requireField(products, QStringLiteral("QTMOVIITRETIORE"));
    const int fText = products.fieldIndex(QStringLiteral("DSLANCESTQ"));
    const QList<int> rows = changedRows(products);
    Q_UNUSED(quotes);

    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        const QString branch = checkBranch(tx, ctx, branchArg);
        QStringList touched;
        for (int r : rows) {
            if (normalizeBranch(text(products, r, fBranch)) != branch)
                throw RpcError(
                    ErrorCode::Refused,
                    QStringLiteral("O produto da linha %1 não pertence à filial %2.").arg(r + 1).arg(branch));
            const QString quote = normalizeQuote(text(products, r, fQuote));
            if (!touched.contains(quote)) touched << quote;
        }
        std::sort(touched.begin(), touched.end());
        lockQuotes(tx, branch, touched);
        refuseAfterMovement(tx, branch, touched, "E", "entrada");
        for (int r : rows) {
            const qint64 qty = quantityArg(products.value(r, fQty), QStringLiteral("QTMOVIITRETIORE"));
            const QString quote = normalizeQuote(text(products, r, fQuote));
            bool ok = false;
            const int item = text(products, r, fItem).toInt(&ok);
            const QString description = fText >= 0 ? text(products, r, fText) : QString();
            QSqlQuery& u = tx.execCached(
                QStringLiteral(
                    "UPDATE ITORCAEVENTO SET QTPRODUZIDA = ?, DSLANCESTQ = ? "
                    "WHERE CDFILIAL = ? AND NRORCAEVENTO = ? AND NRITORCAEVE = ? AND CDPRODUTO = ?"),
                {qty, nullable(description.left(60)), branch, quote, ok ? item : -1,
                 text(products, r, fProduct)});
            if (u.numRowsAffected() != 1)
                throw RpcError(ErrorCode::Refused,
                               QStringLiteral("O produto %1 não é o item %2 do orçamento %3.")
                                   .arg(text(products, r, fProduct), text(products, r, fItem), quote));
        }
    });
}

void setMatPrimReti(Database& db, const CallContext& ctx, const QString& branchArg,
                    const DataPacket& materials) {
    const int fBranch = requireField(materials, QStringLiteral("CDFILIAL"));
    const int fQuote = requireField(materials, QStringLiteral("NRRETIRADAORE"));
    const int fProduct = requireField(materials, QStringLiteral("CDPRODUTO"));
    const int fQty = requireField(materials, QStringLiteral("QTMOVIITRETIORE"));
    const int fText = materials.fieldIndex(QStringLiteral("DSLANCESTQ"));
    const QList<int> rows = changedRows(materials);

    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        const QString branch = checkBranch(tx, ctx, branchArg);
        QStringList touched;
        for (int r : rows) {
            if (normalizeBranch(text(materials, r, fBranch)) != branch)
                throw RpcError(ErrorCode::Refused,
                               QStringLiteral("A matéria prima da linha %1 não pertence à filial %2.")
                                   .arg(r + 1)
                                   .arg(branch));
            const QString quote = normalizeQuote(text(materials, r, fQuote));
            if (!touched.contains(quote)) touched << quote;
        }
        std::sort(touched.begin(), touched.end());
        lockQuotes(tx, branch, touched);
        refuseAfterMovement(tx, branch, touched, "S", "retirada");
        QList<std::pair<QString, QString>> pairs;
        for (int r : rows)
            pairs.append({normalizeQuote(text(materials, r, fQuote)), text(materials, r, fProduct)});
        refuseUnneeded(tx, branch, touched, pairs);
        const QString sql = tx.dialect().upsert(
            QStringLiteral("MATPRIMORCA"),
            {QStringLiteral("CDFILIAL"), QStringLiteral("NRORCAEVENTO"), QStringLiteral("CDPRODUTO")},
            {QStringLiteral("QTRETIRAR"), QStringLiteral("DSLANCESTQ")});
        for (int r : rows) {
            const qint64 qty = quantityArg(materials.value(r, fQty), QStringLiteral("QTMOVIITRETIORE"));
            const QString description = fText >= 0 ? text(materials, r, fText) : QString();
            tx.execCached(sql, {branch, normalizeQuote(text(materials, r, fQuote)),
                                text(materials, r, fProduct), qty, nullable(description.left(60))});
        }
    });
}

}  // namespace ore::server::stock
