// ore-appserver: the application server of ORE08100 and its administration commands.
#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/db/rpcerror.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"
#include "server/seed/seed.h"

#include <data/errors.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using namespace ore::server;

const char* kUsage =
    "uso:\n"
    "  ore-appserver init --db URL [--demo] [--size N]\n"
    "  ore-appserver add-operator --db URL --operator CODIGO [--branches 0001,0002] [--token-file ARQUIVO]\n"
    "  ore-appserver serve --db URL [--listen HOST:PORTA] [--threads N] [--max-body BYTES]\n"
    "URL: sqlite:CAMINHO ou postgresql://usuario@host:porta/banco\n";

// A failure that ends the command with its Portuguese text.
struct Fatal {
    QString message;
    int exitCode = 1;
};

[[noreturn]] void usage(const QString& message) {
    throw Fatal{message + QStringLiteral("\n") + QString::fromUtf8(kUsage), 2};
}

struct Options {
    QString command;
    QHash<QString, QString> values;
    bool demo = false;

    QString value(const QString& name) const { return values.value(name); }
    bool has(const QString& name) const { return values.contains(name); }
};

Options parse(const QStringList& argv) {
    Options o;
    if (argv.size() < 2) usage(QStringLiteral("Informe um comando."));
    o.command = argv[1];
    static const QHash<QString, QStringList> allowed{
        {QStringLiteral("init"), {QStringLiteral("--db"), QStringLiteral("--size")}},
        {QStringLiteral("add-operator"),
         {QStringLiteral("--db"), QStringLiteral("--operator"), QStringLiteral("--branches"),
          QStringLiteral("--token-file")}},
        {QStringLiteral("serve"),
         {QStringLiteral("--db"), QStringLiteral("--listen"), QStringLiteral("--threads"),
          QStringLiteral("--max-body")}},
    };
    if (!allowed.contains(o.command)) usage(QStringLiteral("Comando desconhecido: %1.").arg(o.command));
    const QStringList& names = allowed[o.command];
    for (int i = 2; i < argv.size(); ++i) {
        const QString& arg = argv[i];
        if (o.command == u"init" && arg == u"--demo") {
            o.demo = true;
            continue;
        }
        if (!names.contains(arg))
            usage(QStringLiteral("Opção desconhecida para %1: %2.").arg(o.command, arg));
        if (i + 1 >= argv.size()) usage(QStringLiteral("A opção %1 precisa de um valor.").arg(arg));
        if (o.values.contains(arg)) usage(QStringLiteral("A opção %1 foi repetida.").arg(arg));
        o.values.insert(arg, argv[++i]);
    }
    if (o.value(QStringLiteral("--db")).isEmpty())
        usage(QStringLiteral("Informe o banco de dados com --db URL."));
    return o;
}

int positiveNumber(const Options& o, const QString& name, int fallback, int max) {
    if (!o.has(name)) return fallback;
    bool ok = false;
    const int n = o.value(name).toInt(&ok);
    if (!ok || n < 1 || n > max)
        usage(QStringLiteral("Valor inválido para %1: %2.").arg(name, o.value(name)));
    return n;
}

// Opens the database and reports an unreachable one plainly; the URL is shown without its password.
std::unique_ptr<Database> openDatabase(const QString& url) {
    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(url);
    } catch (const RpcError& e) {
        throw Fatal{e.message, 2};
    }
    try {
        db->check();
    } catch (const DbError& e) {
        throw Fatal{QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                        .arg(db->url().redacted(), e.detail)};
    }
    return db;
}

void requireSchema(Database& db) {
    const int version = schemaVersion(db);
    if (version != latestSchemaVersion()) {
        throw Fatal{
            QStringLiteral("O banco de dados %1 está na versão %2 do esquema; a versão esperada é %3. "
                           "Execute \"ore-appserver init --db URL\".")
                .arg(db.url().redacted())
                .arg(version)
                .arg(latestSchemaVersion())};
    }
}

int runInit(const Options& o) {
    const int size =
        o.has(QStringLiteral("--size")) ? positiveNumber(o, QStringLiteral("--size"), 0, 10000000) : 0;
    auto db = openDatabase(o.value(QStringLiteral("--db")));
    const int version = migrate(*db);
    const QDate today = QDate::currentDate();
    if (o.demo || size > 0) seedDemo(*db, today);
    if (size > 0) seedSize(*db, size, today);
    std::printf(
        "esquema na versão %d%s\n", version,
        o.demo || size > 0
            ? (size > 0 ? qPrintable(QStringLiteral(", dados de demonstração e %1 orçamentos").arg(size))
                        : ", dados de demonstração")
            : "");
    return 0;
}

void writeTokenFile(const QString& path, const QString& token) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw Fatal{QStringLiteral("Não foi possível gravar o arquivo de credencial %1.").arg(path)};
    // An existing file keeps its mode on open: narrow it before the secret goes in.
    const QByteArray text = token.toLatin1() + '\n';
    const bool ok =
        ::fchmod(fd, 0600) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!ok) throw Fatal{QStringLiteral("Não foi possível gravar o arquivo de credencial %1.").arg(path)};
}

int runAddOperator(const Options& o) {
    const QString code = o.value(QStringLiteral("--operator")).trimmed();
    static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9._-]{1,20}$"));
    if (!codePattern.match(code).hasMatch())
        usage(QStringLiteral(
            "Informe o código do operador com --operator (letras, dígitos, '.', '_' ou '-')."));
    QStringList branches;
    for (const QString& b : o.value(QStringLiteral("--branches")).split(u',', Qt::SkipEmptyParts))
        branches.append(b.trimmed());
    static const QRegularExpression branchPattern(QStringLiteral("^[0-9]{1,4}$"));
    for (QString& b : branches) {
        if (!branchPattern.match(b).hasMatch())
            usage(QStringLiteral("Filial inválida em --branches: %1.").arg(b));
        b = b.rightJustified(4, u'0');
    }
    auto db = openDatabase(o.value(QStringLiteral("--db")));
    requireSchema(*db);
    const QString token = newToken();
    try {
        storeOperator(*db, code, tokenHash(token.toLatin1()), branches);
    } catch (const RpcError& e) {
        throw Fatal{e.message};
    }
    if (o.has(QStringLiteral("--token-file"))) {
        writeTokenFile(o.value(QStringLiteral("--token-file")), token);
        std::printf("operador %s: credencial gravada em %s\n", qPrintable(code),
                    qPrintable(o.value(QStringLiteral("--token-file"))));
    } else {
        std::printf("%s\n", qPrintable(token));
    }
    return 0;
}

// ORE_TEST_DELAY="GetMateriaPrima=4000,GetRetEst=500" makes a slow server for tests of the
// screens while they wait; it is no command-line option, so that no one sets it by accident.
QHash<QString, int> testDelays() {
    QHash<QString, int> delays;
    const QString spec = qEnvironmentVariable("ORE_TEST_DELAY").trimmed();
    if (spec.isEmpty()) return delays;
    for (const QString& item : spec.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(u'=');
        bool ok = false;
        const int ms = parts.size() == 2 ? parts[1].trimmed().toInt(&ok) : 0;
        if (!ok || ms < 0 || ms > 600000 || parts[0].trimmed().isEmpty())
            throw Fatal{QStringLiteral("ORE_TEST_DELAY inválida: %1 (use METODO=MS[,METODO=MS]).").arg(spec),
                        2};
        delays.insert(parts[0].trimmed(), ms);
    }
    std::fprintf(stderr, "ore-appserver: ORE_TEST_DELAY ativa: respostas atrasadas de propósito (%s)\n",
                 qPrintable(spec));
    return delays;
}

int runServe(const Options& o) {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8100;
    if (o.has(QStringLiteral("--listen"))) {
        const QString listen = o.value(QStringLiteral("--listen"));
        const qsizetype colon = listen.lastIndexOf(u':');
        bool ok = false;
        port = colon >= 0 ? listen.mid(colon + 1).toInt(&ok) : 0;
        if (colon >= 0) host = listen.left(colon);
        if (!ok || port < 0 || port > 65535 || host.isEmpty())
            usage(QStringLiteral("Endereço inválido em --listen: %1 (use HOST:PORTA).").arg(listen));
    }
    ServerOptions options;
    options.threads = positiveNumber(o, QStringLiteral("--threads"), options.threads, 256);
    if (o.has(QStringLiteral("--max-body"))) {
        bool ok = false;
        options.maxBodyBytes = o.value(QStringLiteral("--max-body")).toLongLong(&ok);
        if (!ok || options.maxBodyBytes < 1024)
            usage(QStringLiteral("Valor inválido para --max-body: %1.")
                      .arg(o.value(QStringLiteral("--max-body"))));
    }
    options.answerDelayMs = testDelays();
    auto db = openDatabase(o.value(QStringLiteral("--db")));
    requireSchema(*db);

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread, the
    // workers included, is created after they are blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    RpcServer server(*db, options);
    int bound = 0;
    try {
        bound = server.bind(host, port);
    } catch (const ore::Error& e) {
        throw Fatal{e.message()};
    }
    std::printf("listening on %s:%d\n", qPrintable(host), bound);
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    server.run();
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const Options o = parse(app.arguments());
        if (o.command == u"init") return runInit(o);
        if (o.command == u"add-operator") return runAddOperator(o);
        return runServe(o);
    } catch (const Fatal& f) {
        std::fprintf(stderr, "ore-appserver: %s\n", qPrintable(f.message));
        return f.exitCode;
    } catch (const RpcError& e) {
        std::fprintf(stderr, "ore-appserver: %s\n", qPrintable(e.message));
        return 1;
    } catch (const DbError& e) {
        std::fprintf(stderr, "ore-appserver: erro no banco de dados: %s\n", qPrintable(e.detail));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ore-appserver: %s\n", e.what());
        return 1;
    }
}
