#pragma once

#include "server/db/rpcerror.h"
#include "server/stock/callcontext.h"

#include <rpc/methods.h>

#include <QString>
#include <QVariant>
#include <exception>

namespace ore::server {

class Database;

// Runs one method of the table (ore::rpc::kMethods) on arguments already brought to their kinds by
// ore::rpc::checkArguments, in one transaction. The answer is null, a DataPacket or a QVariantList
// (GetRetEst: element 4 is a QString). Throws only RpcError (callFailure).
QVariant runMethod(Database& db, const CallContext& ctx, const ore::rpc::Method& method,
                   const QVariantList& args);

// The same in-process, by name: looks the method up, checks the arguments and runs it, then writes the
// by-reference arguments back as the server read them (dates as local date-times, a null date as null).
// Throws RpcError: -32601 unknown method, -32602 bad arguments, 1 refused, 2 conflict, -32603 internal.
QVariant callMethod(Database& db, const CallContext& ctx, const QString& method, QVariantList& args);

// What a failure of a call answers: the one place where exceptions become the wire's codes. A database
// failure or anything unforeseen is -32603, its detail written to the log and never to the answer.
ore::rpc::RpcError callFailure(const std::exception_ptr& failure, const QString& method);

}  // namespace ore::server
