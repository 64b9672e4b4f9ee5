#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ore::server {

// A value of the request log as one field: whatever a client sent (a path, a method name) cannot end
// the line, start another field or forge one. Blanks, control and format characters and the characters
// that delimit fields are written as %XX of their UTF-8 bytes; "-" stands for an empty value.
QByteArray logField(const QString& text);
// The same for bytes that need not be text at all, such as a request's path.
QByteArray logBytes(QByteArrayView bytes);
// A message of a library (a database error, most of all) on one line: its line breaks become " | ".
QString oneLine(const QString& text);

}  // namespace ore::server
