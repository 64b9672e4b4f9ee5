#include "accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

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
        // the description carries the label's text as well.
        if (qobject_cast<QComboBox*>(buddy) && buddy->accessibleDescription().isEmpty())
            buddy->setAccessibleDescription(name);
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

}  // namespace ore::widgets
