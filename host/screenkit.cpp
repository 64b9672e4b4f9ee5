#include "screenkit.h"

#include "consist.h"

#include <widgets/accessibility.h>
#include <widgets/dateeditplus.h>

#include <QAbstractItemView>

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QShortcut>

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
    // The info background is the colour of a field; its text is the info text, paired with it in
    // every colour scheme (the window's text may not read on it in a dark one).
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    w->setPalette(pal);
    // A list painted as required is no field to fill; a field says it must be filled to the ear too.
    if (!qobject_cast<QAbstractItemView*>(w)) ore::widgets::setRequired(w);
}

void markDisplayOnly(QWidget* w) {
    setBase(w, QPalette::Button);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::ButtonText));
    w->setPalette(pal);
}

void setUpRequiredDate(ore::widgets::TDateEditPlus* d) {
    d->setSaveTime(false);
    d->setNomeSemana({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                      QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                      QStringLiteral("Sábado")});
    d->setValidDateColor(Qt::blue);
    markRequired(d);
}

void searchOnF9(QWidget* field, QAbstractButton* button) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F9), field, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(key, &QShortcut::activated, button, [button] {
        if (button->isEnabled()) button->click();
    });
}

void refuse(QWidget* control, const QString& text) {
    control->setFocus();
    MensErro(text, true);
}

}  // namespace ore::host
