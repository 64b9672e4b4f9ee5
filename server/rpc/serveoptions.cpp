/*
 * Checks the certificate and key paths given for TLS and copies them into the options only after
 * the checks pass, so a refused pair leaves the options untouched. An empty string means success,
 * anything else is the reason to show.
 */
#include "server/rpc/serveoptions.h"

#include <QFileInfo>

namespace ore::server {

QString applyTlsOptions(ServerOptions& options, const QString& certificateFile, const QString& keyFile) {
    // No files at all is a valid choice: plain HTTP.
    if (certificateFile.isEmpty() && keyFile.isEmpty()) return {};
    if (certificateFile.isEmpty() || keyFile.isEmpty())
        return QStringLiteral("Para TLS informe o certificado (--tls-cert) e a chave privada (--tls-key).");
    for (const QString& file : {certificateFile, keyFile}) {
        const QFileInfo info(file);
        // isFile() also turns down a directory.
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("Arquivo TLS ilegível: %1.").arg(file);
    }
    // Like ssh and PostgreSQL, a private key that every user can read is refused rather than used.
    if (QFileInfo(keyFile).permissions() & QFileDevice::ReadOther)
        return QStringLiteral(
                   "A chave privada TLS em %1 pode ser lida por todos os usuários; restrinja-a "
                   "(chmod 600).")
            .arg(keyFile);
    options.tlsCertificateFile = certificateFile;
    options.tlsKeyFile = keyFile;
    return {};
}

}  // namespace ore::server
