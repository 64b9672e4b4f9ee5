// What a request may cost the real server: the memory it takes to read a body is bounded by a small
// multiple of the body, however the body is built. Measured from outside, on ore-appserver itself.
#include "rpc_support.h"
#include "servedprocess.h"

using namespace rpctest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // freed memory is held back in quarantine: the peak says nothing
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(RpcCost, ReadingABodyTakesAtMostAFewTimesItsSize) {
    if (const QString why = ore::test::engineSkipReason(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (kSanitized) GTEST_SKIP() << "sob AddressSanitizer a memória liberada fica retida";
    ore::test::TestDatabase db;
    ore::test::ServedProcess server(ORE_APPSERVER_PATH, db.url());
    ASSERT_GT(server.port, 0) << server.out.toStdString();
    const QString token = server.addOperator(QStringLiteral("CUSTO"));
    ASSERT_EQ(token.size(), 64);
    // Once through every path, so that what stays for good (code pages, the thread's buffers) is idle.
    for (const auto& warm : ore::test::costlyBodies(64 << 10))
        post(server.port, warm.body, token, warm.contentType);

    constexpr qsizetype kBody = qsizetype(30) << 20;
    for (const auto& c : ore::test::costlyBodies(kBody)) {
        SCOPED_TRACE(c.name);
        const qint64 idle = server.memory("VmRSS");
        ASSERT_TRUE(server.resetPeak());
        const HttpAnswer answer = post(server.port, c.body, token, c.contentType);
        const qint64 peak = server.memory("VmHWM") - idle;
        // Every one of them is refused: an array is no text, a packet of more rows than a call may send.
        EXPECT_EQ(answer.status, 200);
        EXPECT_FALSE(answer.body.empty());
        std::printf("%s: %.1f MB acima do repouso para %.1f MB (%.2fx)\n", c.name, double(peak) / (1 << 20),
                    double(c.body.size()) / (1 << 20), double(peak) / double(c.body.size()));
        EXPECT_LE(peak, 4 * c.body.size());
    }
}

}  // namespace
