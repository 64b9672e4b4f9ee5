#include "server/db/operators.h"

#include "server/db/database.h"

#include <QDateTime>

namespace ore::server {

void storeOperator(Database& db, const QString& code, const QByteArray& tokenHash,
                   const QStringList& branches) {
    const QString op = code.trimmed().toUpper();
    if (op.isEmpty() || op.size() > 20)
        throw RpcError(ErrorCode::InvalidParams, QStringLiteral("Código de operador inválido."));
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        for (const QString& b : branches) {
            QSqlQuery q = tx.exec(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {b});
            if (!q.next())
                throw RpcError(ErrorCode::Refused, QStringLiteral("Filial %1 não cadastrada.").arg(b));
        }
        tx.exec(tx.dialect().insertIgnore(QStringLiteral("OPERADOR"), {QStringLiteral("CDOPERADOR")},
                                          {QStringLiteral("NMOPERADOR")}),
                {op, op});
        tx.exec(QStringLiteral("DELETE FROM OPERTOKEN WHERE CDOPERADOR = ?"), {op});
        if (!tokenHash.isEmpty())
            tx.exec(
                QStringLiteral("INSERT INTO OPERTOKEN (DSTOKENHASH, CDOPERADOR, DTCRIACAO) VALUES (?, ?, ?)"),
                {QString::fromLatin1(tokenHash.toHex()), op,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        tx.exec(QStringLiteral("DELETE FROM OPERFILIAL WHERE CDOPERADOR = ?"), {op});
        for (const QString& b : branches)
            tx.exec(tx.dialect().insertIgnore(QStringLiteral("OPERFILIAL"),
                                              {QStringLiteral("CDOPERADOR"), QStringLiteral("CDFILIAL")}, {}),
                    {op, b});
    });
}

std::optional<OperatorInfo> findOperatorByTokenHash(Database& db, const QByteArray& tokenHash) {
    if (tokenHash.isEmpty()) return std::nullopt;
    return db.transact(Database::Mode::Read, [&](Transaction& tx) -> std::optional<OperatorInfo> {
        QSqlQuery q = tx.exec(QStringLiteral("SELECT CDOPERADOR FROM OPERTOKEN WHERE DSTOKENHASH = ?"),
                              {QString::fromLatin1(tokenHash.toHex())});
        if (!q.next()) return std::nullopt;
        OperatorInfo info;
        info.code = q.value(0).toString();
        q.finish();
        QSqlQuery b =
            tx.exec(QStringLiteral("SELECT CDFILIAL FROM OPERFILIAL WHERE CDOPERADOR = ? ORDER BY CDFILIAL"),
                    {info.code});
        while (b.next()) info.branches << b.value(0).toString();
        return info;
    });
}

}  // namespace ore::server
