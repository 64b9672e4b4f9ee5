#include "dateeditplus.h"

#include <data/errors.h>
#include <data/format.h>

#include <QPalette>

namespace ore::widgets {

namespace {
const QString kFormat = QStringLiteral("dd/MM/yyyy");
}

TDateEditPlus::TDateEditPlus(QWidget* parent) : QLineEdit(parent) {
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

void TDateEditPlus::updateLook() {
    const QDate d = QDate::fromString(text(), kFormat);
    QPalette p = palette();
    p.setColor(QPalette::Text, d.isValid() ? m_validColor : QPalette().color(QPalette::Text));
    setPalette(p);
    if (d.isValid() && m_weekdays.size() == 7)
        setToolTip(m_weekdays.at(d.dayOfWeek() % 7));  // dayOfWeek: Monday 1 .. Sunday 7
    else if (!m_weekdays.isEmpty())
        setToolTip(QString());
}

}  // namespace ore::widgets
