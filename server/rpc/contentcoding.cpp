/*
 * Picks the coding of a body from HTTP header text and turns bodies into and out of zstd and gzip
 * with libzstd and zlib. For a request, requestCoding names the coding and decode undoes it under
 * a byte limit; on the way back answerCoding weighs the client's preferences, encode packs the
 * body and codingName gives the header text. The functions share no mutable state and a codec
 * context lives within one call, so worker threads can run them side by side. Both decoders grow
 * one output buffer until the input ends, fails or passes the limit.
 */
#include "server/rpc/contentcoding.h"

#include <zlib.h>
#include <zstd.h>
#include <QList>
#include <algorithm>

namespace ore::server {

namespace {

constexpr int kZstdLevel = 1;  // on these bodies as small as level 3 and half again as fast
constexpr int kGzipLevel = 6;
// A frame may ask its reader for a window of up to 2 GiB; what our writers use (8 MiB at most, level 19)
// is all a request may ask for.
constexpr int kZstdWindowLogMax = 23;
constexpr qsizetype kStep = 256 * 1024;

QByteArray lowerTrimmed(QByteArrayView v) {
    return v.toByteArray().trimmed().toLower();
}

// q of one list element ("gzip;q=0.5"): 1 without it, -1 when malformed.
double qualityOf(QByteArrayView params) {
    // With several q parameters the last one counts, but a malformed one ends the search at once:
    // "q=0.5;q=0.8" gives 0.8, "q=2;q=0.8" gives -1.
    double q = 1;
    for (const QByteArray& p : params.toByteArray().split(';')) {
        const QByteArray t = p.trimmed().toLower();
        if (!t.startsWith("q=")) continue;
        bool ok = false;
        q = t.mid(2).toDouble(&ok);
        if (!ok || q < 0 || q > 1) return -1;
    }
    return q;
}

Decoded decodeZstd(QByteArrayView in, qint64 limit, QByteArray& out) {
    ZSTD_DStream* z = ZSTD_createDStream();
    if (!z) return Decoded::Corrupt;
    ZSTD_DCtx_setParameter(z, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    // The size a frame says it holds sets the first allocation, but only as far as such bodies really
    // expand: a claim is no proof, and the buffer grows as the bytes come anyway.
    const unsigned long long claimed = ZSTD_getFrameContentSize(in.data(), size_t(in.size()));
    qsizetype reserve = kStep;
    // The smallest of three bounds wins. A 1,000-byte body that claims 1 GiB under a 64 MiB limit
    // starts with 64 * 1000 + 262144 + 1 = 326145 bytes. Capping the claim at 2^40 first keeps the
    // conversion to a signed number from turning negative.
    if (claimed != ZSTD_CONTENTSIZE_UNKNOWN && claimed != ZSTD_CONTENTSIZE_ERROR)
        reserve = qsizetype(std::min<qint64>({qint64(std::min<unsigned long long>(claimed, 1ull << 40)),
                                              limit, 64 * qint64(in.size()) + kStep})) +
                  1;
    out.clear();
    out.resize(std::max<qsizetype>(reserve, 1));
    ZSTD_inBuffer src{in.data(), size_t(in.size()), 0};
    size_t used = 0;
    Decoded result = Decoded::Ok;
    while (true) {
        if (used == size_t(out.size())) {
            if (qint64(out.size()) > limit) {
                result = Decoded::TooLarge;
                break;
            }
            // Growth stops one byte past the limit, and that byte tells a body of exactly `limit`
            // bytes from a longer one.
            out.resize(qsizetype(std::min<qint64>(qint64(out.size()) * 2, limit + 1)));
        }
        // Built anew each round, because resize may have moved the buffer; starting at `used`
        // appends to what is already there.
        ZSTD_outBuffer dst{out.data(), size_t(out.size()), used};
        const size_t last = ZSTD_decompressStream(z, &dst, &src);
        used = dst.pos;
        if (ZSTD_isError(last)) {
            result = Decoded::Corrupt;
            break;
        }
        if (qint64(used) > limit) {
            result = Decoded::TooLarge;
            break;
        }
        // Done once every input byte is taken and the last frame is whole.
        if (src.pos == src.size && last == 0) break;
        // Room left in the output means the decoder held nothing back for lack of space, so it is
        // waiting for input that will not come. With a full buffer the loop goes round again to
        // fetch the rest.
        if (src.pos == src.size && dst.pos < dst.size) {
            result = Decoded::Corrupt;  // a frame cut short
            break;
        }
    }
    ZSTD_freeDStream(z);
    if (result != Decoded::Ok) {
        out = QByteArray();
        return result;
    }
    out.resize(qsizetype(used));
    return Decoded::Ok;
}

Decoded decodeGzip(QByteArrayView in, qint64 limit, QByteArray& out) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper; a bare zlib or deflate stream
    // fails as corrupt.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Decoded::Corrupt;
    out.clear();
    out.resize(kStep);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    qsizetype used = 0;
    Decoded result = Decoded::Ok;
    while (true) {
        if (used == out.size()) {
            if (qint64(out.size()) > limit) {
                result = Decoded::TooLarge;
                break;
            }
            // With a limit of 300000 the buffer goes from 262144 to 300001 bytes, not to 524288.
            out.resize(qsizetype(std::min<qint64>(qint64(out.size()) * 2, limit + 1)));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        z.avail_out = uInt(out.size() - used);
        const int r = inflate(&z, Z_NO_FLUSH);
        used = out.size() - z.avail_out;
        if (qint64(used) > limit) {
            result = Decoded::TooLarge;
            break;
        }
        if (r == Z_STREAM_END) {
            if (z.avail_in == 0) break;
            // Members one after the other make one body (RFC 1952).
            if (inflateReset(&z) != Z_OK) {
                result = Decoded::Corrupt;
                break;
            }
            // The reset leaves next_in and avail_in alone, so the next member is read from where
            // this one ended and its output follows on. Trailing bytes that are no gzip member end
            // as Corrupt.
            continue;
        }
        // A cut member shows one round late: the last bytes are taken with Z_OK, then a call that
        // can neither read nor write reports Z_BUF_ERROR. Empty input gets here on the first
        // round.
        if (r == Z_BUF_ERROR && z.avail_out > 0) {
            result = Decoded::Corrupt;  // the input ended inside a member
            break;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            result = Decoded::Corrupt;
            break;
        }
    }
    inflateEnd(&z);
    if (result != Decoded::Ok) {
        out = QByteArray();
        return result;
    }
    out.resize(used);
    return Decoded::Ok;
}

}  // namespace

Coding answerCoding(QByteArrayView acceptEncoding) {
    // Unset and 0 must stay apart: in "gzip;q=0, *" gzip is refused outright, while zstd takes 1
    // from the star.
    std::optional<double> zstd, gzip, any;  // unset: not named
    for (const QByteArray& item : acceptEncoding.toByteArray().split(',')) {
        const qsizetype semi = item.indexOf(';');
        const QByteArray name =
            lowerTrimmed(semi < 0 ? QByteArrayView(item) : QByteArrayView(item).first(semi));
        const double q = semi < 0 ? 1 : qualityOf(QByteArrayView(item).sliced(semi + 1));
        // A malformed element is skipped alone; the others still count.
        if (q < 0) continue;
        if (name == "zstd") zstd = std::max(zstd.value_or(0), q);
        if (name == "gzip" || name == "x-gzip") gzip = std::max(gzip.value_or(0), q);
        if (name == "*") any = q;
    }
    // "*" stands for the codings not named.
    const double z = zstd.value_or(any.value_or(0)), g = gzip.value_or(any.value_or(0));
    // "gzip;q=0.8, *;q=0.5" gives zstd 0.5 and gzip 0.8, so gzip is chosen. An empty header leaves
    // both at 0 and the body goes uncompressed.
    if (z > 0 && z >= g) return Coding::Zstd;
    if (g > 0) return Coding::Gzip;
    return Coding::Identity;
}

std::optional<Coding> requestCoding(QByteArrayView contentEncoding) {
    const QByteArray name = lowerTrimmed(contentEncoding);
    if (name.isEmpty() || name == "identity") return Coding::Identity;
    if (name == "zstd") return Coding::Zstd;
    if (name == "gzip" || name == "x-gzip") return Coding::Gzip;
    return std::nullopt;
}

QByteArray codingName(Coding coding) {
    switch (coding) {
        case Coding::Zstd:
            return "zstd";
        case Coding::Gzip:
            return "gzip";
        case Coding::Identity:
            break;
    }
    return "identity";
}

// An empty result for zstd or gzip means failure, since even an empty body packs to a few bytes of
// framing; handleCoded then sends the plain body.
QByteArray encode(Coding coding, QByteArrayView body) {
    QByteArray out;
    if (coding == Coding::Zstd) {
        out.resize(qsizetype(ZSTD_compressBound(size_t(body.size()))));
        const size_t n =
            ZSTD_compress(out.data(), size_t(out.size()), body.data(), size_t(body.size()), kZstdLevel);
        if (ZSTD_isError(n)) return {};
        out.resize(qsizetype(n));
        return out;
    }
    if (coding == Coding::Gzip) {
        z_stream z{};
        if (deflateInit2(&z, kGzipLevel, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        // Sized for the worst case, so that one deflate call with Z_FINISH can complete the
        // stream; any result but Z_STREAM_END counts as failure.
        out.resize(qsizetype(deflateBound(&z, uLong(body.size()))) + 32);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        z.avail_in = uInt(body.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = deflate(&z, Z_FINISH);
        const qsizetype n = qsizetype(z.total_out);
        deflateEnd(&z);
        if (r != Z_STREAM_END) return {};
        out.resize(n);
        return out;
    }
    return body.toByteArray();
}

Decoded decode(Coding coding, QByteArrayView in, qint64 limit, QByteArray& out) {
    switch (coding) {
        case Coding::Zstd:
            return decodeZstd(in, limit, out);
        case Coding::Gzip:
            return decodeGzip(in, limit, out);
        case Coding::Identity:
            break;
    }
    // An uncompressed body meets the same limit, checked before the copy, and `out` is left as it
    // was when the body is too large.
    if (in.size() > limit) return Decoded::TooLarge;
    out = in.toByteArray();
    return Decoded::Ok;
}

}  // namespace ore::server
