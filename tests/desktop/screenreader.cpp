#include "screenreader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace ore::desktop {

namespace {

constexpr int kStartMs = 30000;
constexpr int kLookMs = 25;

const QByteArray kMarker = "SPEECH OUTPUT: '";

// Orca's debug file is opened fully buffered, and the scenario must read each utterance as it is
// said: the launcher opens it line-buffered. Orca also refuses to start while any Orca of the same
// user runs, in whatever session; every scenario has a session of its own, so the launcher lets it.
const char* const kLauncher = R"(import builtins, sys
log = sys.argv[1]
_open = builtins.open
def _lined(file, mode='r', *args, **kwargs):
    if file == log and 'w' in mode:
        return _open(file, mode, buffering=1, encoding='utf-8')
    return _open(file, mode, *args, **kwargs)
builtins.open = _lined
sys.argv = ['orca', '--debug-file=' + log]
orca = {'__name__': 'orca_launched', '__file__': '/usr/bin/orca'}
exec(compile(_open('/usr/bin/orca').read(), '/usr/bin/orca', 'exec'), orca)
orca['otherOrcas'] = lambda: []
sys.exit(orca['main']())
)";

// Speech goes to a module that says nothing, its sound to ALSA's null device: the dispatcher is the
// real one, and no sound card is needed.
const char* const kSpeechdConf = R"(CommunicationMethod "unix_socket"
SocketPath "default"
Timeout 0
LogLevel 3
AudioOutputMethod "alsa"
AddModule "silent" "sd_generic" "silent.conf"
DefaultModule silent
)";
const char* const kSilentConf = R"(GenericExecuteSynth "true"
AddVoice "pt" "MALE1" "pt"
DefaultVoice "pt"
)";
const char* const kAsoundrc = "pcm.!default { type null }\nctl.!default { type hw card 0 }\n";

// Orca's preferences: speech on, key echo and descriptions as shipped, no tutorial hints (they
// come after a delay and would be said in the middle of the next step).
const char* const kOrcaSettings = R"({
 "general": {"enableSpeech": true, "enableTutorialMessages": false, "enableKeyEcho": true,
             "speakDescription": true, "firstStart": false},
 "profiles": {"default": {"profile": ["Default", "default"], "pronunciations": {}, "keybindings": {}}},
 "pronunciations": {},
 "keybindings": {}
}
)";

bool write(const QString& path, const char* text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == qint64(qstrlen(text));
}

QString tailOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return QString::fromUtf8(all.right(2000));
}

}  // namespace

QString utterance(const QString& line) {
    const qsizetype at = line.indexOf(QString::fromLatin1(kMarker));
    if (at < 0) return {};
    QString rest = line.mid(at + kMarker.size());
    // The utterance is followed by its voice: "'{'established': False}", "' voice=uppercase{...}",
    // or a key's echo "'a ' {...}".
    qsizetype end = rest.lastIndexOf(QStringLiteral("'{"));
    if (end < 0) end = rest.lastIndexOf(QStringLiteral("' voice="));
    if (end < 0) end = rest.lastIndexOf(QStringLiteral("' "));
    if (end < 0) end = rest.lastIndexOf(QLatin1Char('\''));
    return end < 0 ? rest : rest.left(end);
}

ScreenReader::~ScreenReader() {
    stop();
}

bool ScreenReader::start(const QProcessEnvironment& env, const QString& folder, QString* why) {
    const QString home = env.value(QStringLiteral("HOME"));
    const QString data = env.value(QStringLiteral("XDG_DATA_HOME"));
    const QString conf = QDir(folder).filePath(QStringLiteral("speech-dispatcher"));
    if (!write(home + QStringLiteral("/.asoundrc"), kAsoundrc) ||
        !write(conf + QStringLiteral("/speechd.conf"), kSpeechdConf) ||
        !write(conf + QStringLiteral("/modules/silent.conf"), kSilentConf) ||
        !write(data + QStringLiteral("/orca/user-settings.conf"), kOrcaSettings) ||
        !write(QDir(folder).filePath(QStringLiteral("orca-launcher.py")), kLauncher)) {
        *why = QStringLiteral("as configurações do leitor de tela não foram gravadas");
        return false;
    }
    const QString speechLog = QDir(folder).filePath(QStringLiteral("speech-dispatcher.log"));
    m_speechd.setProcessEnvironment(env);
    m_speechd.setProcessChannelMode(QProcess::MergedChannels);
    m_speechd.setStandardOutputFile(speechLog);
    m_speechd.start(QStringLiteral("speech-dispatcher"),
                    {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0"),
                     QStringLiteral("--config-dir"), conf, QStringLiteral("--log-dir"), folder});
    if (!m_speechd.waitForStarted(kStartMs)) {
        *why = QStringLiteral("o speech-dispatcher não iniciou (instalado? ./ore instala os pacotes)");
        return false;
    }
    // It serves once its socket is there; Orca would otherwise try to start one of its own.
    const QString socket =
        env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/speech-dispatcher/speechd.sock");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(socket) && t.elapsed() < kStartMs && m_speechd.state() == QProcess::Running)
        m_speechd.waitForFinished(kLookMs);
    if (!QFile::exists(socket)) {
        *why = QStringLiteral("o speech-dispatcher não abriu %1: %2").arg(socket, tailOf(speechLog));
        return false;
    }

    m_log = QDir(folder).filePath(QStringLiteral("orca-debug.log"));
    // Orca's own interpreter, the one its Debian modules (pyatspi) are installed for.
    m_orca.setProcessEnvironment(env);
    m_orca.setProcessChannelMode(QProcess::MergedChannels);
    m_orca.setStandardOutputFile(QDir(folder).filePath(QStringLiteral("orca.log")));
    m_orca.start(QStringLiteral("/usr/bin/python3"),
                 {QDir(folder).filePath(QStringLiteral("orca-launcher.py")), m_log});
    if (!m_orca.waitForStarted(kStartMs)) {
        *why = QStringLiteral("o Orca não iniciou");
        return false;
    }
    t.restart();
    while (t.elapsed() < kStartMs && m_orca.state() == QProcess::Running) {
        read();
        if (!m_utterances.isEmpty()) {
            m_utterances.removeFirst();  // "Screen reader on."
            return true;
        }
        m_orca.waitForFinished(100);
    }
    *why = QStringLiteral("o Orca não falou ao iniciar: %1\n%2")
               .arg(tailOf(QDir(folder).filePath(QStringLiteral("orca.log"))), tailOf(m_log));
    return false;
}

void ScreenReader::stop() {
    for (QProcess* p : {&m_orca, &m_speechd}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

void ScreenReader::read() {
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(m_offset)) return;
    const QByteArray chunk = f.readAll();
    m_offset += chunk.size();
    m_partial += chunk;
    qsizetype start = 0;
    for (qsizetype nl = m_partial.indexOf('\n'); nl >= 0; nl = m_partial.indexOf('\n', start)) {
        const QByteArray line = m_partial.mid(start, nl - start);
        start = nl + 1;
        if (!line.contains(kMarker)) continue;
        const QString u = utterance(QString::fromUtf8(line));
        if (!u.trimmed().isEmpty()) m_utterances << u;
    }
    m_partial.remove(0, start);
}

QStringList ScreenReader::said() {
    read();
    return m_utterances;
}

void ScreenReader::mark() {
    read();
    m_utterances.clear();
}

::testing::AssertionResult ScreenReader::waitFor(const QString& what, const QRegularExpression& re,
                                                 int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        read();
        for (qsizetype i = 0; i < m_utterances.size(); ++i) {
            if (!re.match(m_utterances[i]).hasMatch()) continue;
            m_utterances.remove(0, i + 1);
            return ::testing::AssertionSuccess();
        }
        if (t.elapsed() >= timeoutMs || m_orca.state() != QProcess::Running) break;
        m_orca.waitForFinished(kLookMs * 2);
    }
    return ::testing::AssertionFailure()
           << "o Orca não disse " << what.toStdString() << " (/" << re.pattern().toStdString()
           << "/); disse:\n  " << m_utterances.join(QStringLiteral("\n  ")).toStdString();
}

}  // namespace ore::desktop
