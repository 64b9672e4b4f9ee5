#pragma once

#include "server/db/rpcerror.h"
#include "server/stock/callcontext.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace ore::server {

class Database;

// Kinds of the arguments on the wire: a text, a date-time ("YYYY-MM-DDTHH:MM:SS" or null), a data packet.
enum class ArgKind { String, Date, Packet };

struct MethodSpec {
    QString name;
    QList<ArgKind> args;
    QList<bool> byRef;  // same length as args
    // The answer's packets come back as arguments of the job's later calls (retrieval, then movement).
    bool answerReturns = false;
    // How many leading arguments a call must send; the rest may be left off and count as null.
    // -1: all of them.
    int required = -1;

    int minArgs() const { return required < 0 ? int(args.size()) : required; }
};

// The eight methods of "ore08100.rdmContMatPrim", in a fixed order.
const QList<MethodSpec>& methodSpecs();
const MethodSpec* findMethod(const QString& name);

// Runs one method. args hold QString (or null) for strings, QDateTime (or a null QVariant, or an ISO text)
// for dates, ore::data::DataPacket for packets. Checks the count and kinds (RpcError -32602), runs the method
// in one transaction and writes the by-reference arguments back into args. The answer is null, a DataPacket,
// or a QVariantList of DataPackets (GetRetEst: element 4 is a QString).
// Throws RpcError: -32601 unknown method, -32602 bad arguments, 1 refused, 2 conflict, -32603 internal
// (a database failure; its detail goes to the log, not to the answer).
QVariant callMethod(Database& db, const CallContext& ctx, const QString& method, QVariantList& args);

}  // namespace ore::server
