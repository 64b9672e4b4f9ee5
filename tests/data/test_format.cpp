// Number formats and edit masks as the grids show them, with pt_BR separators.
#include "data/format.h"

#include <gtest/gtest.h>

using namespace ore::data;

namespace {

// A format may hold sections split by semicolons: -3.14159 under "0.00;(0.00)" takes the second,
// whose parentheses stand in for the minus sign. Sign and grouping follow the rounded value, so
// 999999.9996 carries into 1.000.000,000 and -0.0001 becomes 0,000 without a minus.
TEST(Format, FloatFormats) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"#,##0.000", 1234.5, "1.234,500"},
        {"#,##0.000", 0, "0,000"},
        {"#,##0.000", 0.0005, "0,001"},
        {"#,##0.000", 1.0005, "1,001"},  // half away from zero on the decimal value, not the binary one
        {"#,##0.000", -1234567.8915, "-1.234.567,892"},
        {"#,##0.000", -0.0001, "0,000"},
        {"#,##0.000", 999999.9996, "1.000.000,000"},
        {"0.000", 1234.5, "1234,500"},
        {"0.000", 2.0, "2,000"},
        {"##0.000", 0.25, "0,250"},
        {"#.##", 0.5, ",5"},
        {"0.0#", 1.456, "1,46"},
        {"0.0#", 1.4, "1,4"},
        {"0", 2.5, "3"},
        {"#,##0", 1e6, "1.000.000"},
        {"0.00;(0.00)", -3.14159, "(3,14)"},
        {"0.00;-0.00;'zero'", 0, "zero"},
        {"'R$ '#,##0.00", 1234.5, "R$ 1.234,50"},
        {"", 0.1, "0,1"},
        {"", 1e20, "1e+20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.text))
            << c.format << " " << c.value;
}

// A dot is read by its company: beside a comma, or repeated, it groups thousands, as in 1.234,5
// and 1.234.567, while the lone dot in 12.5 is the decimal mark.
TEST(Format, ParseFloat) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.234,5", true, 1234.5},
        {"1234,5", true, 1234.5},
        {"12.5", true, 12.5},
        {"1.234.567", true, 1234567},
        {" -0,25 ", true, -0.25},
        {"+3", true, 3},
        {"", false, 0},
        {"1,2,3", false, 0},
        {"abc", false, 0},
        {"1,5x", false, 0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so a parse that reports success without writing its result fails
        // the comparison.
        double v = -99;
        EXPECT_EQ(parseFloat(QString::fromUtf8(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// After the mask come a flag and the filler for open places. With flag 0 the raw text has no
// literals, so 123 fills three places and fillers show in the rest; with flag 1 it brings them
// along. Empty input stays empty.
TEST(Format, MaskText) {
    struct Case {
        const char* mask;
        const char* raw;
        const char* text;
    } cases[] = {
        {"9999;0; ", "12", "12  "},
        {"999.999.999-99;0;_", "12345678901", "123.456.789-01"},
        {"999.999.999-99;0;_", "123", "123.___.___-__"},
        {"99.999.999/9999-99;1;_", "12.345.678/0001-90", "12.345.678/0001-90"},
        {"99\\.99;0;_", "1234", "12.34"},
        {">LL-0000;0;_", "ab1234", "AB-1234"},
        {"9.99.99", "1.2345", "1.23.45"},  // literals kept by default
        {"9999;0; ", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMaskText(QString::fromUtf8(c.mask), QString::fromUtf8(c.raw)),
                  QString::fromUtf8(c.text))
            << c.mask;
}

}  // namespace
