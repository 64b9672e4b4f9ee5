/*
 * Gives typed and formatted access to one column of the row the data set has active. A field holds
 * settings but no data: reads find the physical row and the store column through the owner, and
 * writes, clear() and setText() included, end in setValue(). That is where the edit state is
 * checked and the value is converted, tested against the range, cut to size and stored. Display
 * and edit texts come from the text handler when one is set, otherwise from the formats, the edit
 * mask and built-in defaults.
 */
#include "field.h"

#include "clientdataset.h"
#include "clientdataset_p.h"
#include "format.h"

#include <cmath>

namespace ore::data {

namespace {

// Delphi-style date-time format ("dd/mm/yyyy hh:nn:ss") to Qt's; "mm" right after an hour means minutes.
QString qtDateFormat(const QString& f) {
    // Works on runs of the same letter, in either case. In "dd/mm/yyyy hh:nn" the "mm" comes
    // before any hour and becomes "MM", "hh" becomes Qt's 24-hour "HH", and "nn" becomes "mm".
    QString out;
    bool afterHour = false;
    for (qsizetype k = 0; k < f.size();) {
        const QChar c = f.at(k);
        qsizetype n = 1;
        while (k + n < f.size() && f.at(k + n).toLower() == c.toLower()) ++n;
        const QChar lc = c.toLower();
        if (lc == u'd' || lc == u'y' || lc == u's' || lc == u'z') {
            out += QString(n, lc);
            // Separators and seconds leave afterHour set, so the "mm" in "hh:mm" still means
            // minutes; a day, year or millisecond run ends that.
            if (lc != u's') afterHour = false;
        } else if (lc == u'h') {
            out += QString(n, u'H');
            afterHour = true;
        } else if (lc == u'n') {
            out += QString(n, u'm');
        } else if (lc == u'm') {
            out += QString(n, afterHour ? u'm' : u'M');
            afterHour = false;
        } else if (c == u'\'' || c == u'"') {
            // Text in either kind of quote goes unconverted into the single quotes Qt expects; a
            // missing closing quote takes the rest of the format.
            const qsizetype e = f.indexOf(c, k + 1);
            out += u'\'' + f.mid(k + 1, (e < 0 ? f.size() : e) - k - 1) + u'\'';
            k = e < 0 ? f.size() : e + 1;
            continue;
        } else {
            out += QString(n, c);
        }
        k += n;
    }
    return out;
}

QString defaultDateTimeText(const QDateTime& dt) {
    // Midnight is taken as a date without a time, so 00:00:00 is not shown.
    if (dt.time() == QTime(0, 0)) return dt.toString(QStringLiteral("dd/MM/yyyy"));
    return dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace

Field::Field(ClientDataSet& owner, QString name, FieldKind kind, int size)
    : m_owner(&owner), m_name(std::move(name)), m_kind(kind), m_size(size) {
    // Text kinds end up with a size above zero, which the padding in value() and the cut in
    // setValue() rely on.
    if (kind == FieldKind::String && m_size <= 0) m_size = 20;
    if (kind == FieldKind::Fixed && m_size <= 0) m_size = 1;
    if (kind != FieldKind::String && kind != FieldKind::Fixed) m_size = 0;
}

int Field::index() const {
    return m_owner->d->fieldIndex(this);
}

QString Field::displayLabel() const {
    return m_displayLabel.isEmpty() ? m_name : m_displayLabel;
}

int Field::displayWidth() const {
    if (m_displayWidth > 0) return m_displayWidth;
    switch (m_kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            return m_size;
        case FieldKind::Float:
        case FieldKind::Integer:
            return 10;
        case FieldKind::DateTime:
            return 18;
        case FieldKind::Boolean:
            return 5;
    }
    return 10;
}

QVariant Field::value() const {
    const auto& d = *m_owner->d;
    const int phys = d.activePhys();
    const int fi = index();
    // No active row, or a field the owner does not list, reads as null instead of failing.
    if (phys < 0 || fi < 0) return {};
    QVariant v = d.store->value(phys, d.colOf[size_t(fi)]);
    // A short Fixed value is padded when read: "AB" with size 4 gives "AB  ". Null stays null and
    // does not turn into blanks.
    if (m_kind == FieldKind::Fixed && v.isValid()) {
        QString s = v.toString();
        if (s.size() < m_size) s = s.leftJustified(m_size, u' ');
        return s;
    }
    return v;
}

bool Field::isNull() const {
    const auto& d = *m_owner->d;
    const int phys = d.activePhys();
    const int fi = index();
    if (phys < 0 || fi < 0) return true;
    return d.store->col(d.colOf[size_t(fi)]).isNull(phys);
}

void Field::setValue(const QVariant& v) {
    auto& d = *m_owner->d;
    // Edit state, conversion and range are checked before touch() and the write, so an error from
    // any of them leaves the cell unchanged.
    d.checkEditing();
    QVariant c = convertValue(m_kind, v, displayLabel());
    // Null skips the range and length steps, so clear() works for a field with a range too.
    if (c.isValid()) {
        if ((m_kind == FieldKind::Float || m_kind == FieldKind::Integer) && (m_min || m_max)) {
            const double x = c.toDouble();
            // Both bounds are inclusive: with 0 to 100, 100 is accepted and 100.5 throws.
            if ((m_min && x < *m_min) || (m_max && x > *m_max))
                throw DataError(
                    QStringLiteral("O valor %1 para o campo %2 está fora do intervalo permitido (%3 a %4).")
                        .arg(formatNumber(x), displayLabel(), m_min ? formatNumber(*m_min) : QString(),
                             m_max ? formatNumber(*m_max) : QString()));
        }
        // Long text is cut without an error: "ABCDEF" in a field of size 4 is stored as "ABCD".
        if ((m_kind == FieldKind::String || m_kind == FieldKind::Fixed) && m_size > 0) {
            const QString s = c.toString();
            if (s.size() > m_size) c = s.left(m_size);
        }
    }
    const int col = d.colOf[size_t(index())];
    d.touch(col);
    d.mutableCol(col).set(d.editPhys, c);
    d.editModified = true;
    if (d.on() && d.cursor >= 0) Q_EMIT m_owner->rowChanged(d.cursor);
}

void Field::clear() {
    setValue(QVariant());
}

QString Field::asString() const {
    if (isNull()) return {};
    const QVariant v = value();
    switch (m_kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            return v.toString();
        case FieldKind::Float:
            return formatNumber(v.toDouble());
        case FieldKind::Integer:
            return QString::number(v.toLongLong());
        case FieldKind::DateTime:
            return defaultDateTimeText(v.toDateTime());
        case FieldKind::Boolean:
            return v.toBool() ? QStringLiteral("Verdadeiro") : QStringLiteral("Falso");
    }
    return {};
}

double Field::asFloat() const {
    if (isNull()) return 0;
    const QVariant v = value();
    switch (m_kind) {
        case FieldKind::Float:
        case FieldKind::Integer:
            return v.toDouble();
        case FieldKind::Boolean:
            return v.toBool() ? 1 : 0;
        case FieldKind::String:
        case FieldKind::Fixed: {
            double d = 0;
            if (parseFloat(v.toString(), &d)) return d;
            break;
        }
        // A date has no numeric reading and ends in the error below, like text that parseFloat()
        // refuses.
        case FieldKind::DateTime:
            break;
    }
    throw DataError(QStringLiteral("'%1' não é um valor numérico válido para o campo %2.")
                        .arg(asString(), displayLabel()));
}

qint64 Field::asInteger() const {
    if (isNull()) return 0;
    // Integer cells skip the detour through double, which cannot hold every qint64 exactly. Other
    // kinds are rounded with halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (m_kind == FieldKind::Integer) return value().toLongLong();
    return qint64(std::llround(asFloat()));
}

QDateTime Field::asDateTime() const {
    if (isNull()) return {};
    if (m_kind == FieldKind::DateTime) return value().toDateTime();
    return convertValue(FieldKind::DateTime, value(), displayLabel()).toDateTime();
}

bool Field::asBoolean() const {
    if (isNull()) return false;
    switch (m_kind) {
        case FieldKind::Boolean:
            return value().toBool();
        case FieldKind::Float:
        case FieldKind::Integer:
            return value().toDouble() != 0;
        default:
            return convertValue(FieldKind::Boolean, value(), displayLabel()).toBool();
    }
}

static QString formattedText(const Field& f, bool display) {
    if (f.isNull()) return {};
    switch (f.kind()) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const QString s = f.asString();
            return display && !f.editMask().isEmpty() ? formatMaskText(f.editMask(), s) : s;
        }
        case FieldKind::Float:
        case FieldKind::Integer: {
            // The edit text falls back to the display format when no edit format is set; the
            // display text does not look at the edit format.
            const QString& fmt = (display || f.editFormat().isEmpty()) ? f.displayFormat() : f.editFormat();
            if (fmt.isEmpty()) return f.asString();
            return formatFloat(fmt, f.asFloat());
        }
        case FieldKind::DateTime: {
            const QString& fmt = (display || f.editFormat().isEmpty()) ? f.displayFormat() : f.editFormat();
            if (fmt.isEmpty()) return f.asString();
            return f.asDateTime().toString(qtDateFormat(fmt));
        }
        case FieldKind::Boolean:
            return f.asString();
    }
    return {};
}

QString Field::displayText() const {
    // The handler replaces all formatting and is asked even when the value is null. It takes a
    // non-const sender, hence the const_cast.
    if (m_onGetText) return m_onGetText(const_cast<Field&>(*this), true);
    return formattedText(*this, true);
}

QString Field::text() const {
    if (m_onGetText) return m_onGetText(const_cast<Field&>(*this), false);
    return formattedText(*this, false);
}

void Field::setText(const QString& t) {
    // Blanks alone mean null for numbers, dates and booleans, but are kept as content in a text
    // field, where just an empty string becomes null.
    if (t.trimmed().isEmpty() && m_kind != FieldKind::String && m_kind != FieldKind::Fixed) {
        clear();
        return;
    }
    if (t.isEmpty()) {
        clear();
        return;
    }
    switch (m_kind) {
        case FieldKind::Float:
        case FieldKind::Integer: {
            double d = 0;
            if (!parseFloat(t, &d))
                throw DataError(
                    QStringLiteral("'%1' não é um valor válido para o campo %2.").arg(t, displayLabel()));
            if (m_kind == FieldKind::Integer) {
                // "12,0" passes as 12, while "12,5" is refused rather than rounded.
                if (d != std::trunc(d))
                    throw DataError(QStringLiteral("'%1' não é um valor inteiro válido para o campo %2.")
                                        .arg(t, displayLabel()));
                setValue(qint64(d));
            } else {
                setValue(d);
            }
            return;
        }
        case FieldKind::DateTime: {
            QVariant v;
            // The converter's message is replaced by one that quotes the typed text. setValue()
            // stays outside the try, so its own errors keep their wording.
            try {
                v = convertValue(FieldKind::DateTime, t, displayLabel());
            } catch (const DataError&) {
                throw DataError(
                    QStringLiteral("'%1' não é uma data válida para o campo %2.").arg(t, displayLabel()));
            }
            setValue(v);
            return;
        }
        default:
            setValue(t);
    }
}

bool Field::isValidChar(QChar c) const {
    // Judges one character without its position; whether the whole text is a number is decided in
    // setText().
    switch (m_kind) {
        case FieldKind::Float:
            return isNumberChar(c, true);
        case FieldKind::Integer:
            return isNumberChar(c, false);
        default:
            return true;
    }
}

}  // namespace ore::data
