#pragma once

#include <QString>
#include <functional>

namespace ore::widgets {

// Every entry from Qt into our code (slot, event filter, overridden event) runs through guarded():
// the silent abort (ore::Abort) is swallowed, any other exception is reported once through the
// reporter and swallowed, so no exception crosses a Qt frame.
// Returns true when fn ran to its end, false when it threw.
bool guarded(const std::function<void()>& fn);

// For paint and data paths: a dialog opened while a view paints would re-enter the painting, so
// errors there only go to the log. Returns true when fn ran to its end.
bool guardedQuietly(const std::function<void()>& fn);

using ErrorReporter = std::function<void(const QString& message)>;
// The host installs a reporter that shows the text; the default one writes a warning.
void setErrorReporter(ErrorReporter reporter);
void reportError(const QString& message);

// The text reported for the exception being handled (call inside a catch block).
QString currentExceptionMessage();

}  // namespace ore::widgets
