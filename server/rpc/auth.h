#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ore::server {

// A new operator token: 32 random bytes from the system's generator, as 64 hex digits.
QString newToken();
// What the operators table keeps of a token: its SHA-256 digest. A token travels only in the
// Authorization header and is never stored, logged or echoed. The operator is looked up by the digest,
// so no comparison ever runs over the token itself and timing tells nothing about it.
QByteArray tokenHash(QByteArrayView token);
// The token of an "Authorization: Bearer <token>" header, empty when the header has another form.
QByteArray bearerToken(QByteArrayView authorization);

}  // namespace ore::server
