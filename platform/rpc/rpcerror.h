#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ore::rpc {

// Codes of the wire contract. Business refusals and conflicts carry a Portuguese text for the operator.
namespace ErrorCode {
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int Internal = -32603;
constexpr int Refused = 1;
constexpr int Conflict = 2;
}  // namespace ErrorCode

// What a method call answers instead of a value: the code and the operator's text, exactly as they
// travel. Everything a call wrote has been rolled back.
struct RpcError : std::exception {
    RpcError(int code, QString message)
        : code(code), message(std::move(message)), utf8(this->message.toStdString()) {}
    const char* what() const noexcept override { return utf8.c_str(); }

    int code;
    QString message;

private:
    std::string utf8;
};

}  // namespace ore::rpc
