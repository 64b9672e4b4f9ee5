#pragma once
// A branch far from the server, for real: two network namespaces, the server's and the station's,
// each with a VDE switch whose tap is its interface, joined by a wirefilter that delays (half the
// round trip each way), loses and limits the bandwidth of what crosses. Needs root (ip netns) and
// Debian's vde2; this kernel has no netem.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ore::desktop {

class DelayedLink {
public:
    struct Options {
        int rttMs = 0;
        double lossPercent = 0;        // of the packets of each direction
        long long bytesPerSecond = 0;  // 0: as fast as it goes
    };
    // Why no such link can be made here (not root, no vde2, no tun device); empty when it can.
    static QString unavailable();

    explicit DelayedLink(const Options& options);
    ~DelayedLink();
    DelayedLink(const DelayedLink&) = delete;
    DelayedLink& operator=(const DelayedLink&) = delete;

    bool up();  // false + why()
    const QString& why() const { return m_why; }

    // The command that runs a program in the server's or the station's namespace.
    QStringList inServer() const;
    QStringList inStation() const;
    // The namespaces' names, as `ip netns` and /run/netns/ know them.
    const QString& serverNamespace() const { return m_server; }
    const QString& stationNamespace() const { return m_station; }
    static QString serverAddress() { return QStringLiteral("10.77.0.1"); }
    static QString stationAddress() { return QStringLiteral("10.77.0.2"); }

private:
    bool run(const QStringList& command);
    bool startSwitch(QProcess& p, const QString& ns, const QString& name, const QString& address);

    Options m_options;
    QTemporaryDir m_dir;
    QString m_server, m_station;
    bool m_madeServer = false, m_madeStation = false;
    QProcess m_serverSwitch, m_stationSwitch, m_filter;
    QString m_why;
};

}  // namespace ore::desktop
