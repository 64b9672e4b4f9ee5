/*
 * Draws the busy box over a window and keeps it current while a server call runs. The constructor
 * builds a still overlay; follow hands it a CallProgress and starts the timer, and each tick turns
 * the ring, makes text of the counters and repaints the box. A click on the button and the Escape
 * key both end in cancel, which raises a flag in that shared CallProgress. The overlay keeps only
 * a pointer to it, so follow(nullptr) must come before the CallProgress goes away. Cancelling and
 * dropped input are also announced to assistive technology.
 */
#include "busyoverlay.h"

#include "busy.h"
#include "qthostui.h"

#include <widgets/accessibility.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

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

// Declared ahead because the constructor installs it as a factory before its definition below.
QAccessibleInterface* busyAccessible(const QString& className, QObject* object);

namespace {

const QString kInputDropped = QStringLiteral("Entrada ignorada durante a operação");

QString megabytes(long long bytes) {
    // Decimal megabytes with one digit, in Brazilian format whatever the system locale: 3200000
    // bytes give "3,2".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(bytes) / 1e6, 'f', 1);
}

// "Recebendo 3,2 de 14,8 MB": the leg of the call under way, once it has moved a little.
QString progressText(const CallProgress& p) {
    // Each counter is read once, so the tests and the text below use the same values even while
    // the calling thread moves them on.
    const long long received = p.received, toReceive = p.toReceive, sent = p.sent, toSend = p.toSend;
    constexpr long long kWorthSaying = 64 * 1024;
    if (received > 0) {
        // A small answer stays unmentioned. An unknown total (-1) also passes this test, so the
        // text then waits until 65536 bytes have come in.
        if (received < kWorthSaying && toReceive < kWorthSaying) return {};
        if (toReceive > 0)
            return QStringLiteral("Recebendo %1 de %2 MB").arg(megabytes(received), megabytes(toReceive));
        return QStringLiteral("Recebendo %1 MB").arg(megabytes(received));
    }
    // Reached only before the first byte of the answer. With 500000 of 2000000 sent it says
    // "Enviando 0,5 de 2,0 MB"; once all is sent the text is empty until the answer starts.
    if (toSend >= kWorthSaying && sent < toSend)
        return QStringLiteral("Enviando %1 de %2 MB").arg(megabytes(sent), megabytes(toSend));
    return {};
}

}  // namespace

BusyOverlay::BusyOverlay(QWidget* over, int kind) : QWidget(over), m_text(busyText(kind)) {
    // A static local, so the factory is installed once per process, with the first overlay.
    static const bool factory = [] {
        QAccessible::installFactory(busyAccessible);
        return true;
    }();
    (void)factory;
    setObjectName(QStringLiteral("ore_busy_overlay"));
    setAccessibleName(m_text);
    setAccessibleDescription(m_text);
    // Qt erases nothing behind the widget, so the half-transparent shade lets the window show
    // through.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::WaitCursor);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(over->rect());
    over->installEventFilter(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &BusyOverlay::tick);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("ore_busy_cancel"));
    // The screen under it keeps the focus: a focus move would run its exit rules mid-operation.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setAccessibleName(QStringLiteral("Cancelar a pesquisa"));
    m_cancel->setAccessibleDescription(
        QStringLiteral("Esc cancela a pesquisa; as listas ficam como estavam."));
    m_cancel->setCursor(Qt::ArrowCursor);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &BusyOverlay::cancel);
    // With assistive technology on, Qt may have made the widget's plain interface while the
    // widget was still being built; it gives way to the alert's.
    if (QAccessible::isActive()) {
        // Qt caches an interface and would not ask the factory again; with the plain one deleted,
        // the next query builds a BusyAccessible.
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(this);
        if (i && i->role() != QAccessible::AlertMessage)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
    }
}

BusyOverlay::~BusyOverlay() {
    // Stops the timer and, if Cancel is showing, withdraws the Escape handler, which captures
    // this.
    follow(nullptr);
}

void BusyOverlay::follow(CallProgress* progress) {
    m_progress = progress;
    // Otherwise the previous call's figures would show until the first tick.
    m_progressText.clear();
    if (progress) {
        m_timer->start();
        if (progress->cancellable) {
            // An earlier cancel in this overlay leaves the button disabled.
            m_cancel->setEnabled(true);
            placeCancel();
            m_cancel->show();
            letInputThrough(m_cancel, [this] { cancel(); });
        }
    } else {
        m_timer->stop();
        if (m_cancel->isVisible()) letInputThrough(nullptr, {});
        m_cancel->hide();
    }
    update();
}

void BusyOverlay::placeCancel() {
    const QRect r = box();
    const QSize size = m_cancel->sizeHint();
    m_cancel->setGeometry(r.right() - size.width() - 12, r.bottom() - size.height() - 10, size.width(),
                          size.height());
}

void BusyOverlay::cancel() {
    // Escape can arrive again after the button is disabled, or when nothing is followed; a second
    // request changes nothing and is not announced again.
    if (!m_progress || !m_progress->cancellable || m_progress->cancelRequested) return;
    m_progress->cancelRequested = true;
    m_cancel->setEnabled(false);
    setAccessibleDescription(QStringLiteral("Cancelando a pesquisa"));
    ore::widgets::announce(this);
    update();
}

void BusyOverlay::sayInputDropped() {
    // Said once per overlay: the flag is never reset, however many inputs are dropped.
    if (m_inputDropped) return;
    m_inputDropped = true;
    setAccessibleDescription(kInputDropped);
    ore::widgets::announce(this);
    update();
}

QString BusyOverlay::detail() const {
    // Cancelling goes before dropped input, and that before progress, so after a dropped input the
    // progress text no longer shows in this overlay.
    if (m_progress && m_progress->cancelRequested) return QStringLiteral("Cancelando...");
    if (m_inputDropped) return kInputDropped + u'.';
    return m_progressText;
}

void BusyOverlay::tick() {
    // 12 degrees every 50 ms make a full turn in 1.5 seconds.
    m_angle = (m_angle + 12) % 360;
    if (m_progress) m_progressText = progressText(*m_progress);
    update(box());
}

QRect BusyOverlay::box() const {
    const QFontMetrics fm(font());
    // The detail line gets the width less 85, which leaves 25 pixels to spare for the
    // dropped-input text and its full stop.
    const int w = std::max(340, fm.horizontalAdvance(kInputDropped) + 110);
    const int h = std::max(130, fm.height() * 4 + m_cancel->sizeHint().height() + 20);
    // Centred; in a window narrower than the box the left edge goes negative (300 wide: -20) and
    // both sides are cut off.
    return {QPoint((width() - w) / 2, (height() - h) / 2), QSize(w, h)};
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRect r = box();
    p.setRenderHint(QPainter::Antialiasing);
    // The box takes the palette's colours, so that it reads on a dark desktop as on a light one.
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::Highlight).darker(130), 2));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRoundedRect(r, 8, 8);
    // A ring whose arc turns while a call runs.
    const QRect ring(r.left() + 20, r.top() + 20, 40, 40);
    p.setPen(QPen(pal.color(QPalette::Mid), 6));
    p.drawEllipse(ring);
    p.setPen(QPen(pal.color(QPalette::Highlight), 6));
    // Qt counts in sixteenths of a degree, anticlockwise from three o'clock. At m_angle 12 the arc
    // starts at 78 degrees and runs 270 clockwise, leaving a quarter open.
    p.drawArc(ring, (90 - m_angle) * 16, -270 * 16);
    p.setPen(pal.color(QPalette::Text));
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.1);
    f.setBold(true);
    p.setFont(f);
    const QFontMetrics fm(f);
    const QRect title(r.left() + 75, r.top() + 20, r.width() - 85, fm.height() * 2);
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_text);
    const QString more = detail();
    if (!more.isEmpty()) {
        p.setFont(font());
        p.drawText(
            QRect(r.left() + 75, title.bottom() + 4, r.width() - 85, QFontMetrics(font()).height() + 2),
            Qt::AlignLeft | Qt::AlignVCenter, more);
    }
}

// The input itself is held by holdInput (busy.h); the overlay only follows its window's size.
bool BusyOverlay::eventFilter(QObject* o, QEvent* e) {
    if (o == parent() && e->type() == QEvent::Resize) {
        setGeometry(static_cast<QWidget*>(parent())->rect());
        // The box is centred in the new size, so the button must move with it.
        placeCancel();
    }
    // The window still has to handle its own events.
    return false;
}

QAccessibleInterface* busyAccessible(const QString&, QObject* object) {
    // The class has no Q_OBJECT, so the class name passed in cannot identify it; the cast does.
    // Null leaves other objects to Qt's other factories.
    if (auto* overlay = dynamic_cast<BusyOverlay*>(object))
        return new BusyAccessible(overlay, overlay->text());
    return nullptr;
}

}  // namespace ore::host
