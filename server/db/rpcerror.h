#pragma once

#include <rpc/rpcerror.h>

#include <QString>
#include <exception>
#include <string>

namespace ore::server {

// RpcError and the codes belong to the wire library; the server's code names them from here.
using ore::rpc::RpcError;
namespace ErrorCode = ore::rpc::ErrorCode;

// A database failure that is not the caller's fault. The text is for the log, never for the wire.
struct DbError : std::exception {
    explicit DbError(QString detail, bool retryable = false)
        : detail(std::move(detail)), retryable(retryable), utf8(this->detail.toStdString()) {}
    const char* what() const noexcept override { return utf8.c_str(); }

    QString detail;
    bool retryable;

private:
    std::string utf8;
};

}  // namespace ore::server
