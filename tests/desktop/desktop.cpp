/*
 * Runs the real shell and application server on a private virtual X display and drives them with
 * synthetic keys and clicks. Desktop starts the processes in the order they depend on each other,
 * then talks to the shell over a local socket, one request line for one JSON answer line. State
 * wraps such an answer, and waitFor polls it until a condition holds or the screen goes another
 * way. DesktopScenario builds one Desktop per test, offers the steps the scenarios share and saves
 * evidence when a test fails. Input goes through xdotool, while the socket is for looking.
 */
#include "desktop.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace ore::desktop {

namespace {

// Pause between two looks in the polling loops, in milliseconds.
constexpr int kLookMs = 25;
// Limit for a start-up wait; a healthy process is through long before, so it costs time only when
// something is wrong.
constexpr int kStartMs = 30000;
// Between the key events of one xdotool call: a person's fastest typing, slow enough for Xvfb.
const QString kKeyDelay = QStringLiteral("15");

QString shellPath() {
    return QStringLiteral(ORE_SHELL_PATH);
}
QString serverPath() {
    return QStringLiteral(ORE_APPSERVER_PATH);
}

// Polling loops wait on the process they watch (waitForFinished) rather than sleeping: QProcess
// learns that a child ended only inside its own waits, and a dead child must end the loop at once.

// The demo database and its operator's token, made once per test program; every scenario works on
// a copy of its own.
const QString& seedDir() {
    // Static, so the folder lives until the test program ends and is then removed with its
    // contents.
    static QTemporaryDir dir;
    static QString made;
    if (!made.isEmpty()) return made;
    const QString db = dir.filePath(QStringLiteral("demo.db"));
    const QString url = QStringLiteral("sqlite:") + db;
    QProcess init;
    init.start(serverPath(), {QStringLiteral("init"), QStringLiteral("--db"), url, QStringLiteral("--demo")});
    init.waitForFinished(60000);
    QProcess op;
    op.start(serverPath(), {QStringLiteral("add-operator"), QStringLiteral("--db"), url,
                            QStringLiteral("--operator"), QStringLiteral("DEMO"),
                            QStringLiteral("--token-file"), dir.filePath(QStringLiteral("DEMO.token"))});
    // The operator is added to the database the first command made, so the two run one after the
    // other and not side by side.
    op.waitForFinished(60000);
    // The path is remembered only when both commands succeed. After a failure it stays empty, so
    // the next scenario tries again and start() reports the problem.
    if (init.exitCode() == 0 && op.exitCode() == 0) made = dir.path();
    return made;
}

// Gives the last lines of a log for a failure message, or an empty text if the file cannot be
// opened. A final newline counts as one empty line, so a file ending in one yields 29 lines of
// text for the default 30.
QString tail(const QString& file, int lines = 30) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList all = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    return all.mid(qMax(0, int(all.size()) - lines)).join(QLatin1Char('\n'));
}

// What a failed wait prints: enough to see at once where the screen stood.
QString summary(const State& s) {
    if (!s.valid()) return QStringLiteral("(sem estado)");
    QStringList parts;
    parts << QStringLiteral("foco=%1 (%2)").arg(s.focus(), s.focusClass());
    parts << QStringLiteral("janela ativa=%1").arg(s.activeWindow());
    if (!s.modal().isEmpty()) parts << QStringLiteral("modal=%1").arg(s.modal());
    if (!s.popup().isEmpty()) parts << QStringLiteral("menu aberto=%1").arg(s.popup());
    if (s.messageBox()) parts << QStringLiteral("caixa \"%1\": \"%2\"").arg(s.boxTitle(), s.boxText());
    if (s.busy()) parts << QStringLiteral("animação de espera ativa");
    parts << QStringLiteral("página=%1 (aba %2)").arg(s.page()).arg(s.barIndex());
    // The grids are listed by the names the shell reports, so a new grid appears here without a
    // change.
    for (const QString& g : s.json().value(QStringLiteral("grids")).toObject().keys()) {
        const QJsonObject o = s.grid(g);
        parts << QStringLiteral("%1: %2 linhas, linha %3, campo %4, %5%6")
                     .arg(g)
                     .arg(o.value(QStringLiteral("rows")).toInt())
                     .arg(o.value(QStringLiteral("row")).toInt())
                     .arg(o.value(QStringLiteral("field")).toString(),
                          o.value(QStringLiteral("state")).toString(),
                          o.value(QStringLiteral("editor")).toBool()
                              ? QStringLiteral(", editor \"%1\"")
                                    .arg(o.value(QStringLiteral("editorText")).toString())
                              : QString());
    }
    QStringList on;
    const QJsonObject actions = s.json().value(QStringLiteral("actions")).toObject();
    // Of the actions, just the enabled ones whose names start with mnu are listed, to keep the
    // message readable.
    for (auto it = actions.begin(); it != actions.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("enabled")).toBool() &&
            it.key().startsWith(QLatin1String("mnu")))
            on << it.key();
    parts << QStringLiteral("itens habilitados: %1").arg(on.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral("; "));
}

}  // namespace

std::string wmText(Wm wm) {
    return wm == Wm::Openbox ? "openbox" : "semwm";
}

// Passed to GoogleTest to name the instances of a parameterized test, so the result must hold only
// letters, digits and underscores.
std::string wmName(const ::testing::TestParamInfo<Wm>& info) {
    return wmText(info.param);
}

// --- State ---------------------------------------------------------------------------------------

QString State::dump() const {
    return QString::fromUtf8(QJsonDocument(m_o).toJson(QJsonDocument::Indented));
}

// Looking up a missing key yields an empty object, and from there an empty string. The accessors
// below rely on this too: an absent part of the state reads as empty, false or zero unless another
// default is given.
QString State::focus() const {
    return m_o.value(QStringLiteral("focus")).toObject().value(QStringLiteral("name")).toString();
}

QString State::focusClass() const {
    return m_o.value(QStringLiteral("focus")).toObject().value(QStringLiteral("class")).toString();
}

// True when the container has the focus itself or is among the names the shell lists under
// "focusWithin".
bool State::focusWithin(const QString& container) const {
    return focus() == container ||
           m_o.value(QStringLiteral("focusWithin")).toArray().contains(QJsonValue(container));
}

QString State::activeWindow() const {
    return m_o.value(QStringLiteral("activeWindow")).toObject().value(QStringLiteral("name")).toString();
}

QString State::modal() const {
    return m_o.value(QStringLiteral("modal")).toObject().value(QStringLiteral("name")).toString();
}

// Compares the two entries whole. The check for an object comes first because two missing entries
// would also be equal, and no dialog would then pass for one with the keyboard.
bool State::modalHasKeyboard() const {
    return m_o.value(QStringLiteral("modal")).isObject() &&
           m_o.value(QStringLiteral("modal")) == m_o.value(QStringLiteral("activeWindow"));
}

QString State::popup() const {
    return m_o.value(QStringLiteral("popup")).toObject().value(QStringLiteral("name")).toString();
}

// The box counts as present by its entry, not by its text, so one with an empty title is still
// seen.
bool State::messageBox() const {
    return m_o.value(QStringLiteral("messageBox")).isObject();
}

QString State::boxTitle() const {
    return m_o.value(QStringLiteral("messageBox")).toObject().value(QStringLiteral("title")).toString();
}

QString State::boxText() const {
    return m_o.value(QStringLiteral("messageBox")).toObject().value(QStringLiteral("text")).toString();
}

bool State::busy() const {
    return m_o.value(QStringLiteral("busy")).toBool();
}

bool State::window(const QString& name) const {
    for (const QJsonValue& w : m_o.value(QStringLiteral("windows")).toArray())
        if (w.toObject().value(QStringLiteral("name")).toString() == name) return true;
    return false;
}

// A running count of the Shift presses that reached the shell; settle() compares it before and
// after its own press.
int State::shifts() const {
    return m_o.value(QStringLiteral("shifts")).toInt();
}

QJsonObject State::pagesOf(const QString& pages) const {
    return m_o.value(QStringLiteral("pages")).toObject().value(pages).toObject();
}

QString State::page(const QString& pages) const {
    return pagesOf(pages).value(QStringLiteral("current")).toString();
}

// Missing pages give -1, since 0 is the index of the first tab and would look like a real answer.
int State::barIndex(const QString& pages) const {
    return pagesOf(pages).value(QStringLiteral("barIndex")).toInt(-1);
}

int State::pageIndex(const QString& pages) const {
    return pagesOf(pages).value(QStringLiteral("currentIndex")).toInt(-1);
}

// An index outside the array yields an undefined value, which ends up as false, so a tab that does
// not exist reads as disabled.
bool State::tabEnabled(int index, const QString& pages) const {
    return pagesOf(pages)
        .value(QStringLiteral("tabs"))
        .toArray()
        .at(index)
        .toObject()
        .value(QStringLiteral("enabled"))
        .toBool();
}

QJsonObject State::grid(const QString& name) const {
    return m_o.value(QStringLiteral("grids")).toObject().value(name).toObject();
}

int State::rows(const QString& g) const {
    return grid(g).value(QStringLiteral("rows")).toInt();
}

// -1 stands for no such grid or no row reported; row 0 is a real row.
int State::row(const QString& g) const {
    return grid(g).value(QStringLiteral("row")).toInt(-1);
}

QString State::field(const QString& g) const {
    return grid(g).value(QStringLiteral("field")).toString();
}

bool State::editor(const QString& g) const {
    return grid(g).value(QStringLiteral("editor")).toBool();
}

QString State::editorText(const QString& g) const {
    return grid(g).value(QStringLiteral("editorText")).toString();
}

QString State::dataState(const QString& g) const {
    return grid(g).value(QStringLiteral("state")).toString();
}

QJsonObject State::named(const char* kind, const QString& name) const {
    return m_o.value(QLatin1String(kind)).toObject().value(name).toObject();
}

// Actions are looked up before buttons, so an action wins if both share a name. An unknown name
// reads as disabled; use has() to tell the two cases apart.
bool State::enabled(const QString& name) const {
    if (m_o.value(QStringLiteral("actions")).toObject().contains(name))
        return named("actions", name).value(QStringLiteral("enabled")).toBool();
    return named("buttons", name).value(QStringLiteral("enabled")).toBool();
}

bool State::checked(const QString& action) const {
    return named("actions", action).value(QStringLiteral("checked")).toBool();
}

bool State::has(const QString& name) const {
    return m_o.value(QStringLiteral("actions")).toObject().contains(name) ||
           m_o.value(QStringLiteral("buttons")).toObject().contains(name);
}

QString State::edit(const QString& name) const {
    return m_o.value(QStringLiteral("edits")).toObject().value(name).toString();
}

QString State::label(const QString& name) const {
    return m_o.value(QStringLiteral("labels")).toObject().value(name).toString();
}

// --- Desktop -------------------------------------------------------------------------------------

Desktop::Desktop(Wm wm) : m_wm(wm) {
    // Qt keeps SQL connections in one registry per program, by name, so a unique name keeps two
    // Desktop objects from sharing a connection.
    m_dbConnection = QStringLiteral("desktop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Processes end in the reverse order of their start, so that none loses the display or the server
// it depends on while still running. The shell is killed outright because it may be waiting in a
// dialog and would not close when asked.
Desktop::~Desktop() {
    if (m_channel) m_channel->abort();
    stop(m_shell, false);
    stop(m_server, true);
    stop(m_openbox, true);
    stop(m_xvfb, true);
    if (QSqlDatabase::contains(m_dbConnection)) QSqlDatabase::removeDatabase(m_dbConnection);
}

// A gentle stop asks first and allows five seconds before it kills. The wait after the kill lets
// QProcess register the end, so the object is not destroyed with a running child.
void Desktop::stop(QProcess& p, bool gently) {
    if (p.state() == QProcess::NotRunning) return;
    if (gently) {
        p.terminate();
        if (p.waitForFinished(5000)) return;
    }
    p.kill();
    p.waitForFinished(5000);
}

// Builds the environment from the caller's own on each call, so that programs started after the
// display is known receive its number.
QProcessEnvironment Desktop::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing the scenario runs may reach the user's own folders or display.
    const QStringList homes{QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                            QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_RUNTIME_DIR"),
                            QStringLiteral("XDG_CACHE_HOME")};
    for (const QString& h : homes) {
        const QString path = m_dir.filePath(h.toLower());
        QDir().mkpath(path);
        // The runtime folder must be accessible to its owner alone, as programs following the XDG
        // rules expect; the other folders get the same treatment.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(h, path);
    }
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    // Together with the removal of WAYLAND_DISPLAY this makes Qt programs open on the virtual X
    // display even when the tests run in a Wayland session.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A negative number means that no display has been reported yet.
    if (m_display >= 0) env.insert(QStringLiteral("DISPLAY"), display());
    return env;
}

// Runs a helper to its end. The result is false on a failed start, a timeout, a crash or a
// non-zero exit code. Output is handed over even when the exit code is not zero, but a timeout
// leaves the caller's array untouched.
bool Desktop::run(const QString& program, const QStringList& args, int timeoutMs, QByteArray* out) {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Must be called before start(), because startShell() reads the list once when it writes the
// configuration. DesktopScenario::prepare() runs at the right moment.
void Desktop::configure(const QString& section, const QString& key, const QString& value) {
    m_config << QStringLiteral("%1/%2=%3").arg(section, key, value);
}

QString Desktop::tokenFile() const {
    return m_dir.filePath(QStringLiteral("DEMO.token"));
}

bool Desktop::start() {
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("pasta temporária indisponível");
        return false;
    }
    const QString seed = seedDir();
    if (seed.isEmpty()) {
        m_why = QStringLiteral("o banco de demonstração não pôde ser criado com %1").arg(serverPath());
        return false;
    }
    for (const QString& f : QDir(seed).entryList(QDir::Files))
        QFile::copy(QDir(seed).filePath(f), m_dir.filePath(f));
    // The copy's permissions are set explicitly, leaving the token readable and writable by its
    // owner alone.
    QFile::setPermissions(tokenFile(), QFile::ReadOwner | QFile::WriteOwner);
    m_db = m_dir.filePath(QStringLiteral("demo.db"));
    // The order matters: the display number goes into the environment of what follows, the
    // server's port into the shell's configuration, and the socket exists only once the shell
    // runs. The chain stops at the first step that fails, and that step has left its reason in
    // m_why.
    return startDisplay() && startWindowManager() && startServer() && startShell() && connectChannel();
}

bool Desktop::startDisplay() {
    m_xvfb.setProcessEnvironment(environment());
    m_xvfb.setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")));
    // -displayfd: the server picks a free display itself and writes its number, so scenarios run in
    // parallel without agreeing on numbers.
    m_xvfb.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("Xvfb não iniciou (instalado? ./ore instala os pacotes)");
        return false;
    }
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads on until the newline, because the number may come in pieces: 12 from a display 123
    // would parse well and be wrong. The loop also ends if Xvfb dies.
    while (!out.contains('\n') && t.elapsed() < kStartMs && m_xvfb.state() == QProcess::Running) {
        m_xvfb.waitForReadyRead(200);
        out += m_xvfb.readAllStandardOutput();
    }
    bool ok = false;
    m_display = out.trimmed().toInt(&ok);
    if (!ok) {
        // A failed conversion yields 0, which would be a valid display number and might belong to
        // the user's own screen, so it is replaced by -1.
        m_display = -1;
        m_why = QStringLiteral("Xvfb não informou o número da tela: %1")
                    .arg(tail(m_dir.filePath(QStringLiteral("xvfb.log"))));
        return false;
    }
    // The number comes as soon as the display is chosen; clients are served a moment later.
    while (t.elapsed() < kStartMs && m_xvfb.state() == QProcess::Running) {
        // Asking for the screen size needs a working connection, so success shows that clients are
        // served. The helper finds the display because m_display is already set.
        if (run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, 5000)) return true;
        m_xvfb.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("a tela %1 não atende: %2")
                .arg(display(), tail(m_dir.filePath(QStringLiteral("xvfb.log"))));
    return false;
}

bool Desktop::startWindowManager() {
    // With no window manager wanted there is nothing to start, and the chain goes on.
    if (m_wm == Wm::None) return true;
    m_openbox.setProcessEnvironment(environment());
    m_openbox.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier attempts, which tells why they gave up.
    m_openbox.setStandardOutputFile(m_dir.filePath(QStringLiteral("openbox.log")), QIODevice::Append);
    QElapsedTimer t;
    t.start();
    // A window manager that gave up on the display at once is started again, a few times.
    for (int attempt = 0; attempt < 3 && t.elapsed() < kStartMs; ++attempt) {
        m_openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_openbox.waitForStarted(kStartMs)) {
            m_why = QStringLiteral("openbox não iniciou (instalado? ./ore instala os pacotes)");
            return false;
        }
        // It has taken the display once it announces itself on the root window.
        while (t.elapsed() < kStartMs && m_openbox.state() == QProcess::Running) {
            // The text is searched as well as the exit code, since xprop can end normally while
            // reporting that the property is absent.
            QByteArray out;
            if (run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, 5000, &out) &&
                out.contains("window id"))
                return true;
            m_openbox.waitForFinished(kLookMs);
        }
        // Gives the ended process time to be registered, because QProcess refuses to start again
        // while it believes that the child is running.
        m_openbox.waitForFinished(1000);
    }
    m_why = QStringLiteral("openbox não assumiu a tela %1: %2")
                .arg(display(), tail(m_dir.filePath(QStringLiteral("openbox.log"))));
    return false;
}

bool Desktop::startServer() {
    const QString log = m_dir.filePath(QStringLiteral("ore-appserver.log"));
    QProcessEnvironment serverEnv = environment();
    // The scenario's variables go in last and so replace those of the same name.
    serverEnv.insert(m_serverEnv);
    m_server.setProcessEnvironment(serverEnv);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setStandardOutputFile(log);
    // Port 0 lets the system choose a free one, so parallel scenarios do not collide. The server
    // writes the chosen port to its log, where the loop below finds it.
    m_server.start(serverPath(),
                   {QStringLiteral("serve"), QStringLiteral("--db"), QStringLiteral("sqlite:") + m_db,
                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // The multiline option lets the anchors match at line breaks inside the log, so other output
    // may come before and after.
    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"),
                                              QRegularExpression::MultilineOption);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_server.state() != QProcess::NotRunning) {
        // Output goes to a file and not through a pipe, so the log is opened and read from the
        // start at each look.
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return true;
            }
        }
        m_server.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("o ore-appserver não informou a porta: %1").arg(tail(log));
    return false;
}

bool Desktop::startShell() {
    // The demo's configuration (tools/demo.sh), with what the scenario changed in it.
    QList<std::pair<QString, QStringList>> ini{
        {QStringLiteral("servidor"),
         {QStringLiteral("host=127.0.0.1"), QStringLiteral("porta=%1").arg(m_port)}},
        {QStringLiteral("operador"),
         {QStringLiteral("codigo=DEMO"), QStringLiteral("arquivoToken=%1").arg(tokenFile())}},
        {QStringLiteral("filial"),
         {QStringLiteral("codigo=0001"), QStringLiteral("nome=Matriz - São Paulo"),
          QStringLiteral("moduFili=false")}},
        {QStringLiteral("banco"), {QStringLiteral("url=sqlite:%1").arg(m_db)}},
        {QStringLiteral("mascaras"), {QStringLiteral("produto=\"9.99.999;1;_\"")}},
        {QStringLiteral("shell"),
         {QStringLiteral("diretorioModulos=%1").arg(QStringLiteral(ORE_MODULE_DIR))}},
    };
    // Applies the scenario's changes in the order they were made. For instance
    // "filial/moduFili=true" splits into section filial and line moduFili=true; the default
    // moduFili=false is removed and the new line added.
    for (const QString& c : m_config) {
        const QString section = c.section(QLatin1Char('/'), 0, 0);
        // Takes everything after the first slash, so a value that contains slashes, such as a
        // path, stays whole.
        const QString line = c.section(QLatin1Char('/'), 1);
        // The equals sign belongs to the prefix, so the key "url" would not also match a longer
        // key that begins with the same letters.
        const QString key = line.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        auto it = std::find_if(ini.begin(), ini.end(), [&](const auto& e) { return e.first == section; });
        // An unknown section is added at the end. The iterator returned by insert is used because
        // growing the list may invalidate the old ones.
        if (it == ini.end()) it = ini.insert(ini.end(), {section, {}});
        // The former line goes before the new one is added, so the last call for a key wins and no
        // key appears twice.
        it->second.removeIf([&](const QString& l) { return l.startsWith(key); });
        it->second << line;
    }
    QByteArray text;
    for (const auto& [section, lines] : ini)
        text += QStringLiteral("[%1]\n%2\n").arg(section, lines.join(QLatin1Char('\n'))).toUtf8();
    const QString config = m_dir.filePath(QStringLiteral("ore-shell.ini"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        m_why = QStringLiteral("configuração do ore-shell não gravada");
        return false;
    }
    f.write(text);
    // Closing writes out what is still buffered, so the shell finds the complete text when it
    // starts.
    f.close();

    m_shell.setProcessEnvironment(environment());
    m_shell.setProcessChannelMode(QProcess::MergedChannels);
    m_shell.setStandardOutputFile(shellLog());
    // The socket path given here is the one connectChannel() opens, so the two must stay equal.
    // Success below means just that the process started; whether it came up is seen when the
    // channel opens.
    m_shell.start(shellPath(),
                  {QStringLiteral("--config"), config, QStringLiteral("--open"), QStringLiteral("ORE08100"),
                   QStringLiteral("--control"), m_dir.filePath(QStringLiteral("ore-shell.sock"))});
    if (!m_shell.waitForStarted(kStartMs)) {
        m_why = QStringLiteral("o ore-shell não iniciou");
        return false;
    }
    return true;
}

QString Desktop::shellLog() const {
    return m_dir.filePath(QStringLiteral("ore-shell.log"));
}

bool Desktop::connectChannel() {
    const QString path = m_dir.filePath(QStringLiteral("ore-shell.sock"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kStartMs && m_shell.state() == QProcess::Running) {
        // Each attempt uses a new socket, because the shell may not be listening yet and a failed
        // connection should leave no state for the next one.
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(path);
        if (s->waitForConnected(500)) {
            m_channel = std::move(s);
            return true;
        }
        // Serves as the pause between attempts and lets the loop notice at once that the shell has
        // ended.
        m_shell.waitForFinished(kLookMs);
    }
    m_why = QStringLiteral("o canal de estado do ore-shell não abriu: %1").arg(tail(shellLog()));
    return false;
}

bool Desktop::shellRunning() const {
    return m_shell.state() == QProcess::Running;
}

// -1 covers both a shell still running after the timeout and one that crashed; otherwise the
// result is its exit code.
int Desktop::shellExit(int timeoutMs) {
    if (m_shell.state() != QProcess::NotRunning && !m_shell.waitForFinished(timeoutMs)) return -1;
    return m_shell.exitStatus() == QProcess::NormalExit ? m_shell.exitCode() : -1;
}

// Finds the moment when the shell is held up, for instance in a synchronous server call. It sends
// state requests until one gets no answer within a second. False means that the channel is gone or
// that the time ran out with the shell still answering.
bool Desktop::waitUntilHeld(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!m_channel || m_channel->state() != QLocalSocket::ConnectedState) return false;
        m_channel->write("state\n");
        m_channel->flush();
        QElapsedTimer w;
        w.start();
        while (!m_channel->canReadLine() && w.elapsed() < 1000) m_channel->waitForReadyRead(50);
        if (!m_channel->canReadLine()) {
            // The answer to this request will still arrive once the shell is free. The count makes
            // ask() discard that line, which would otherwise be taken for the answer to a later
            // request.
            ++m_unanswered;
            return true;
        }
        // The answer is read and dropped to keep requests and answers in step.
        m_channel->readLine();
    }
    return false;
}

// Sends one line and waits up to 60 seconds for one line back. A lost connection or no answer
// gives an empty object, which callers see as an invalid state, an empty text or a zero count.
QJsonObject Desktop::ask(const QString& request) {
    if (!m_channel || m_channel->state() != QLocalSocket::ConnectedState) return {};
    // Answers left over from waitUntilHeld() come first in the stream, so they are taken out
    // before the new request is sent.
    for (; m_unanswered > 0; --m_unanswered) {
        QElapsedTimer t;
        t.start();
        while (!m_channel->canReadLine() && t.elapsed() < 60000) m_channel->waitForReadyRead(100);
        m_channel->readLine();
    }
    m_channel->write(request.toUtf8() + '\n');
    m_channel->flush();
    // A synchronous server call holds the shell's event loop; the answer comes after it.
    QElapsedTimer t;
    t.start();
    while (!m_channel->canReadLine() && t.elapsed() < 60000) {
        // A shell that died will not answer, so there is no point in waiting out the full minute.
        if (m_channel->state() != QLocalSocket::ConnectedState) return {};
        m_channel->waitForReadyRead(100);
    }
    if (!m_channel->canReadLine()) return {};
    return QJsonDocument::fromJson(m_channel->readLine()).object();
}

State Desktop::state() {
    State s(ask(QStringLiteral("state")));
    // Keeps the last good answer, which saveEvidence() falls back on when the shell no longer
    // replies.
    if (s.valid()) m_last = s;
    return s;
}

// The shell answers with an error when the target is not there; the empty rectangle given back
// then makes click() do nothing.
Rect Desktop::rect(const QString& request) {
    const QJsonObject o = ask(request);
    if (o.contains(QStringLiteral("error"))) return {};
    return {o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
            o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()};
}

QString Desktop::text(const QString& grid, int row, const QString& field) {
    return ask(QStringLiteral("text %1 %2 %3").arg(grid).arg(row).arg(field))
        .value(QStringLiteral("text"))
        .toString();
}

// Takes keys in xdotool's names, separated by spaces: "Home Tab" presses two keys one after the
// other, while a combination written with plus signs stays one argument.
void Desktop::key(const QString& keys) {
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), kKeyDelay} +
                                       keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

void Desktop::type(const QString& text) {
    // The double dash ends the options, so a text that starts with a minus sign is typed and not
    // read as an option.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), kKeyDelay, QStringLiteral("--"), text});
}

void Desktop::click(QPoint p) {
    // The sync option waits until the pointer has moved before the button is pressed, so the click
    // does not land on the old spot.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
         QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::click(const Rect& r) {
    // A missing target is reported by the wait that follows, with the state it found.
    if (!r.valid()) return;
    // Two clicks on one spot within the double-click time are one double click for the toolkit; a
    // second click on the same cell lands a little aside, as a person's would.
    QPoint p = r.center();
    // In a cell 80 wide, a second click within a second moves 20 to the right of the centre, still
    // inside the cell. A third one in the centre is then 20 away from the last, beyond the limit
    // of 10, and needs no shift.
    if (m_lastClick.isValid() && m_lastClick.elapsed() < 1000 && (p - m_lastClickAt).manhattanLength() < 10)
        p.rx() += r.w / 4;
    click(p);
    m_lastClick.start();
    // Stores the point really clicked, shift included, since that is what the toolkit compares the
    // next click with.
    m_lastClickAt = p;
}

// This and the click methods below ask for the position right before clicking, so a target that
// has moved or scrolled is found where it is now.
void Desktop::clickWidget(const QString& name) {
    click(rect(QStringLiteral("geom ") + name));
}

void Desktop::clickCell(const QString& grid, int row, const QString& field) {
    click(rect(QStringLiteral("cell %1 %2 %3").arg(grid).arg(row).arg(field)));
}

void Desktop::clickHeader(const QString& grid, const QString& field) {
    click(rect(QStringLiteral("header %1 %2").arg(grid, field)));
}

void Desktop::clickTab(int index, const QString& pages) {
    click(rect(QStringLiteral("tab %1 %2").arg(pages).arg(index)));
}

void Desktop::clickMenu(const QString& text) {
    click(rect(QStringLiteral("menubar ") + text));
}

void Desktop::clickMenuItem(const QString& name) {
    click(rect(QStringLiteral("menuitem ") + name));
}

::testing::AssertionResult Desktop::settle() {
    // The count is read before the key is pressed; read afterwards, it might already include the
    // press and the wait would run to its timeout. Input sent before the Shift is delivered before
    // it, so its arrival shows that the shell has got past the earlier keys and clicks.
    const int before = ask(QStringLiteral("shifts")).value(QStringLiteral("shifts")).toInt();
    key(QStringLiteral("shift"));
    return waitFor(
        QStringLiteral("o ore-shell recebe o teclado (a tecla Shift de controle chega)"),
        [before](const State& s) { return s.shifts() > before; }, allowingDialogs());
}

::testing::AssertionResult Desktop::waitFor(const QString& what, const std::function<bool(const State&)>& ok,
                                            WaitOptions options) {
    // The order of the checks counts. The wanted condition comes before the dialog check, so a
    // wait for a dialog succeeds even when dialogs are not allowed. The time is checked last, so
    // at least one look is taken however short the limit.
    QElapsedTimer t;
    t.start();
    for (;;) {
        const State s = state();
        if (!s.valid()) {
            // No answer may mean a shell that hangs or one that ended. This wait gives QProcess
            // the chance to learn of an end, so the message can tell hanging, crashing and exiting
            // apart.
            m_shell.waitForFinished(2000);
            const QString end = m_shell.state() != QProcess::NotRunning ? QStringLiteral("não responde")
                                : m_shell.exitStatus() == QProcess::CrashExit
                                    ? QStringLiteral("caiu")
                                    : QStringLiteral("terminou com código %1").arg(m_shell.exitCode());
            return ::testing::AssertionFailure() << "esperava " << what.toStdString() << ", mas o ore-shell "
                                                 << end.toStdString() << "; log:\n"
                                                 << tail(shellLog()).toStdString();
        }
        if (ok(s)) return ::testing::AssertionSuccess();
        // Lets a caller name a state from which the wanted one can no longer come, so the test
        // fails now and not at the timeout.
        if (options.wrong && options.wrong(s))
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString()
                   << "; a tela tomou outro rumo. Estado: " << summary(s).toStdString();
        // An unexpected dialog would block the scenario until the timeout, so it fails the wait at
        // once and its text goes into the message. The problem list counts too, although it is no
        // message box.
        if (!options.dialogs && (s.messageBox() || s.modal() == QLatin1String("frmListaProblemas")))
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString()
                   << "; apareceu um diálogo. Estado: " << summary(s).toStdString();
        if (t.elapsed() > options.timeoutMs)
            return ::testing::AssertionFailure()
                   << "esperava " << what.toStdString() << " em " << options.timeoutMs / 1000
                   << " s. Estado: " << summary(s).toStdString();
        // A plain sleep is enough here, because a dead shell shows itself as an invalid state on
        // the next round.
        QThread::msleep(kLookMs);
    }
}

// Returns the first column of the first row. No row and a failed query both give an invalid value,
// but the failure is also recorded against the running test.
QVariant Desktop::scalar(const QString& sql, const QVariantList& binds) {
    // The connection is registered once and found by name later; the false keeps Qt from opening
    // it before the options are set.
    QSqlDatabase db = QSqlDatabase::contains(m_dbConnection)
                          ? QSqlDatabase::database(m_dbConnection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_dbConnection);
    if (!db.isOpen()) {
        db.setDatabaseName(m_db);
        // Read-only, so a check cannot change what it checks. The busy timeout lets a query wait
        // up to 20 seconds while the server is writing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=20000"));
        if (!db.open()) {
            ADD_FAILURE() << "banco não abre: " << db.lastError().text().toStdString();
            return {};
        }
    }
    QVariant v;
    {
        // The inner block destroys the query before the connection closes, since a live query
        // would hold on to the database.
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& b : binds) q.addBindValue(b);
        if (!q.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        else if (q.next())
            v = q.value(0);
    }
    // No read transaction may stay open across the server's next write.
    db.close();
    return v;
}

// A null, a missing row and a failed query read as 0, so a test that expects 0 should be sure that
// its query is right.
int Desktop::count(const QString& sql, const QVariantList& binds) {
    return scalar(sql, binds).toInt();
}

// Spaces and other unusual characters become underscores, so "A.b c" ends in A.b_c. Saving and
// dropping both go through here and therefore reach the same folder.
QString Desktop::evidenceFolder(const QString& name) {
    QString folder = QStringLiteral(ORE_DESKTOP_EVIDENCE_DIR) + QLatin1Char('/') + name;
    return folder.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./-]")), QStringLiteral("_"));
}

void Desktop::dropEvidence(const QString& name) {
    QDir(evidenceFolder(name)).removeRecursively();
}

QString Desktop::saveEvidence(const QString& name) {
    const QString folder = evidenceFolder(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Taken as the fallback: if the shell is dead or silent, the last state it reported is written
    // instead of nothing.
    const State before = m_last;
    const State now = shellRunning() ? state() : State();
    QFile f(folder + QStringLiteral("/estado.json"));
    if (f.open(QIODevice::WriteOnly)) f.write((now.valid() ? now : before).dump().toUtf8());
    // The shell is asked for its own picture, which needs it to respond; the capture of the root
    // window below works without it and shows whatever else is on the display.
    if (shellRunning()) ask(QStringLiteral("shot ") + folder + QStringLiteral("/tela.png"));
    if (m_display >= 0)
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), folder + QStringLiteral("/raiz.png")});
    // The logs and the configuration lie in the scenario's temporary folder, so they are copied
    // out before it goes away. A log not yet written is passed over.
    for (const QString& log :
         {QStringLiteral("ore-shell.log"), QStringLiteral("ore-appserver.log"), QStringLiteral("xvfb.log"),
          QStringLiteral("openbox.log"), QStringLiteral("ore-shell.ini")})
        QFile::copy(m_dir.filePath(log), folder + QLatin1Char('/') + log);
    return folder;
}

// --- DesktopTest ---------------------------------------------------------------------------------

QString DesktopScenario::evidenceName() {
    // Parameterized tests have slashes in their names. Turned into dashes they give one folder per
    // test instead of nested ones: "Wm/Suite.Case/openbox" becomes Wm-Suite.Case-openbox.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromStdString(std::string(info->test_suite_name()) + "." + info->name())
        .replace(QLatin1Char('/'), QLatin1Char('-'));
}

void DesktopScenario::SetUp() {
    // What an earlier run left for this scenario would pass for evidence of this one.
    Desktop::dropEvidence(evidenceName());
    d = std::make_unique<Desktop>(wm());
    // Comes before start(), because configuration and server variables are read while the
    // processes start.
    prepare(*d);
    ASSERT_TRUE(d->start()) << d->why().toStdString();
    // A started process is not yet a usable screen. The test body may send keys as soon as the
    // main window is active and the first field has the focus.
    ASSERT_TRUE(
        d->waitFor(QStringLiteral("a tela aberta com o foco no código da filial"), [](const State& s) {
            return s.focus() == QLatin1String("medCdFilial") &&
                   s.activeWindow() == QLatin1String("frmPrincipal");
        }));
}

void DesktopScenario::TearDown() {
    if (!d) return;
    // Evidence is gathered before the reset, which stops the programs and with them the source of
    // the state and the pictures.
    if (HasFailure()) {
        const QString folder = d->saveEvidence(evidenceName());
        std::printf("evidências do cenário em %s\n", folder.toUtf8().constData());
        std::fflush(stdout);
    }
    d.reset();
}

// Expects the focus on the tab bar with the first page current, because it presses Right as many
// times as the index says: page 2 takes two presses from page 0.
void DesktopScenario::enterPage(int index, const QString& grid) {
    for (int i = 0; i < index; ++i) d->key(QStringLiteral("Right"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("a página %1 pela seta").arg(index), [index](const State& s) {
        // Both indexes are compared, so the step waits until the bar and the page shown agree.
        return s.pageIndex() == index && s.barIndex() == index;
    }));
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco em %1").arg(grid),
                           [grid](const State& s) { return s.focus() == grid; }));
}

void DesktopScenario::clickQuantity(int row) {
    const QString grid = QStringLiteral("dbgMateriaPrima");
    const QString field = QStringLiteral("QTMOVIITRETIORE");
    d->clickCell(grid, row, field);
    ASSERT_TRUE(d->waitFor(QStringLiteral("a quantidade da linha %1 atual").arg(row), [=](const State& s) {
        // The editor must be closed, so this waits for a cell that is merely selected; the next
        // key then acts on the grid and not on text being edited.
        return s.focus() == grid && s.row(grid) == row && s.field(grid) == field && !s.editor(grid);
    }));
}

// Returns the first row with this product, or -1 if there is none. An empty quote matches whatever
// quote the row has; otherwise both columns must agree. Cell texts are fetched one by one, so long
// grids take many requests.
int DesktopScenario::materialRow(const QString& product, const QString& quote) {
    const QString grid = QStringLiteral("dbgMateriaPrima");
    const int rows = d->state().rows(grid);
    for (int r = 0; r < rows; ++r)
        if (d->text(grid, r, QStringLiteral("CDPRODUTO")) == product &&
            (quote.isEmpty() || d->text(grid, r, QStringLiteral("NRRETIRADAORE")) == quote))
            return r;
    return -1;
}

// The date is given as digits without separators, the way it is typed into the field: 18 December
// 2026 becomes 18122026.
QString DesktopScenario::start() {
    return QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

QString DesktopScenario::end() {
    // Thirty days after the start, across month and year ends: from 18 December 2026 it gives
    // 17012027.
    return QDate::currentDate().addDays(30).toString(QStringLiteral("ddMMyyyy"));
}

void DesktopScenario::typePeriod() {
    d->clickWidget(QStringLiteral("depDtInicial"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o foco na data inicial"),
                           [](const State& s) { return s.focus() == QLatin1String("depDtInicial"); }));
    // The click may leave the caret in the middle of the field; Home makes the digits fill it from
    // the first place.
    d->key(QStringLiteral("Home"));
    d->type(start());
    d->key(QStringLiteral("Tab"));
    // Leaves the focus in the end date on purpose, so the caller decides how to leave the field.
    d->type(end());
}

void DesktopScenario::leavePanelByTab() {
    // A failed ASSERT inside typePeriod() returns from that method only. This wrapper ends the
    // present one as well, so no keys go to a screen in the wrong state.
    ASSERT_NO_FATAL_FAILURE(typePeriod());
    d->key(QStringLiteral("Tab"));
    ASSERT_TRUE(d->waitFor(QStringLiteral("o filtro aberto pelo Tab da data final"), [](const State& s) {
        // An open dialog is not enough: until it has the keyboard, the next keys could still go to
        // the window behind it.
        return s.modal() == QLatin1String("FiltroContMatPrim") && s.modalHasKeyboard();
    }));
}

// Goes from the main screen to a filled list. With a quote it limits the filter to that one
// number; with an empty text it confirms the filter as it opened.
void DesktopScenario::retrieve(const QString& quote) {
    ASSERT_NO_FATAL_FAILURE(leavePanelByTab());
    if (!quote.isEmpty()) {
        ASSERT_TRUE(d->waitFor(QStringLiteral("o foco no primeiro número do filtro"),
                               [](const State& s) { return s.focus() == QLatin1String("medDeIntervalo"); }));
        d->type(quote);
        d->key(QStringLiteral("Tab"));
        // Leaving the first number is expected to fill in the second. Confirming before that
        // happens would send an incomplete range.
        ASSERT_TRUE(d->waitFor(QStringLiteral("o intervalo de um orçamento"), [](const State& s) {
            return !s.edit(QStringLiteral("medAteIntervalo")).isEmpty();
        }));
    }
    d->clickWidget(QStringLiteral("sbtConfirma"));
    // Several signs are needed together: the dialog is closed, the waiting animation has ended,
    // rows have arrived, the check command is enabled and the focus has left the branch panel. One
    // of them alone can hold while the screen is still changing.
    ASSERT_TRUE(d->waitFor(QStringLiteral("os orçamentos listados"), [](const State& s) {
        return s.modal().isEmpty() && !s.busy() && s.rows(QStringLiteral("dbgPadrao")) > 0 &&
               s.enabled(QStringLiteral("mnuVerificar")) && !s.focusWithin(QStringLiteral("panFilial"));
    }));
}

// Answers dialogs until none is left and returns the texts of the message boxes in order. Other
// modal dialogs are confirmed too but add nothing to the list. The limit of 20 rounds ends the
// loop if dialogs keep coming.
QStringList DesktopScenario::answerUntilBack(bool byMouse) {
    QStringList boxes;
    for (int round = 0; round < 20; ++round) {
        // The movement runs inside the command's handler, so an answer comes only while one of its
        // dialogs waits or once it has ended.
        const State s = d->state();
        if (!s.valid()) {
            ADD_FAILURE() << "o ore-shell não responde mais";
            return boxes;
        }
        if (s.messageBox())
            boxes << s.boxText();
        else if (s.modal().isEmpty())
            return boxes;
        // By keyboard, the dialog must have the focus before Return is sent, or the key could act
        // on another window. By mouse, the button is addressed by its name, which differs between
        // a message box and the other dialogs.
        if (!byMouse) {
            EXPECT_TRUE(d->waitFor(
                QStringLiteral("o diálogo com o teclado"),
                [](const State& st) { return st.modalHasKeyboard(); }, allowingDialogs()));
            d->key(QStringLiteral("Return"));
        } else
            d->clickWidget(s.messageBox() ? QStringLiteral("OK") : QStringLiteral("btnOK"));
        // Waits until the answer has been taken in. Without it the next round could find the same
        // box still open, list its text twice and answer it again.
        EXPECT_TRUE(d->settle());
    }
    ADD_FAILURE() << "diálogos demais depois do movimento";
    return boxes;
}

}  // namespace ore::desktop
