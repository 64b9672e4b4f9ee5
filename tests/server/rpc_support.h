/*
 * Gives server tests three ways to reach a server on the loopback address, from most to least
 * abstract. Client goes through the typed contract and the shared session, post() sends one JSON
 * body over an HTTP library, and Raw drives a bare socket so a test controls the bytes and their
 * timing. request() builds bodies for post(), while rpcHead() and healthRequest() build text for
 * Raw::send(), whose answers Raw::read() then takes from a buffer kept between calls. Failures
 * surface differently: post() reports status 0, Client::retrieve() throws, and Raw returns flags.
 */
#pragma once

// Shared by the HTTP-level server tests: raw requests, the typed client, packet edits.

#include "loadrun.h"
#include "packetedit.h"
#include "testserver.h"

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <data/errors.h>
#include <host/netconnection.h>
#include <host/session.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>

namespace rpctest {

using ore::data::DataPacket;
using ore::test::onlyRows;
using ore::test::Retrieval;
using ore::test::text;
using ore::test::withoutWithdrawals;
using ore::test::withValue;

inline const std::string kPath = "/rpc/ore08100.rdmContMatPrim";

struct HttpAnswer {
    int status = 0;
    std::string body;
    QJsonObject json;
    // Yields 0 when the body has no error object or was not JSON, because each missing step falls
    // back to an empty value.
    int errorCode() const { return json.value("error").toObject().value("code").toInt(); }
    QString errorMessage() const { return json.value("error").toObject().value("message").toString(); }
};

inline HttpAnswer post(int port, const QByteArray& body, const QString& token,
                       const std::string& contentType = "application/json") {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Headers headers;
    // A null token sends no Authorization header, while an empty but non-null one still sends
    // "Bearer " with nothing after it. rpcHead() differs: it drops the header for both.
    if (!token.isNull()) headers.emplace("Authorization", "Bearer " + token.toStdString());
    auto res = client.Post(kPath, headers, body.constData(), size_t(body.size()), contentType);
    HttpAnswer answer;
    // No HTTP response at all leaves status at 0, which tells it apart from any answer the server
    // gave.
    if (!res) return answer;
    answer.status = res->status;
    answer.body = res->body;
    answer.json = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    return answer;
}

// `params` goes in as raw JSON text, so it must already be valid. Filling %2 and %3 in one arg()
// call keeps a "%1" or "%2" inside the parameters from being taken for a placeholder.
inline QByteArray request(const QString& method, const QByteArray& params, int id = 1) {
    return QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"%2","params":%3})")
        .arg(id)
        .arg(method, QString::fromUtf8(params))
        .toUtf8();
}

// Local midnight counted from today, so day(-1) is the start of yesterday.
inline QDateTime day(int offset) {
    return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0));
}

inline ore::contracts::ServerFailure failureOf(const QVariant& answer) {
    return answer.value<ore::contracts::ServerFailure>();
}

// Compares the exact held type. Check this before failureOf(), which returns a default-constructed
// failure for an answer of an unrelated type.
inline bool isFailure(const QVariant& answer) {
    return answer.metaType() == QMetaType::fromType<ore::contracts::ServerFailure>();
}

// A client as the screens hold it, pointed at the test server through the session.
struct Client {
    explicit Client(const ore::test::TestServer& server) {
        server.applyToSession();
        net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
        net.setHost(server.host());
        net.setPort(server.port());
        net.setConnected(true);
    }
    // Must stay declared before `rdm`, whose initializer calls into it. Both are set up before the
    // constructor body fills in the session, host and port.
    ore::host::TNetConnection net;
    ore::contracts::rdmContMatPrim& rdm = net.appServer();

    // Runs two calls with the same filter variables: the first gives quotes and products, the
    // second materials. A failure of either one throws, so a returned Retrieval had both calls
    // succeed.
    Retrieval retrieve(const QString& branch, const QDateTime& from, const QDateTime& to,
                       const QString& nrFrom = {}, const QString& nrTo = {}) {
        QVariant de = nrFrom, ate = nrTo, ini = from, fim = to, serv = QString(), even = QString(),
                 clie = QString();
        const QVariant answer = rdm.GetOrcaEvento(branch, de, ate, ini, fim, serv, even, clie);
        if (isFailure(answer)) throw ore::Error(failureOf(answer).message);
        const QVariantList parts = answer.toList();
        Retrieval r;
        // value() tolerates a short list: a missing part becomes a default DataPacket rather than
        // an out-of-range access.
        r.quotes = parts.value(0).value<DataPacket>();
        r.products = parts.value(1).value<DataPacket>();
        const QVariant mat = rdm.GetMateriaPrima(branch, de, ate, ini, fim, serv, even, clie,
                                                 ore::host::session().operatorCode, branch);
        if (isFailure(mat)) throw ore::Error(failureOf(mat).message);
        r.materials = mat.value<DataPacket>();
        return r;
    }

    // Hands back the answer as it came, failures included, so the caller has to test it with
    // isFailure(). Products are not sent.
    QVariant withdraw(const Retrieval& r, const QString& branch) {
        return rdm.GetRetEst(QVariant::fromValue(r.quotes), QVariant::fromValue(r.materials), branch,
                             ore::host::session().operatorCode, branch);
    }
};

// One TCP connection to the server, driven by hand.
class Raw {
public:
    // `from`: the loopback address it comes from (127.0.0.2, ...), to stand for another client.
    explicit Raw(int port, const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            // The port stays 0, so the system picks a free source port.
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connects while the socket is still blocking, so the result is final here; only
        // afterwards does it become non-blocking, which send() and fill() rely on.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Raw() { ::close(m_fd); }
    // A copy would close the same descriptor twice.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool connected() const { return m_connected; }

    // Sends all of it within `ms`; false when the server stopped taking bytes or closed.
    bool send(QByteArrayView bytes, int ms = 2000) {
        QElapsedTimer t;
        t.start();
        qsizetype at = 0;
        while (at < bytes.size()) {
            // May take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a write to a
            // closed connection into an error instead of a SIGPIPE that would end the test
            // process.
            const ssize_t n = ::send(m_fd, bytes.data() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n > 0) {
                at += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (t.elapsed() >= ms) return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
        return true;
    }

    struct Answer {
        int status = 0;  // 0: nothing whole came
        QByteArray head;
        QByteArray body;
        bool closed = false;  // the server closed after it
        // The value of a header of the answer (first of its name), empty when absent.
        QByteArray header(QByteArrayView name) const {
            for (const QByteArray& line : head.split('\n')) {
                // The status line has no colon before its code and is passed over; trimming also
                // removes the '\r' left by splitting on '\n'.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                    return line.mid(colon + 1).trimmed();
            }
            return {};
        }
    };

    // Reads one whole answer (status line, headers, Content-Length body unless it answers a HEAD)
    // within `ms`; then, when the answer said "Connection: close", waits for the close.
    Answer read(int ms = 3000, bool toHead = false) {
        Answer a;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = m_in.left(end);
                const qsizetype lengthAt = head.toLower().indexOf("content-length:");
                const qsizetype length =
                    lengthAt < 0 || toHead
                        ? 0
                        : head.mid(lengthAt + 15, head.indexOf('\r', lengthAt) - lengthAt - 15)
                              .trimmed()
                              .toLongLong();
                // The 4 is the blank-line separator. With the head ending at 40 and a length of
                // 12, 56 bytes must be buffered; until then the loop reads more.
                if (m_in.size() >= end + 4 + length) {
                    a.head = head;
                    // "HTTP/1.1 " is 9 characters, so the three digits after it are the code.
                    a.status = head.mid(9, 3).toInt();
                    a.body = m_in.mid(end + 4, length);
                    // Removes just this answer; bytes of a following one stay for the next read().
                    m_in.remove(0, end + 4 + length);
                    if (head.toLower().contains("connection: close"))
                        a.closed = waitClosed(int(ms - t.elapsed()));
                    return a;
                }
            }
            // The floor of 1 matters because the clock may pass `ms` after the loop test, and a
            // negative poll timeout would wait forever.
            if (!fill(int(std::max<qint64>(1, ms - t.elapsed())))) {
                a.closed = true;
                break;
            }
        }
        return a;
    }

    // Whether nothing has come from the server yet, not even its close.
    bool quiet() {
        pollfd p{m_fd, POLLIN, 0};
        // Checks the buffer too, since earlier reads may have already taken bytes off the socket.
        // A close makes the socket readable, so it also counts as not quiet.
        return m_in.isEmpty() && ::poll(&p, 1, 0) == 0;
    }

    // Whether the server closes the connection within `ms` (bytes that come first are kept).
    bool waitClosed(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            if (!fill(int(std::max<qint64>(1, ms - t.elapsed())))) return true;
        return false;
    }

private:
    // false: closed (or reset) by the server.
    bool fill(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        // True also means "nothing yet", not that data arrived. The 50 ms cap brings callers back
        // to check their own deadline.
        if (::poll(&p, 1, std::min(ms, 50)) <= 0) return true;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_in.append(buf, n);
            return true;
        }
        // Zero is an orderly close; errors other than "try again", such as a reset, count as
        // closed as well.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_in;
};

// Each line in `extra` must end in "\r\n", as the last "\r\n" here closes the headers. No
// Content-Length is added, so a request with a body passes it there, for example "Content-Length:
// 12\r\n".
inline QByteArray rpcHead(const QString& token, const QByteArray& extra) {
    QByteArray h = "POST " + QByteArray::fromStdString(kPath) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.isEmpty()) h += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    h += "Content-Type: application/json\r\n" + extra + "\r\n";
    return h;
}

// Without a Connection header, HTTP/1.1 keeps the connection open by default, so several of these
// can go over one Raw.
inline QByteArray healthRequest() {
    return "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

#ifdef ORE_APPSERVER_PATH
// `ore-appserver serve` of this build as a child process.
struct AppServerProcess : ore::test::ServeProcess {
    // ORE_APPSERVER_PATH has to expand to a string literal, as QStringLiteral needs one at compile
    // time.
    explicit AppServerProcess(const QStringList& serveArgs, const QStringList& env = {})
        : ServeProcess(QStringLiteral(ORE_APPSERVER_PATH), serveArgs, env) {}
};
#endif

}  // namespace rpctest
