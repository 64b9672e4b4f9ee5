#include "busyoverlay.h"

#include "qthostui.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

namespace ore::host {

QString busyText(int kind) {
    switch (kind) {
        case 1:
            return QStringLiteral("Gravando, aguarde...");
        case 6:
            return QStringLiteral("Pesquisando, aguarde...");
        default:
            return QStringLiteral("Processando, aguarde...");
    }
}

// For assistive technology the overlay is an alert, called by its text, that says it is busy.
class BusyAccessible : public QAccessibleWidget {
public:
    BusyAccessible(QWidget* w, const QString& text) : QAccessibleWidget(w, QAccessible::AlertMessage, text) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
};

QAccessibleInterface* busyAccessible(const QString& className, QObject* object);

BusyOverlay::BusyOverlay(QWidget* over, int kind) : QWidget(over), m_text(busyText(kind)) {
    static const bool factory = [] {
        QAccessible::installFactory(busyAccessible);
        return true;
    }();
    (void)factory;
    setObjectName(QStringLiteral("ore_busy_overlay"));
    setAccessibleName(m_text);
    setAccessibleDescription(m_text);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::WaitCursor);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(over->rect());
    over->installEventFilter(this);
    // With assistive technology on, Qt may have made the widget's plain interface while the
    // widget was still being built; it gives way to the alert's.
    if (QAccessible::isActive()) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(this);
        if (i && i->role() != QAccessible::AlertMessage)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
    }
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    const QSize box(300, 90);
    const QRect r(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    p.setRenderHint(QPainter::Antialiasing);
    // The box takes the palette's colours, so that it reads on a dark desktop as on a light one.
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::Highlight).darker(130), 2));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(r, 8, 8);
    // An hourglass-like ring, drawn once: the call that follows keeps the thread busy.
    const QRect ring(r.left() + 20, r.top() + 25, 40, 40);
    p.setPen(QPen(pal.color(QPalette::Mid), 6));
    p.drawEllipse(ring);
    p.setPen(QPen(pal.color(QPalette::Highlight), 6));
    p.drawArc(ring, 90 * 16, -270 * 16);
    p.setPen(pal.color(QPalette::Text));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.1);
    f.setBold(true);
    p.setFont(f);
    p.drawText(r.adjusted(75, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_text);
}

// The input itself is held by holdInput (busy.h); the overlay only follows its window's size.
bool BusyOverlay::eventFilter(QObject* o, QEvent* e) {
    if (o == parent() && e->type() == QEvent::Resize) setGeometry(static_cast<QWidget*>(parent())->rect());
    return false;
}

QAccessibleInterface* busyAccessible(const QString&, QObject* object) {
    if (auto* overlay = dynamic_cast<BusyOverlay*>(object))
        return new BusyAccessible(overlay, overlay->text());
    return nullptr;
}

}  // namespace ore::host
