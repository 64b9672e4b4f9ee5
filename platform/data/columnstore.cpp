/*
 * Holds table cells column by column: numbers and date-times in plain vectors, null flags apart,
 * and text as 32-bit slots that either contain up to three bytes or point into the column's byte
 * arena. convertValue brings a value to the form of a field kind or throws DataError; Column::set
 * and append take values already in that form. Date-times are kept as wall-clock milliseconds
 * since 1970, without a zone. Replaced text stays in the arena, counted as garbage, until compact
 * copies the live texts over. ColumnStore can share columns with other holders and copies a shared
 * one before writing to it.
 */
#include "columnstore.h"

#include "format.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ore::data {

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kJulianDayOfEpoch = 2440588;

// Rounds towards minus infinity where plain division rounds towards zero. floorDiv(-1, 86400000)
// is -1, not 0, so a moment before 1970 falls on the right day and leaves a non-negative time of
// day.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
qint64 daysFromCivil(int y, int m, int d) {
    // January and February count with the year before, so that a leap day is the last day of its
    // year and shifts no later month.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 is 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. For z = -1: era 4, doe 135079, yoe 369, doy 305, mp 9, which gives
// 1969-12-31.
void civilFromDays(qint64 z, int* y, int* m, int* d) {
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365; without that the last days of a leap
    // year would land in the next year.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

// Indexes the table with m - 1, so m must be 1 to 12; parseIsoDateTime tests the month before it
// calls this.
int daysInMonth(int y, int m) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return dm[m - 1];
}

// Reads exactly n decimal digits at pos; signs and blanks are refused. Running past the end gives
// false, and *out is written only on success.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
        const char c = s[pos + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// Fills the field from its last digit backwards, padding with zeros, and moves p behind it. A
// value wider than the field would lose its leading digits, hence the year check in
// writeIsoDateTime.
void put(char*& p, int v, int width) {
    for (int k = width - 1; k >= 0; --k) {
        p[k] = char('0' + v % 10);
        v /= 10;
    }
    p += width;
}

QString label(const QString& l) {
    return l;
}

// Never returns, so the cases of convertValue can end with it in place of a return.
[[noreturn]] void badValue(const QVariant& v, const QString& fieldLabel) {
    throw DataError(
        QStringLiteral("O valor '%1' não é válido para o campo %2.").arg(v.toString(), label(fieldLabel)));
}

}  // namespace

// Takes the date and time as displayed and ignores the zone, so the stored number does not depend
// on the machine's time zone.
qint64 msecsFromDateTime(const QDateTime& dt) {
    return msecsFromWallClock(dt.date(), dt.time());
}

// An invalid time counts as midnight. The date must be valid; convertValue turns an invalid one
// into null beforehand.
qint64 msecsFromWallClock(QDate d, QTime t) {
    return (d.toJulianDay() - kJulianDayOfEpoch) * kMsPerDay + (t.isValid() ? t.msecsSinceStartOfDay() : 0);
}

QDateTime wallClockDateTime(const QDate& date, const QTime& time) {
    QDateTime dt(date, time);
    // Where the local zone skips the hour (daylight-saving time began at midnight in Brazil until
    // 2019) QDateTime(date, time) is invalid and would show nothing: keep the wall clock at the
    // offset from before the gap.
    if (!dt.isValid() && date.isValid() && time.isValid())
        dt = QDateTime(date, time, Qt::OffsetFromUTC, QDateTime(date.addDays(-1), time).offsetFromUtc());
    return dt;
}

QDateTime dateTimeFromMsecs(qint64 ms) {
    // With floorDiv the rest stays within 0 to 86399999. For ms = -1, days is -1 and the rest
    // 86399999, which is 1969-12-31 23:59:59.999.
    const qint64 days = floorDiv(ms, kMsPerDay);
    const int rest = int(ms - days * kMsPerDay);
    return wallClockDateTime(QDate::fromJulianDay(days + kJulianDayOfEpoch),
                             QTime::fromMSecsSinceStartOfDay(rest));
}

// Outside the strict form, accepts a date alone or followed by 'T' or a blank and HH:mm, then
// optional seconds, then an optional fraction of one to three digits. *ms is written only on
// success.
bool parseIsoDateTime(std::string_view s, qint64* ms, DateForm form) {
    int y, mo, d, h = 0, mi = 0, se = 0, z = 0;
    // Strict admits just the 19 characters of yyyy-MM-ddTHH:mm:ss, so neither a bare date nor a
    // fraction passes.
    if (form == DateForm::Strict && (s.size() != 19 || s[10] != 'T')) return false;
    // The size test has to stay ahead of s[4] and s[7], which would otherwise be read beyond the
    // end of a short text.
    if (!digits(s, 0, 4, &y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, &mo) || s[7] != '-' ||
        !digits(s, 8, 2, &d))
        return false;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return false;
    size_t p = 10;
    if (p < s.size()) {
        if ((s[p] != 'T' && s[p] != ' ') || !digits(s, p + 1, 2, &h) || s.size() < p + 6 || s[p + 3] != ':' ||
            !digits(s, p + 4, 2, &mi))
            return false;
        p += 6;
        if (p < s.size()) {
            if (s[p] != ':' || !digits(s, p + 1, 2, &se)) return false;
            p += 3;
            if (p < s.size()) {
                if (s[p] != '.') return false;
                size_t n = s.size() - p - 1;
                if (n < 1 || n > 3 || !digits(s, p + 1, n, &z)) return false;
                // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500,
                // ".25" becomes 250.
                for (size_t k = n; k < 3; ++k) z *= 10;
                p = s.size();
            }
        }
        // Hour 24 and second 60 are refused, so the time part never carries into the next day.
        if (h > 23 || mi > 59 || se > 59) return false;
    }
    *ms = daysFromCivil(y, mo, d) * kMsPerDay + ((h * 60 + mi) * 60 + se) * 1000LL + z;
    return true;
}

// Writes at most 23 characters and no terminator, and returns the count; out must have room for
// them.
int writeIsoDateTime(qint64 ms, char* out) {
    const qint64 days = floorDiv(ms, kMsPerDay);
    int rest = int(ms - days * kMsPerDay);
    int y, m, d;
    civilFromDays(days, &y, &m, &d);
    char* p = out;
    // The year has four digits in the text. A year outside 1 to 9999 would come out of put() as a
    // different one.
    if (y < 1 || y > 9999)
        throw DataError(
            QStringLiteral("Data fora do intervalo que se transmite (anos 0001 a 9999): ano %1.").arg(y));
    put(p, y, 4);
    *p++ = '-';
    put(p, m, 2);
    *p++ = '-';
    put(p, d, 2);
    *p++ = 'T';
    const int z = rest % 1000;
    rest /= 1000;
    put(p, rest / 3600, 2);
    *p++ = ':';
    put(p, rest / 60 % 60, 2);
    *p++ = ':';
    put(p, rest % 60, 2);
    // Milliseconds appear only when not zero, so a whole second gives the 19-character form that
    // DateForm::Strict accepts.
    if (z) {
        *p++ = '.';
        put(p, z, 3);
    }
    return int(p - out);
}

QString isoDateTime(qint64 ms) {
    char buf[32];
    return QString::fromLatin1(buf, writeIsoDateTime(ms, buf));
}

// Returns an invalid QVariant for null, otherwise a value of the type that Column::set reads for
// this kind. What cannot be represented throws DataError naming the field, so nothing is silently
// rounded or cut.
QVariant convertValue(FieldKind kind, const QVariant& v, const QString& fieldLabel) {
    if (!v.isValid() || v.isNull()) return {};
    const int type = v.metaType().id();
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            if (type == QMetaType::QString) return v;
            if (type == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
            if (type == QMetaType::Double || type == QMetaType::Float) return formatNumber(v.toDouble());
            // Dates put into a text field become ISO text of their wall clock, which also means
            // that a year outside 1 to 9999 throws here.
            if (type == QMetaType::QDateTime) return isoDateTime(msecsFromDateTime(v.toDateTime()));
            if (v.canConvert<QString>()) return v.toString();
            badValue(v, fieldLabel);
        case FieldKind::Float: {
            double d = 0;
            bool ok = false;
            switch (type) {
                case QMetaType::Double:
                case QMetaType::Float:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                case QMetaType::Long:
                case QMetaType::ULong:
                case QMetaType::Short:
                case QMetaType::UShort:
                    d = v.toDouble(&ok);
                    break;
                case QMetaType::QString:
                    ok = parseFloat(v.toString(), &d);
                    break;
                default:
                    break;
            }
            // A type not listed above, Bool among them, leaves ok false and is refused, as are NaN
            // and infinity.
            if (!ok || !std::isfinite(d)) badValue(v, fieldLabel);
            return d;
        }
        case FieldKind::Integer: {
            bool ok = false;
            qint64 n = 0;
            switch (type) {
                case QMetaType::Double:
                case QMetaType::Float: {
                    const double d = v.toDouble();
                    // Only whole numbers are accepted: 3.0 gives 3, while 2.5 is an error. The
                    // limit 9.2e18 lies just under 2^63, the end of the qint64 range.
                    ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18;
                    n = qint64(d);
                    break;
                }
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::Long:
                case QMetaType::ULong:
                case QMetaType::Short:
                case QMetaType::UShort:
                case QMetaType::Bool:
                    n = v.toLongLong(&ok);
                    break;
                case QMetaType::ULongLong:
                    // A larger unsigned value would turn negative in the conversion to qint64.
                    ok = v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
                    n = qint64(v.toULongLong());
                    break;
                case QMetaType::QString: {
                    double d = 0;
                    // The exact integer reading comes first, because a double cannot hold every
                    // integer above 2^53: "9007199254740993" keeps its last digit this way.
                    // parseFloat is the second attempt, for whole numbers written in another form.
                    n = v.toString().trimmed().toLongLong(&ok);
                    if (!ok && parseFloat(v.toString(), &d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
                        ok = true;
                        n = qint64(d);
                    }
                    break;
                }
                default:
                    break;
            }
            if (!ok) badValue(v, fieldLabel);
            return n;
        }
        case FieldKind::DateTime: {
            if (type == QMetaType::QDateTime) {
                // A local time in a zone's gap is an invalid QDateTime that still holds its wall clock.
                const QDateTime dt = v.toDateTime();
                // No date at all means null rather than an error. The test is on the date part,
                // since dt.isValid() would also reject a wall clock inside a zone's gap.
                if (!dt.date().isValid()) return {};
                const int y = dt.date().year();
                // The same range that writeIsoDateTime can write, so a stored date does not fail
                // later when it is turned into text.
                if (y < 1 || y > 9999) badValue(v, fieldLabel);
                return dt;
            }
            if (type == QMetaType::QDate) {
                const QDate d = v.toDate();
                if (!d.isValid()) return {};
                if (d.year() < 1 || d.year() > 9999) badValue(v, fieldLabel);
                return wallClockDateTime(d, QTime(0, 0));
            }
            if (type == QMetaType::QString) {
                const QByteArray s = v.toString().trimmed().toUtf8();
                qint64 ms = 0;
                // Blank text clears the field instead of raising an error.
                if (s.isEmpty()) return {};
                if (parseIsoDateTime(std::string_view(s.constData(), size_t(s.size())), &ms))
                    return dateTimeFromMsecs(ms);
                // "dd/MM/yyyy", optionally followed by "HH:mm" or "HH:mm:ss".
                const QString text = QString::fromUtf8(s);
                const QDate d = QDate::fromString(text.section(u' ', 0, 0), u"dd/MM/yyyy");
                const QString timeText = text.section(u' ', 1);
                QTime t(0, 0);
                // Without a time the midnight set above stands. A time that matches neither form
                // leaves t invalid, so "03/04/2020 25:00" is refused and does not become midnight.
                if (!timeText.isEmpty()) {
                    t = QTime::fromString(timeText, u"HH:mm:ss");
                    if (!t.isValid()) t = QTime::fromString(timeText, u"HH:mm");
                }
                if (d.isValid() && t.isValid()) return wallClockDateTime(d, t);
            }
            badValue(v, fieldLabel);
        }
        case FieldKind::Boolean:
            if (type == QMetaType::Bool) return v;
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double) {
                const double d = v.toDouble();
                // Other numbers, such as 2, fall through to badValue; they do not count as true.
                if (d == 0 || d == 1) return d == 1;
            }
            if (type == QMetaType::QString) {
                const QString s = v.toString().trimmed().toLower();
                // The words a person types, and the letters the databases keep ("S"/"N", "T"/"F").
                if (s == u"true" || s == u"verdadeiro" || s == u"sim" || s == u"s" || s == u"t" || s == u"1")
                    return true;
                if (s == u"false" || s == u"falso" || s == u"não" || s == u"nao" || s == u"n" || s == u"f" ||
                    s == u"0")
                    return false;
            }
            badValue(v, fieldLabel);
    }
    badValue(v, fieldLabel);
}

// ---------------------------------------------------------------------------------------------

QVariant Column::value(int r) const {
    // The null flag decides before the cell is read, because a null numeric cell may still hold
    // its earlier number.
    if (nulls[size_t(r)]) return {};
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const std::string_view s = str(r);
            return QString::fromUtf8(s.data(), qsizetype(s.size()));
        }
        case FieldKind::Float:
            return f[size_t(r)];
        case FieldKind::Integer:
            return i[size_t(r)];
        case FieldKind::DateTime:
            return dateTimeFromMsecs(i[size_t(r)]);
        case FieldKind::Boolean:
            return bool(b[size_t(r)]);
    }
    return {};
}

namespace {

// Appends s to an arena behind its varint length; returns its offset.
quint32 appendToArena(std::string& arena, std::string_view s) {
    const size_t at = arena.size();
    // An offset must stay below kInline, whose bit in a slot marks text held in the slot itself.
    // The 5 is the longest length prefix.
    if (at + s.size() + 5 >= Column::kInline)
        throw DataError(QStringLiteral("Texto demais em uma coluna do conjunto de dados."));
    char head[5];
    int n = 0;
    size_t len = s.size();
    // Seven bits at a time, lowest first, with 0x80 set on each byte that has a successor: a
    // length of 300 is stored as AC 02.
    do {
        head[n] = char(len & 0x7f);
        len >>= 7;
        if (len) head[n] = char(head[n] | 0x80);
        ++n;
    } while (len);
    // The resize may move the arena, so data() is taken afterwards, and s must not point into this
    // same arena.
    arena.resize(at + size_t(n) + s.size());
    char* p = arena.data() + at;
    std::memcpy(p, head, size_t(n));
    std::memcpy(p + n, s.data(), s.size());
    return quint32(at);
}

// Must be a power of two: sharedSlot picks the entry with the mask kRecentTexts - 1.
constexpr size_t kRecentTexts = 4096;
// A column that finds few of its texts again while its first ones come in (numbers of their own,
// names) stops looking.
constexpr quint32 kTrialTexts = 2048;

// A cheap hash of a text of 4 bytes or more: its first and last 8 (or 4) bytes and its length.
size_t textHash(std::string_view s) {
    // Under 8 bytes the two 4-byte reads may overlap, which is why 4 bytes are the minimum. Texts
    // that differ only in the middle collide; sharedSlot compares the whole text, so a collision
    // merely costs a missed sharing.
    quint64 a = 0, b = 0;
    if (s.size() >= 8) {
        std::memcpy(&a, s.data(), 8);
        std::memcpy(&b, s.data() + s.size() - 8, 8);
    } else {
        quint32 x, y;
        std::memcpy(&x, s.data(), 4);
        std::memcpy(&y, s.data() + s.size() - 4, 4);
        a = x;
        b = y;
    }
    quint64 h = (a * 0x9E3779B97F4A7C15ull) ^ (b + s.size());
    h *= 0xC2B2AE3D27D4EB4Full;
    return size_t(h >> 40);
}

}  // namespace

quint32 Column::makeSlot(std::string_view s) {
    if (s.size() <= 3) {
        // Length in bits 24 and 25, bytes from the lowest upwards: "ab" becomes kInline |
        // 0x02006261. The empty text is kInline alone.
        quint32 slot = kInline | quint32(s.size()) << 24;
        // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and
        // overwrite the length and the flag.
        for (size_t k = 0; k < s.size(); ++k) slot |= quint32(static_cast<unsigned char>(s[k])) << (8 * k);
        return slot;
    }
    return appendToArena(arena, s);
}

// Returns the offset of an equal text if the recent table still knows it, otherwise appends the
// text. Each table entry remembers one text, so a later text with the same hash displaces it.
quint32 Column::sharedSlot(std::string_view s) {
    if (s.size() <= 3) return makeSlot(s);
    if (trial < 0) return appendToArena(arena, s);
    if (recent.empty()) recent.assign(kRecentTexts, 0);
    quint32& seen = recent[textHash(s) & (kRecentTexts - 1)];
    // Entries hold offset + 1, which leaves 0 free to mean empty although 0 is a valid offset.
    if (seen && textAt(arena, seen - 1) == s) {
        if (trial < int(kTrialTexts)) ++hits;
        return seen - 1;
    }
    // trial counts the texts not found. When it reaches 2048 with fewer than 256 hits, sharing
    // ends for this column and trial becomes -1; otherwise it stays at 2048 and sharing goes on
    // without counting.
    if (trial < int(kTrialTexts) && ++trial == int(kTrialTexts) && hits * 8 < kTrialTexts) {
        trial = -1;
        // This releases the memory that seen refers to, so the branch has to return without
        // writing to seen.
        recent.clear();
        recent.shrink_to_fit();
        return appendToArena(arena, s);
    }
    const quint32 at = appendToArena(arena, s);
    seen = at + 1;
    return at;
}

// Arena bytes a row gives up when its slot is replaced; an inline slot has none. Texts from 16384
// bytes on are charged the longest prefix, as the sum only has to be an estimate.
static size_t slotBytes(const Column& c, int r) {
    if (c.refs[size_t(r)] & Column::kInline) return 0;
    const size_t n = c.str(r).size();
    return n + (n < 128 ? 1 : n < 16384 ? 2 : 5);
}

void Column::setString(int r, std::string_view s) {
    // The old slot must be measured before it is overwritten. A text shared by several rows is
    // charged each time one of them leaves it, so garbage can exceed the bytes really dead.
    garbage += slotBytes(*this, r);
    refs[size_t(r)] = makeSlot(s);
    // Both limits must be passed: an arena of 200000 bytes is compacted once garbage exceeds
    // 100000, and a small one is left alone. setNull and remove only add to garbage; the
    // compaction waits for a later setString.
    if (garbage > 65536 && garbage > arena.size() / 2) compact();
}

void Column::setNull(int r) {
    const size_t ri = size_t(r);
    nulls.set(ri, true);
    if (isString()) {
        garbage += slotBytes(*this, r);
        // The inline slot keeps the dropped text from being charged a second time and from being
        // copied as live by compact.
        refs[ri] = kInline;
    }
}

void Column::set(int r, const QVariant& v) {
    if (!v.isValid()) {
        setNull(r);
        return;
    }
    const size_t ri = size_t(r);
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const QByteArray u = v.toString().toUtf8();
            setString(r, std::string_view(u.constData(), size_t(u.size())));
            break;
        }
        case FieldKind::Float:
            f[ri] = v.toDouble();
            break;
        case FieldKind::Integer:
            i[ri] = v.toLongLong();
            break;
        case FieldKind::DateTime:
            i[ri] = msecsFromDateTime(v.toDateTime());
            break;
        case FieldKind::Boolean:
            b[ri] = v.toBool() ? 1 : 0;
            break;
    }
    // setString leaves the null flag alone, so it is cleared here for text as well as for the
    // other kinds.
    nulls.set(ri, false);
}

// Both columns must be of the same kind, since the source vector is chosen by this column's kind.
void Column::copyCell(int r, const Column& src, int sr) {
    if (src.isNull(sr)) {
        if (!isNull(r)) setNull(r);
        return;
    }
    const size_t ri = size_t(r), si = size_t(sr);
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            // An inline slot carries its text and can be copied as it is. Any other slot is an
            // offset into the source's arena and means nothing here, so the text itself is stored
            // again, unless the cell already holds it.
            const quint32 slot = src.refs[si];
            if (slot & kInline) {
                garbage += slotBytes(*this, r);
                refs[ri] = slot;
            } else if (isNull(r) || str(r) != src.str(sr)) {
                setString(r, src.str(sr));
            }
            break;
        }
        case FieldKind::Float:
            f[ri] = src.f[si];
            break;
        case FieldKind::Integer:
        case FieldKind::DateTime:
            i[ri] = src.i[si];
            break;
        case FieldKind::Boolean:
            b[ri] = src.b[si];
            break;
    }
    nulls.set(ri, false);
}

bool Column::sameCell(int r, const Column& other, int orow) const {
    const bool n = isNull(r);
    // With a null on either side the cells are equal only if both are null; an empty text
    // therefore differs from null.
    if (n || other.isNull(orow)) return n == other.isNull(orow);
    const size_t ri = size_t(r), oi = size_t(orow);
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            return str(r) == other.str(orow);
        case FieldKind::Float:
            return f[ri] == other.f[oi];
        case FieldKind::Integer:
        case FieldKind::DateTime:
            return i[ri] == other.i[oi];
        case FieldKind::Boolean:
            return b[ri] == other.b[oi];
    }
    return false;
}

void Column::appendNull() {
    // Flags and cells grow together, because one row number indexes both.
    nulls.push_back(true);
    withCells([](auto& v) { v.push_back(emptyCell<std::decay_t<decltype(v)>>()); });
}

void Column::appendString(std::string_view s) {
    nulls.push_back(false);
    // Looks for an equal recent text to share; append(QVariant) goes through setString instead and
    // stores longer texts anew.
    refs.push_back(sharedSlot(s));
}

void Column::append(const QVariant& v) {
    appendNull();
    if (v.isValid()) set(size() - 1, v);
}

void Column::insertNull(int r) {
    nulls.insert(size_t(r), true);
    withCells([r](auto& v) { v.insert(v.begin() + r, emptyCell<std::decay_t<decltype(v)>>()); });
}

void Column::remove(int r) {
    nulls.erase(size_t(r));
    // slotBytes reads the row's slot, so this must come before the cells are erased.
    if (isString()) garbage += slotBytes(*this, r);
    withCells([r](auto& v) { v.erase(v.begin() + r); });
}

void Column::reserve(size_t rows) {
    nulls.reserve(rows);
    withCells([rows](auto& v) { v.reserve(rows); });
}

namespace {
// Gives back spare capacity only when it is worth a copy.
template <typename V>
void trim(V& v) {
    // With 800 elements, capacity up to 964 is kept; beyond that the vector is reallocated to fit.
    if (v.capacity() > v.size() + v.size() / 8 + 64) v.shrink_to_fit();
}
}  // namespace

void Column::shrink() {
    // Only the look-up table goes. A later sharedSlot starts an empty one and no longer finds the
    // texts stored so far, whose slots stay valid.
    recent.clear();
    recent.shrink_to_fit();
    nulls.shrink_to_fit();
    trim(f);
    trim(i);
    trim(b);
    trim(refs);
    trim(arena);
}

void Column::reserveBytes(size_t bytes) {
    arena.reserve(bytes);
}

// Rows that shared a text share it again afterwards: each live text is copied once.
void Column::compact() {
    std::string fresh;
    // garbage may be larger than the arena because shared texts are charged more than once; the
    // min keeps the unsigned subtraction from wrapping.
    fresh.reserve(arena.size() - std::min(garbage, arena.size()));
    std::unordered_map<quint32, quint32> moved;  // old offset -> new
    for (quint32& slot : refs) {
        if (slot & kInline) continue;
        // The first slot with a given offset copies the text; later ones find the new offset in
        // the map, which preserves the sharing.
        const auto [it, first] = moved.try_emplace(slot, 0);
        if (first) it->second = appendToArena(fresh, textAt(arena, slot));
        slot = it->second;
    }
    arena.swap(fresh);
    garbage = 0;
    // The remembered offsets belong to the old arena and would lead to wrong texts in the new one.
    recent.clear();
}

size_t Column::memoryBytes() const {
    return nulls.capacity() / 8 + f.capacity() * sizeof(double) + i.capacity() * sizeof(qint64) +
           b.capacity() + refs.capacity() * sizeof(quint32) + arena.capacity() +
           recent.capacity() * sizeof(quint32) + sizeof(Column);
}

// Builds a new column from the given rows in the given order; a row may occur more than once.
// Texts pass through appendString, so the copy has an arena of its own, without this column's
// garbage.
std::shared_ptr<Column> Column::select(const std::vector<int>& rows) const {
    auto c = std::make_shared<Column>(kind);
    c->reserve(rows.size());
    for (int r : rows) {
        if (nulls[size_t(r)]) {
            c->appendNull();
            continue;
        }
        switch (kind) {
            case FieldKind::String:
            case FieldKind::Fixed:
                c->appendString(str(r));
                break;
            case FieldKind::Float:
                c->appendDouble(f[size_t(r)]);
                break;
            case FieldKind::Integer:
            case FieldKind::DateTime:
                c->appendInt(i[size_t(r)]);
                break;
            case FieldKind::Boolean:
                c->appendBool(b[size_t(r)] != 0);
                break;
        }
    }
    c->recent.clear();
    c->recent.shrink_to_fit();
    return c;
}

// ---------------------------------------------------------------------------------------------

ColumnStore::ColumnStore(const QList<PacketField>& f) : fields(f) {
    cols.reserve(size_t(f.size()));
    for (const PacketField& pf : f) cols.push_back(std::make_shared<Column>(pf.kind));
}

// Every write to a column has to go through here: a column with another holder is cloned first, so
// that holder keeps its values. Fetch the reference again after sharing the column, as an older
// one would write into the shared copy.
Column& ColumnStore::mutableCol(int c) {
    auto& p = cols[size_t(c)];
    if (p.use_count() > 1) p = std::make_shared<Column>(*p);
    return *p;
}

QVariantList ColumnStore::row(int r) const {
    QVariantList out;
    out.reserve(qsizetype(cols.size()));
    for (const auto& c : cols) out.append(c->value(r));
    return out;
}

void ColumnStore::appendRow(const QVariantList& converted) {
    // QList::value gives an invalid QVariant beyond the end, so a list shorter than the columns
    // leaves the remaining cells null.
    for (int c = 0; c < int(cols.size()); ++c) mutableCol(c).append(converted.value(c));
    ++rows;
}

// Inserts a row of nulls before r; r equal to rows adds it at the end. Later rows move up by one,
// so row numbers held elsewhere must be shifted by the caller.
void ColumnStore::insertRow(int r) {
    for (int c = 0; c < int(cols.size()); ++c) mutableCol(c).insertNull(r);
    ++rows;
}

void ColumnStore::removeRow(int r) {
    for (int c = 0; c < int(cols.size()); ++c) mutableCol(c).remove(r);
    --rows;
}

void ColumnStore::shrink() {
    // Shared columns are skipped: going through mutableCol would clone them and use more memory
    // instead of less.
    for (int c = 0; c < int(cols.size()); ++c)
        if (cols[size_t(c)].use_count() == 1) cols[size_t(c)]->shrink();
}

size_t ColumnStore::memoryBytes() const {
    size_t n = sizeof(ColumnStore);
    // A shared column counts in full in each store that holds it, so totals over several stores
    // can exceed the memory in use.
    for (const auto& c : cols) n += c->memoryBytes();
    return n;
}

}  // namespace ore::data
