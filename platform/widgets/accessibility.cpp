#include "accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace ore::widgets {

QString accessibleLabelName(const QString& labelText) {
    QString out;
    out.reserve(labelText.size());
    for (qsizetype i = 0; i < labelText.size(); ++i) {
        // '&' marks the next character as the mnemonic ("&&" is one '&' shown).
        if (labelText[i] == u'&') {
            if (++i >= labelText.size()) break;
        }
        out += labelText[i];
    }
    out = out.trimmed();
    while (out.endsWith(u':')) out.chop(1);
    return out.trimmed();
}

QString accessibleHintName(const QString& hint) {
    QString out = hint.trimmed();
    if (out.endsWith(u')')) {
        const qsizetype open = out.lastIndexOf(u'(');
        if (open > 0) out = out.left(open).trimmed();
    }
    return out;
}

void nameControls(QWidget* root) {
    if (!root) return;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        auto* label = qobject_cast<QLabel*>(w);
        QWidget* buddy = label ? label->buddy() : nullptr;
        if (!buddy || !buddy->accessibleName().isEmpty()) continue;
        const QString name = accessibleLabelName(label->text());
        if (name.isEmpty()) continue;
        buddy->setAccessibleName(name);
        // On Linux Qt calls a combo box by its chosen item and ties it to its label by a relation;
        // the description carries the label's text as well (before a required field's mark).
        const QString description = buddy->accessibleDescription();
        if (qobject_cast<QComboBox*>(buddy) &&
            (description.isEmpty() || description == QLatin1String(kRequiredText)))
            buddy->setAccessibleDescription(
                description.isEmpty() ? name : name + QStringLiteral(", ") + description);
    }
    for (QWidget* w : all) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || !button->accessibleName().isEmpty() || !button->text().isEmpty()) continue;
        const QString hint = button->toolTip().trimmed();
        if (hint.isEmpty()) continue;
        const QString name = accessibleHintName(hint);
        button->setAccessibleName(name);
        if (name != hint && button->accessibleDescription().isEmpty()) button->setAccessibleDescription(hint);
    }
}

void announce(QObject* object) {
    if (!object) return;
    QAccessibleEvent alert(object, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, double ratio) {
    if (contrastRatio(wanted, background) >= ratio) return wanted;
    // Away from the background: darker on a light one, lighter on a dark one, in small steps of
    // lightness with the hue and saturation kept.
    const bool darker = luminance(background) > 0.18;
    QColor c = wanted.toHsl();
    for (int step = 0; step < 100 && contrastRatio(c, background) < ratio; ++step) {
        const float l = c.lightnessF();
        c.setHslF(c.hslHueF(), c.hslSaturationF(), qBound(0.0f, darker ? l - 0.01f : l + 0.01f, 1.0f),
                  c.alphaF());
    }
    return c.toRgb();
}

const char* const kRequiredText = "obrigatório";

void setRequired(QWidget* w) {
    if (!w) return;
    const QString mark = QString::fromUtf8(kRequiredText);
    const QString description = w->accessibleDescription();
    if (description.contains(mark)) return;
    w->setAccessibleDescription(description.isEmpty() ? mark : description + QStringLiteral(", ") + mark);
}

// --- Focus events --------------------------------------------------------------------------------

namespace {

struct FocusGate {
    QPointer<QWidget> refused;
    QList<QPointer<QWidget>> quiet;  // the windows of the QuietFocus scopes open
};

FocusGate& gate() {
    static FocusGate g;
    return g;
}

void filterUpdate(QAccessibleEvent* event);

// Events that pass go the way they would have gone without a handler.
void forward(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filterUpdate);
}

// What a list tells as its cursor walks: the cell that has the keyboard, the selection that follows
// it, the scroll bars that keep it in sight.
bool walking(QAccessible::Event type) {
    switch (type) {
        case QAccessible::Focus:
        case QAccessible::Selection:
        case QAccessible::SelectionAdd:
        case QAccessible::SelectionRemove:
        case QAccessible::SelectionWithin:
        case QAccessible::ValueChanged:
            return true;
        default:
            return false;
    }
}

void filterUpdate(QAccessibleEvent* event) {
    FocusGate& g = gate();
    if (walking(event->type())) {
        auto* w = qobject_cast<QWidget*>(event->object());
        for (const QPointer<QWidget>& within : g.quiet)
            if (w && within && (within == w || within->isAncestorOf(w))) return;
    }
    if (event->type() == QAccessible::Focus && g.refused && event->object() == g.refused &&
        QApplication::focusWidget() != g.refused)
        return;
    forward(event);
}

void openGate() {
    static const bool installed = [] {
        QAccessible::installUpdateHandler(filterUpdate);
        return true;
    }();
    (void)installed;
}

}  // namespace

void dropLateFocus(QWidget* refused) {
    openGate();
    gate().refused = refused;
    // Only the events of the refused move itself: the next focus change may well go there.
    QTimer::singleShot(0, qApp, [] { gate().refused = nullptr; });
}

QuietFocus::QuietFocus(QWidget* within) : m_within(within) {
    openGate();
    gate().quiet.append(m_within);
}

QuietFocus::~QuietFocus() {
    QList<QPointer<QWidget>>& quiet = gate().quiet;
    quiet.removeOne(m_within);
    quiet.removeAll(nullptr);
    if (quiet.isEmpty()) announceFocus();
}

void announceFocus() {
    if (!QAccessible::isActive()) return;
    QWidget* w = QApplication::focusWidget();
    if (!w) return;
    // A list tells of its current cell, as it does when it gets the focus.
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->currentIndex().isValid()) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        if (QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr) {
            const QModelIndex current = view->currentIndex();
            if (QAccessibleInterface* cell = table->cellAt(current.row(), current.column())) {
                QAccessibleEvent event(cell, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
                return;
            }
        }
    }
    QAccessibleEvent event(w, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// --- Status notices ------------------------------------------------------------------------------

namespace {

class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(StatusNotice* w) : QAccessibleWidget(w, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* noticeFactory(const QString&, QObject* object) {
    if (auto* notice = qobject_cast<StatusNotice*>(object)) return new NoticeAccessible(notice);
    return nullptr;
}

}  // namespace

StatusNotice::StatusNotice(QWidget* parent) : QLabel(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("ore_status_notice"));
    setTextFormat(Qt::PlainText);
}

void StatusNotice::say(const QString& text) {
    setText(text);
    // A notice kept hidden until it has something to say is told by its showing alone.
    if (isHidden()) {
        show();
        return;
    }
    if (!QAccessible::isActive() || !isVisible()) return;
    // A screen reader says a notification when it is shown; the line stays on the screen, so its
    // showing is told again for each new text.
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace ore::widgets
