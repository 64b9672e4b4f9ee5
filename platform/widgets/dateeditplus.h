#pragma once

#include "widgetsexport.h"

#include <QColor>
#include <QDateTime>
#include <QLineEdit>
#include <QPixmap>
#include <QStringList>

namespace ore::widgets {

// A date edit: an edit with the date mask dd/MM/yyyy that may be left empty.
class ORE_WIDGETS_EXPORT TDateEditPlus : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    // Settings
    void setValidDateColor(const QColor& c);  // text colour while the text is a valid date
    QColor validDateColor() const { return m_validColor; }
    // The colour a valid date is drawn in: the one set, or one of its hue that reads on the edit's
    // background when the palette is too dark (or too light) for it.
    QColor shownValidDateColor() const;
    void setNomeSemana(const QStringList& names);  // weekday names, Sunday first; shown as a hint
    const QStringList& nomeSemana() const { return m_weekdays; }
    void setSaveTime(bool on) { m_saveTime = on; }  // false: the date without a time of day
    bool saveTime() const { return m_saveTime; }
    void setButtonBitmap(const QPixmap& pixmap) { m_button = pixmap; }  // kept; no calendar button

    // "" when nothing is typed, otherwise the text shown ("12/03/2026", "12/03/    ").
    QString text() const;
    void setText(const QString& text);
    void setDate(const QDate& date);  // a null date clears
    void clear();

    // The date typed; a null QDateTime for an empty or invalid text. With SaveTime the current
    // time of day is added.
    QDateTime GetDate() const;
    // Refuses a text that is not a valid date: takes the focus and throws ore::Error
    // "'32/13/2026' não é uma data válida.". An empty text passes.
    void CheckValidDate();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void caretToFirstBlank();
    void updateLook();
    QColor m_validColor;
    bool m_restyling = false;
    QStringList m_weekdays;
    bool m_saveTime = false;
    QPixmap m_button;
};

}  // namespace ore::widgets
