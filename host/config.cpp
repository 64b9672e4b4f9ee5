#include "config.h"

#include <data/errors.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace ore::host {

namespace {

// A value holding commas comes back from QSettings as a list.
QString text(const QSettings& s, const char* key, const QString& fallback = {}) {
    const QVariant v = s.value(QLatin1String(key));
    if (!v.isValid()) return fallback;
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    return v.toString().trimmed();
}

bool flag(const QString& v) {
    const QString s = v.trimmed().toLower();
    return s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("sim") ||
           s == QLatin1String("s") || s == QLatin1String("yes");
}

QString resolve(const QDir& base, const QString& path) {
    if (path.isEmpty() || QDir::isAbsolutePath(path)) return path;
    return QDir::cleanPath(base.absoluteFilePath(path));
}

}  // namespace

ShellConfig loadShellConfig(const QString& file) {
    const QFileInfo info(file);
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
    if (!ok || ss.serverPort <= 0 || ss.serverPort > 65535)
        throw ore::Error(QStringLiteral("Configuração: porta do servidor inválida (servidor/porta)."));

    ss.operatorCode = text(s, "operador/codigo");
    if (ss.operatorCode.isEmpty())
        throw ore::Error(QStringLiteral("Configuração: código do operador ausente (operador/codigo)."));
    c.tokenFile = resolve(base, text(s, "operador/arquivoToken"));
    if (c.tokenFile.isEmpty())
        throw ore::Error(QStringLiteral(
            "Configuração: arquivo da credencial do operador ausente (operador/arquivoToken)."));
    // The credential is the operator's password to the server: like a private key, a file that
    // other users can read is refused rather than used.
    const QFile::Permissions perms = QFileInfo(c.tokenFile).permissions();
    if (QFileInfo::exists(c.tokenFile) && (perms & (QFile::ReadGroup | QFile::ReadOther)))
        throw ore::Error(QStringLiteral("A credencial do operador em %1 pode ser lida por outros usuários; "
                                        "restrinja-a ao dono (chmod 600).")
                             .arg(c.tokenFile));
    QFile tf(c.tokenFile);
    if (!tf.open(QIODevice::ReadOnly))
        throw ore::Error(
            QStringLiteral("Não foi possível ler a credencial do operador em %1.").arg(c.tokenFile));
    ss.token = QString::fromUtf8(tf.readLine(4096)).trimmed();
    if (ss.token.isEmpty())
        throw ore::Error(QStringLiteral("A credencial do operador em %1 está vazia.").arg(c.tokenFile));

    ss.branch = text(s, "filial/codigo");
    ss.branchName = text(s, "filial/nome");
    ss.moduFili = flag(text(s, "filial/moduFili"));

    QString url = text(s, "banco/url");
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        QString path = url.mid(7);
        if (path.startsWith(QLatin1String("//"))) path = path.mid(2);
        url = QStringLiteral("sqlite:") + resolve(base, path);
    }
    ss.databaseUrl = url;
    if (ss.databaseUrl.isEmpty())
        throw ore::Error(QStringLiteral("Configuração: endereço do banco de dados ausente (banco/url)."));

    const QString picture = text(s, "mascaras/produto");
    if (!picture.isEmpty()) ss.productPicture = picture;
    c.moduleDir = resolve(base, text(s, "shell/diretorioModulos"));
    return c;
}

}  // namespace ore::host
