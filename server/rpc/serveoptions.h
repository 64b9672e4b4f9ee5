#pragma once

#include "server/rpc/rpchandler.h"

#include <QString>

namespace ore::server {

// The TLS options of `serve`: both files or neither; the key readable by nobody but its owner and group.
// Sets them in `options`; returns the Portuguese reason when they cannot be used as given.
QString applyTlsOptions(ServerOptions& options, const QString& certificateFile, const QString& keyFile);

}  // namespace ore::server
