#pragma once

#include "dataexport.h"

#include <QString>
#include <exception>
#include <string>

namespace ore {

// The silent abort: unwinds the running operation to the event loop without a message.
class ORE_DATA_EXPORT Abort : public std::exception {
public:
    const char* what() const noexcept override { return "operação abandonada"; }
};

// Every error meant for a person carries its Portuguese text.
class ORE_DATA_EXPORT Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Errors raised by the data sets and the packet codec.
class ORE_DATA_EXPORT DataError : public Error {
public:
    using Error::Error;
};

}  // namespace ore
