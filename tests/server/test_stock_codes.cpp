// Codes typed or posted by the station are compared in their stored form: a number shorter than its
// column is padded with zeros on the left; anything else is only trimmed.
#include "server/stock/common.h"

#include <gtest/gtest.h>

using ore::server::detail::normalizeCode;

TEST(StockCodes, NumbersArePaddedOtherCodesOnlyTrimmed) {
    const struct {
        const char16_t* in;
        int width;
        const char16_t* out;
    } cases[] = {
        {u"1", 10, u"0000000001"},
        {u" 42 ", 10, u"0000000042"},
        {u"0001", 4, u"0001"},
        {u"12345", 4, u"12345"},
        {u"A1", 10, u"A1"},
        {u" 1 2 ", 10, u"1 2"},
        {u"", 10, u""},
        {u"-1", 10, u"-1"},
        {u"\u0661\u0662", 10, u"\u0661\u0662"},
        {u"\uff11", 4, u"\uff11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeCode(QString::fromUtf16(c.in), c.width), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}
