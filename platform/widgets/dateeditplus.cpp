#include "dateeditplus.h"

#include "accessibility.h"

#include <data/errors.h>
#include <data/format.h>

#include <QEvent>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace ore::widgets {

namespace {
const QString kFormat = QStringLiteral("dd/MM/yyyy");

// Relative luminance and contrast ratio as the accessibility guidelines define them; 4.5 is what
// they ask of body text.
constexpr double kReadableContrast = 4.5;

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool sameHue(const QColor& a, const QColor& b) {
    if (a.hslHue() < 0 || b.hslHue() < 0) return false;
    const int d = std::abs(a.hslHue() - b.hslHue());
    return std::min(d, 360 - d) <= 40;
}

}  // namespace

TDateEditPlus::TDateEditPlus(QWidget* parent) : QLineEdit(parent) {
    installAccessibleEdits();
    setInputMask(QStringLiteral("99/99/9999; "));
    QLineEdit::setText(QString());
    m_validColor = palette().color(QPalette::Text);
    connect(this, &QLineEdit::textChanged, this, [this] { updateLook(); });
}

void TDateEditPlus::setValidDateColor(const QColor& c) {
    m_validColor = c;
    updateLook();
}

void TDateEditPlus::setNomeSemana(const QStringList& names) {
    m_weekdays = names;
    updateLook();
}

// The colour the screen asked for where it reads on the edit's background (blue on a light palette);
// elsewhere the palette's own colour of that hue (its link colour, a light blue on a dark palette),
// or the asked colour made lighter or darker until it reads.
QColor TDateEditPlus::shownValidDateColor() const {
    const QColor base = palette().color(QPalette::Base);
    if (contrast(m_validColor, base) >= kReadableContrast) return m_validColor;
    const QColor link = palette().color(QPalette::Link);
    if (sameHue(link, m_validColor) && contrast(link, base) >= kReadableContrast) return link;
    const bool darkBase = luminance(base) < 0.18;
    QColor c = m_validColor.toHsl();
    for (int l = c.lightness(); l >= 0 && l <= 255; l += darkBase ? 5 : -5) {
        c.setHsl(c.hslHue(), c.hslSaturation(), l);
        if (contrast(c, base) >= kReadableContrast) return c.toRgb();
    }
    return palette().color(QPalette::Text);
}

QString TDateEditPlus::text() const {
    const QString shown = displayText();
    for (const QChar c : shown)
        if (c.isDigit()) return shown;
    return QString();
}

void TDateEditPlus::setText(const QString& text) {
    const QDate d = QDate::fromString(text.trimmed(), kFormat);
    QLineEdit::setText(d.isValid() ? d.toString(kFormat) : text);
}

void TDateEditPlus::setDate(const QDate& date) {
    QLineEdit::setText(date.isValid() ? date.toString(kFormat) : QString());
}

void TDateEditPlus::clear() {
    QLineEdit::setText(QString());
}

QDateTime TDateEditPlus::GetDate() const {
    const QString t = text();
    if (t.isEmpty()) return {};
    const QDate d = QDate::fromString(t, kFormat);
    if (!d.isValid()) return {};
    return ore::data::wallClockDateTime(d, m_saveTime ? QTime::currentTime() : QTime(0, 0));
}

void TDateEditPlus::CheckValidDate() {
    const QString t = text();
    if (t.isEmpty() || QDate::fromString(t, kFormat).isValid()) return;
    setFocus(Qt::OtherFocusReason);
    throw ore::Error(QStringLiteral("'%1' não é uma data válida.").arg(t));
}

// Typing fills the mask from where the caret stands; a caret left past the first blank by a click
// would spread the digits over the wrong places ("17012027" becoming " 1/70/1202").
void TDateEditPlus::caretToFirstBlank() {
    if (hasSelectedText()) return;
    const QString shown = displayText();
    for (int i = 0; i < shown.size(); ++i) {
        if (shown.at(i) != QLatin1Char(' ')) continue;
        if (cursorPosition() > i) setCursorPosition(i);
        return;
    }
}

void TDateEditPlus::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    caretToFirstBlank();
}

void TDateEditPlus::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    caretToFirstBlank();
}

void TDateEditPlus::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    caretToFirstBlank();
}

void TDateEditPlus::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // A new palette (a dark one, say) may make the valid-date colour unreadable on its background.
    if (event->type() == QEvent::PaletteChange && !m_restyling) updateLook();
}

void TDateEditPlus::updateLook() {
    const QDate d = QDate::fromString(text(), kFormat);
    QPalette p = palette();
    p.setColor(QPalette::Text, d.isValid() ? shownValidDateColor() : QPalette().color(QPalette::Text));
    m_restyling = true;
    setPalette(p);
    m_restyling = false;
    if (d.isValid() && m_weekdays.size() == 7)
        setToolTip(m_weekdays.at(d.dayOfWeek() % 7));  // dayOfWeek: Monday 1 .. Sunday 7
    else if (!m_weekdays.isEmpty())
        setToolTip(QString());
}

}  // namespace ore::widgets
