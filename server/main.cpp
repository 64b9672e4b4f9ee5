// ore-appserver: the application server of ORE08100 and its administration commands.
#include "cli/secretfile.h"
#include "server/db/database.h"
#include "server/db/grants.h"
#include "server/db/migrations.h"
#include "server/db/operators.h"
#include "server/db/rpcerror.h"
#include "server/rpc/auth.h"
#include "server/rpc/rpcserver.h"
#include "server/rpc/serveoptions.h"
#include "server/seed/seed.h"

#include <data/errors.h>

#include <pthread.h>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

using namespace ore::server;

const char* kUsage =
    "uso:\n"
    "  ore-appserver init --db URL [--demo] [--size N]\n"
    "  ore-appserver add-operator --db URL --operator CODIGO [--branches 0001,0002] [--token-file ARQUIVO]\n"
    "  ore-appserver list-operators --db URL\n"
    "  ore-appserver set-branches --db URL --operator CODIGO (--branches 0001,0002 | --all-branches)\n"
    "  ore-appserver disable-operator --db URL --operator CODIGO\n"
    "  ore-appserver enable-operator --db URL --operator CODIGO\n"
    "  ore-appserver remove-operator --db URL --operator CODIGO\n"
    "  ore-appserver grant-readonly --db URL --role PAPEL\n"
    "  ore-appserver serve --db URL [--listen HOST:PORTA] [--threads N] [--max-body BYTES]\n"
    "                      [--tls-cert ARQUIVO --tls-key ARQUIVO]\n"
    "  ore-appserver --help | --version\n"
    "URL: sqlite:CAMINHO ou postgresql://usuario@host:porta/banco (sem a senha)\n"
    "Senha do PostgreSQL: --db-password-file ARQUIVO (legível só pelo dono), a variável ORE_DB_PASSWORD\n"
    "ou o arquivo de senhas do próprio PostgreSQL (~/.pgpass, PGPASSFILE).\n";

// A failure that ends the command with its Portuguese text.
struct Fatal {
    QString message;
    int exitCode = 1;
};

// --help and --version: answered on standard output, with success.
struct Answer {
    QString text;
};

[[noreturn]] void usage(const QString& message) {
    throw Fatal{message + QStringLiteral("\n") + QString::fromUtf8(kUsage), 2};
}

struct Options {
    QString command;
    QHash<QString, QString> values;
    QSet<QString> flags;

    QString value(const QString& name) const { return values.value(name); }
    bool has(const QString& name) const { return values.contains(name); }
    bool flag(const QString& name) const { return flags.contains(name); }
};

struct CommandSpec {
    QStringList values;  // options followed by a value
    QStringList flags;   // options alone
};

Options parse(const QStringList& argv) {
    Options o;
    if (argv.size() < 2) usage(QStringLiteral("Informe um comando."));
    const auto answersAlone = [](const QString& arg) {
        if (arg == u"--help" || arg == u"-h" || arg == u"help") throw Answer{QString::fromUtf8(kUsage)};
        if (arg == u"--version" || arg == u"-V")
            throw Answer{QStringLiteral("ore-appserver %1\n").arg(QStringLiteral(ORE_VERSION))};
    };
    answersAlone(argv[1]);
    o.command = argv[1];
    const QString db = QStringLiteral("--db"), password = QStringLiteral("--db-password-file"),
                  op = QStringLiteral("--operator");
    static const QHash<QString, CommandSpec> commands{
        {QStringLiteral("init"), {{db, password, QStringLiteral("--size")}, {QStringLiteral("--demo")}}},
        {QStringLiteral("add-operator"),
         {{db, password, op, QStringLiteral("--branches"), QStringLiteral("--token-file")}, {}}},
        {QStringLiteral("list-operators"), {{db, password}, {}}},
        {QStringLiteral("set-branches"),
         {{db, password, op, QStringLiteral("--branches")}, {QStringLiteral("--all-branches")}}},
        {QStringLiteral("disable-operator"), {{db, password, op}, {}}},
        {QStringLiteral("enable-operator"), {{db, password, op}, {}}},
        {QStringLiteral("remove-operator"), {{db, password, op}, {}}},
        {QStringLiteral("grant-readonly"), {{db, password, QStringLiteral("--role")}, {}}},
        {QStringLiteral("serve"),
         {{db, password, QStringLiteral("--listen"), QStringLiteral("--threads"),
           QStringLiteral("--max-body"), QStringLiteral("--tls-cert"), QStringLiteral("--tls-key")},
          {}}},
    };
    if (!commands.contains(o.command)) usage(QStringLiteral("Comando desconhecido: %1.").arg(o.command));
    const CommandSpec& spec = commands[o.command];
    for (int i = 2; i < argv.size(); ++i) {
        const QString& arg = argv[i];
        answersAlone(arg);
        if (spec.flags.contains(arg)) {
            o.flags.insert(arg);
            continue;
        }
        if (!spec.values.contains(arg))
            usage(QStringLiteral("Opção desconhecida para %1: %2.").arg(o.command, arg));
        if (i + 1 >= argv.size()) usage(QStringLiteral("A opção %1 precisa de um valor.").arg(arg));
        if (o.values.contains(arg)) usage(QStringLiteral("A opção %1 foi repetida.").arg(arg));
        o.values.insert(arg, argv[++i]);
    }
    if (o.value(db).isEmpty()) usage(QStringLiteral("Informe o banco de dados com --db URL."));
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

// The database URL with its password, which never comes on the command line: every user of the
// machine reads the process list. It comes from an owner-only file, from ORE_DB_PASSWORD, or from
// PostgreSQL's own password file, which libpq reads by itself when none is given here.
QString databaseUrl(const Options& o) {
    const QString text = o.value(QStringLiteral("--db"));
    DbUrl url;
    try {
        url = DbUrl::parse(text);
    } catch (const RpcError& e) {
        throw Fatal{e.message, 2};
    }
    if (!url.password.isEmpty())
        usage(QStringLiteral(
            "A senha do banco de dados não pode ir em --db, onde qualquer usuário da máquina a "
            "lê na lista de processos: use --db-password-file ARQUIVO, a variável "
            "ORE_DB_PASSWORD ou o arquivo de senhas do PostgreSQL (~/.pgpass)."));
    QByteArray password;
    if (o.has(QStringLiteral("--db-password-file"))) {
        if (url.engine != Dialect::Engine::Postgres)
            usage(QStringLiteral("--db-password-file vale só para PostgreSQL."));
        QString why;
        if (!cli::readSecretFile(o.value(QStringLiteral("--db-password-file")), &password, &why))
            throw Fatal{QStringLiteral("Senha do banco de dados: %1").arg(why), 2};
    } else if (url.engine == Dialect::Engine::Postgres) {
        password = qgetenv("ORE_DB_PASSWORD");
    }
    if (password.isEmpty()) return text;
    // Handed to the driver inside the URL, in memory only; messages show DbUrl::redacted().
    const qsizetype scheme = text.indexOf(QLatin1String("://")) + 3;
    QString rest = text.mid(scheme);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const qsizetype at = rest.left(slash).lastIndexOf(QLatin1Char('@'));
    const QString user = at >= 0 ? rest.left(at) : QString();
    if (at >= 0) rest = rest.mid(at + 1);
    return text.left(scheme) + user + QLatin1Char(':') +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(password))) + QLatin1Char('@') +
           rest;
}

// Opens the database and reports an unreachable one plainly; the URL is shown without its password.
std::unique_ptr<Database> openDatabase(const Options& o) {
    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(databaseUrl(o));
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

// A database that is ready for the administration commands.
std::unique_ptr<Database> openCurrent(const Options& o) {
    auto db = openDatabase(o);
    requireSchema(*db);
    return db;
}

int runInit(const Options& o) {
    const int size =
        o.has(QStringLiteral("--size")) ? positiveNumber(o, QStringLiteral("--size"), 0, 10000000) : 0;
    const bool demo = o.flag(QStringLiteral("--demo"));
    auto db = openDatabase(o);
    const int version = migrate(*db);
    const QDate today = QDate::currentDate();
    if (demo || size > 0) seedDemo(*db, today);
    if (size > 0) seedSize(*db, size, today);
    std::printf(
        "esquema na versão %d%s\n", version,
        demo || size > 0
            ? (size > 0 ? qPrintable(QStringLiteral(", dados de demonstração e %1 orçamentos").arg(size))
                        : ", dados de demonstração")
            : "");
    return 0;
}

QString operatorCode(const Options& o) {
    const QString code = o.value(QStringLiteral("--operator")).trimmed();
    static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9._-]{1,20}$"));
    if (!codePattern.match(code).hasMatch())
        usage(QStringLiteral(
            "Informe o código do operador com --operator (letras, dígitos, '.', '_' ou '-')."));
    return code.toUpper();
}

QStringList branchList(const QString& text) {
    QStringList branches;
    for (const QString& b : text.split(u',', Qt::SkipEmptyParts)) branches.append(b.trimmed());
    static const QRegularExpression branchPattern(QStringLiteral("^[0-9]{1,4}$"));
    for (QString& b : branches) {
        if (!branchPattern.match(b).hasMatch())
            usage(QStringLiteral("Filial inválida em --branches: %1.").arg(b));
        b = b.rightJustified(4, u'0');
    }
    return branches;
}

// The store's refusals (an operator or branch that does not exist) end the command with their text.
template <class Fn>
void administer(Fn&& fn) {
    try {
        fn();
    } catch (const RpcError& e) {
        throw Fatal{e.message};
    }
}

bool isDisabled(Database& db, const QString& code) {
    for (const OperatorRecord& r : listOperators(db))
        if (r.code == code) return !r.active;
    return false;
}

int runAddOperator(const Options& o) {
    const QString code = operatorCode(o);
    const QStringList branches = branchList(o.value(QStringLiteral("--branches")));
    auto db = openCurrent(o);
    const QString token = newToken();
    administer([&] { storeOperator(*db, code, tokenHash(token.toLatin1()), branches); });
    if (o.has(QStringLiteral("--token-file"))) {
        const QString path = o.value(QStringLiteral("--token-file"));
        // The operator already holds the new token in the table: a file that cannot be written leaves
        // it without one, and the command is simply run again.
        if (const QString why = cli::writeSecretFile(path, token.toLatin1() + '\n'); !why.isEmpty())
            throw Fatal{QStringLiteral("Não foi possível gravar o arquivo de credencial: %1").arg(why)};
        std::printf("operador %s: credencial gravada em %s\n", qPrintable(code), qPrintable(path));
    } else {
        std::printf("%s\n", qPrintable(token));
    }
    if (isDisabled(*db, code))
        std::fprintf(stderr,
                     "ore-appserver: o operador %s está desativado; a credencial vale depois de "
                     "enable-operator.\n",
                     qPrintable(code));
    return 0;
}

int runListOperators(const Options& o) {
    auto db = openCurrent(o);
    const QList<OperatorRecord> all = listOperators(*db);
    const auto row = [](const QString& a, const QString& b, const QString& c, const QString& d) {
        std::printf(
            "%s\n",
            qPrintable(QStringLiteral("%1 %2 %3 %4").arg(a, -20).arg(b, -10).arg(c, -20).arg(d).trimmed()));
    };
    row(QStringLiteral("OPERADOR"), QStringLiteral("SITUAÇÃO"), QStringLiteral("FILIAIS"),
        QStringLiteral("CREDENCIAL CRIADA EM"));
    for (const OperatorRecord& r : all)
        row(r.code, r.active ? QStringLiteral("ativo") : QStringLiteral("desativado"),
            r.branches.isEmpty() ? QStringLiteral("todas") : r.branches.join(u','),
            r.tokenCreated.isEmpty() ? QStringLiteral("sem credencial") : r.tokenCreated);
    return 0;
}

int runSetBranches(const Options& o) {
    const QString code = operatorCode(o);
    const bool all = o.flag(QStringLiteral("--all-branches"));
    if (all == o.has(QStringLiteral("--branches")))
        usage(QStringLiteral("Informe --branches 0001,0002 ou --all-branches."));
    const QStringList branches = branchList(o.value(QStringLiteral("--branches")));
    if (!all && branches.isEmpty()) usage(QStringLiteral("Informe ao menos uma filial em --branches."));
    auto db = openCurrent(o);
    administer([&] { setOperatorBranches(*db, code, branches); });
    std::printf("operador %s: %s\n", qPrintable(code),
                all ? "todas as filiais" : qPrintable(QStringLiteral("filiais ") + branches.join(u',')));
    return 0;
}

int runSetActive(const Options& o, bool active) {
    const QString code = operatorCode(o);
    auto db = openCurrent(o);
    administer([&] { setOperatorActive(*db, code, active); });
    std::printf("operador %s %s\n", qPrintable(code), active ? "ativado" : "desativado");
    return 0;
}

int runRemoveOperator(const Options& o) {
    const QString code = operatorCode(o);
    auto db = openCurrent(o);
    administer([&] { removeOperator(*db, code); });
    std::printf("operador %s removido\n", qPrintable(code));
    return 0;
}

int runGrantReadOnly(const Options& o) {
    const QString role = o.value(QStringLiteral("--role")).trimmed();
    if (role.isEmpty()) usage(QStringLiteral("Informe o papel da estação com --role NOME."));
    auto db = openCurrent(o);
    administer([&] { grantReadOnly(*db, role); });
    std::printf("papel %s: leitura de %s\n", qPrintable(role),
                qPrintable(stationLookupTables().join(QStringLiteral(", "))));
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
    if (const QString tls = applyTlsOptions(options, o.value(QStringLiteral("--tls-cert")),
                                            o.value(QStringLiteral("--tls-key")));
        !tls.isEmpty())
        usage(tls);
    options.answerDelayMs = testDelays();
    // The administration commands run as other processes: a token kept in memory would outlive
    // disable-operator or remove-operator by as long as it is kept.
    options.tokenCacheSeconds = 0;
    auto db = openCurrent(o);

    // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread, the
    // workers included, is created after they are blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<RpcServer> served;
    try {
        served = std::make_unique<RpcServer>(*db, options);  // a certificate or key that cannot be used
    } catch (const ore::Error& e) {
        throw Fatal{e.message()};
    }
    RpcServer& server = *served;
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
        if (o.command == u"list-operators") return runListOperators(o);
        if (o.command == u"set-branches") return runSetBranches(o);
        if (o.command == u"disable-operator") return runSetActive(o, false);
        if (o.command == u"enable-operator") return runSetActive(o, true);
        if (o.command == u"remove-operator") return runRemoveOperator(o);
        if (o.command == u"grant-readonly") return runGrantReadOnly(o);
        return runServe(o);
    } catch (const Answer& a) {
        std::fputs(a.text.toUtf8().constData(), stdout);
        return 0;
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
