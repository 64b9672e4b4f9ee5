#pragma once

#include <QString>

namespace ore::widgets::detail {

// What a number format ("#,##0.000", "0.000", "##0.000") asks of the digits; spreadsheets state the
// same things in their own terms. decMax < 0: no format, the number as it comes.
struct NumberShape {
    int intMin = 1;
    int decMin = 0;
    int decMax = -1;
    bool grouping = false;
};

NumberShape numberShape(const QString& format);

// A list's name as a sheet's: what spreadsheets refuse there becomes a hyphen, at most 31 characters.
QString sheetName(const QString& name);

}  // namespace ore::widgets::detail
