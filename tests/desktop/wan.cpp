/*
 * Emulates a slow network by driving command-line tools as child processes. The constructor only
 * picks names; up() creates both namespaces, starts a switch in each through startSwitch(), then
 * joins the two switches with one wirefilter. That order is needed, because a switch runs inside
 * its namespace and the filter is given the switches' directories. The first step that fails ends
 * up() with its reason in m_why, and what was already made stays until the destructor takes it
 * down.
 */
#include "wan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>
#include <atomic>

namespace ore::desktop {

namespace {

// Numbers the links of this process, so two of them don't share namespace names; the pid in the
// name separates concurrent processes.
std::atomic<int> g_links{0};

// Milliseconds for each wait separately, so up() as a whole can take several times as long.
constexpr int kUpMs = 10000;

// Can hold the caller for about 6 s when the process ignores the request to terminate. One never
// started returns at once, so the destructor also works after a partial up().
void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

}  // namespace

QString DelayedLink::unavailable() {
    if (::geteuid() != 0) return QStringLiteral("namespaces de rede pedem root (ip netns)");
    for (const char* tool : {"ip", "vde_switch", "wirefilter"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 não instalado (pacotes iproute2, vde2)").arg(QString::fromLatin1(tool));
    if (!QFile::exists(QStringLiteral("/dev/net/tun"))) return QStringLiteral("sem /dev/net/tun");
    return {};
}

DelayedLink::DelayedLink(const Options& options) : m_options(options) {
    // With pid 4242 the first link gets ore-wan-4242-1-s and ore-wan-4242-1-e.
    const QString base = QStringLiteral("ore-wan-%1-%2").arg(::getpid()).arg(++g_links);
    m_server = base + QStringLiteral("-s");
    m_station = base + QStringLiteral("-e");
}

DelayedLink::~DelayedLink() {
    // Processes end before their namespaces are deleted: a network namespace outlives its name
    // while a process is still in it.
    stop(m_filter);
    stop(m_serverSwitch);
    stop(m_stationSwitch);
    if (m_madeServer) run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), m_server});
    if (m_madeStation) run({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), m_station});
}

// A prefix to which the caller appends the program and its arguments; it works only once up() has
// made the namespace.
QStringList DelayedLink::inServer() const {
    return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_server};
}

QStringList DelayedLink::inStation() const {
    return {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m_station};
}

// Blocks until the command ends. The list must not be empty, since its first item is the program.
bool DelayedLink::run(const QStringList& command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(kUpMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_why =
            QStringLiteral("%1: %2").arg(command.join(u' '), QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// The switch runs in the namespace, so the tap it makes is that namespace's interface.
bool DelayedLink::startSwitch(QProcess& p, const QString& ns, const QString& name, const QString& address) {
    // An interface name holds at most 15 characters, which leaves 11 for the name after the
    // prefix.
    const QString tap = QStringLiteral("vde-") + name;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(m_dir.filePath(name + QStringLiteral(".log")));
    // In the foreground its console reads the open pipe of its input: it lives as long as the link.
    p.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("vde_switch"),
             QStringLiteral("-s"), m_dir.filePath(name), QStringLiteral("-t"), tap});
    if (!p.waitForStarted(kUpMs)) {
        m_why = QStringLiteral("vde_switch não iniciou");
        return false;
    }
    const QStringList in{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns,
                         QStringLiteral("ip")};
    QElapsedTimer t;
    t.start();
    // A started process does not mean the tap exists yet, so it is polled. Each failed try
    // overwrites m_why, so the text counts only after a false result.
    while (!run(in + QStringList{QStringLiteral("link"), QStringLiteral("show"), tap})) {
        if (t.elapsed() > kUpMs || p.state() == QProcess::NotRunning) {
            m_why = QStringLiteral("o vde_switch de %1 não criou %2").arg(name, tap);
            return false;
        }
        QThread::msleep(20);
    }
    // The /24 puts both ends in one subnet, so they reach each other without an added route.
    return run(in + QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                QStringLiteral("up")}) &&
           run(in + QStringList{QStringLiteral("addr"), QStringLiteral("add"),
                                address + QStringLiteral("/24"), QStringLiteral("dev"), tap}) &&
           run(in + QStringList{QStringLiteral("link"), QStringLiteral("set"), tap, QStringLiteral("up")});
}

bool DelayedLink::up() {
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("sem pasta temporária");
        return false;
    }
    const QStringList netns{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add")};
    if (!run(netns + QStringList{m_server})) return false;
    // Set only after the add succeeded, so the destructor never deletes a namespace this object
    // did not create.
    m_madeServer = true;
    if (!run(netns + QStringList{m_station})) return false;
    m_madeStation = true;
    if (!startSwitch(m_serverSwitch, m_server, QStringLiteral("srv"), serverAddress())) return false;
    if (!startSwitch(m_stationSwitch, m_station, QStringLiteral("est"), stationAddress())) return false;

    QStringList filter{QStringLiteral("-v"),
                       m_dir.filePath(QStringLiteral("srv")) + u':' + m_dir.filePath(QStringLiteral("est"))};
    // wirefilter delays each direction: half the round trip each way.
    if (m_options.rttMs > 0) filter << QStringLiteral("-d") << QString::number(m_options.rttMs / 2);
    // A zero option leaves its flag out. A round trip of 150 ms with a loss of 1.0 gives -d 75 -l
    // 1.
    if (m_options.lossPercent > 0) filter << QStringLiteral("-l") << QString::number(m_options.lossPercent);
    if (m_options.bytesPerSecond > 0)
        filter << QStringLiteral("-b") << QString::number(m_options.bytesPerSecond);
    // The filter runs outside both namespaces and reaches the switches through their directories,
    // which network namespaces do not separate.
    m_filter.setProcessChannelMode(QProcess::MergedChannels);
    m_filter.setStandardOutputFile(m_dir.filePath(QStringLiteral("wirefilter.log")));
    m_filter.start(QStringLiteral("wirefilter"), filter);
    if (!m_filter.waitForStarted(kUpMs)) {
        m_why = QStringLiteral("wirefilter não iniciou");
        return false;
    }
    // The station's first packet crosses once the filter has joined both switches.
    QThread::msleep(300);
    if (m_filter.state() == QProcess::NotRunning) {
        QFile log(m_dir.filePath(QStringLiteral("wirefilter.log")));
        log.open(QIODevice::ReadOnly);
        m_why = QStringLiteral("wirefilter terminou: %1").arg(QString::fromLocal8Bit(log.readAll()));
        return false;
    }
    return true;
}

}  // namespace ore::desktop
