#include "screenkit.h"

#include "consist.h"

#include <QLabel>
#include <QPalette>

namespace ore::host {

namespace {

void setBase(QWidget* w, QPalette::ColorRole from) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, pal.color(from));
    w->setPalette(pal);
}

}  // namespace

QFont withBold(QFont f, bool bold) {
    f.setBold(bold);
    return f;
}

void setBold(QWidget* w, bool bold) {
    w->setFont(withBold(w->font(), bold));
}

QLabel* placedLabel(const QString& text, QWidget* parent, int x, int y, bool bold) {
    auto* l = new QLabel(text, parent);
    setBold(l, bold);
    l->move(x, y);
    return l;
}

void markRequired(QWidget* w) {
    setBase(w, QPalette::ToolTipBase);
}

void markDisplayOnly(QWidget* w) {
    setBase(w, QPalette::Button);
}

void refuse(QWidget* control, const QString& text) {
    control->setFocus();
    MensErro(text, true);
}

}  // namespace ore::host
