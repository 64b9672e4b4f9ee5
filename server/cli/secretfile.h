#pragma once

#include <QByteArray>
#include <QString>

namespace ore::server::cli {

// Writes a secret so that only its owner can read it: a new file in the same folder, made with mode
// 0600 and never through a link, then renamed over PATH. An existing symbolic link at PATH, or
// anything else that is not a regular file, is refused. Returns an empty text on success, otherwise
// the Portuguese reason.
QString writeSecretFile(const QString& path, const QByteArray& content);

// The first line of a file that only its owner (this user, or root) may read or write. Returns false
// with the Portuguese reason in *why when the file cannot be used.
bool readSecretFile(const QString& path, QByteArray* line, QString* why);

}  // namespace ore::server::cli
