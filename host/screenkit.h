#pragma once

// Small pieces the module's screens build their controls with, so that every screen shows a field
// to be filled, a label and a refused value the same way.

#include "hostexport.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <utility>

class QAbstractButton;
class QLabel;

namespace ore::widgets {
class TDateEditPlus;
}

namespace ore::host {

// f with bold set or cleared; the rest of the font stays.
ORE_HOST_EXPORT QFont withBold(QFont f, bool bold);
// The widget's own font (as it inherits it from its parent) with bold set or cleared.
ORE_HOST_EXPORT void setBold(QWidget* w, bool bold);
// A label of parent at (x, y), in the font it inherits, bold or not.
ORE_HOST_EXPORT QLabel* placedLabel(const QString& text, QWidget* parent, int x, int y, bool bold = false);

// A field that must be filled: its base in the palette's tool-tip colour.
ORE_HOST_EXPORT void markRequired(QWidget* w);
// A field that only shows what another one chose: its base in the colour of buttons.
ORE_HOST_EXPORT void markDisplayOnly(QWidget* w);

// A date the screen asks for: the weekday's name as its hint, blue while valid, without a time of
// day, marked required.
ORE_HOST_EXPORT void setUpRequiredDate(ore::widgets::TDateEditPlus* d);
// F9 in field runs button while it is enabled: the search button beside a code takes no focus, so
// the key in the code reaches it.
ORE_HOST_EXPORT void searchOnF9(QWidget* field, QAbstractButton* button);

// Runs fn; when it throws, the focus goes to control and the exception travels on. The message the
// failure showed stood over the control that had the focus until then.
template <typename Fn>
void focusOnFailure(QWidget* control, Fn&& fn) {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        control->setFocus();
        throw;
    }
}

// A value refused: the focus goes to control, then the error text is shown (MensErro) and the
// command is abandoned (ore::Abort).
ORE_HOST_EXPORT void refuse(QWidget* control, const QString& text);

}  // namespace ore::host
