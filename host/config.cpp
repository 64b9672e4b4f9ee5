/*
 * Reads the station's INI file into a ShellConfig, stopping at the first missing or wrong entry
 * with an ore::Error whose text names it. loadShellConfig takes each value through text, makes
 * paths absolute with resolve against the file's own folder, and reads secrets through
 * ownerOnlyLine. The database URL goes through withPassword last, so the session ends up with one
 * complete URL that TdtmDBGeral can parse. No state is kept between calls.
 */
#include "config.h"

#include <data/errors.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

namespace ore::host {

namespace {

// A value holding commas comes back from QSettings as a list.
QString text(const QSettings& s, const char* key, const QString& fallback = {}) {
    const QVariant v = s.value(QLatin1String(key));
    // The fallback serves an absent key only; a key written with nothing after the equals sign
    // gives an empty text.
    if (!v.isValid()) return fallback;
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    return v.toString().trimmed();
}

// Anything else, an empty text included, counts as false, so a missing switch is off.
bool flag(const QString& v) {
    const QString s = v.trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("sim") ||
           s == QLatin1String("s") || s == QLatin1String("yes");
}

QString resolve(const QDir& base, const QString& path) {
    // An empty path must stay empty, since callers read it as "not configured"; joined to base it
    // would name the folder itself. With base /etc/ore, "../a.token" becomes /etc/a.token.
    if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
    return QDir::cleanPath(base.absoluteFilePath(path));
}

// The first line of a secret's file. Like a private key, a file that other users can read is
// refused rather than used.
QByteArray ownerOnlyLine(const QString& path, const QString& what) {
    const QFile::Permissions perms = QFileInfo(path).permissions();
    // Mode 640 is refused and 600 passes. A missing file gets past this test and is reported by
    // the open below.
    if (QFileInfo::exists(path) && (perms & (QFile::ReadGroup | QFile::ReadOther)))
        throw ore::Error(
            QStringLiteral("%1 em %2 pode ser lida por outros usuários; restrinja-a ao dono (chmod 600).")
                .arg(what, path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ore::Error(QStringLiteral("Não foi possível ler %1 em %2.").arg(what.toLower(), path));
    // Trimming drops the line end an editor leaves, and with it blanks at either end of the
    // secret. At most 4096 bytes are read.
    const QByteArray line = f.readLine(4096).trimmed();
    if (line.isEmpty()) throw ore::Error(QStringLiteral("%1 em %2 está vazia.").arg(what, path));
    return line;
}

// The station's database password never stands in the configuration, which is no secret: it comes
// from a file of its own, or from PostgreSQL's password file (~/.pgpass), which libpq reads itself.
// It joins the URL in memory only.
QString withPassword(const QString& url, const QString& passwordFile) {
    const bool postgres = url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
                          url.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    QUrl u(url);
    if (postgres && !u.password().isEmpty())
        throw ore::Error(QStringLiteral(
            "Configuração: a senha do banco de dados não pode ficar no arquivo de configuração (banco/url); "
            "guarde-a num arquivo legível só por você (banco/arquivoSenha) ou no arquivo de senhas do "
            "PostgreSQL (~/.pgpass)."));
    // Without a password file the URL goes back untouched, whatever its kind; for PostgreSQL the
    // password is then left to libpq.
    if (passwordFile.isEmpty()) return url;
    if (!postgres)
        throw ore::Error(QStringLiteral("Configuração: banco/arquivoSenha vale só para PostgreSQL."));
    const QByteArray password = ownerOnlyLine(passwordFile, QStringLiteral("A senha do banco de dados"));
    QUrlQuery query(u);
    if (u.host().isEmpty()) {
        // A user name needs a host in a URL; the socket folder in host= is what the connection uses.
        if (!query.hasQueryItem(QStringLiteral("host"))) {
            query.addQueryItem(QStringLiteral("host"), QStringLiteral("/var/run/postgresql"));
            u.setQuery(query);
        }
        // Only a placeholder that lets the URL carry a user and password: TdtmDBGeral::parseUrl
        // lets host= in the query win over it.
        u.setHost(QStringLiteral("localhost"));
    }
    // The password needs its user beside it in the URL, so a user given only as user= is copied
    // there; one already in place is kept.
    if (query.hasQueryItem(QStringLiteral("user")) && u.userName().isEmpty())
        u.setUserName(query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded));
    // DecodedMode takes the password literally, so a "%41" in it stays three characters; the full
    // encoding below lets parseUrl read back the same text.
    u.setPassword(QString::fromUtf8(password), QUrl::DecodedMode);
    return u.toString(QUrl::FullyEncoded);
}

}  // namespace

ShellConfig loadShellConfig(const QString& file) {
    const QFileInfo info(file);
    // QSettings treats a missing file as an empty one without an error, so this has to be asked
    // first.
    if (!info.isFile() || !info.isReadable())
        throw ore::Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(file));
    QSettings s(file, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        throw ore::Error(QStringLiteral("Arquivo de configuração ilegível: %1").arg(file));
    const QDir base = info.absoluteDir();

    ShellConfig c;
    Session& ss = c.session;
    ss.serverHost = text(s, "servidor/host", QStringLiteral("127.0.0.1"));
    const QString port = text(s, "servidor/porta");
    bool ok = false;
    ss.serverPort = port.toInt(&ok);
    // The port has no default: an absent one is an empty text, fails toInt and ends here like 0 or
    // 70000.
    if (!ok || ss.serverPort <= 0 || ss.serverPort > 65535)
        throw ore::Error(QStringLiteral("Configuração: porta do servidor inválida (servidor/porta)."));
    ss.serverHttps = flag(text(s, "servidor/https"));
    ss.serverCaFile = resolve(base, text(s, "servidor/ca"));
    if (!ss.serverCaFile.isEmpty() && !QFileInfo(ss.serverCaFile).isReadable())
        throw ore::Error(
            QStringLiteral("Configuração: certificado da autoridade não encontrado (servidor/ca): %1")
                .arg(ss.serverCaFile));
    // A certificate without https would have no effect, so the contradiction is refused instead of
    // being ignored.
    if (!ss.serverCaFile.isEmpty() && !ss.serverHttps)
        throw ore::Error(QStringLiteral("Configuração: servidor/ca só vale com servidor/https=true."));

    ss.operatorCode = text(s, "operador/codigo");
    if (ss.operatorCode.isEmpty())
        throw ore::Error(QStringLiteral("Configuração: código do operador ausente (operador/codigo)."));
    c.tokenFile = resolve(base, text(s, "operador/arquivoToken"));
    if (c.tokenFile.isEmpty())
        throw ore::Error(QStringLiteral(
            "Configuração: arquivo da credencial do operador ausente (operador/arquivoToken)."));
    // The token is read once, here; tokenFile keeps the resolved path beside it.
    ss.token = QString::fromUtf8(ownerOnlyLine(c.tokenFile, QStringLiteral("A credencial do operador")));
    ss.branch = text(s, "filial/codigo");
    ss.branchName = text(s, "filial/nome");
    ss.moduFili = flag(text(s, "filial/moduFili"));

    QString url = text(s, "banco/url");
    // Done before withPassword so that the session holds an absolute path: with the file in
    // /etc/ore, "sqlite:demo.db" becomes "sqlite:/etc/ore/demo.db". A bare "sqlite:" stays as it
    // is and is refused later by TdtmDBGeral::parseUrl.
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        QString path = url.mid(7);
        if (path.startsWith(QLatin1String("//"))) path = path.mid(2);
        url = QStringLiteral("sqlite:") + resolve(base, path);
    }
    if (url.isEmpty())
        throw ore::Error(QStringLiteral("Configuração: endereço do banco de dados ausente (banco/url)."));
    ss.databaseUrl = withPassword(url, resolve(base, text(s, "banco/arquivoSenha")));

    const QString picture = text(s, "mascaras/produto");
    // Without an entry the picture that Session starts with stays.
    if (!picture.isEmpty()) ss.productPicture = picture;
    c.moduleDir = resolve(base, text(s, "shell/diretorioModulos"));
    return c;
}

}  // namespace ore::host
