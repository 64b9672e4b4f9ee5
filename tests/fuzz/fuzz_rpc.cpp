// The JSON-RPC handler without the HTTP around it, as an authenticated operator over a database with the
// demo data: the envelope, the arguments by their declared kinds, the packet checks and the methods. The
// first byte says JSON (even) or CBOR (odd); the rest is the body.
#include "fuzz_support.h"
#include "testserver.h"

#include "server/rpc/rpchandler.h"

#include <memory>

namespace {

struct Handler {
    Handler() {
        orefuzz::application();
        ore::test::TestDatabase::Options o;
        o.engine = ore::test::TestDatabase::Engine::Sqlite;
        db = std::make_unique<ore::test::TestDatabase>(o);
        ore::server::ServerOptions options;
        options.log = false;
        options.maxBodyBytes = 1 << 20;
        handler = std::make_unique<ore::server::RpcHandler>(db->database(), options);
    }
    std::unique_ptr<ore::test::TestDatabase> db;
    std::unique_ptr<ore::server::RpcHandler> handler;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Handler* h = new Handler;
    if (size == 0) return 0;
    const QByteArrayView type =
        (data[0] & 1) ? QByteArrayView("application/cbor") : QByteArrayView("application/json");
    const ore::server::OperatorInfo op{QStringLiteral("DEMO"), {}};
    const ore::server::RpcReply reply = h->handler->handleAs(
        op, type, QByteArrayView(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    if (reply.body.isEmpty() || reply.outcome.isEmpty()) orefuzz::broken();  // every request gets its answer
    return 0;
}
