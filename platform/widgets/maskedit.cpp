/*
 * Turns a host mask into a Qt input mask plus a per-position map of typed and literal characters,
 * and runs a line edit on that map. parseHostMask builds the map; setText spreads a stored text
 * over its input positions, and text takes the typed characters back out of the display text
 * through storedText. Without a mask the edit works as a plain QLineEdit, with a validator for
 * upper case. A change of mask carries the text over, so it has to be read before the map is
 * replaced.
 */
#include "maskedit.h"

#include "accessibility.h"

#include <QValidator>

namespace ore::widgets {

namespace {

// Characters with a meaning in a Qt input mask; as literals they need a backslash.
bool qtMaskSpecial(QChar c) {
    static const QString special = QStringLiteral("AaNnXx90DdHhBb#><!\\;[]{}");
    return special.contains(c);
}

class UpperValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input in place and accepts it, so typed letters turn upper case instead of
    // being refused.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

HostMask parseHostMask(const QString& hostMask) {
    HostMask m;
    if (hostMask.isEmpty()) return m;
    // The last two ';' sections are the literal flag and the blank character, when present.
    QString body = hostMask;
    QString keep;
    QString blank;
    // "9999;0; " gives body "9999", keep "0" and a space as blank. With more than three sections
    // the extra ';' go back into the body, where they are literals.
    const QStringList parts = hostMask.split(QLatin1Char(';'));
    if (parts.size() >= 3) {
        blank = parts.last();
        keep = parts.at(parts.size() - 2);
        body = parts.mid(0, parts.size() - 2).join(QLatin1Char(';'));
    } else if (parts.size() == 2) {
        keep = parts.last();
        body = parts.first();
    }
    // A missing or empty flag counts as "0": literals are left out of the stored text.
    m.keepLiterals = keep.trimmed() != QLatin1String("0") && !keep.isEmpty();
    if (!blank.isEmpty()) m.blank = blank.at(0);

    QString qt;
    // kinds and literals grow by one for each mask position, while qt also takes backslashes and
    // case marks, so only the first two can be indexed by display position.
    auto literal = [&](QChar c) {
        if (qtMaskSpecial(c)) qt += QLatin1Char('\\');
        qt += c;
        m.kinds += QLatin1Char('l');
        m.literals += c;
    };
    auto input = [&](char qtChar) {
        qt += QLatin1Char(qtChar);
        m.kinds += QLatin1Char('i');
        m.literals += QLatin1Char(' ');
    };
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        switch (c.unicode()) {
            // The two notations use these digits the other way round: Qt's '9' demands a digit and
            // its '0' only permits one.
            case '0':
                input('9');
                break;
            case '9':
                input('0');
                break;
            case '#':
                input('#');
                break;
            case 'L':
                input('A');
                break;
            case 'l':
                input('a');
                break;
            case 'A':
                input('N');
                break;
            case 'a':
                input('n');
                break;
            case 'C':
                input('X');
                break;
            case 'c':
                input('x');
                break;
            case '!':
                break;
            case '>':
                if (i + 1 < body.size() && body.at(i + 1) == QLatin1Char('<')) {
                    qt += QLatin1Char('!');
                    ++i;
                } else {
                    qt += QLatin1Char('>');
                }
                break;
            case '<':
                qt += QLatin1Char('<');
                break;
            case '\\':
                // A backslash at the very end has nothing to escape and adds no position.
                if (i + 1 < body.size()) literal(body.at(++i));
                break;
            case '_':
                literal(QLatin1Char(' '));
                break;
            default:
                literal(c);
                break;
        }
    }
    qt += QLatin1Char(';');
    qt += m.blank;
    m.qtInputMask = qt;
    return m;
}

QString storedText(const HostMask& mask, const QString& displayText) {
    if (mask.isEmpty()) return displayText;
    QString out;
    bool typed = false;
    // With blank '_' and a mask of three digits, a dot and three digits, "12_.___" gives "12", or
    // "12." when literals are kept.
    for (int i = 0; i < mask.kinds.size() && i < displayText.size(); ++i) {
        const QChar c = displayText.at(i);
        if (mask.kinds.at(i) == QLatin1Char('i')) {
            if (c != mask.blank) {
                out += c;
                typed = true;
            }
        } else if (mask.keepLiterals) {
            out += c;
        }
    }
    // Literals alone are not a stored text: nothing was typed.
    return typed ? out : QString();
}

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {
    installAccessibleEdits();
}

void MaskEdit::setEditMask(const QString& hostMask) {
    // Read through the old mask, before m_mask changes; setText below then lays it out for the new
    // one. applyUpper passes m_hostMask itself as the argument, which the self-assignment leaves
    // intact.
    const QString stored = text();
    m_hostMask = hostMask;
    m_mask = parseHostMask(hostMask);
    if (m_mask.isEmpty()) {
        setInputMask(QString());
    } else {
        QString qt = m_mask.qtInputMask;
        // A leading '>' makes Qt upper-case what follows, up to the next case mark in the mask.
        if (m_upper && !qt.startsWith(QLatin1Char('>'))) qt.prepend(QLatin1Char('>'));
        setInputMask(qt);
    }
    setText(stored);
}

void MaskEdit::setUpperCase(bool on) {
    m_upper = on;
    applyUpper();
}

void MaskEdit::applyUpper() {
    if (!m_mask.isEmpty()) {
        setEditMask(m_hostMask);
        return;
    }
    if (m_upper) {
        // A validator already set is kept; then only the text present now is upper-cased here.
        if (!validator()) setValidator(new UpperValidator(this));
        QLineEdit::setText(QLineEdit::text().toUpper());
    } else if (auto* v = dynamic_cast<const UpperValidator*>(validator())) {
        // Detached before it is deleted, so the edit never holds a dangling validator.
        setValidator(nullptr);
        delete v;
    }
}

void MaskEdit::setMaxLength(int length) {
    // Under a mask the call does nothing and the length is not remembered. 32767 is QLineEdit's
    // own default.
    if (m_mask.isEmpty()) QLineEdit::setMaxLength(length > 0 ? length : 32767);
}

QString MaskEdit::text() const {
    if (m_mask.isEmpty()) return QLineEdit::text();
    // displayText still has the blanks, so its positions line up with kinds; QLineEdit::text()
    // would have dropped them.
    return storedText(m_mask, displayText());
}

void MaskEdit::setText(const QString& text) {
    if (m_mask.isEmpty()) {
        QLineEdit::setText(m_upper ? text.toUpper() : text);
        return;
    }
    if (text.isEmpty()) {
        QLineEdit::setText(QString());
        return;
    }
    // Place the stored characters into the input positions; with literals kept the text already
    // has the mask's shape.
    if (m_mask.keepLiterals) {
        QLineEdit::setText(text);
        return;
    }
    // "1234" on "99/99;0;_" becomes "12/34", and "12" becomes "12/__". Characters beyond the last
    // input position are dropped.
    QString shaped;
    int k = 0;
    for (int i = 0; i < m_mask.kinds.size(); ++i) {
        if (m_mask.kinds.at(i) == QLatin1Char('i'))
            shaped += k < text.size() ? text.at(k++) : m_mask.blank;
        else
            shaped += m_mask.literals.at(i);
    }
    QLineEdit::setText(shaped);
}

void MaskEdit::clear() {
    QLineEdit::setText(QString());
}

}  // namespace ore::widgets
