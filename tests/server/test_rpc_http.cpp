// The wire contract over real HTTP: health, the answers to bad input, JSON and CBOR alike.
#include "rpc_support.h"

#include <zlib.h>
#include <zstd.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDeadlineTimer>
#include <thread>

using namespace rpctest;

namespace {

// Talks to a test server over loopback and checks HTTP status, JSON-RPC code, headers and body.
// Ordinary calls go through httplib or post; Raw connections serve where the exact bytes of head
// and body matter. The fixture starts a new server for each test, with limits low enough for small
// inputs to cross them, while the health test at the end builds its own with a single worker. Bad
// input is checked twice: by the answer it gets, and by a database fingerprint that must not move.
class RpcHttp : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests may use server without
        // asking whether it is null.
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ore::test::TestServer::Options options;
        // 262144 bytes. The tests below use padding of 200 KiB to stay under it and of 300 KiB to
        // go over; 1001 rows are one too many for the packet limit.
        options.maxBodyBytes = 256 * 1024;
        options.maxPacketRows = 1000;
        server = std::make_unique<ore::test::TestServer>(options);
    }
    std::unique_ptr<ore::test::TestServer> server;
};

TEST_F(RpcHttp, HealthAnswersOk) {
    httplib::Client client("127.0.0.1", server->port());
    const auto res = client.Get("/health");
    // httplib's result is false when no answer came at all; reading the status through it would
    // then be invalid, hence ASSERT and not EXPECT.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const QJsonObject health = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
    EXPECT_EQ(health.value("status").toString(), "ok");
    EXPECT_FALSE(health.value("version").toString().isEmpty());
}

// One refused request and the answer it must get. The body is a function because some bodies need
// the running server, for a real retrieval or the operator's code.
struct BadInput {
    const char* name;
    std::function<QByteArray(ore::test::TestServer&)> body;
    enum TokenUse { Own, None, Wrong, Other } token;
    int httpStatus;
    int rpcCode;  // 0: not a JSON-RPC error answer
    // Left empty, it matches whatever the message is, since every string contains the empty one.
    const char* messagePart = "";
};

// Arguments of a withdrawal whose packets are taken from a real retrieval, with one thing spoiled.
QByteArray withdrawalParams(
    ore::test::TestServer& server, const QString& operatorCode,
    const std::function<void(DataPacket& quotes, DataPacket& materials)>& spoil = {}) {
    Client client(server);
    Retrieval r = client.retrieve("0001", day(-30), day(400));
    if (spoil) spoil(r.quotes, r.materials);
    // The array is put together by hand in the order GetRetEst takes its five arguments: quotes,
    // materials, then three texts. The operator's code goes in as it stands, so it must need no
    // JSON escaping.
    QByteArray params = "[";
    r.quotes.appendJson(params);
    params += ",";
    r.materials.appendJson(params);
    params += QStringLiteral(R"(,"0001","%1","0001"])").arg(operatorCode).toUtf8();
    return params;
}

TEST_F(RpcHttp, BadInputIsRefusedAndWritesNothing) {
    // Four of GetOrcaEvento's eight arguments: two empty texts and the two ends of the period.
    // With "0001" in front and three lists behind, the count is 1 + 4 + 3 = 8.
    const QString periodArgs = QStringLiteral(R"("","","%1","%2")")
                                   .arg(day(-30).toString(Qt::ISODate), day(400).toString(Qt::ISODate));
    // The caller passes exactly three JSON texts separated by commas; another number would be
    // refused for its count and not for what a list holds.
    auto orca = [&](const QString& lists) {
        return request("GetOrcaEvento", QStringLiteral(R"(["0001",%1,%2])").arg(periodArgs, lists).toUtf8());
    };
    // Two layers refuse. A body over the limit or a bad credential ends in an HTTP status, 413 or
    // 401, while the other errors come as JSON-RPC codes under status 200. The oversized body is
    // blanks before a valid message, which JSON allows, so only its length is wrong. An operator's
    // code that does not match the credential is a refusal by the application, with code 1.
    const std::vector<BadInput> cases = {
        {"texto que não é JSON", [](auto&) { return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":)"); },
         BadInput::Own, 200, -32700},
        {"JSON truncado dentro de um pacote",
         [](auto&) {
             // Cut off inside a packet's field list: this still counts as unreadable JSON, -32700,
             // and not as a bad argument, -32602.
             return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"GetRetEst","params":[{"fields":[)");
         },
         BadInput::Own, 200, -32700},
        {"não é um objeto", [](auto&) { return QByteArray(R"([1,2,3])"); }, BadInput::Own, 200, -32600},
        {"versão errada",
         [](auto&) { return QByteArray(R"({"jsonrpc":"1.0","id":1,"method":"GetRetEst","params":[]})"); },
         BadInput::Own, 200, -32600},
        {"parâmetros por nome",
         [](auto&) {
             return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"GetRetEst","params":{"a":1}})");
         },
         BadInput::Own, 200, -32600},
        {"método desconhecido", [](auto&) { return request("DropTables", "[]"); }, BadInput::Own, 200,
         -32601},
        {"argumentos a menos", [](auto&) { return request("GetRetEst", R"(["a","b"])"); }, BadInput::Own, 200,
         -32602},
        {"argumentos a mais",
         [&](auto&) {
             // Nine arguments, one more than the method takes: 1 + 4 + 4.
             return request("GetOrcaEvento",
                            QStringLiteral(R"(["0001",%1,"","","",""])").arg(periodArgs).toUtf8());
         },
         BadInput::Own, 200, -32602},
        {"data que não é data",
         [](auto&) {
             // The count of eight is right and the other date is valid, so the refusal can only
             // come from the fourth argument.
             return request("GetOrcaEvento", R"(["0001","","","amanhã","2030-01-01T00:00:00","","",""])");
         },
         BadInput::Own, 200, -32602},
        {"número no lugar de texto",
         [&](auto&) {
             // Again eight arguments; only the type of the first one is wrong.
             return request("GetOrcaEvento", QStringLiteral(R"([1,%1,"","",""])").arg(periodArgs).toUtf8());
         },
         BadInput::Own, 200, -32602},
        {"texto no lugar de pacote",
         [](auto&) { return request("GetRetEst", R"(["orçamentos","matérias","0001","DEMO","0001"])"); },
         BadInput::Own, 200, -32602},
        {"pacote com campo de nome inválido",
         [](auto&) {
             // The outer list has the five arguments of a good withdrawal, so the field's name is
             // what gets refused.
             return request("GetRetEst",
                            R"([{"fields":[{"name":"A;DROP","type":"string","size":4}],"rows":[["x"]]},)"
                            R"({"fields":[],"rows":[]},"0001","DEMO","0001"])");
         },
         BadInput::Own, 200, -32602},
        {"texto maior que o campo",
         [](auto&) {
             // Six characters for a field of size 4: the text must be refused, not cut to "0000".
             return request(
                 "GetRetEst",
                 R"([{"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["000001"]]},)"
                 R"({"fields":[],"rows":[]},"0001","DEMO","0001"])");
         },
         BadInput::Own, 200, -32602},
        {"número infinito no pacote",
         [](auto&) {
             // 1e999 is well-formed JSON but beyond what a double can hold. That is why the answer
             // is -32602 and not -32700.
             return request("GetRetEst", R"([{"fields":[{"name":"QT","type":"float"}],"rows":[[1e999]]},)"
                                         R"({"fields":[],"rows":[]},"0001","DEMO","0001"])");
         },
         BadInput::Own, 200, -32602},
        {"pacote com linhas demais",
         [](auto&) {
             QByteArray rows;
             // The first row goes in without a comma, the other 1000 with one: 1001 rows, the
             // smallest number over the limit.
             for (int i = 0; i < 1001; ++i) rows += i ? ",[1]" : "[1]";
             return request("GetRetEst", R"([{"fields":[{"name":"QT","type":"float"}],"rows":[)" + rows +
                                             R"(]},{"fields":[],"rows":[]},"0001","DEMO","0001"])");
         },
         BadInput::Own, 200, -32602, "1000 linhas"},
        {"lista com SQL", [&](auto&) { return orca(R"("1' OR '1'='1","","")"); }, BadInput::Own, 200, -32602},
        // Raw bytes: a QString on the way would have mended them already.
        {"UTF-8 inválido ao lado de um U+FFFD verdadeiro",
         [](auto&) {
             // EF BF BD is the proper encoding of U+FFFD. C3 opens a two-byte sequence that "("
             // cannot continue. The genuine replacement character must not hide the broken bytes
             // beside it. This part is no raw literal, because raw ones leave \x escapes alone.
             return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"GetOrcaEvento","params":["0001","","",)"
                               "null,null,\"\",\"\",\"\xEF\xBF\xBD\xC3(\"]}");
         },
         BadInput::Own, 200, -32700},
        {"UTF-8 inválido num id",
         [](auto&) {
             // The byte FF never occurs in UTF-8. Here it sits in the id, outside the params.
             return QByteArray(
                 "{\"jsonrpc\":\"2.0\",\"id\":\"\xEF\xBF\xBD\xFF\",\"method\":\"GetRetEst\",\"params\":[]}");
         },
         BadInput::Own, 200, -32700},
        {"UTF-8 inválido num pacote",
         [](auto&) {
             // ED A0 80 would be the surrogate U+D800, which UTF-8 does not allow. The byte
             // pattern looks like an ordinary three-byte character, so a check of lead and
             // continuation bytes alone would let it pass.
             return QByteArray(
                 R"({"jsonrpc":"2.0","id":1,"method":"GetRetEst","params":[{"fields":[{"name":)"
                 "\"CDFILIAL\",\"type\":\"string\",\"size\":4}],\"rows\":[[\"\xEF\xBF\xBD\xED\xA0\x80\"]]},"
                 R"({"fields":[],"rows":[]},"0001","DEMO","0001"]})");
         },
         BadInput::Own, 200, -32700},
        {"lista com comentário SQL", [&](auto&) { return orca(R"("","01;--","")"); }, BadInput::Own, 200,
         -32602},
        {"corpo grande demais",
         [](auto&) { return QByteArray(300 * 1024, ' ') + request("GetRetEst", "[]"); }, BadInput::Own, 413,
         0},
        {"sem credencial",
         [](auto& s) { return request("GetRetEst", withdrawalParams(s, s.operatorCode())); }, BadInput::None,
         401, 0},
        {"credencial errada",
         [](auto& s) { return request("GetRetEst", withdrawalParams(s, s.operatorCode())); }, BadInput::Wrong,
         401, 0},
        {"código de outro operador",
         [](auto& s) { return request("GetRetEst", withdrawalParams(s, QStringLiteral("OUTRO"))); },
         BadInput::Own, 200, 1, "Operador não confere com a credencial."},
        {"credencial de outro operador",
         [](auto& s) { return request("GetRetEst", withdrawalParams(s, s.operatorCode())); }, BadInput::Other,
         200, 1, "Operador não confere com a credencial."},
    };

    // Added before the fingerprint is taken, so that both sides of the final comparison include
    // it. It also makes OUTRO a real operator: the cases that use it fail on the mismatch, not on
    // an unknown code or token.
    const QString otherToken = server->addOperator(QStringLiteral("OUTRO"));
    const QString before = server->database().fingerprint();
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        // Built only now, after the fingerprint: the credential cases make a real retrieval first,
        // and that too must leave the database as it was.
        const QByteArray body = c.body(*server);
        QString token;
        switch (c.token) {
            case BadInput::Own:
                token = server->token();
                break;
            case BadInput::None:
                token = QString();
                break;
            case BadInput::Wrong:
                // Same length as the real token, only its first four characters replaced, so it is
                // refused for its value and not for its form.
                token = QString(server->token()).replace(0, 4, QStringLiteral("ffff"));
                break;
            case BadInput::Other:
                token = otherToken;
                break;
        }
        const HttpAnswer answer = post(server->port(), body, token);
        EXPECT_EQ(answer.status, c.httpStatus);
        // The 413 and 401 cases have code 0 and skip these checks.
        if (c.rpcCode != 0) {
            EXPECT_EQ(answer.errorCode(), c.rpcCode) << answer.body;
            EXPECT_FALSE(answer.errorMessage().isEmpty());
            EXPECT_TRUE(answer.errorMessage().contains(QString::fromUtf8(c.messagePart))) << answer.body;
            EXPECT_FALSE(answer.json.contains("result"));
        }
        // Searched as plain text, since this answer need not be JSON.
        if (c.httpStatus == 401) {
            EXPECT_EQ(answer.body.find("result"), std::string::npos);
        }
    }
    // One comparison for the whole table: it shows that something was written, but not by which
    // case. To find out, move it into the loop.
    EXPECT_EQ(server->database().fingerprint(), before);
}

TEST_F(RpcHttp, AnswerCarriesIdValueAndEveryArgument) {
    const QString from = day(-30).toString(Qt::ISODate), to = day(400).toString(Qt::ISODate);
    const HttpAnswer answer =
        post(server->port(),
             request("GetOrcaEvento",
                     QStringLiteral(R"(["0001","","","%1","%2","","",""])").arg(from, to).toUtf8(), 42),
             server->token());
    // An ASSERT with the body as its message: the checks below read into the result, and after a
    // failure the server's own words are more use than a row of missing fields.
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json.value("jsonrpc").toString(), "2.0");
    EXPECT_EQ(answer.json.value("id").toInt(), 42);
    const QJsonObject result = answer.json.value("result").toObject();
    const QJsonArray value = result.value("value").toArray();
    ASSERT_EQ(value.size(), 2);
    EXPECT_TRUE(value[0].toObject().contains("fields"));
    // Needs quotes in the test data between 30 days ago and 400 days ahead; with an empty period
    // the packet would have fields but no rows.
    EXPECT_TRUE(value[0].toObject().value("rows").toArray().size() > 0);
    // By-reference arguments as they stand after the call; by-value ones as null, never sent back.
    const QJsonArray args = result.value("args").toArray();
    ASSERT_EQ(args.size(), 8);
    EXPECT_TRUE(args[0].isNull());
    // Index 3 is the start of the period. It must come back character for character, with no
    // change of format or time zone.
    EXPECT_EQ(args[3].toString(), from);  // date-times go back in the same text form
    // An empty by-reference text comes back as "", which is distinct from the null of a by-value
    // argument.
    EXPECT_EQ(args[5].toString(), "");

    // A withdrawal's packets are by value: its answer is small whatever it was sent.
    Client client(*server);
    const Retrieval r = withoutWithdrawals(client.retrieve("0001", day(-30), day(400)));
    QByteArray params = "[";
    r.quotes.appendJson(params);
    params += ",";
    r.materials.appendJson(params);
    params += QStringLiteral(R"(,"0001","%1","0001"])").arg(server->operatorCode()).toUtf8();
    const HttpAnswer withdrawal = post(server->port(), request("GetRetEst", params), server->token());
    ASSERT_EQ(withdrawal.status, 200) << withdrawal.body;
    // A default QJsonValue is null, so this is five nulls, one for each argument sent.
    EXPECT_EQ(withdrawal.json.value("result").toObject().value("args").toArray(),
              QJsonArray({QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}));
    // Sending the packets back would make the answer at least about as long as the params.
    EXPECT_LT(withdrawal.body.size(), size_t(params.size()));
}

TEST_F(RpcHttp, CborRequestGetsTheSameAnswerAsJson) {
    const QDateTime from = day(-30), to = day(400);
    // Date-times travel as ISO text here as well, so both encodings carry the same eight
    // arguments.
    QCborArray params{QStringLiteral("0001"),   QString(), QString(), from.toString(Qt::ISODate),
                      to.toString(Qt::ISODate), QString(), QString(), QString()};
    QCborMap message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), 5},
                     {QStringLiteral("method"), QStringLiteral("GetOrcaEvento")},
                     {QStringLiteral("params"), params}};
    httplib::Client http("127.0.0.1", server->port());
    const QByteArray body = QCborValue(message).toCbor();
    const httplib::Headers headers{{"Authorization", "Bearer " + server->token().toStdString()}};
    const auto res = http.Post(kPath, headers, body.constData(), size_t(body.size()), "application/cbor");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // The answer follows the encoding of the request; a client that sent CBOR never has to read
    // JSON.
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/cbor");
    const QCborMap answer = QCborValue::fromCbor(QByteArray::fromStdString(res->body)).toMap();
    EXPECT_EQ(answer.value(QStringLiteral("id")).toInteger(), 5);
    const QCborArray value =
        answer.value(QStringLiteral("result")).toMap().value(QStringLiteral("value")).toArray();
    ASSERT_EQ(value.size(), 2);

    Client client(*server);
    // The same call for the same period through the test client. The results are compared as
    // packets and not as bytes, because the two encodings differ on the wire. Position 0 holds the
    // quotes, position 1 the products.
    const Retrieval json = client.retrieve("0001", from, to);
    EXPECT_TRUE(DataPacket::fromCbor(value.at(0)) == json.quotes);
    EXPECT_TRUE(DataPacket::fromCbor(value.at(1)) == json.products);

    // Unreadable CBOR is refused like unreadable JSON.
    const QByteArray junk("\xff\x00\x13", 3);
    // FF is CBOR's stop code and cannot begin an item. The explicit length of 3 matters: without
    // it the zero byte would end the array after one byte.
    const auto bad = http.Post(kPath, headers, junk.constData(), size_t(junk.size()), "application/cbor");
    ASSERT_TRUE(bad);
    // The error itself is read as CBOR, so even a body that could not be decoded gets its answer
    // in the encoding its Content-Type named.
    EXPECT_EQ(QCborValue::fromCbor(QByteArray::fromStdString(bad->body))
                  .toMap()
                  .value(QStringLiteral("error"))
                  .toMap()
                  .value(QStringLiteral("code"))
                  .toInteger(),
              -32700);
}

// ZSTD_compressBound gives the worst case, so one call is enough; the buffer is then cut to the
// length really written.
QByteArray zstdOf(const QByteArray& plain) {
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(plain.size()))), '\0');
    out.resize(
        qsizetype(ZSTD_compress(out.data(), size_t(out.size()), plain.constData(), size_t(plain.size()), 3)));
    return out;
}

QByteArray gzipOf(const QByteArray& plain) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound has to come after deflateInit2, since it depends on the settings made there.
    // With that much room a single Z_FINISH call completes the stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(plain.size()))) + 32, '\0');
    // zlib declares its input pointer without const but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Undoes the coding named in an answer's header. Data that will not decode gives an empty array,
// which cannot equal the non-empty body it is compared with; no coding, or another name, gives the
// body back untouched.
QByteArray plainOf(const QByteArray& coding, const QByteArray& body) {
    if (coding == "zstd") {
        // The buffer is sized from the frame header, so this works only for frames that state
        // their content size.
        QByteArray out(qsizetype(ZSTD_getFrameContentSize(body.constData(), size_t(body.size()))), '\0');
        if (ZSTD_isError(
                ZSTD_decompress(out.data(), size_t(out.size()), body.constData(), size_t(body.size()))))
            return {};
        return out;
    }
    if (coding == "gzip") {
        z_stream z{};
        inflateInit2(&z, 16 + MAX_WBITS);
        // The decoded length is not known beforehand, so 64 MiB are set aside. A longer body would
        // not reach Z_STREAM_END and would count as a failure.
        QByteArray out(64 << 20, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
        z.avail_in = uInt(body.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_FINISH);
        out.resize(qsizetype(z.total_out));
        inflateEnd(&z);
        return r == Z_STREAM_END ? out : QByteArray();
    }
    return body;
}

// Our stations and any other client may ask for compressed answers and send compressed bodies; what a
// body decodes to counts against the body limit, so a small body cannot claim much memory.
TEST_F(RpcHttp, BodiesGoCompressedBothWaysWithinTheLimit) {
    const QByteArray call =
        request("GetOrcaEvento", QStringLiteral(R"(["0001","","","%1","%2","","",""])")
                                     .arg(day(-30).toString(Qt::ISODate), day(400).toString(Qt::ISODate))
                                     .toUtf8());
    // Opens a new connection for each request. The extra header lines go in as they are, so they
    // must end in \r\n themselves. Content-Length counts the bytes sent, compressed or not. EXPECT
    // is used because an ASSERT cannot return from a lambda that has a value to give.
    const auto send = [&](const QByteArray& extra, const QByteArray& body) {
        Raw link(server->port());
        EXPECT_TRUE(link.send(
            rpcHead(server->token(), extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n") +
            body));
        return link.read();
    };
    // The yardstick for the rest of the test: the later successful answers must decode to exactly
    // these bytes, so the call has to give the same answer each time.
    const Raw::Answer plain = send({}, call);
    ASSERT_EQ(plain.status, 200) << plain.head.constData();
    // An answer of only a few bytes could not be expected to shrink to less than half, as is asked
    // further down.
    ASSERT_GT(plain.body.size(), 2048);
    EXPECT_EQ(plain.header("content-encoding"), "");
    // The server names the codings it accepts in requests even when the client asked for none.
    EXPECT_EQ(plain.header("accept-encoding"), "zstd, gzip");

    struct Case {
        const char* name;
        QByteArray accept;
        QByteArray coding;  // of the answer
    };
    // A coding without q weighs 1, so "zstd;q=0.5, gzip" gives gzip. At equal weight zstd wins,
    // whatever the order in the header. With "zstd;q=0, *" zstd is ruled out and the star admits
    // gzip. If nothing fits, the answer goes uncompressed and is not refused.
    const std::vector<Case> answers = {
        {"zstd", "Accept-Encoding: zstd\r\n", "zstd"},
        {"gzip", "Accept-Encoding: gzip\r\n", "gzip"},
        {"os dois: zstd", "Accept-Encoding: gzip, deflate, br, zstd\r\n", "zstd"},
        {"gzip preferido por q", "Accept-Encoding: zstd;q=0.5, gzip\r\n", "gzip"},
        {"zstd recusado", "Accept-Encoding: zstd;q=0, *\r\n", "gzip"},
        {"nenhum conhecido", "Accept-Encoding: br\r\n", ""},
    };
    for (const Case& c : answers) {
        SCOPED_TRACE(c.name);
        const Raw::Answer a = send(c.accept, call);
        ASSERT_EQ(a.status, 200);
        EXPECT_EQ(a.header("content-encoding"), c.coding);
        if (!c.coding.isEmpty()) {
            // Strictly less than half: for 4000 plain bytes at most 1999 may be sent.
            EXPECT_LT(a.body.size() * 2, plain.body.size());
        }
        EXPECT_EQ(plainOf(c.coding, a.body), plain.body);
    }

    const QByteArray large = QByteArray(200 * 1024, ' ') + call;  // within the limit of 256 KiB
    const QByteArray bomb = QByteArray(300 * 1024, ' ') + call;   // not, once decoded
    struct Sent {
        const char* name;
        QByteArray coding;
        QByteArray body;
        int status;
    };
    // The blanks compress to very little, so the 413 cases are small on the wire and only the
    // decoded length, over 307200 bytes against 262144, can cause the refusal. Data that does not
    // decode gets 400: a zstd frame cut after 100 bytes, and 200 blanks that have no gzip header.
    const std::vector<Sent> bodies = {
        {"zstd", "zstd", zstdOf(large), 200},
        {"gzip", "gzip", gzipOf(large), 200},
        {"zstd que passa do limite", "zstd", zstdOf(bomb), 413},
        {"gzip que passa do limite", "gzip", gzipOf(bomb), 413},
        {"zstd corrompido", "zstd", zstdOf(large).left(100), 400},
        {"gzip que não é gzip", "gzip", large.left(200), 400},
    };
    for (const Sent& c : bodies) {
        SCOPED_TRACE(c.name);
        const Raw::Answer a = send("Content-Encoding: " + c.coding + "\r\n", c.body);
        EXPECT_EQ(a.status, c.status) << a.body.constData();
        if (c.status == 200) {
            // Leading blanks mean nothing in JSON, so the padded call must give the same answer as
            // the bare one.
            EXPECT_EQ(a.body, plain.body);
        }
    }
}

// HTTP/1.1 as RFC 9110 and 9112 have it, where clients and monitors rely on it.
TEST_F(RpcHttp, MessagesFollowHttp11) {
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        QByteArray allow;  // the Allow header a 405 must carry
    };
    const QByteArray rpc = QByteArray::fromStdString(kPath);
    // Host is required, once and without a path, in HTTP/1.1 but not in 1.0. An absolute target
    // must name an authority; its port 1 shows that this need not be the port the server listens
    // on. Lines must end in \r\n, both at the end of the head and between two headers.
    const std::vector<Case> cases = {
        {"HEAD /health", "HEAD /health HTTP/1.1\r\nHost: a\r\n\r\n", 200, {}},
        {"POST /health", "POST /health HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405, "GET, HEAD"},
        {"GET no método", "GET " + rpc + " HTTP/1.1\r\nHost: a\r\n\r\n", 405, "POST"},
        {"HEAD no método", "HEAD " + rpc + " HTTP/1.1\r\nHost: a\r\n\r\n", 405, "POST"},
        {"sem Host", "GET /health HTTP/1.1\r\n\r\n", 400, {}},
        {"dois Host", "GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, {}},
        {"Host com caminho", "GET /health HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, {}},
        {"HTTP/1.0 sem Host", "GET /health HTTP/1.0\r\n\r\n", 200, {}},
        {"forma absoluta", "GET http://127.0.0.1:1/health HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 200, {}},
        {"forma absoluta sem autoridade", "GET http:///health HTTP/1.1\r\nHost: a\r\n\r\n", 400, {}},
        {"LF sozinho", "GET /health HTTP/1.1\nHost: a\n\n", 400, {}},
        {"LF sozinho num cabeçalho", "GET /health HTTP/1.1\r\nHost: a\nX: b\r\n\r\n", 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection for each case, so that a refusal which closes the link cannot spoil the
        // next one.
        Raw link(server->port());
        ASSERT_TRUE(link.send(c.request));
        // A bare LF is refused at once, not after the header time.
        const Raw::Answer a = link.read(2000, c.request.startsWith("HEAD"));
        EXPECT_EQ(a.status, c.status) << a.head.constData();
        // Checked for the other statuses too: where the table has an empty value, no Allow header
        // may appear.
        EXPECT_EQ(a.header("allow"), c.allow);
        if (c.request.startsWith("HEAD")) {
            EXPECT_TRUE(a.body.isEmpty());
        }
    }

    // The answer to HEAD tells the length of GET's body and sends none: the next answer on the same
    // connection starts right after its header section.
    Raw link(server->port());
    // Both requests leave in one piece, so the server has the second in hand while it answers the
    // first, and must answer them in order.
    ASSERT_TRUE(link.send("HEAD /health HTTP/1.1\r\nHost: a\r\n\r\nGET /health HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The true says that no body follows. Otherwise the read would take Content-Length at its word
    // and wait for bytes that never come, or swallow the start of the next answer.
    const Raw::Answer head = link.read(3000, true);
    ASSERT_EQ(head.status, 200);
    const Raw::Answer get = link.read();
    ASSERT_EQ(get.status, 200);
    EXPECT_EQ(head.header("content-length").toInt(), get.body.size());
    EXPECT_EQ(QJsonDocument::fromJson(get.body).object().value("status").toString(), "ok");
}

// A balancer's check must see workers that have stopped taking work, not only a live I/O thread.
TEST(RpcHealth, SaysBusyWhileARequestWaitsTooLongForAWorker) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ore::test::TestServer::Options options;
    // The times must fit together: the first call holds the worker for 2.5 s, so the second waits
    // that long, and after 1 s of it health should turn to 503. This leaves about 1.5 s in which
    // the busy state can be seen.
    options.threads = 1;
    options.answerDelayMs = {{QStringLiteral("GetOrcaEvento"), 2500}};
    options.healthStallSeconds = 1;
    ore::test::TestServer server(options);
    // Uses a new connection for each question and returns status and text together, so that both
    // come from the same answer.
    const auto health = [&] {
        Raw link(server.port());
        EXPECT_TRUE(link.send(healthRequest()));
        const Raw::Answer a = link.read();
        return std::pair(a.status, QJsonDocument::fromJson(a.body).object().value("status").toString());
    };
    // The only worker is held by one call; a second one waits for it.
    std::vector<std::thread> calls;
    // What these calls answer does not matter, only that they occupy the worker. The threads use
    // server by reference and must be joined before it goes out of scope.
    for (int i = 0; i < 2; ++i)
        calls.emplace_back([&] {
            post(server.port(), request("GetOrcaEvento", R"(["9999","","",null,null,"","",""])"),
                 server.token());
        });
    std::pair<int, QString> seen;
    const QDeadlineTimer deadline(4000);
    // Asks again after 100 ms pauses, well inside the busy window. The deadline ends the loop if
    // 503 never comes, and the checks below then fail with the last answer seen.
    while (seen.first != 503 && !deadline.hasExpired()) {
        seen = health();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // EXPECT, not ASSERT: leaving here with the threads still joinable would end the whole program
    // through std::terminate.
    EXPECT_EQ(seen.first, 503);
    EXPECT_EQ(seen.second, "ocupado");
    for (std::thread& t : calls) t.join();
    // With both calls answered nothing waits any more, so the busy state must clear by itself.
    EXPECT_EQ(health(), std::pair(200, QStringLiteral("ok")));
}

}  // namespace
