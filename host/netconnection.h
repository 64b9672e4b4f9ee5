#pragma once

#include "hostexport.h"

#include <contracts/rdmContMatPrim.h>
#include <data/errors.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

namespace ore::host {

class RdmContMatPrimClient;

// A call the user cancelled from the busy animation (only reads may be): the operation unwinds as
// by the silent abort, and nothing the call would have loaded is loaded.
class ORE_HOST_EXPORT CallCancelled : public ore::Abort {};

// The link to one remote data module of the application server (JSON-RPC over HTTP, keep-alive).
// Settings keep the toolkit's names as properties; the accessors follow Qt's style.
//
// Each exchange runs on a thread of its own while the user-interface thread waits in its event loop
// with the input held (awaitCall in busy.h), over one kept connection (keep-alive, the TLS session
// reused). Answers come compressed when the server does it (zstd, gzip); a request body above 1 KiB
// goes compressed once an answer's Accept-Encoding header has listed zstd or gzip.
//
// Connecting (setConnected(true)) runs BeforeConnect, then asks the server's GET /health. When that
// fails, ThrowException true raises ore::Error("Não foi possível conectar ao servidor de aplicação em
// HOST:PORTA."); false leaves the connection closed, and the first call raises that error.
// call() connects on demand, so a closed connection never hangs and never answers stale data.
class ORE_HOST_EXPORT TNetConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ServerName READ serverName WRITE setServerName)
    Q_PROPERTY(QString Host READ host WRITE setHost)
    Q_PROPERTY(int Port READ port WRITE setPort)
    Q_PROPERTY(bool ThrowException READ throwException WRITE setThrowException)
    Q_PROPERTY(bool Connected READ connected WRITE setConnected)

public:
    explicit TNetConnection(QObject* parent = nullptr);
    ~TNetConnection() override;

    QString serverName() const { return m_serverName; }  // e.g. "ore08100.rdmContMatPrim"
    void setServerName(const QString& name) { m_serverName = name; }
    QString host() const { return m_host; }  // "localhost" until set
    void setHost(const QString& host);
    int port() const { return m_port; }
    void setPort(int port);
    bool throwException() const { return m_throwException; }
    void setThrowException(bool on) { m_throwException = on; }

    bool connected() const { return m_connected; }
    void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }

    // Runs before every connect; the usual handler sets Host and Port from the session.
    std::function<void(TNetConnection& sender)> BeforeConnect;

    // Late-bound call of a method of the remote data module. Arguments are QString, QDateTime,
    // numbers, ore::data::DataPacket, QVariantList of those, or null; every argument is replaced by
    // the value the server leaves in it (the server answers null for those it takes by value, and
    // they keep what was sent). Returns the method's value, or a QVariant holding
    // ore::contracts::ServerFailure when the server refuses (CheckResultServ shows it and aborts).
    // Throws ore::Error when the server cannot be reached or answers something unreadable.
    QVariant call(const QString& method, QVariantList& args);

    // The remote data module as an object ("AppServer"): the typed methods over call(). Owned by
    // the connection and valid as long as it lives.
    ore::contracts::rdmContMatPrim& appServer();

    // The bytes of the last call's request and answer bodies as they crossed the network (compressed
    // when they were) and as they are, and the connections it had to open (0 on a kept one).
    struct Traffic {
        qint64 sentOnWire = 0, sent = 0, receivedOnWire = 0, received = 0;
        int connectionsOpened = 0;
    };
    const Traffic& lastTraffic() const { return m_traffic; }

    // Read time-out of a call, in seconds: no byte for that long (120 by default; connecting gives up
    // after 3).
    void setReadTimeout(int seconds) { m_readTimeout = seconds; }

private:
    struct Link;
    bool tryConnect(QString* error);
    QString unreachableText() const;
    QString certificateText() const;

    QString m_serverName;
    QString m_host = QStringLiteral("localhost");
    int m_port = 0;
    bool m_throwException = true;
    bool m_connected = false;
    int m_readTimeout = 120;
    Traffic m_traffic;
    qint64 m_nextId = 1;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<RdmContMatPrimClient> m_appServer;
};

}  // namespace ore::host
