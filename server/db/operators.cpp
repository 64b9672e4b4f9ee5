/*
 * Keeps operators, the hash of their token and the branches they may work on, and finds the
 * operator that a token hash belongs to. The writing calls bring the code to one spelling, open a
 * write transaction and check what they refer to before the first change. Tokens are stored and
 * looked up as the same hex text. An operator without rows in OPERFILIAL may work on every branch,
 * and the code here leans on that.
 */
#include "server/db/operators.h"

#include "server/db/database.h"

#include <QDateTime>

namespace ore::server {

namespace {

// Trims and uppercases, so " ana " and "ANA" reach the same row. The length limit applies to what
// is left after trimming.
QString normalized(const QString& code) {
    const QString op = code.trimmed().toUpper();
    if (op.isEmpty() || op.size() > 20)
        throw RpcError(ErrorCode::InvalidParams, QStringLiteral("Código de operador inválido."));
    return op;
}

// An empty list passes, since it stands for every branch. The first unknown code ends the check
// and is the one named in the message.
void requireBranches(Transaction& tx, const QStringList& branches) {
    for (const QString& b : branches) {
        Cursor q = tx.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b});
        if (!q.next()) throw RpcError(ErrorCode::Refused, QStringLiteral("Filial %1 não cadastrada.").arg(b));
    }
}

void requireOperator(Transaction& tx, const QString& op) {
    Cursor q = tx.exec(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
    if (!q.next()) throw RpcError(ErrorCode::Refused, QStringLiteral("Operador %1 não cadastrado.").arg(op));
}

// Deletes first, so that branches missing from the new list are gone. An empty list leaves no row,
// which opens every branch to the operator.
void replaceBranches(Transaction& tx, const QString& op, const QStringList& branches) {
    tx.exec(QStringLiteral("DELETE FROM OPERFILIAL WHERE CDOPERADOR = ?"), {op});
    for (const QString& b : branches)
        tx.exec(tx.dialect().insertIgnore(QStringLiteral("OPERFILIAL"),
                                          {QStringLiteral("CDOPERADOR"), QStringLiteral("CDFILIAL")}, {}),
                {op, b});
}

}  // namespace

void storeOperator(Database& db, const QString& code, const QByteArray& tokenHash,
                   const QStringList& branches) {
    const QString op = normalized(code);
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        requireBranches(tx, branches);
        // A new operator takes its code as its name too. An existing one is left as it is, which
        // is how it stays disabled when it gets a new token.
        tx.exec(tx.dialect().insertIgnore(QStringLiteral("OPERADOR"), {QStringLiteral("CDOPERADOR")},
                                          {QStringLiteral("NMOPERADOR")}),
                {op, op});
        // Old tokens go even when no new hash is given: with an empty tokenHash the operator can
        // no longer be found by token.
        tx.exec(QStringLiteral("DELETE FROM OPERTOKEN WHERE CDOPERADOR = ?"), {op});
        if (!tokenHash.isEmpty())
            tx.exec(
                QStringLiteral("INSERT INTO OPERTOKEN (DSTOKENHASH, CDOPERADOR, DTCRIACAO) VALUES (?, ?, ?)"),
                {QString::fromLatin1(tokenHash.toHex()), op,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        replaceBranches(tx, op, branches);
    });
}

std::optional<OperatorInfo> findOperatorByTokenHash(Database& db, const QByteArray& tokenHash) {
    if (tokenHash.isEmpty()) return std::nullopt;
    // One statement: this runs before every call.
    return db.transact(Database::Mode::Read, [&](Transaction& tx) -> std::optional<OperatorInfo> {
        // The left join keeps an operator that has no branch rows: it comes back as one row with a
        // null CDFILIAL, hence an empty list. An inner join would lose exactly the operators that
        // may work everywhere.
        Cursor q = tx.exec(QStringLiteral("SELECT T.CDOPERADOR, F.CDFILIAL"
                                          " FROM OPERTOKEN T"
                                          " JOIN OPERADOR O ON O.CDOPERADOR = T.CDOPERADOR"
                                          " LEFT JOIN OPERFILIAL F ON F.CDOPERADOR = T.CDOPERADOR"
                                          " WHERE T.DSTOKENHASH = ? AND O.IDATIVO = 'S'"
                                          " ORDER BY F.CDFILIAL"),
                           {QString::fromLatin1(tokenHash.toHex())});
        std::optional<OperatorInfo> info;
        // One row per branch: ANA with 01 and 02 gives two rows, of which the first creates the
        // record and both add a branch.
        while (q.next()) {
            if (!info) info = OperatorInfo{q.text(0), {}};
            if (!q.isNull(1)) info->branches << q.text(1);
        }
        return info;
    });
}

QList<OperatorRecord> listOperators(Database& db) {
    return db.transact(Database::Mode::Read, [&](Transaction& tx) {
        QList<OperatorRecord> out;
        // Grouping gives one row per operator. One without a token has a null MAX, and its
        // tokenCreated stays empty.
        Cursor q =
            tx.exec(QStringLiteral("SELECT O.CDOPERADOR, O.IDATIVO, MAX(T.DTCRIACAO)"
                                   " FROM OPERADOR O LEFT JOIN OPERTOKEN T ON T.CDOPERADOR = "
                                   "O.CDOPERADOR"
                                   " GROUP BY O.CDOPERADOR, O.IDATIVO ORDER BY O.CDOPERADOR"));
        while (q.next()) {
            OperatorRecord r;
            r.code = q.text(0);
            r.active = q.bytes(1) == "S";
            // yyyy-MM-dd HH:mm:ss on both engines (PostgreSQL writes a TIMESTAMP(0) so).
            if (!q.isNull(2)) r.tokenCreated = q.text(2).left(19).replace(u'T', u' ');
            out << r;
        }
        q.finish();
        Cursor b = tx.exec(
            QStringLiteral("SELECT CDOPERADOR, CDFILIAL FROM OPERFILIAL ORDER BY CDOPERADOR, CDFILIAL"));
        while (b.next())
            for (OperatorRecord& r : out)
                if (r.code == b.text(0)) r.branches << b.text(1);
        return out;
    });
}

// An empty list does not shut the operator out, it widens the access to every branch. Blocking is
// done by setOperatorActive.
void setOperatorBranches(Database& db, const QString& code, const QStringList& branches) {
    const QString op = normalized(code);
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        requireOperator(tx, op);
        requireBranches(tx, branches);
        replaceBranches(tx, op, branches);
    });
}

void setOperatorActive(Database& db, const QString& code, bool active) {
    const QString op = normalized(code);
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        requireOperator(tx, op);
        // The token row stays, so enabling the operator again makes the same token work. Until
        // then the IDATIVO test in findOperatorByTokenHash turns it away.
        tx.exec(QStringLiteral("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?"),
                {active ? QStringLiteral("S") : QStringLiteral("N"), op});
    });
}

void removeOperator(Database& db, const QString& code) {
    const QString op = normalized(code);
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        requireOperator(tx, op);
        // The code is bound once for each mark: a match in either column of MOVIESTQ or in
        // LANCESTQ is enough to refuse.
        Cursor moved = tx.exec(QStringLiteral("SELECT 1 FROM MOVIESTQ WHERE CDOPERADOR = ? OR CDOPERCANC = ?"
                                              " UNION SELECT 1 FROM LANCESTQ WHERE CDOPERADOR = ?"),
                               {op, op, op});
        if (moved.next())
            throw RpcError(ErrorCode::Refused,
                           QStringLiteral("O operador %1 tem movimentos de estoque e não pode ser removido; "
                                          "use disable-operator.")
                               .arg(op));
        moved.finish();
        // Token and branch rows go before the operator's own, so none is left pointing at a
        // missing operator.
        tx.exec(QStringLiteral("DELETE FROM OPERTOKEN WHERE CDOPERADOR = ?"), {op});
        tx.exec(QStringLiteral("DELETE FROM OPERFILIAL WHERE CDOPERADOR = ?"), {op});
        tx.exec(QStringLiteral("DELETE FROM OPERADOR WHERE CDOPERADOR = ?"), {op});
    });
}

}  // namespace ore::server
