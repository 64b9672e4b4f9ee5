/*
 * Decodes CBOR straight from the caller's bytes, which must outlive the reader. head() reads an
 * item's first byte and argument through a pointer it is given, and the other readers build on it,
 * moving m_p past what they accept. Bad input throws DataError through fail(). integer, number,
 * boolean and tag return false without moving when the next item is of another type, so a caller
 * can try one after another.
 */
#include "cbor.h"

#include "errors.h"

#include <cmath>
#include <cstring>

#include <simdjson.h>

namespace ore::data {

bool validUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

// The position is that of m_p, not of a local pointer that has run ahead, so an error inside a
// text names the start of that text.
void CborReader::fail(const QString& why) const {
    throw DataError(QStringLiteral("CBOR ilegível na posição %1: %2.").arg(m_p - m_begin).arg(why));
}

// The top three bits are the major type, the low five the info. Bytes 19 01 F4 give major 0 and
// info 25, so n is 2 and value is 1 * 256 + 244 = 500. *at moves only once the whole head is read.
CborReader::Head CborReader::head(const char** at) const {
    const char* p = *at;
    if (p >= m_end) fail(QStringLiteral("fim inesperado"));
    const auto first = static_cast<unsigned char>(*p++);
    Head h{Major(first >> 5), quint8(first & 31), 0};
    if (h.info < 24) {
        h.value = h.info;
    } else if (h.info <= 27) {
        const int n = 1 << (h.info - 24);
        if (m_end - p < n) fail(QStringLiteral("fim inesperado"));
        for (int k = 0; k < n; ++k) h.value = h.value << 8 | static_cast<unsigned char>(p[k]);
        p += n;
    } else if (h.info == 31) {
        // Info 31 means an open length for strings and containers. With major Simple it is the
        // break byte 0xff, which is let through for the caller to judge.
        if (h.major == Unsigned || h.major == Negative || h.major == Tag)
            fail(QStringLiteral("comprimento indefinido onde não cabe"));
    } else {
        fail(QStringLiteral("byte inicial reservado"));
    }
    *at = p;
    return h;
}

CborReader::Major CborReader::peek() const {
    if (m_p >= m_end) fail(QStringLiteral("fim inesperado"));
    return Major(static_cast<unsigned char>(*m_p) >> 5);
}

bool CborReader::takeNull() {
    // 0xf6 is null and 0xf7 undefined; both are taken as null.
    if (m_p < m_end &&
        (static_cast<unsigned char>(*m_p) == 0xf6 || static_cast<unsigned char>(*m_p) == 0xf7)) {
        ++m_p;
        return true;
    }
    return false;
}

qint64 CborReader::enter(Major major) {
    const char* p = m_p;
    const Head h = head(&p);
    if (h.major != major)
        fail(major == Array ? QStringLiteral("lista esperada") : QStringLiteral("mapa esperado"));
    m_p = p;
    if (h.info == 31) return kIndefinite;
    // Each item takes a byte at least (a map's entry two): a length past the rest is a lie.
    const quint64 room = quint64(m_end - m_p) / (major == Map ? 2 : 1);
    // With 5 bytes left a map has room for 2 entries, so a head that claims 3 fails here, before a
    // caller can reserve space by it.
    if (h.value > room) fail(QStringLiteral("comprimento além do fim"));
    return qint64(h.value);
}

// Call it before each item, or before each key and value pair of a map. A definite count of 2
// gives true, true, false; an open container ends at its 0xff, which is consumed here.
bool CborReader::more(qint64& left) {
    if (left == kIndefinite) {
        if (m_p >= m_end) fail(QStringLiteral("fim inesperado"));
        if (static_cast<unsigned char>(*m_p) != 0xff) return true;
        ++m_p;
        return false;
    }
    if (left == 0) return false;
    --left;
    return true;
}

qint64 CborReader::textLength() const {
    const char* p = m_p;
    const Head h = head(&p);
    if (h.major != Text) return -1;
    // The cap keeps a huge claimed length from turning negative and looking like the -1 of a
    // chunked text. The length is not checked against the bytes left.
    return h.info == 31 ? -1 : qint64(std::min<quint64>(h.value, quint64(INT64_MAX)));
}

// m_p does not move; the caller sets it from the returned end once satisfied. A text sent whole is
// a view into the input, a chunked one a view into m_chunks, which the next chunked string
// overwrites.
const char* CborReader::string(const char* p, Major major, std::string_view* out) {
    const Head h = head(&p);
    if (h.major != major)
        fail(major == Text ? QStringLiteral("texto esperado") : QStringLiteral("bytes esperados"));
    const auto piece = [&](const Head& c) {
        // Compares lengths instead of adding c.value to p, which could overflow the pointer.
        if (c.value > quint64(m_end - p)) fail(QStringLiteral("texto além do fim"));
        const char* start = p;
        p += c.value;
        return std::string_view(start, size_t(c.value));
    };
    if (h.info != 31) {
        *out = piece(h);
        return p;
    }
    m_chunks.clear();
    while (true) {
        if (p >= m_end) fail(QStringLiteral("fim inesperado"));
        if (static_cast<unsigned char>(*p) == 0xff) break;
        const Head c = head(&p);
        // Chunks must be of the string's own type and of definite length, so they cannot nest.
        if (c.major != major || c.info == 31) fail(QStringLiteral("pedaço de texto inválido"));
        m_chunks.append(piece(c));
    }
    *out = m_chunks;
    return p + 1;
}

std::string_view CborReader::text() {
    std::string_view out;
    const char* end = string(m_p, Text, &out);
    // Checked on the joined text, so a character split between two chunks passes.
    if (!validUtf8(out)) fail(QStringLiteral("texto que não é UTF-8"));
    m_p = end;
    return out;
}

bool CborReader::integer(qint64* out) {
    if (m_p >= m_end) return false;
    const char* p = m_p;
    const Head h = head(&p);
    if (h.major != Unsigned && h.major != Negative) return false;
    // A negative item stores n for the value -1 - n: 0x20 holds 0 and gives -1. With n capped at
    // INT64_MAX the lowest result is INT64_MIN, so neither branch overflows.
    if (h.value > quint64(INT64_MAX)) fail(QStringLiteral("inteiro fora do intervalo"));
    *out = h.major == Unsigned ? qint64(h.value) : -1 - qint64(h.value);
    m_p = p;
    return true;
}

namespace {

// For 0x3C00 exp is 15 and mant 0, giving 1024 * 2^-10 = 1.0. Exponent 0 marks the subnormals,
// without the implied 1024; 31 marks infinity and NaN.
double halfToDouble(quint16 h) {
    const int exp = (h >> 10) & 0x1f;
    const int mant = h & 0x3ff;
    double v;
    if (exp == 0)
        v = std::ldexp(mant, -24);
    else if (exp != 31)
        v = std::ldexp(mant + 1024, exp - 25);
    else
        v = mant == 0 ? INFINITY : NAN;
    return h & 0x8000 ? -v : v;
}

}  // namespace

bool CborReader::number(double* out) {
    qint64 n;
    // Integers past 2^53 may lose their last digits as a double, and one outside qint64 throws
    // from integer().
    if (integer(&n)) {
        *out = double(n);
        return true;
    }
    if (m_p >= m_end) return false;
    const char* p = m_p;
    const Head h = head(&p);
    if (h.major != Simple || h.info < 25 || h.info > 27) return false;
    if (h.info == 25) {
        *out = halfToDouble(quint16(h.value));
    } else if (h.info == 26) {
        const quint32 bits = quint32(h.value);
        float f;
        // head() built the value from big-endian bytes, so copying its bits gives the float
        // whatever the machine's byte order.
        std::memcpy(&f, &bits, 4);
        *out = f;
    } else {
        std::memcpy(out, &h.value, 8);
    }
    m_p = p;
    return true;
}

bool CborReader::boolean(bool* out) {
    if (m_p >= m_end) return false;
    const auto c = static_cast<unsigned char>(*m_p);
    if (c != 0xf4 && c != 0xf5) return false;
    *out = c == 0xf5;
    ++m_p;
    return true;
}

// Takes the tag's head alone; the tagged item is then the next one to read.
bool CborReader::tag(quint64* out) {
    if (m_p >= m_end || peek() != Tag) return false;
    const char* p = m_p;
    *out = head(&p).value;
    m_p = p;
    return true;
}

void CborReader::skip() {
    skipAt(0);
}

// The outermost item has depth 0 and a tag's content counts as one level deeper. The limit bounds
// the recursion, and so the stack, on nested input.
void CborReader::skipAt(int depth) {
    if (depth > kMaxDepth) fail(QStringLiteral("itens aninhados demais (no máximo %1)").arg(kMaxDepth));
    switch (peek()) {
        case Text:
            text();
            return;
        case Array:
        case Map: {
            // Read before enter(), which moves past the head that peek() looks at.
            const bool map = peek() == Map;
            qint64 left = enter(peek());
            while (more(left)) {
                skipAt(depth + 1);
                if (map) skipAt(depth + 1);
            }
            return;
        }
        case Tag:
            head(&m_p);
            skipAt(depth + 1);
            return;
        case Bytes: {
            std::string_view ignored;
            m_p = string(m_p, Bytes, &ignored);
            return;
        }
        case Simple: {
            const Head h = head(&m_p);
            // more() consumes the break of an open container, so one met here stands where an item
            // should. For floats the head's argument is the value itself, so reading the head
            // skips them whole.
            if (h.info == 31) fail(QStringLiteral("fim de lista fora de lugar"));
            if (h.info == 24 && h.value < 32) fail(QStringLiteral("valor simples mal codificado"));
            return;
        }
        case Unsigned:
        case Negative:
            head(&m_p);
            return;
    }
}

}  // namespace ore::data
