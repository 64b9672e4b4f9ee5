#pragma once

#include "widgetsexport.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>

class QObject;
class QWidget;

namespace ore::widgets {

// What assistive technology (a screen reader, a test reading the AT-SPI tree) calls a control.
//
// The convention of every screen: a control with a label is that label's buddy and is called by the
// label's text without its mnemonic '&' and without a trailing ':'; a button that shows only a
// picture is called by its hint, without a trailing key in parentheses ("Ajuda (F1)" is "Ajuda"),
// and the whole hint is its description when it says more. Grids, the page control and fields that
// a label does not name alone ("Data inicial" beside "Período") get their names from the screen.

// "&Filial:" -> "Filial"; "&&" stands for one '&'.
ORE_WIDGETS_EXPORT QString accessibleLabelName(const QString& labelText);
// "Ajuda (F1)" -> "Ajuda"; "Pesquisar" -> "Pesquisar".
ORE_WIDGETS_EXPORT QString accessibleHintName(const QString& hint);

// Names the controls under root (root included) that have no accessible name yet: each buddy by
// its label (a combo box, which Qt on Linux calls by its chosen item, gets it as its description
// too), each button without text by its hint. Names given before are kept. Run it when the
// controls are built; run it again after adding controls.
ORE_WIDGETS_EXPORT void nameControls(QWidget* root);

// Tells assistive technology that the object has something to say now (its name and description):
// an alert, as a message box gives when it appears.
ORE_WIDGETS_EXPORT void announce(QObject* object);

// Contrast of two colours as WCAG 2.1 reckons it (1 to 21); text wants 4.5.
ORE_WIDGETS_EXPORT double contrastRatio(const QColor& a, const QColor& b);
// The colour wanted, darkened or lightened (towards the side of the background that leaves room)
// until it reads on that background at the ratio; its hue stays (a red stays red).
ORE_WIDGETS_EXPORT QColor readableOn(const QColor& wanted, const QColor& background, double ratio = 4.5);

// A field that must be filled says so: "obrigatório" joins its description (Qt 6.4 has no required
// state to give it).
ORE_WIDGETS_EXPORT void setRequired(QWidget* w);
ORE_WIDGETS_EXPORT extern const char* const kRequiredText;

// The project's own line edits get an accessible interface of their own (accessibleedit.cpp); their
// constructors call this.
ORE_WIDGETS_EXPORT void installAccessibleEdits();

// Focus events a screen reader should not hear.
//
// A move the screen refuses (an exit handler aborts inside Qt's focus change and puts the focus
// back) would leave Qt telling of the refused target after the real return: that late event is
// dropped. A QuietFocus scope (lists being reloaded or walked by a command) drops what the controls
// inside a window tell of the focus, the selection and the scrolling while it lasts (a message it
// shows is heard) and then tells of the control that has the keyboard, once.
ORE_WIDGETS_EXPORT void dropLateFocus(QWidget* refused);
class ORE_WIDGETS_EXPORT QuietFocus {
public:
    explicit QuietFocus(QWidget* within);
    ~QuietFocus();
    QuietFocus(const QuietFocus&) = delete;
    QuietFocus& operator=(const QuietFocus&) = delete;

private:
    QPointer<QWidget> m_within;
};
// Tells assistive technology which control has the keyboard (the current cell of a list).
ORE_WIDGETS_EXPORT void announceFocus();

// A line of the screen that says what a command did ("Quantidade gravada."): shown, and spoken at
// once by a screen reader as a notification, without taking the focus.
class ORE_WIDGETS_EXPORT StatusNotice : public QLabel {
    Q_OBJECT
public:
    explicit StatusNotice(QWidget* parent = nullptr);
    void say(const QString& text);
};

}  // namespace ore::widgets
