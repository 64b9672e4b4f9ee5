#pragma once

#include "widgetsexport.h"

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

}  // namespace ore::widgets
