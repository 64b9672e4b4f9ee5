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

#include <gtest/gtest.h>
#include <httplib.h>
#include <QDate>
#include <QDateTime>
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
    ore::contracts::rdmContMatPrim& rdm = net.appServer();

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

#ifdef ORE_APPSERVER_PATH
// `ore-appserver serve` of this build as a child process.
struct AppServerProcess : ore::test::ServeProcess {
    explicit AppServerProcess(const QStringList& serveArgs, const QStringList& env = {})
        : ServeProcess(QStringLiteral(ORE_APPSERVER_PATH), serveArgs, env) {}
};
#endif

}  // namespace rpctest
