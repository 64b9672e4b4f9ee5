/*
 * Routes clicks through guarded() to whatever onClick holds at that moment, shows text beside the
 * icon only while the caption is not empty, and cuts one strip of images into the icon's enabled
 * and disabled states.
 */
#include "buttonflat.h"

#include "guard.h"

#include <QIcon>

namespace ore::widgets {

TButtonFlat::TButtonFlat(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, [this] {
        if (onClick) guarded(onClick);
    });
}

void TButtonFlat::setCaption(const QString& caption) {
    setText(caption);
    setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TButtonFlat::setGlyph(const QPixmap& pixmap, int numGlyphs) {
    QIcon icon;
    if (pixmap.isNull() || numGlyphs < 2) {
        icon.addPixmap(pixmap);
    } else {
        // Only the first two images are used: a 48x16 strip with numGlyphs 3 gives w = 16, normal
        // from x = 0 and disabled from x = 16.
        const int w = pixmap.width() / numGlyphs;
        icon.addPixmap(pixmap.copy(0, 0, w, pixmap.height()), QIcon::Normal);
        icon.addPixmap(pixmap.copy(w, 0, w, pixmap.height()), QIcon::Disabled);
        setIconSize(QSize(w, pixmap.height()));
    }
    setIcon(icon);
}

}  // namespace ore::widgets
