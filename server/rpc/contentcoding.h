#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace ore::server {

// Compressed bodies of the HTTP layer. The job's bodies are JSON or CBOR packets, repetitive enough that
// zstd at its fastest level makes them 25 to 50 times smaller; gzip is taken and given too, for clients
// that know nothing else (curl --compressed, browsers, proxies).
enum class Coding { Identity, Zstd, Gzip };

// What every answer says in Accept-Encoding: the codings a request body may come in.
inline constexpr char kAcceptedCodings[] = "zstd, gzip";
// Smaller answers go as they are: compressing them saves less than it costs.
inline constexpr qsizetype kCompressFrom = 1024;

// The coding of an answer for a request's Accept-Encoding (q-values honoured; zstd on a tie).
Coding answerCoding(QByteArrayView acceptEncoding);
// The coding a request's Content-Encoding names; nullopt for one not taken (a list of several included).
std::optional<Coding> requestCoding(QByteArrayView contentEncoding);
QByteArray codingName(Coding coding);

QByteArray encode(Coding coding, QByteArrayView body);

enum class Decoded { Ok, TooLarge, Corrupt };
// Never builds more than `limit` bytes, whatever the input claims.
Decoded decode(Coding coding, QByteArrayView in, qint64 limit, QByteArray& out);

}  // namespace ore::server
