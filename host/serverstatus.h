#pragma once

#include "hostexport.h"
#include "hostui.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace ore::host {

// What a server call taught about the application server.
enum class ServerCallOutcome {
    Answered,           // the server answered (a business refusal too)
    CredentialRefused,  // HTTP 401: the operator's token is not accepted
    Unreachable,        // no connection, or no answer in time
};

// Whether the application server of the session answers and takes the operator's credential, from
// the calls themselves (noteServerCall) and from a light GET /health now and then, which never holds
// the screen: it runs in the event loop with a short time-out. /health also tells the server's
// version.
class ORE_HOST_EXPORT ServerMonitor : public QObject {
    Q_OBJECT
public:
    enum class State { Unknown, Reachable, CredentialRefused, Unreachable };

    explicit ServerMonitor(QObject* parent = nullptr);
    ~ServerMonitor() override;

    State state() const { return m_state; }
    // The version /health gave, empty until it answered with one.
    QString serverVersion() const { return m_version; }
    // "Servidor 127.0.0.1:8080: conectado", and so on.
    QString text() const;

    // Asks /health now, then every interval (no more often than every 30 seconds).
    void start(int intervalMs = 30000);
    // Asks /health once now; the answer comes with probed(). An answer still awaited is dropped.
    void probe();
    void setProbeTimeout(int ms) { m_timeoutMs = ms; }

    void noteCall(ServerCallOutcome outcome);

    // The monitor that noteServerCall feeds: the last one made that still lives.
    static ServerMonitor* instance();

Q_SIGNALS:
    void stateChanged(ore::host::ServerMonitor::State state);
    void serverVersionChanged(const QString& version);
    void probed();

private:
    void setState(State state);
    void answered(QNetworkReply* reply);

    State m_state = State::Unknown;
    QString m_version;
    int m_timeoutMs = 3000;
    QNetworkAccessManager* m_net = nullptr;
    QNetworkReply* m_pending = nullptr;
    QTimer* m_timer = nullptr;
};

// Tells the program's monitor what a server call taught; harmless when none runs.
ORE_HOST_EXPORT void noteServerCall(ServerCallOutcome outcome);

// What the server calls teach, read where their results reach the person: installed in front of the
// host's HostUi (and taken out again when it goes), it passes everything on, and tells
// noteServerCall what it sees on the way. TNetConnection's words for a server it cannot reach and
// for a refused credential are those failures; a call under the busy animation that ends without
// either was answered.
class ORE_HOST_EXPORT ServerCallWatch : public HostUi {
public:
    ServerCallWatch();
    ~ServerCallWatch() override;

    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    int messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) override;
    void showProblemList(ore::data::ClientDataSet& rows, const QString& message) override;
    bool listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                    QString& list) override;
    bool pickRow(ore::data::DataSource& source, const QString& title) override;
    void findDialog(ore::data::ClientDataSet& dataSet) override;
    QString exportFileName(const QString& title, const QString& suggested, const QStringList& filters,
                           int& filter) override;
    int runModal(QWidget& screen) override;
    void busyStart(QWidget* over, int kind) override;
    void busyStop() override;
    bool busyRunning() const override;
    void progressStart(const QString& text, int maximum) override;
    bool progressStep(int value) override;
    void progressStop() override;
    QString saveFileName(const QString& title, const QString& suggested, const QString& filter) override;

private:
    HostUi* m_inner;
    std::shared_ptr<int> m_failuresSeen = std::make_shared<int>(0);
    int m_failuresAtStart = 0;
};

}  // namespace ore::host
