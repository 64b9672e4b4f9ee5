// The shell's configuration file.
#include <host/config.h>

#include <data/errors.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

const QByteArray kFull =
    "[servidor]\nhost=10.0.0.5\nporta=8100\n"
    "[operador]\ncodigo=DEMO\narquivoToken=DEMO.token\n"
    "[filial]\ncodigo=0001\nnome=Matriz - S\xc3\xa3o Paulo\nmoduFili=true\n"
    "[banco]\nurl=sqlite:dados/demo.db\n"
    "[mascaras]\nproduto=\"99.99.9999;0;_\"\n";

}  // namespace

TEST(ShellConfig, ReadsEveryKeyAndResolvesPathsFromItsFolder) {
    QTemporaryDir dir;
    write(dir, QStringLiteral("DEMO.token"), "abc123token\n");
    const auto c = ore::host::loadShellConfig(write(dir, QStringLiteral("shell.ini"), kFull));
    EXPECT_EQ(c.session.serverHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(c.session.serverPort, 8100);
    EXPECT_EQ(c.session.operatorCode, QStringLiteral("DEMO"));
    EXPECT_EQ(c.session.token, QStringLiteral("abc123token"));
    EXPECT_EQ(c.session.branch, QStringLiteral("0001"));
    EXPECT_EQ(c.session.branchName, QStringLiteral("Matriz - São Paulo"));
    EXPECT_TRUE(c.session.moduFili);
    EXPECT_EQ(c.session.databaseUrl,
              QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("dados/demo.db")));
    EXPECT_EQ(c.session.productPicture, QStringLiteral("99.99.9999;0;_"));
    EXPECT_EQ(c.tokenFile, dir.filePath(QStringLiteral("DEMO.token")));
}

TEST(ShellConfig, MissingOrWrongSettingsAreNamed) {
    QTemporaryDir dir;
    write(dir, QStringLiteral("DEMO.token"), "abc\n");
    write(dir, QStringLiteral("empty.token"), "\n");
    struct Case {
        QByteArray from, to;
        const char* mentions;
    };
    const Case cases[] = {
        {"porta=8100", "porta=abc", "servidor/porta"},
        {"porta=8100", "porta=70000", "servidor/porta"},
        {"codigo=DEMO", "codigo=", "operador/codigo"},
        {"arquivoToken=DEMO.token", "arquivoToken=nao-existe.token", "nao-existe.token"},
        {"arquivoToken=DEMO.token", "arquivoToken=empty.token", "vazia"},
        {"url=sqlite:dados/demo.db", "url=", "banco/url"},
    };
    for (const Case& k : cases) {
        QByteArray text = kFull;
        text.replace(k.from, k.to);
        try {
            ore::host::loadShellConfig(write(dir, QStringLiteral("c.ini"), text));
            ADD_FAILURE() << "accepted: " << k.to.constData();
        } catch (const ore::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.mentions))) << e.what();
        }
    }
    EXPECT_THROW(ore::host::loadShellConfig(dir.filePath(QStringLiteral("nenhum.ini"))), ore::Error);
}

TEST(ShellConfig, ACredentialThatOthersCanReadIsRefused) {
    QTemporaryDir dir;
    const QString token = write(dir, QStringLiteral("DEMO.token"), "abc123token\n");
    QFile::setPermissions(token, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        ore::host::loadShellConfig(write(dir, QStringLiteral("shell.ini"), kFull));
        FAIL() << "accepted a credential readable by others";
    } catch (const ore::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("chmod 600"))) << e.what();
        EXPECT_FALSE(e.message().contains(QStringLiteral("abc123token")));
    }
}
