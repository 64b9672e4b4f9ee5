#pragma once

#include "dataexport.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace ore::data {

// Delphi-style numeric formats ("#,##0.000", "0.000", "##0.000") with pt_BR separators.
ORE_DATA_EXPORT QString formatFloat(const QString& format, double value);
// Parses a number typed with the pt_BR decimal comma (a point is taken as decimal too when no comma).
// Thousands points must stand every three digits of the integer part: "1.234,5" reads, "1.5,2" does not.
ORE_DATA_EXPORT bool parseFloat(const QString& text, double* out);
// The characters a number may be typed with: digits, a sign and, with decimals, the decimal comma.
// The thousands point is shown, never typed: a point typed among the digits would make the text read
// as some other number than the one the operator meant.
ORE_DATA_EXPORT bool isNumberChar(QChar c, bool decimals);
// The pt_BR separators of numbers: the decimal comma and the thousands point.
ORE_DATA_EXPORT QChar decimalSeparator();
ORE_DATA_EXPORT QChar groupSeparator();
// The shortest text that reads back as the same double, with the pt_BR decimal comma and no grouping.
ORE_DATA_EXPORT QString formatNumber(double value);

// Edit masks in the host notation "mask;keepLiterals;blank" ("9999;0; ", "999.999.999-99;0;_").
// Applies the mask's literals to a raw value, as the display of a masked field does.
ORE_DATA_EXPORT QString formatMaskText(const QString& editMask, const QString& raw);
// Edit mask of a registration number by the person type: "F" CPF, "J" CNPJ, otherwise none ("").
ORE_DATA_EXPORT QString personTypeMask(const QString& personType);

// QDateTime(date, time) in local time that reads as that wall clock even where the local zone skips
// the hour (daylight-saving time began at midnight in Brazil until 2019), where QDateTime(date, time)
// would be invalid.
ORE_DATA_EXPORT QDateTime wallClockDateTime(const QDate& date, const QTime& time);

}  // namespace ore::data
