#pragma once

#include "widgetsexport.h"

#include <QPixmap>
#include <QToolButton>
#include <functional>

namespace ore::widgets {

// A flat picture button that never takes the input focus.
class ORE_WIDGETS_EXPORT TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    QString caption() const { return text(); }
    void setHint(const QString& hint) { setToolTip(hint); }
    QString hint() const { return toolTip(); }
    // Two-state picture: the pixmap holds numGlyphs images side by side (enabled, disabled).
    void setGlyph(const QPixmap& pixmap, int numGlyphs = 2);

    std::function<void()> onClick;  // run through the guard on every click
};

}  // namespace ore::widgets
