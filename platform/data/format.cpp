/*
 * Turns doubles into pt_BR text and back, and lays raw texts into edit masks. A formatted number
 * goes through three steps: the format is cut into sections, the section chosen by the value's
 * sign is parsed into digit counts and literals, and the decimal digits are then rounded, padded
 * and grouped as text rather than by arithmetic. Parsing goes the other way, rewriting the text to
 * the point notation that the standard library reads. Both directions take their decimal and group
 * characters from one cached pair. Masks are handled separately, one mask character at a time.
 */
#include "format.h"

#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <string>

namespace ore::data {

namespace {

// One character each, so that counting, removing and replacing them can work on QChar.
struct Separators {
    QChar decimal;
    QChar group;
};

// Built on first use and kept for the life of the process. An empty text from the locale falls
// back to comma or point, and of a longer one just the first character counts.
const Separators& separators() {
    static const Separators s = [] {
        const QLocale l(QLocale::Portuguese, QLocale::Brazil);
        const QString d = l.decimalPoint();
        const QString g = l.groupSeparator();
        return Separators{d.isEmpty() ? QChar(u',') : d.at(0), g.isEmpty() ? QChar(u'.') : g.at(0)};
    }();
    return s;
}

// Shortest decimal digits of |v| in positional notation ("1234.5", "0.001").
std::string positional(double v) {
    // The largest double has 309 integer digits and the smallest need about 324 decimals, so 400
    // characters hold any finite value.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// One section of a format in parsed form. "#,##0.00" gives intMin 1, decMin 2, decMax 2 and
// grouping on.
struct Section {
    QString prefix, suffix;
    int intMin = 0;
    int decMin = 0;
    int decMax = 0;
    bool grouping = false;
    bool anyPlaceholder = false;
};

// Text ahead of the first placeholder becomes the prefix, text after the last one the suffix.
// Quotes shield characters that would otherwise be placeholders, points or commas.
Section parseSection(const QString& s) {
    Section sec;
    bool afterPoint = false;
    bool seenPlaceholder = false;
    for (qsizetype k = 0; k < s.size(); ++k) {
        const QChar c = s.at(k);
        if (c == u'\'' || c == u'"') {
            const qsizetype end = s.indexOf(c, k + 1);
            const QString lit = s.mid(k + 1, (end < 0 ? s.size() : end) - k - 1);
            (seenPlaceholder ? sec.suffix : sec.prefix) += lit;
            // An unclosed quote takes the rest of the section as literal.
            k = end < 0 ? s.size() : end;
        } else if (c == u'0' || c == u'#') {
            seenPlaceholder = true;
            if (!sec.suffix.isEmpty()) sec.suffix.clear();  // literal between placeholders: dropped
            if (afterPoint) {
                ++sec.decMax;
                // A '0' makes the '#' places before it mandatory too: "0.0#" gives decMin 1 and
                // decMax 2, but "0.#0" gives 2 and 2.
                if (c == u'0') sec.decMin = sec.decMax;
            } else if (c == u'0') {
                ++sec.intMin;
            }
        } else if (c == u',' && !afterPoint) {
            sec.grouping = true;
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
        } else {
            (seenPlaceholder ? sec.suffix : sec.prefix) += c;
        }
    }
    sec.anyPlaceholder = seenPlaceholder;
    return sec;
}

// Rounds the positional digits half away from zero to `decimals` places.
void roundDigits(std::string& intPart, std::string& decPart, int decimals) {
    // Too few digits to round; formatFloat pads them afterwards.
    if (int(decPart.size()) <= decimals) return;
    // The first dropped digit alone decides. Working on the shortest decimal digits, 1.005 at two
    // places gives 1.01, although the binary value lies slightly below 1.005.
    const bool up = decPart[size_t(decimals)] >= '5';
    decPart.resize(size_t(decimals));
    if (!up) return;
    // The carry runs left through the nines, from the decimals into the integer part: 9.996 at two
    // places turns "99" into "00", then "9" into "0", and the inserted '1' makes it 10.00.
    for (int k = decimals - 1; k >= 0; --k) {
        if (decPart[size_t(k)] == '9') {
            decPart[size_t(k)] = '0';
        } else {
            ++decPart[size_t(k)];
            return;
        }
    }
    for (int k = int(intPart.size()) - 1; k >= 0; --k) {
        if (intPart[size_t(k)] == '9') {
            intPart[size_t(k)] = '0';
        } else {
            ++intPart[size_t(k)];
            return;
        }
    }
    intPart.insert(intPart.begin(), '1');
}

// Quotes stay in the pieces because parseSection still has to see them; a ';' inside them does not
// split. There is at least one piece, even for an empty format.
QStringList splitSections(const QString& format) {
    QStringList out;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

}  // namespace

QString formatNumber(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NAN")
                                 : (value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF"));
    char buf[64];
    const double a = std::fabs(value);
    // Very large and very small values go to exponent form, which keeps the text short and well
    // within the buffer.
    const auto fmt =
        (a == 0 || (a >= 1e-5 && a < 1e15)) ? std::chars_format::fixed : std::chars_format::scientific;
    const auto r = std::to_chars(buf, buf + sizeof buf, value, fmt);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    s.replace(u'.', separators().decimal);
    return s;
}

QString formatFloat(const QString& format, double value) {
    if (format.isEmpty() || !std::isfinite(value)) return formatNumber(value);
    const QStringList sections = splitSections(format);
    QString secText = sections.at(0);
    bool signInText = false;  // the negative section writes its own sign, if any
    // An absent or empty section falls back to the first. With "0.00;(0.00)", -5 gives "(5,00)"
    // and gets no extra minus.
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
        secText = sections.at(1);
        signInText = true;
    } else if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty()) {
        secText = sections.at(2);
    }
    const Section sec = parseSection(secText);
    // With no digit positions the result is the literal text alone.
    if (!sec.anyPlaceholder) return sec.prefix + sec.suffix;

    const std::string digits = positional(value);
    const size_t point = digits.find('.');
    std::string intPart = digits.substr(0, point);
    std::string decPart = point == std::string::npos ? std::string() : digits.substr(point + 1);
    // Rounding comes first because it can produce new trailing zeros or a new leading digit, which
    // the trimming and padding below must see.
    roundDigits(intPart, decPart, sec.decMax);
    while (int(decPart.size()) > sec.decMin && !decPart.empty() && decPart.back() == '0') decPart.pop_back();
    while (int(decPart.size()) < sec.decMin) decPart.push_back('0');
    while (intPart.size() > 1 && intPart.front() == '0') intPart.erase(intPart.begin());
    // A format without a '0' before the point shows no lone zero: 0.5 with "#.00" gives ",50".
    if (intPart == "0" && sec.intMin == 0) intPart.clear();
    while (int(intPart.size()) < sec.intMin) intPart.insert(intPart.begin(), '0');

    // Tested on the rounded digits, so that -0.001 with "0.00" shows as "0,00" without a minus.
    const bool isZero = intPart.find_first_not_of('0') == std::string::npos &&
                        decPart.find_first_not_of('0') == std::string::npos;
    QString out;
    if (value < 0 && !signInText && !isZero) out += u'-';
    out += sec.prefix;
    const QChar group = separators().group;
    for (size_t k = 0; k < intPart.size(); ++k) {
        // Counts the digits still to come: in 1234567 a point goes in when 6 and when 3 are left,
        // giving 1.234.567.
        if (sec.grouping && k > 0 && (intPart.size() - k) % 3 == 0) out += group;
        out += QLatin1Char(intPart[k]);
    }
    if (!decPart.empty()) {
        out += separators().decimal;
        out += QLatin1String(decPart.data(), qsizetype(decPart.size()));
    }
    out += sec.suffix;
    return out;
}

// Returns false without touching *out when the text is empty or not wholly a finite number.
bool parseFloat(const QString& text, double* out) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QChar dec = separators().decimal;
    const QChar group = separators().group;
    const qsizetype decAt = t.indexOf(dec);
    const QString intPart = decAt < 0 ? t : t.left(decAt);
    // A lone point without a comma is the decimal point of a number written the other way ("12.5").
    const bool lonePoint = decAt < 0 && t.count(group) == 1;
    if (intPart.contains(group) && !lonePoint) {
        // Points are removed only if they stand as thousands points: "1.234.567" becomes 1234567,
        // while "1.5,2" is refused.
        static const QRegularExpression grouped(
            QStringLiteral("^[+-]?\\d{1,3}(%1\\d{3})+$").arg(QRegularExpression::escape(group)));
        if (!grouped.match(intPart).hasMatch()) return false;
        t = QString(intPart).remove(group) + t.mid(intPart.size());
    }
    if (decAt >= 0) {
        if (t.count(dec) > 1) return false;
        t.replace(dec, u'.');
    } else if (lonePoint) {
        t.replace(group, u'.');
    }
    // std::from_chars accepts a leading minus but no plus.
    if (t.startsWith(u'+')) t.remove(0, 1);
    const QByteArray a = t.toLatin1();
    double v = 0;
    const auto r = std::from_chars(a.constData(), a.constData() + a.size(), v);
    // from_chars stops at the first character it can't use, so the end pointer must be checked as
    // well. It also reads words such as "inf", which the finite test turns away.
    if (r.ec != std::errc() || r.ptr != a.constData() + a.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Judges one character on its own; whether the signs and commas stand in the right places is left
// to parseFloat.
bool isNumberChar(QChar c, bool decimals) {
    if (c.unicode() >= u'0' && c.unicode() <= u'9') return true;
    if (c == u'+' || c == u'-') return true;
    return decimals && c == separators().decimal;
}

QChar decimalSeparator() {
    return separators().decimal;
}

QChar groupSeparator() {
    return separators().group;
}

// Both masks carry the flag 0, meaning that the raw value holds digits without punctuation. Case
// and surrounding blanks of the type don't matter.
QString personTypeMask(const QString& personType) {
    const QString t = personType.trimmed().toUpper();
    if (t == QLatin1String("F")) return QStringLiteral("999.999.999-99;0;_");
    if (t == QLatin1String("J")) return QStringLiteral("99.999.999/9999-99;0;_");
    return {};
}

// With "999.999.999-99;0;_", the raw text "1234" gives "123.4__.___-__". Characters are placed
// without checking them against the kind of position, and those beyond the last position are
// dropped.
QString formatMaskText(const QString& editMask, const QString& raw) {
    if (editMask.isEmpty()) return raw;
    if (raw.isEmpty()) return raw;
    // Split at unescaped ';': body, keep-literals flag, blank character.
    QStringList parts;
    QString cur;
    for (qsizetype k = 0; k < editMask.size(); ++k) {
        const QChar c = editMask.at(k);
        // The backslash is kept with its character, so that an escaped ';' doesn't split here and
        // is still written as a literal by the loop below.
        if (c == u'\\' && k + 1 < editMask.size()) {
            cur += c;
            cur += editMask.at(++k);
        } else if (c == u';') {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts << cur;
    QString body = parts.at(0);
    bool keepLiterals = true;
    QChar blank = u'_';
    // The flag and the blank are taken from the end, so any further ';' belongs to the body and is
    // put back.
    if (parts.size() >= 3) {
        keepLiterals = parts.at(parts.size() - 2).trimmed() != u"0";
        if (!parts.last().isEmpty()) blank = parts.last().at(0);
        body = parts.mid(0, parts.size() - 2).join(u';');
    } else if (parts.size() == 2) {
        keepLiterals = parts.at(1).trimmed() != u"0";
    }

    QString out;
    qsizetype i = 0;
    int caseMode = 0;  // 1 upper, -1 lower
    for (qsizetype k = 0; k < body.size(); ++k) {
        const QChar c = body.at(k);
        // In this switch, continue means the mask character is dealt with, while break goes on to
        // write it as a literal.
        switch (c.unicode()) {
            case '!':
                continue;
            case '>':
                caseMode = 1;
                continue;
            case '<':
                if (k + 1 < body.size() && body.at(k + 1) == u'>') {
                    ++k;
                    caseMode = 0;
                } else {
                    caseMode = -1;
                }
                continue;
            case '0':
            case '9':
            case '#':
            case 'A':
            case 'a':
            case 'L':
            case 'l':
            case 'C':
            case 'c':
                if (i < raw.size()) {
                    QChar ch = raw.at(i++);
                    if (caseMode > 0) ch = ch.toUpper();
                    if (caseMode < 0) ch = ch.toLower();
                    out += ch;
                } else {
                    out += blank;
                }
                continue;
            case '\\':
                if (k + 1 < body.size()) ++k;
                break;
            default:
                break;
        }
        const QChar lit = body.at(k);
        out += lit;
        // When the raw value carries its own literals, the matching one is stepped over, or it
        // would fill the next position as data.
        if (keepLiterals && i < raw.size() && raw.at(i) == lit) ++i;
    }
    return out;
}

}  // namespace ore::data
