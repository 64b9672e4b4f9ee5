/*
 * Makes random tokens as hex text, hashes them with SHA-256 and cuts them out of Authorization
 * headers, keeping no state between calls.
 */
#include "auth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace ore::server {

QString newToken() {
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QByteArray tokenHash(QByteArrayView token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

QByteArray bearerToken(QByteArrayView authorization) {
    QByteArray text = authorization.toByteArray().trimmed();
    constexpr QByteArrayView scheme("Bearer ");
    // A bare "Bearer " fails here too, since trimming took its blank; the size check also keeps
    // first() within range.
    if (text.size() <= scheme.size() ||
        QByteArrayView(text).first(scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
        return {};
    return text.mid(scheme.size()).trimmed();
}

}  // namespace ore::server
