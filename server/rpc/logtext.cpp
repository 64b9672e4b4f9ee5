/*
 * Turns text from outside into pieces that keep a log record on one line: logField judges decoded
 * characters, logBytes raw bytes, and both write what they refuse through appendEscaped.
 */
#include "server/rpc/logtext.h"

#include <QRegularExpression>

namespace ore::server {

namespace {

void appendEscaped(QByteArray& out, unsigned char byte) {
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 0xf];
}

// '%' belongs to the set so that literal text cannot pass for an escape: "a%20" comes out as
// "a%2520".
bool delimits(char32_t c) {
    return c == U'%' || c == U'=' || c == U'"' || c == U'\\';
}

}  // namespace

QByteArray logField(const QString& text) {
    if (text.isEmpty()) return "-";
    QByteArray out;
    // Walks whole code points, not UTF-16 units, so a surrogate pair is judged and encoded as one
    // character.
    for (const char32_t c : text.toUcs4()) {
        const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        if (QChar::isPrint(c) && !QChar::isSpace(c) && !delimits(c)) {
            out += utf8;
            continue;
        }
        for (const char byte : utf8) appendEscaped(out, static_cast<unsigned char>(byte));
    }
    return out;
}

QByteArray logBytes(QByteArrayView bytes) {
    if (bytes.isEmpty()) return "-";
    QByteArray out;
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b > 0x20 && b < 0x7f && !delimits(b))
            out += byte;
        else
            appendEscaped(out, b);
    }
    return out;
}

QString oneLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return text.trimmed().replace(breaks, QStringLiteral(" | "));
}

}  // namespace ore::server
