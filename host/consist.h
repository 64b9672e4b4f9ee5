#pragma once

#include "hostexport.h"

#include <QString>
#include <QVariant>
#include <functional>

namespace ore::widgets {
class DataGrid;
}

namespace ore::host {

// Shows the text as an error (HostUi::showError); with flag true then throws ore::Abort.
ORE_HOST_EXPORT void MensErro(const QString& text, bool flag);

// Every server answer passes here: an answer holding an ore::contracts::ServerFailure is shown
// and (flag true) ends the operation by ore::Abort; otherwise the answer is returned as it is.
// With flag false a failure is shown and a null QVariant returned.
ORE_HOST_EXPORT QVariant CheckResultServ(const QVariant& answer, bool flag = true, int number = 0);

// True for an empty text and a text of blanks.
ORE_HOST_EXPORT bool EmptyString(const QString& text);

// Trims the text; a text of digits is then filled with leading zeros to width
// ("1" -> "0001" at width 4). Other texts are only trimmed; an empty text stays empty.
ORE_HOST_EXPORT QString Ajusta(const QString& text, int width);

// Edit mask of a registration number: "F" CPF, "J" CNPJ, otherwise none ("").
ORE_HOST_EXPORT QString PictPess(const QString& personType);

// The text of a field's cell in the grid's current row while the user types into it.
// For the selected column with its editor open: the editor's text without its selected part
// (a typed character replaces the selection); with the editor closed: "" (typing opens the
// editor on the typed character). Another column: the field's edit text.
// flag false: that text as it is; flag true: with blanks and thousands points removed, ready to
// take a typed digit and be read as a number.
ORE_HOST_EXPORT QString GridText(ore::widgets::DataGrid& grid, const QString& fieldName, bool flag);
// Index in the grid's column list of the column that shows the field; -1 when none.
ORE_HOST_EXPORT int IndiceCol(ore::widgets::DataGrid& grid, const QString& fieldName);

// The guard for entries from Qt: runs fn; swallows ore::Abort; shows any other exception's
// message once through HostUi::showError (ore::Error: its message; std::exception: what();
// anything else: "Erro inesperado."). Returns true when fn completed.
ORE_HOST_EXPORT bool guard(const std::function<void()>& fn);
inline bool guarded(const std::function<void()>& fn) {
    return guard(fn);
}

// Routes ore::widgets' error reporter to HostUi::showError (done when the library loads and by
// setHostUi; callable again at will).
ORE_HOST_EXPORT void installErrorReporter();

}  // namespace ore::host
