/*
 * Resets the rights of a PostgreSQL role inside one write transaction, after checking the engine
 * and the form of the name. A failure at any later step rolls everything back, so the role keeps
 * the rights it had.
 */
#include "server/db/grants.h"

#include "server/db/database.h"

#include <QRegularExpression>

namespace ore::server {

// Each name here must exist as a table, or the GRANT fails and the revokes are undone with it.
QStringList stationLookupTables() {
    return {QStringLiteral("FILIAL"),    QStringLiteral("CLIENTE"), QStringLiteral("ENDECLIE"),
            QStringLiteral("MUNICIPIO"), QStringLiteral("PAIS"),    QStringLiteral("TIPOSERVEVEN"),
            QStringLiteral("TIPOEVENTO")};
}

void grantReadOnly(Database& db, const QString& role) {
    if (db.dialect().engine() != Dialect::Engine::Postgres)
        throw RpcError(
            ErrorCode::Refused,
            QStringLiteral("grant-readonly vale só para PostgreSQL: com SQLite as estações abrem o "
                           "arquivo do banco só para leitura."));
    // GRANT takes no placeholders: the name goes into the text, so it must be a plain identifier.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    // Up to 63 characters: estacao_1 passes, Estacao and 1a do not.
    if (!plain.match(role).hasMatch())
        throw RpcError(
            ErrorCode::Refused,
            QStringLiteral("Nome de papel inválido: %1 (letras minúsculas, dígitos e '_').").arg(role));
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        Cursor q = tx.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        if (!q.next())
            throw RpcError(
                ErrorCode::Refused,
                QStringLiteral("O papel %1 não existe no PostgreSQL; crie-o antes (createuser).").arg(role));
        q.finish();
        // The quotes admit a name that is also a keyword, such as user; being lower case already,
        // it still means the same role.
        const QString quoted = QLatin1Char('"') + role + QLatin1Char('"');
        // Revoking comes first; afterwards it would take away the SELECT just granted.
        tx.run(QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM %1").arg(quoted));
        tx.run(QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM %1").arg(quoted));
        tx.run(QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(quoted));
        // Unquoted, as the schema made them: PostgreSQL keeps those names in lower case.
        tx.run(QStringLiteral("GRANT SELECT ON %1 TO %2")
                   .arg(stationLookupTables().join(QStringLiteral(", ")), quoted));
    });
}

}  // namespace ore::server
