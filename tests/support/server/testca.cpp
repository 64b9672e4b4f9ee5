/*
 * Makes a certificate authority and server certificates by running openssl in a temporary folder.
 * The constructor writes ca.key and ca.pem, and issue signs each new request with them. The paths
 * handed out point into that folder, so they are good only while the TestCa lives.
 */
#include "testca.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace ore::test {

namespace {

void openssl(const QString& folder, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(folder);
    // openssl explains failures on standard error; merging the channels puts that text into the
    // exception.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForStarted(10000)) throw std::runtime_error("openssl não encontrado");
    p.waitForFinished(30000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("openssl falhou: " + p.readAll().toStdString());
}

// Used for the authority and the servers alike. -nodes leaves the key unencrypted, so openssl asks
// for no passphrase.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

}  // namespace

struct TestCa::Private {
    QTemporaryDir dir;
    int issued = 0;
};

TestCa::TestCa(const QString& name) : d(std::make_unique<Private>()) {
    if (!d->dir.isValid()) throw std::runtime_error("pasta temporária indisponível");
    // Clients accept an issuer only if it is marked as an authority that may sign certificates,
    // hence the two critical extensions.
    openssl(d->dir.path(),
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                            QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

TestCa::~TestCa() = default;

QString TestCa::certificateFile() const {
    return d->dir.filePath(QStringLiteral("ca.pem"));
}

TestCa::Issued TestCa::issue(const QString& name, const QStringList& altNames) {
    // The counter keeps files apart even when a name repeats: srv1, then srv2.
    const QString base = QStringLiteral("srv%1").arg(++d->issued);
    const QString ext = d->dir.filePath(base + QStringLiteral(".ext"));
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("extensões do certificado não gravadas");
    f.write("subjectAltName=" + altNames.join(u',').toLatin1() + "\nextendedKeyUsage=serverAuth\n");
    f.close();
    openssl(d->dir.path(), QStringList{QStringLiteral("req")} + kEcKey +
                               QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                                           QStringLiteral("-out"), base + QStringLiteral(".csr"),
                                           QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    // Signing does not take extensions from the request by default, so they come from the file
    // written above.
    openssl(
        d->dir.path(),
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), base + QStringLiteral(".csr"),
         QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), base + QStringLiteral(".pem"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext});
    Issued out{d->dir.filePath(base + QStringLiteral(".pem")),
               d->dir.filePath(base + QStringLiteral(".key"))};
    QFile::setPermissions(out.keyFile, QFile::ReadOwner | QFile::WriteOwner);
    return out;
}

}  // namespace ore::test
