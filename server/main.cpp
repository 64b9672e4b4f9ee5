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
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace ore::server;

// A failure that ends the command with its Portuguese text.
struct Fatal {
    QString message;
    // 1 for a command that failed while running, 2 for wrong arguments or settings.
    int exitCode = 1;
};

// --help and --version: answered on standard output, with success.
struct Answer {
    QString text;
};

class CommandLine;

// An option of a command: its name without the dashes, and the name of its value in the usage text
// (none for an option that stands alone).
struct OptionSpec {
    const char* name;
    const char* value = nullptr;
};

// One row per command. Every command opens a database, so --db and --db-password-file go with all of
// them; `options` are the others. The synopsis is what the usage text shows after the command's name
// (a line break continues it under the first line).
struct Command {
    const char* name;
    const char* synopsis;
    std::vector<OptionSpec> options;
    int (*run)(const CommandLine&);
};

const std::vector<Command>& commands();

const char* kUsageTail =
    "  ore-appserver --help | --version\n"
    "URL: sqlite:CAMINHO ou postgresql://usuario@host:porta/banco (sem a senha)\n"
    "Senha do PostgreSQL: --db-password-file ARQUIVO (legível só pelo dono), a variável ORE_DB_PASSWORD\n"
    "ou o arquivo de senhas do próprio PostgreSQL (~/.pgpass, PGPASSFILE).\n";

QString usageText() {
    QString text = QStringLiteral("uso:\n");
    for (const Command& c : commands()) {
        const QString lead = QStringLiteral("  ore-appserver %1 ").arg(QLatin1String(c.name));
        const QStringList lines = QString::fromUtf8(c.synopsis).split(u'\n');
        text += lead + lines.first() + u'\n';
        for (qsizetype i = 1; i < lines.size(); ++i) text += QString(lead.size(), u' ') + lines[i] + u'\n';
    }
    return text + QString::fromUtf8(kUsageTail);
}

[[noreturn]] void usage(const QString& message) {
    throw Fatal{message + QStringLiteral("\n") + usageText(), 2};
}

// The command line read by QCommandLineParser against the command's row: the first argument names
// the command, the rest are its options. What the parser refuses is said in Portuguese, with the
// usage text and exit code 2.
class CommandLine {
public:
    explicit CommandLine(const QStringList& argv) {
        if (argv.size() < 2) usage(QStringLiteral("Informe um comando."));
        answerAlone(argv[1]);
        for (const Command& c : commands())
            if (argv[1] == QLatin1String(c.name)) m_command = &c;
        if (!m_command) usage(QStringLiteral("Comando desconhecido: %1.").arg(argv[1]));
        const QStringList args = argv.mid(2);

        QList<OptionSpec> specs{{"db", "URL"}, {"db-password-file", "ARQUIVO"}};
        specs += QList<OptionSpec>(m_command->options.begin(), m_command->options.end());
        // -port is one unknown option, not -p -o -r -t.
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        m_parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
        m_parser.addOption(QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));
        for (const OptionSpec& o : specs) {
            const QString name = QString::fromLatin1(o.name);
            m_parser.addOption(o.value ? QCommandLineOption(name, QString(), QString::fromLatin1(o.value))
                                       : QCommandLineOption(name));
        }
        const bool parsed = m_parser.parse(QStringList{argv[0]} + args);
        for (const QString& name : m_parser.optionNames()) answerAlone(QStringLiteral("--") + name);
        for (const QString& word : m_parser.positionalArguments()) answerAlone(word);

        const QString command = argv[1];
        if (!parsed) {
            if (!m_parser.unknownOptionNames().isEmpty())
                unknown(command, spelled(args, m_parser.unknownOptionNames().first()));
            // The parser takes whatever follows an option that needs a value, so only the last one
            // can miss it.
            if (!args.isEmpty() && !args.last().contains(u'='))
                usage(QStringLiteral("A opção %1 precisa de um valor.").arg(args.last()));
            // A value given to an option that stands alone (--demo=1).
            for (const QString& arg : args)
                if (arg.startsWith(u'-') && arg.contains(u'=')) unknown(command, arg);
            usage(m_parser.errorText());
        }
        if (args.contains(QStringLiteral("--"))) unknown(command, QStringLiteral("--"));
        if (!m_parser.positionalArguments().isEmpty())
            unknown(command, m_parser.positionalArguments().first());
        for (const OptionSpec& o : specs)
            if (o.value && m_parser.values(QString::fromLatin1(o.name)).size() > 1)
                usage(QStringLiteral("A opção --%1 foi repetida.").arg(QLatin1String(o.name)));
        if (value("db").isEmpty()) usage(QStringLiteral("Informe o banco de dados com --db URL."));
    }

    const Command& command() const { return *m_command; }
    QString value(const char* name) const { return m_parser.value(QString::fromLatin1(name)); }
    bool has(const char* name) const { return m_parser.isSet(QString::fromLatin1(name)); }

private:
    static void answerAlone(const QString& arg) {
        if (arg == u"--help" || arg == u"-h" || arg == u"--h" || arg == u"help") throw Answer{usageText()};
        if (arg == u"--version" || arg == u"-V" || arg == u"--V")
            throw Answer{QStringLiteral("ore-appserver %1\n").arg(QStringLiteral(ORE_VERSION))};
    }

    [[noreturn]] static void unknown(const QString& command, const QString& arg) {
        usage(QStringLiteral("Opção desconhecida para %1: %2.").arg(command, arg));
    }

    // The argument as it was written for the option the parser names without its dashes.
    static QString spelled(const QStringList& args, const QString& name) {
        for (const QString& arg : args) {
            const QString bare = arg.section(u'=', 0, 0);
            if (bare.startsWith(u'-') &&
                QString(bare).remove(QRegularExpression(QStringLiteral("^-+"))) == name)
                return bare;
        }
        return QStringLiteral("--") + name;
    }

    const Command* m_command = nullptr;
    QCommandLineParser m_parser;
};

int positiveNumber(const CommandLine& o, const char* name, int fallback, int max) {
    if (!o.has(name)) return fallback;
    bool ok = false;
    const int n = o.value(name).toInt(&ok);
    if (!ok || n < 1 || n > max)
        usage(QStringLiteral("Valor inválido para --%1: %2.").arg(QLatin1String(name), o.value(name)));
    return n;
}

// The database's location with its password, which never comes on the command line: every user of
// the machine reads the process list. It comes from an owner-only file, from ORE_DB_PASSWORD, or from
// PostgreSQL's own password file, which libpq reads by itself when none is given here. The password
// stays in memory, in the URL's own field; messages show DbUrl::redacted().
DbUrl databaseUrl(const CommandLine& o) {
    DbUrl url;
    try {
        url = DbUrl::parse(o.value("db"));
    } catch (const RpcError& e) {
        throw Fatal{e.message, 2};
    }
    if (!url.password.isEmpty())
        usage(QStringLiteral(
            "A senha do banco de dados não pode ir em --db, onde qualquer usuário da máquina a "
            "lê na lista de processos: use --db-password-file ARQUIVO, a variável "
            "ORE_DB_PASSWORD ou o arquivo de senhas do PostgreSQL (~/.pgpass)."));
    QByteArray password;
    if (o.has("db-password-file")) {
        if (url.engine != Dialect::Engine::Postgres)
            usage(QStringLiteral("--db-password-file vale só para PostgreSQL."));
        QString why;
        if (!cli::readSecretFile(o.value("db-password-file"), &password, &why))
            throw Fatal{QStringLiteral("Senha do banco de dados: %1").arg(why), 2};
    } else if (url.engine == Dialect::Engine::Postgres) {
        password = qgetenv("ORE_DB_PASSWORD");
    }
    url.password = QString::fromUtf8(password);
    return url;
}

// Opens the database and reports an unreachable one plainly, once: the reason the database gives
// already names it (without its password). Only init makes a SQLite file that is not there: for any
// other command a missing file is a mistyped path, not a new empty database.
std::unique_ptr<Database> openDatabase(const CommandLine& o, bool createMissing = false) {
    auto db = std::make_unique<Database>(databaseUrl(o));
    db->setCreateMissing(createMissing);
    try {
        db->check();
    } catch (const DbError& e) {
        QString message = e.detail;
        if (!message.isEmpty()) message[0] = message[0].toUpper();
        throw Fatal{message};
    }
    return db;
}

void requireSchema(Database& db) {
    const int version = schemaVersion(db);
    if (version != latestSchemaVersion()) {
        const QString what =
            version == 0 ? QStringLiteral("Execute \"ore-appserver init --db URL\".")
            : version < latestSchemaVersion()
                ? QStringLiteral(
                      "Execute \"ore-appserver migrate --db URL --backup-dir PASTA\", que copia o "
                      "banco antes de atualizá-lo, ou inicie o servidor com --migrate.")
                : QStringLiteral("O banco é de uma versão mais nova do programa.");
        throw Fatal{
            QStringLiteral("O banco de dados %1 está na versão %2 do esquema; a versão esperada é %3. %4")
                .arg(db.url().redacted())
                .arg(version)
                .arg(latestSchemaVersion())
                .arg(what)};
    }
}

// A database that is ready for the administration commands.
std::unique_ptr<Database> openCurrent(const CommandLine& o) {
    auto db = openDatabase(o);
    requireSchema(*db);
    return db;
}

int runInit(const CommandLine& o) {
    const int size = o.has("size") ? positiveNumber(o, "size", 0, 10000000) : 0;
    const bool demo = o.has("demo");
    auto db = openDatabase(o, true);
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

// An upgrade's step, run by the package after installing a new version: the schema brought to this
// version's, with a copy of the database taken first whenever it changes.
int runMigrate(const CommandLine& o) {
    const QString folder = o.value("backup-dir");
    if (folder.isEmpty()) usage(QStringLiteral("Informe a pasta da cópia do banco com --backup-dir PASTA."));
    auto db = openDatabase(o);
    const UpgradeResult r = upgradeSchema(*db, folder);
    if (r.reached == r.from)
        std::printf("esquema na versão %d; nada a atualizar\n", r.reached);
    else if (r.backup.isEmpty())
        std::printf("esquema criado na versão %d\n", r.reached);
    else
        std::printf("esquema atualizado da versão %d para a %d; cópia do banco anterior em %s\n", r.from,
                    r.reached, qPrintable(r.backup));
    return 0;
}

QString operatorCode(const CommandLine& o) {
    const QString code = o.value("operator").trimmed();
    static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9._-]{1,20}$"));
    if (!codePattern.match(code).hasMatch())
        usage(QStringLiteral(
            "Informe o código do operador com --operator (letras, dígitos, '.', '_' ou '-')."));
    return code.toUpper();
}

// Turns "1, 02,,0003" into 0001, 0002 and 0003: empty parts are skipped, the others trimmed,
// checked and padded with zeros to the four characters of CDFILIAL. "12345" is refused, and so is
// a part made only of spaces. Empty text gives an empty list, which the store reads as every
// branch, so callers decide whether to let that through.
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
    // Only RpcError is turned into Fatal; a DbError goes on to main, which prints it as a database
    // error.
    try {
        fn();
    } catch (const RpcError& e) {
        throw Fatal{e.message};
    }
}

// Compares codes exactly, so the caller passes the upper-case form from operatorCode. An unknown
// code gives false.
bool isDisabled(Database& db, const QString& code) {
    for (const OperatorRecord& r : listOperators(db))
        if (r.code == code) return !r.active;
    return false;
}

int runAddOperator(const CommandLine& o) {
    const QString code = operatorCode(o);
    const QStringList branches = branchList(o.value("branches"));
    auto db = openCurrent(o);
    const QString token = newToken();
    administer([&] { storeOperator(*db, code, tokenHash(token.toLatin1()), branches); });
    if (o.has("token-file")) {
        const QString path = o.value("token-file");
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

int runListOperators(const CommandLine& o) {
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

int runSetBranches(const CommandLine& o) {
    const QString code = operatorCode(o);
    const bool all = o.has("all-branches");
    if (all == o.has("branches")) usage(QStringLiteral("Informe --branches 0001,0002 ou --all-branches."));
    const QStringList branches = branchList(o.value("branches"));
    if (!all && branches.isEmpty()) usage(QStringLiteral("Informe ao menos uma filial em --branches."));
    auto db = openCurrent(o);
    administer([&] { setOperatorBranches(*db, code, branches); });
    std::printf("operador %s: %s\n", qPrintable(code),
                all ? "todas as filiais" : qPrintable(QStringLiteral("filiais ") + branches.join(u',')));
    return 0;
}

int runSetActive(const CommandLine& o, bool active) {
    const QString code = operatorCode(o);
    auto db = openCurrent(o);
    administer([&] { setOperatorActive(*db, code, active); });
    std::printf("operador %s %s\n", qPrintable(code), active ? "ativado" : "desativado");
    return 0;
}

int runRemoveOperator(const CommandLine& o) {
    const QString code = operatorCode(o);
    auto db = openCurrent(o);
    administer([&] { removeOperator(*db, code); });
    std::printf("operador %s removido\n", qPrintable(code));
    return 0;
}

int runGrantReadOnly(const CommandLine& o) {
    const QString role = o.value("role").trimmed();
    if (role.isEmpty()) usage(QStringLiteral("Informe o papel da estação com --role NOME."));
    auto db = openCurrent(o);
    administer([&] { grantReadOnly(*db, role); });
    std::printf("papel %s: leitura de %s\n", qPrintable(role),
                qPrintable(stationLookupTables().join(QStringLiteral(", "))));
    return 0;
}

#ifdef ORE_TEST_HOOKS
// ORE_TEST_DELAY="GetMateriaPrima=4000,GetRetEst=500" makes a slow server for tests of the screens
// while they wait. Only ore-appserver-testing, a build for the tests that is never installed, reads it:
// the installed server cannot be slowed down by its environment.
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
#endif

int runServe(const CommandLine& o) {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8100;
    if (o.has("listen")) {
        const QString listen = o.value("listen");
        const qsizetype colon = listen.lastIndexOf(u':');
        bool ok = false;
        port = colon >= 0 ? listen.mid(colon + 1).toInt(&ok) : 0;
        if (colon >= 0) host = listen.left(colon);
        if (!ok || port < 0 || port > 65535 || host.isEmpty())
            usage(QStringLiteral("Endereço inválido em --listen: %1 (use HOST:PORTA).").arg(listen));
    }
    ServerOptions options;
    options.threads = positiveNumber(o, "threads", options.threads, 256);
    if (o.has("max-body")) {
        bool ok = false;
        options.maxBodyBytes = o.value("max-body").toLongLong(&ok);
        if (!ok || options.maxBodyBytes < 1024)
            usage(QStringLiteral("Valor inválido para --max-body: %1.").arg(o.value("max-body")));
    }
    if (const QString tls = applyTlsOptions(options, o.value("tls-cert"), o.value("tls-key")); !tls.isEmpty())
        usage(tls);
    // 0: derived from the descriptors the process may open; what is in force goes to the log at start.
    options.maxConnections = positiveNumber(o, "max-connections", 0, 1000000);
    options.maxPerClient = positiveNumber(o, "max-per-client", 0, 1000000);
#ifdef ORE_TEST_HOOKS
    options.answerDelayMs = testDelays();
#endif
    // The administration commands run as other processes: a token kept in memory would outlive
    // disable-operator or remove-operator by as long as it is kept.
    options.tokenCacheSeconds = 0;
    // --migrate: servers started together over one database bring its schema up one at a time, each
    // step under the database's lock; without it a schema behind is refused.
    auto db = openDatabase(o);
    if (o.has("migrate")) migrate(*db);
    requireSchema(*db);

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

const std::vector<Command>& commands() {
    static const std::vector<Command> table{
        {"init", "--db URL [--demo] [--size N]", {{"demo"}, {"size", "N"}}, runInit},
        {"migrate", "--db URL --backup-dir PASTA", {{"backup-dir", "PASTA"}}, runMigrate},
        {"add-operator",
         "--db URL --operator CODIGO [--branches 0001,0002] [--token-file ARQUIVO]",
         {{"operator", "CODIGO"}, {"branches", "FILIAIS"}, {"token-file", "ARQUIVO"}},
         runAddOperator},
        {"list-operators", "--db URL", {}, runListOperators},
        {"set-branches",
         "--db URL --operator CODIGO (--branches 0001,0002 | --all-branches)",
         {{"operator", "CODIGO"}, {"branches", "FILIAIS"}, {"all-branches"}},
         runSetBranches},
        {"disable-operator",
         "--db URL --operator CODIGO",
         {{"operator", "CODIGO"}},
         [](const CommandLine& o) { return runSetActive(o, false); }},
        {"enable-operator",
         "--db URL --operator CODIGO",
         {{"operator", "CODIGO"}},
         [](const CommandLine& o) { return runSetActive(o, true); }},
        {"remove-operator", "--db URL --operator CODIGO", {{"operator", "CODIGO"}}, runRemoveOperator},
        {"grant-readonly", "--db URL --role PAPEL", {{"role", "PAPEL"}}, runGrantReadOnly},
        {"serve",
         "--db URL [--listen HOST:PORTA] [--threads N] [--max-body BYTES]\n"
         "[--max-connections N] [--max-per-client N] [--tls-cert ARQUIVO --tls-key ARQUIVO] [--migrate]",
         {{"migrate"},
          {"listen", "HOST:PORTA"},
          {"threads", "N"},
          {"max-body", "BYTES"},
          {"max-connections", "N"},
          {"max-per-client", "N"},
          {"tls-cert", "ARQUIVO"},
          {"tls-key", "ARQUIVO"}},
         runServe},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const CommandLine line(app.arguments());
        return line.command().run(line);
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
