#pragma once

// The JSON-RPC 2.0 envelope of both ends: what the host's TNetConnection sends and reads back, and
// what the application server reads and answers, in JSON or (server side) CBOR of the same structure.
//
//   request  {"jsonrpc":"2.0","id":7,"method":"GetOrcaEvento","params":[...]}
//   success  {"jsonrpc":"2.0","id":7,"result":{"value":...,"args":[...]}}   by-value args as null
//   failure  {"jsonrpc":"2.0","id":7,"error":{"code":N,"message":"..."}}

#include "methods.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

namespace ore::rpc {

// ---- Server side -----------------------------------------------------------------------------------

enum class Format { Json, Cbor };

// A request as read from either format. The arguments stay undecoded until the method, and so the
// kinds of its arguments, is known.
struct Request {
    Format format = Format::Json;
    QByteArray idJson = "null";  // the id exactly as sent, checked, for the answer
    QCborValue idCbor = QCborValue(QCborValue::Null);
    QString method;
    QByteArrayView params;  // the array's bytes, JSON or CBOR, empty when absent; a view into the body
};

// Reads the envelope, checking the arguments' grammar but building none of them. Throws RpcError:
// ParseError for an unreadable body (a key twice, nesting past the limit), InvalidRequest for one that
// is no JSON-RPC 2.0 request with positional arguments.
Request readRequest(Format format, QByteArrayView body);

// Decodes the arguments by the method's kinds, each refused where it stands when it is of another kind
// (nothing of it built), and checks them (checkArguments). Throws RpcError (InvalidParams).
QVariantList readArguments(const Request& request, const Method& method);

// What each packet of an answer may hold when the method's answer comes back in later calls
// (Method::answerSentBack). Past it, writeResult throws AnswerTooLarge with what the packet holds
// (bytes 0 when its rows alone exceed it).
struct AnswerLimit {
    int maxRows = 0;
    qint64 maxBytes = 0;
};
struct AnswerTooLarge {
    qint64 rows;
    qint64 bytes;
    int maxRows;
    qint64 maxBytes;
    bool stoppedEarly = false;  // the packet was still being built: it holds at least this much
};

// The success answer: the value, and the by-reference arguments as they stand (by-value ones null).
// Throws WireError for a value the wire cannot carry, AnswerTooLarge past the limit.
QByteArray writeResult(const Request& request, const Method& method, const QVariant& value,
                       const QVariantList& args, const AnswerLimit& limit);
QByteArray writeError(const Request& request, int code, const QString& message);
// A failure outside any request (HTTP refusals): JSON, id null.
QByteArray writeBareError(int code, const QString& message);

// ---- Client side -----------------------------------------------------------------------------------

// A request ready to send, and where each argument's text lies in it: an argument that comes back in
// the same bytes keeps the caller's value instead of being decoded again.
struct OutgoingCall {
    QByteArray body;
    QList<std::pair<qsizetype, qsizetype>> argSpans;
};
// Throws WireError for an argument the wire cannot carry.
OutgoingCall writeRequest(qint64 id, QStringView method, const QVariantList& args);

// What a 200 answer says: the value and the arguments as the caller should now hold them, or the
// server's failure.
struct Answer {
    bool failed = false;
    int code = 0;
    QString message;
    QVariant value;
    QVariantList args;
};
// Reads the answer to `call`, made with `args` for `method` (nullptr for a name the table lacks: then
// every argument the server sends back is taken). An argument by value keeps what was sent; one by
// reference takes the server's value in its declared kind (a date as a local date-time, as the
// screens hold dates). Throws WireError for an unreadable answer, or one without every argument.
Answer readAnswer(QByteArrayView body, const Method* method, const OutgoingCall& call,
                  const QVariantList& args);

// The "message" of an error body, empty when there is none (any other status than 200).
QString errorMessageOf(QByteArrayView body);

}  // namespace ore::rpc
