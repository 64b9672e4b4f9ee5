#pragma once

// CBOR (RFC 8949) read in place, one item at a time: the server's request envelope and the packets in
// it are decoded straight into what they become, so that nothing but the result is built from the
// bytes, and a wrong item is refused where it stands. Containers nest at most kMaxDepth deep.

#include "dataexport.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace ore::data {

// Writes the head of a CBOR item (major type and argument, shortest form) at p, which has room for 9
// bytes; returns the end. Every CBOR writer of the wire writes its heads so.
inline char* writeCborHead(char* p, quint8 major, quint64 v) {
    const char m = char(major << 5);
    if (v < 24) {
        *p++ = char(m | char(v));
        return p;
    }
    const int n = v <= 0xff ? 1 : v <= 0xffff ? 2 : v <= 0xffffffffu ? 4 : 8;
    *p++ = char(m | (n == 1 ? 24 : n == 2 ? 25 : n == 4 ? 26 : 27));
    for (int k = n - 1; k >= 0; --k) *p++ = char(v >> (8 * k));
    return p;
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), by simdjson.
ORE_DATA_EXPORT bool validUtf8(std::string_view text);

class ORE_DATA_EXPORT CborReader {
public:
    static constexpr int kMaxDepth = 64;
    enum Major : quint8 {
        Unsigned = 0,
        Negative = 1,
        Bytes = 2,
        Text = 3,
        Array = 4,
        Map = 5,
        Tag = 6,
        Simple = 7
    };
    static constexpr qint64 kIndefinite = -1;

    explicit CborReader(QByteArrayView bytes)
        : m_p(bytes.data()), m_begin(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    bool atEnd() const { return m_p == m_end; }
    qsizetype offset() const { return m_p - m_begin; }
    const char* position() const { return m_p; }

    // The next item's major type, without consuming it; fails at the end.
    Major peek() const;
    // Null or undefined: consumed, true.
    bool takeNull();
    // An array's or a map's length (kIndefinite for one that ends with a break); fails on another item.
    qint64 enterArray() { return enter(Array); }
    qint64 enterMap() { return enter(Map); }
    // Whether the container being read has another item; `left` counts down a definite one.
    bool more(qint64& left);
    // A text string, joined when sent in chunks; UTF-8 checked. The view lives until the next read.
    std::string_view text();
    // The head of a text string without reading it: its byte length, or -1 for a chunked one.
    qint64 textLength() const;
    bool isText() const { return !atEnd() && peek() == Text; }
    // An integer (major 0 or 1) within qint64; false and nothing consumed for another item.
    bool integer(qint64* out);
    // A float of any width, or an integer; false and nothing consumed for another item.
    bool number(double* out);
    bool boolean(bool* out);
    // A tag's number; false and nothing consumed when the next item is no tag.
    bool tag(quint64* out);
    // Skips one whole item, checking it (nesting, UTF-8 of texts), building nothing.
    void skip();

    [[noreturn]] void fail(const QString& why) const;

private:
    struct Head {
        Major major;
        quint8 info;
        quint64 value;
    };
    Head head(const char** at) const;  // the head at *at, advanced past it
    qint64 enter(Major major);
    // The string item of that major type at p, joined into m_chunks when sent in chunks; returns its end.
    const char* string(const char* p, Major major, std::string_view* out);
    void skipAt(int depth);
    const char* m_p;
    const char* m_begin;
    const char* m_end;
    std::string m_chunks;
};

}  // namespace ore::data
