// The accessible face of the project's own line edits (masked edits, date edits). With Qt 6.4's
// stock interface for a line edit, Orca 43 loses the last character of the line when it reads the
// field on entering it: "0001" is heard "000" (see attributes()). This one answers with the line as
// shown.

#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace ore::widgets {

namespace {

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QLineEdit* edit() const { return static_cast<QLineEdit*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shown();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
        if (!edit()->isReadOnly()) edit()->setText(text);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        s.readOnly = edit()->isReadOnly();
        s.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        s.selectableText = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // --- text
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !edit()->hasSelectedText()) return;
        *start = edit()->selectionStart();
        *end = *start + int(edit()->selectedText().size());
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    // A line edit holds one line: whatever the offset, the line is the whole text.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        if (boundary != QAccessible::LineBoundary && boundary != QAccessible::ParagraphBoundary &&
            boundary != QAccessible::NoBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
        *start = 0;
        *end = characterCount();
        return shown();
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
            *start = *end = -1;
            return {};
        }
        return QAccessibleTextInterface::textBeforeOffset(offset, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary) {
            *start = *end = -1;
            return {};
        }
        return QAccessibleTextInterface::textAfterOffset(offset, boundary, start, end);
    }
    QRect characterRect(int offset) const override {
        // Where the character stands in the field, on the screen (a field this narrow does not scroll
        // far enough for it to matter).
        const QLineEdit* e = edit();
        const QFontMetrics fm = e->fontMetrics();
        const QRect inside = e->contentsRect().marginsRemoved(e->textMargins());
        const int x = inside.left() + 2 + fm.horizontalAdvance(shown().left(offset));
        const QRect r(x, inside.top() + (inside.height() - fm.height()) / 2,
                      qMax(1, fm.horizontalAdvance(shown().mid(offset, 1))), fm.height());
        return QRect(e->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { edit()->setCursorPosition(start); }
    // One run of plain text. Qt's own gives every offset a run of no length, and Orca, splitting the
    // line by those runs, leaves out the character of the last one.
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = qMax(offset, characterCount());
        return {};
    }

    // --- editable text
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (edit()->isReadOnly()) return;
        QString t = shown();
        t.replace(start, end - start, text);
        edit()->setText(t);
    }

private:
    // What the field shows (a mask's blanks included, as the offsets count them); nothing of a
    // password.
    QString shown() const {
        if (edit()->echoMode() != QLineEdit::Normal) return {};
        return edit()->displayText();
    }
};

QAccessibleInterface* lineEditFactory(const QString& className, QObject* object) {
    // Only the project's own line edits, by their own class: Qt's stay Qt's.
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (!edit || !className.startsWith(QLatin1String("ore::")) ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new LineEditAccessible(edit);
}

}  // namespace

void installAccessibleEdits() {
    static const bool installed = [] {
        QAccessible::installFactory(lineEditFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace ore::widgets
