#pragma once

#include "widgetsexport.h"

#include <QLineEdit>
#include <QString>

namespace ore::widgets {

// A mask in the host's notation "mask;keepLiterals;blank" ("9999;0; ", "999.999.999-99;0;_")
// taken apart. Mask characters: 0 digit, 9 optional digit, # optional digit or sign, L letter,
// l optional letter, A letter or digit, a optional letter or digit, C any character, c optional
// any character, > upper case from here, < lower case, <> no case change, \ next character is a
// literal, _ a blank literal, ! ignored; everything else is a literal.
struct HostMask {
    QString qtInputMask;  // the equivalent QLineEdit input mask, with its blank character
    QString kinds;        // per position: 'i' input, 'l' literal
    QString literals;     // per position: the literal character (' ' on input positions)
    bool keepLiterals = false;
    QChar blank = QLatin1Char('_');
    bool isEmpty() const { return kinds.isEmpty(); }
};
ORE_WIDGETS_EXPORT HostMask parseHostMask(const QString& hostMask);

// Stored text of a masked display text: typed characters only (and the literals when the mask
// keeps them), blanks left out.
ORE_WIDGETS_EXPORT QString storedText(const HostMask& mask, const QString& displayText);

// A masked edit. text() is the stored text without blanks; an edit with nothing typed gives "".
class ORE_WIDGETS_EXPORT MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);

    void setEditMask(const QString& hostMask);  // "" removes the mask
    const QString& editMask() const { return m_hostMask; }
    void setUpperCase(bool on);
    bool upperCase() const { return m_upper; }
    void setMaxLength(int length);  // without a mask only; 0 = no limit

    QString text() const;  // hides QLineEdit::text(): the stored text
    void setText(const QString& text);
    void clear();

private:
    void applyUpper();
    QString m_hostMask;
    HostMask m_mask;
    bool m_upper = false;
};

}  // namespace ore::widgets
