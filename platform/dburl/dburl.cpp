/*
 * Splits the text of a database location into its parts, and writes them back as a text fit for
 * display. A SQLite location is just a path; a PostgreSQL one is cut up in steps (query, database
 * name, user, port, host), each working on what the one before left. Query items are applied after
 * that, so they replace what the authority gave.
 */
#include "dburl/dburl.h"

#include <QUrl>
#include <QUrlQuery>

namespace ore::db {

std::optional<DbUrl> DbUrl::read(const QString& input, QString* why) {
    const auto bad = [&](const char* text) -> std::optional<DbUrl> {
        if (why) *why = QString::fromUtf8(text);
        return std::nullopt;
    };
    const QString text = input.trimmed();
    DbUrl url;
    if (text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        url.engine = Engine::Sqlite;
        url.path = text.mid(7);
        if (url.path.startsWith(QLatin1String("//"))) url.path = url.path.mid(2);
        if (url.path.isEmpty()) return bad("falta o caminho do arquivo SQLite (sqlite:CAMINHO).");
        return url;
    }
    if (!text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return bad("use sqlite:CAMINHO ou postgresql://usuario@servidor:porta/banco.");
    // Read by hand: QUrl refuses a user name without a host ("postgres@/db"), the usual form for a socket.
    url.engine = Engine::Postgres;
    QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    QString queryText;
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        queryText = rest.mid(q + 1);
        rest = rest.left(q);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0) return bad("falta o nome do banco (postgresql://servidor/banco).");
    QString authority = rest.left(slash);
    url.dbName = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    // The last @ ends the user part and the first colon ends the user name: ana:a:b@c@srv gives
    // the password a:b@c and the host srv.
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        url.user = QUrl::fromPercentEncoding(userInfo.left(colon < 0 ? userInfo.size() : colon).toUtf8());
        if (colon >= 0) url.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    // An authority ending in a bracket has no port: [::1] keeps the default, while [::1]:5433 is
    // cut at its last colon.
    if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
        colon >= 0 && !authority.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        url.port = authority.mid(colon + 1).toInt(&ok);
        if (!ok) return bad("porta inválida.");
        authority = authority.left(colon);
    }
    if (authority.startsWith(QLatin1Char('[')) && authority.endsWith(QLatin1Char(']')))
        authority = authority.mid(1, authority.size() - 2);
    url.host = QUrl::fromPercentEncoding(authority.toUtf8());
    const QUrlQuery query(queryText);
    const auto item = [&](const char* key, QString* into) {
        const QString k = QString::fromLatin1(key);
        if (query.hasQueryItem(k)) *into = query.queryItemValue(k, QUrl::FullyDecoded);
    };
    item("host", &url.host);
    item("user", &url.user);
    item("password", &url.password);
    if (query.hasQueryItem(QStringLiteral("port"))) {
        bool ok = false;
        url.port = query.queryItemValue(QStringLiteral("port")).toInt(&ok);
        if (!ok) return bad("porta inválida.");
    }
    // Tested after decoding, so a name holding %2F is refused like one with a plain slash.
    if (url.dbName.isEmpty() || url.dbName.contains(QLatin1Char('/')))
        return bad("falta o nome do banco (postgresql://servidor/banco).");
    if (url.port <= 0 || url.port > 65535) return bad("porta inválida.");
    return url;
}

QString DbUrl::redacted() const {
    if (engine == Engine::Sqlite) return QStringLiteral("sqlite:") + path;
    QString out = QStringLiteral("postgresql://");
    if (!user.isEmpty()) out += user + (password.isEmpty() ? QStringLiteral("@") : QStringLiteral(":***@"));
    // A socket directory goes into host=, because its slashes would otherwise be read as the start
    // of the database name.
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!socket) out += host;
    out += QStringLiteral(":%1/%2").arg(port).arg(dbName);
    if (socket) out += QStringLiteral("?host=") + host;
    return out;
}

}  // namespace ore::db
