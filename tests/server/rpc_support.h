#pragma once

// Shared by the HTTP-level server tests: raw requests, the typed client, packet edits.

#include "testserver.h"

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <data/errors.h>
#include <host/netconnection.h>
#include <host/rdmcontmatprimclient.h>
#include <host/session.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QSet>
#include <functional>

namespace rpctest {

using ore::data::DataPacket;

inline const std::string kPath = "/rpc/ore08100.rdmContMatPrim";

struct HttpAnswer {
    int status = 0;
    std::string body;
    QJsonObject json;
    int errorCode() const { return json.value("error").toObject().value("code").toInt(); }
    QString errorMessage() const { return json.value("error").toObject().value("message").toString(); }
};

inline HttpAnswer post(int port, const QByteArray& body, const QString& token,
                       const std::string& contentType = "application/json") {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    httplib::Headers headers;
    if (!token.isNull()) headers.emplace("Authorization", "Bearer " + token.toStdString());
    auto res = client.Post(kPath, headers, body.constData(), size_t(body.size()), contentType);
    HttpAnswer answer;
    if (!res) return answer;
    answer.status = res->status;
    answer.body = res->body;
    answer.json = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    return answer;
}

inline QByteArray request(const QString& method, const QByteArray& params, int id = 1) {
    return QStringLiteral(R"({"jsonrpc":"2.0","id":%1,"method":"%2","params":%3})")
        .arg(id)
        .arg(method, QString::fromUtf8(params))
        .toUtf8();
}

inline QDateTime day(int offset) {
    return QDateTime(QDate::currentDate().addDays(offset), QTime(0, 0));
}

// What the screen retrieves for a branch, a period and an optional quote interval.
struct Retrieval {
    DataPacket quotes;
    DataPacket products;
    DataPacket materials;
};

inline ore::contracts::ServerFailure failureOf(const QVariant& answer) {
    return answer.value<ore::contracts::ServerFailure>();
}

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
    ore::host::TNetConnection net;
    ore::host::RdmContMatPrimClient rdm{net};

    Retrieval retrieve(const QString& branch, const QDateTime& from, const QDateTime& to,
                       const QString& nrFrom = {}, const QString& nrTo = {}) {
        QVariant de = nrFrom, ate = nrTo, ini = from, fim = to, serv = QString(), even = QString(),
                 clie = QString();
        const QVariant answer = rdm.GetOrcaEvento(branch, de, ate, ini, fim, serv, even, clie);
        if (isFailure(answer)) throw ore::Error(failureOf(answer).message);
        const QVariantList parts = answer.toList();
        Retrieval r;
        r.quotes = parts.value(0).value<DataPacket>();
        r.products = parts.value(1).value<DataPacket>();
        const QVariant mat = rdm.GetMateriaPrima(branch, de, ate, ini, fim, serv, even, clie,
                                                 ore::host::session().operatorCode, branch);
        if (isFailure(mat)) throw ore::Error(failureOf(mat).message);
        r.materials = mat.value<DataPacket>();
        return r;
    }

    QVariant withdraw(const Retrieval& r, const QString& branch) {
        return rdm.GetRetEst(QVariant::fromValue(r.quotes), QVariant::fromValue(r.materials), branch,
                             ore::host::session().operatorCode, branch);
    }
};

// A copy of a packet with one field set in the rows that match (all rows without a predicate).
inline DataPacket withValue(const DataPacket& p, const QString& field, const QVariant& value,
                            const std::function<bool(int row)>& match = {}) {
    DataPacket out(p.fields());
    const int column = p.fieldIndex(field);
    for (int r = 0; r < p.rowCount(); ++r) {
        QVariantList row = p.row(r);
        if (column >= 0 && (!match || match(r))) row[column] = value;
        out.appendRow(row);
    }
    return out;
}

// A copy of a packet with only the rows that match.
inline DataPacket onlyRows(const DataPacket& p, const std::function<bool(int row)>& match) {
    DataPacket out(p.fields());
    for (int r = 0; r < p.rowCount(); ++r)
        if (match(r)) out.appendRow(p.row(r));
    return out;
}

// The retrieval restricted to the quotes that have no withdrawal yet, with their materials.
inline Retrieval withoutWithdrawals(const Retrieval& r) {
    const DataPacket& q = r.quotes;
    QSet<QString> open;
    for (int i = 0; i < q.rowCount(); ++i)
        if (q.value(i, q.fieldIndex(QStringLiteral("SAI"))).isNull())
            open.insert(q.value(i, q.fieldIndex(QStringLiteral("NRORCAEVENTO"))).toString());
    auto inOpen = [&](const DataPacket& p, const char* field) {
        const int c = p.fieldIndex(QString::fromLatin1(field));
        return onlyRows(p, [&, c](int row) { return open.contains(p.value(row, c).toString()); });
    };
    return {inOpen(q, "NRORCAEVENTO"), inOpen(r.products, "NRRETIRADAORE"),
            inOpen(r.materials, "NRRETIRADAORE")};
}

inline QString text(const DataPacket& p, int row, const QString& field) {
    return p.value(row, p.fieldIndex(field)).toString();
}

#ifdef ORE_APPSERVER_PATH
// `ore-appserver serve` as a child process on a free loopback port, told to stop (SIGTERM) by the
// destructor. port is 0 when it did not come up; then exitCode() and err say why.
struct AppServerProcess {
    explicit AppServerProcess(const QStringList& serveArgs, const QStringList& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& v : env) e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        process.setProcessEnvironment(e);
        // The request log goes to a file: a pipe nobody reads would fill up under load.
        errors.open();
        errors.close();
        process.setStandardErrorFile(errors.fileName());
        process.start(ORE_APPSERVER_PATH, QStringList{QStringLiteral("serve")} + serveArgs);
        if (!process.waitForStarted()) return;
        const QDeadlineTimer ready(30000);
        while (port == 0 && !ready.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(int(std::min<qint64>(ready.remainingTime(), 200)));
            out += process.readAllStandardOutput();
            const qsizetype at = out.indexOf("listening on ");
            if (at >= 0 && out.indexOf('\n', at) > 0)
                port = out.mid(out.lastIndexOf(':', out.indexOf('\n', at)) + 1).trimmed().toInt();
        }
        if (port == 0) {
            process.waitForFinished(10000);
            err = log();
        }
    }
    // What the server wrote on its standard error so far.
    QByteArray log() const {
        QFile f(errors.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    ~AppServerProcess() {
        process.terminate();
        if (!process.waitForFinished(30000)) process.kill();
    }
    int exitCode() const { return process.state() == QProcess::NotRunning ? process.exitCode() : -1; }
    QTemporaryFile errors;
    QProcess process;
    QByteArray out;
    QByteArray err;
    int port = 0;
};
#endif

}  // namespace rpctest
