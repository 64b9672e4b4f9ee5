#include "netconnection.h"

#include "busy.h"
#include "rdmcontmatprimclient_p.h"
#include "serverstatus.h"
#include "session.h"

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <data/errors.h>
#include <rpc/envelope.h>
#include <rpc/rpcwire.h>

#include <QFile>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <zlib.h>
#include <zstd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ore::host {

namespace {

constexpr int kConnectTimeoutSeconds = 3;

// The calls that only read: the user may cancel them, and nothing is left half done on the server.
bool changesNothing(const QString& method) {
    return method == u"GetOrcaEvento" || method == u"GetMateriaPrima" || method == u"GetCompProd" ||
           method == u"GetNecCompra" || method == u"GetRelOrca";
}

bool certificateFailure(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
            return true;
        default:
            return false;
    }
}

// Only this machine may be sent a token in clear text: a literal loopback address, or "localhost".
bool isLoopback(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h == u"localhost" || h == u"localhost.") return true;
    const QByteArray text = h.toLatin1();
    in_addr v4{};
    // ntohl puts the first octet in the top 8 bits, so shifting by 24 leaves it alone: 0x7F000001
    // gives 127, and the whole 127 block passes.
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // An IPv4 address mapped into IPv6 keeps its four octets in bytes 12 to 15, so byte 12 is
        // tested against the same 127.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// Request bodies above this size travel compressed, once the server has said it takes them.
constexpr qsizetype kCompressAbove = 1024;

// What the server said it takes as a request body's Content-Encoding: its Accept-Encoding answer
// header (zstd, gzip; "identity" or nothing means plain bodies only).
enum class BodyCoding { Identity, Gzip, Zstd };

BodyCoding bestCoding(const std::string& acceptEncoding) {
    bool gzip = false;
    for (const QByteArray& item : QByteArray::fromStdString(acceptEncoding).toLower().split(',')) {
        const QByteArray name = item.split(';').first().trimmed();
        if (name == "zstd") return BodyCoding::Zstd;
        if (name == "gzip") gzip = true;
    }
    return gzip ? BodyCoding::Gzip : BodyCoding::Identity;
}

QByteArray zstdCompressed(const QByteArray& body) {
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(body.size()))), Qt::Uninitialized);
    const size_t n = ZSTD_compress(out.data(), size_t(out.size()), body.constData(), size_t(body.size()), 3);
    if (ZSTD_isError(n)) return {};
    out.truncate(qsizetype(n));
    return out;
}

QByteArray gzipCompressed(const QByteArray& body) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(body.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    z.avail_in = uInt(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype n = qsizetype(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    out.truncate(n);
    return out;
}

// One exchange with the server, prepared on the user-interface thread and made on the call's own.
struct Exchange {
    std::string url;
    bool post = false;
    QByteArray body;
    std::vector<std::string> headers;
    long lowSpeedSeconds = 0;  // no byte for this long: the server did not answer
    long totalMs = 0;          // the whole exchange, for the connection's /health
    CallProgress* progress = nullptr;

    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray answer;
    std::string acceptEncoding;  // the answer's Accept-Encoding header
    bool reachedServer = false;  // the connection was made
    qint64 sentOnWire = 0, receivedOnWire = 0;
    int connectionsOpened = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    auto headerValue = [&](std::string_view name) -> std::optional<std::string> {
        if (line.size() <= name.size() || qstrnicmp(line.data(), name.data(), name.size()) != 0)
            return std::nullopt;
        std::string_view v = line.substr(name.size());
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
        return std::string(v);
    };
    if (line.starts_with("HTTP/")) {
        // A new answer begins (after a 100 Continue, say): what an earlier one said is void.
        x->acceptEncoding.clear();
        x->answer.clear();
    } else if (auto v = headerValue("accept-encoding:")) {
        x->acceptEncoding = *v;
    } else if (auto len = headerValue("content-length:")) {
        // The body is read into one buffer sized at once; a compressed body grows from there.
        bool ok = false;
        const qint64 length = QByteArray::fromStdString(*len).toLongLong(&ok);
        if (ok && length > 0 && length < (qint64(1) << 31)) x->answer.reserve(qsizetype(length));
        if (ok && x->progress) x->progress->toReceive = length;
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    x->answer.append(data, qsizetype(n));
    return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* x = static_cast<Exchange*>(user);
    if (CallProgress* p = x->progress) {
        p->sent = ulnow;
        if (ultotal > 0) p->toSend = ultotal;
        p->received = dlnow;
        if (dltotal > 0) p->toReceive = dltotal;
        if (p->cancellable && p->cancelRequested) return 1;
    }
    return 0;
}

}  // namespace

// The server's address and one libcurl handle, whose connection (and TLS session) is kept between
// calls. Used by one call at a time, on the call's thread.
struct TNetConnection::Link {
    CURL* curl = nullptr;
    std::string base;  // "https://host:port"
    BodyCoding coding = BodyCoding::Identity;

    Link() : curl(curl_easy_init()) {}
    ~Link() {
        if (curl) curl_easy_cleanup(curl);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void perform(Exchange& x) {
        CURL* c = curl;
        curl_easy_setopt(c, CURLOPT_URL, x.url.c_str());
        curl_slist* headers = nullptr;
        for (const std::string& h : x.headers) headers = curl_slist_append(headers, h.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (x.post) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, x.body.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(x.body.size()));
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, x.totalMs);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, x.lowSpeedSeconds > 0 ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, x.lowSpeedSeconds);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
        x.code = curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.status);
        curl_off_t connected = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &connected);
        x.reachedServer = connected > 0 || x.status > 0;
        curl_off_t up = 0, down = 0;
        curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &down);
        x.sentOnWire = up;
        x.receivedOnWire = down;
        long opened = 0;
        curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &opened);
        x.connectionsOpened += int(opened);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
    }
};

TNetConnection::TNetConnection(QObject* parent) : QObject(parent) {}

// Defined here because unique_ptr needs the full types of Link and RdmContMatPrimClient to delete
// them, and the header only declares them.
TNetConnection::~TNetConnection() = default;

ore::contracts::rdmContMatPrim& TNetConnection::appServer() {
    if (!m_appServer) m_appServer = std::make_unique<RdmContMatPrimClient>(*this);
    return *m_appServer;
}

void TNetConnection::setHost(const QString& host) {
    if (host == m_host) return;
    m_host = host;
    // A link to the old place must not answer for the new one.
    m_link.reset();
    m_connected = false;
}

void TNetConnection::setPort(int port) {
    if (port == m_port) return;
    m_port = port;
    m_link.reset();
    m_connected = false;
}

QString TNetConnection::unreachableText() const {
    return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1:%2.")
        .arg(m_host)
        .arg(m_port);
}

QString TNetConnection::certificateText() const {
    return QStringLiteral(
               "O certificado do servidor de aplicação em %1:%2 não foi aceito: ele não é assinado pela "
               "autoridade configurada ou não é deste nome de servidor.")
        .arg(m_host)
        .arg(m_port);
}

bool TNetConnection::tryConnect(QString* error) {
    if (BeforeConnect) BeforeConnect(*this);
    m_link.reset();
    m_connected = false;
    if (m_port <= 0 || m_port > 65535 || m_host.isEmpty()) {
        if (error) *error = unreachableText();
        return false;
    }
    const Session& ss = session();
    if (!ss.serverHttps && !isLoopback(m_host)) {
        if (error)
            *error =
                QStringLiteral(
                    "A credencial do operador não é enviada sem criptografia ao servidor de aplicação em "
                    "%1:%2, que não está nesta máquina: configure [servidor] https=true.")
                    .arg(m_host)
                    .arg(m_port);
        return false;
    }
    auto link = std::make_unique<Link>();
    if (!link->curl) {
        if (error) *error = unreachableText();
        return false;
    }
    const std::string host = m_host.contains(u':') ? "[" + m_host.toStdString() + "]" : m_host.toStdString();
    link->base = (ss.serverHttps ? "https://" : "http://") + host + ":" + std::to_string(m_port);
    CURL* c = link->curl;
    // Calls run on a thread of their own: no signals for time-outs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The server is reached directly, whatever proxy the environment names.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(kConnectTimeoutSeconds));
    // Headers and body leave in separate writes; without this, Nagle and delayed ACKs add 40 ms a call.
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    // Answers come compressed when the server does it; libcurl decodes them.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "zstd, gzip");
    if (ss.serverHttps) {
        // The certificate must chain to the configured authority (or the system's) and name this host.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ss.serverCaFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, QFile::encodeName(ss.serverCaFile).constData());
    }
    Exchange x;
    x.url = link->base + "/health";
    x.totalMs = kConnectTimeoutSeconds * 1000L;
    CallProgress progress;
    x.progress = &progress;
    awaitCall([&] { link->perform(x); }, progress);
    if (x.code != CURLE_OK || x.status != 200) {
        if (error) *error = certificateFailure(x.code) ? certificateText() : unreachableText();
        return false;
    }
    link->coding = bestCoding(x.acceptEncoding);
    m_link = std::move(link);
    m_connected = true;
    return true;
}

void TNetConnection::setConnected(bool on) {
    if (!on) {
        m_link.reset();
        m_connected = false;
        return;
    }
    if (m_connected) return;
    QString error;
    // With m_throwException false the text is dropped and the connection stays closed, so a caller
    // learns of it through connected() or the next call.
    if (!tryConnect(&error) && m_throwException) throw ore::Error(error);
}

QVariant TNetConnection::call(const QString& method, QVariantList& args) {
    if (!m_connected) {
        QString error;
        if (!tryConnect(&error)) {
            if (error == unreachableText()) noteServerCall(ServerCallOutcome::Unreachable);
            throw ore::Error(error);
        }
    }

    const rpc::Method* const entry = rpc::findMethod(method);
    const rpc::OutgoingCall request = rpc::writeRequest(m_nextId++, method, args);
    Exchange x;
    x.url = m_link->base + "/rpc/" + m_serverName.toStdString();
    x.post = true;
    x.lowSpeedSeconds = m_readTimeout;
    x.headers = {"Authorization: Bearer " + session().token.toStdString(), "Accept: application/json",
                 "Content-Type: application/json",
                 // The body goes at once: waiting for a 100 Continue costs a round trip.
                 "Expect:"};
    CallProgress progress;
    progress.cancellable = changesNothing(method);
    x.progress = &progress;
    const BodyCoding coding = request.body.size() > kCompressAbove ? m_link->coding : BodyCoding::Identity;
    QByteArray packed;
    if (coding == BodyCoding::Zstd) packed = zstdCompressed(request.body);
    if (coding == BodyCoding::Gzip) packed = gzipCompressed(request.body);
    if (!packed.isEmpty()) {
        x.body = packed;
        x.headers.push_back(coding == BodyCoding::Zstd ? "Content-Encoding: zstd" : "Content-Encoding: gzip");
    } else {
        x.body = request.body;
    }
    Link* link = m_link.get();
    awaitCall(
        [&] {
            link->perform(x);
            // A server that no longer takes compressed bodies (another version behind the same
            // address) says so with 415: the call goes again as it is.
            if (x.code == CURLE_OK && x.status == 415 && !packed.isEmpty()) {
                x.body = request.body;
                x.headers.pop_back();
                packed.clear();
                link->perform(x);
            }
        },
        progress);
    // Every answer says again what the server takes; one that says nothing gets plain bodies.
    if (x.code == CURLE_OK) m_link->coding = bestCoding(x.acceptEncoding);
    m_traffic = {x.sentOnWire, request.body.size(), x.receivedOnWire, x.answer.size(), x.connectionsOpened};

    if (x.code == CURLE_ABORTED_BY_CALLBACK) {
        // Cancelled by the user: the connection is given up with the transfer, the call's caller
        // unwinds without a message and leaves its lists as they were.
        m_link.reset();
        m_connected = false;
        throw CallCancelled();
    }
    if (x.code != CURLE_OK) {
        m_link.reset();
        m_connected = false;
        noteServerCall(ServerCallOutcome::Unreachable);
        if (certificateFailure(x.code)) throw ore::Error(certificateText());
        if (!x.reachedServer) throw ore::Error(unreachableText());
        switch (x.code) {
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_GOT_NOTHING:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
                throw ore::Error(QStringLiteral("O servidor de aplicação em %1:%2 não respondeu.")
                                     .arg(m_host)
                                     .arg(m_port));
            default:
                throw ore::Error(QStringLiteral("A comunicação com o servidor de aplicação em %1:%2 falhou.")
                                     .arg(m_host)
                                     .arg(m_port));
        }
    }
    const int status = int(x.status);
    if (status == 401) {
        noteServerCall(ServerCallOutcome::CredentialRefused);
        return QVariant::fromValue(contracts::ServerFailure{
            401, QStringLiteral("Credencial do operador recusada pelo servidor de aplicação.")});
    }
    noteServerCall(ServerCallOutcome::Answered);
    if (status == 413) {
        return QVariant::fromValue(contracts::ServerFailure{
            413, QStringLiteral("A mensagem excede o tamanho aceito pelo servidor de aplicação.")});
    }
    const QByteArrayView answerBody(x.answer);
    if (status != 200) {
        // The server explains itself in a JSON-RPC error body (a database that is down, say).
        const QString message = rpc::errorMessageOf(answerBody);
        if (!message.isEmpty()) return QVariant::fromValue(contracts::ServerFailure{status, message});
        throw ore::Error(QStringLiteral("O servidor de aplicação em %1:%2 respondeu com o código HTTP %3.")
                             .arg(m_host)
                             .arg(m_port)
                             .arg(status));
    }

    rpc::Answer answer;
    try {
        answer = rpc::readAnswer(answerBody, entry, request, args);
    } catch (const rpc::WireError&) {
        throw ore::Error(
            QStringLiteral("Resposta ilegível do servidor de aplicação em %1:%2.").arg(m_host).arg(m_port));
    }
    if (answer.failed) return QVariant::fromValue(contracts::ServerFailure{answer.code, answer.message});
    args = std::move(answer.args);
    return answer.value;
}

}  // namespace ore::host
