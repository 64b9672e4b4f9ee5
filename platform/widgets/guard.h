#pragma once

#include "widgetsexport.h"

#include <QString>
#include <functional>

namespace ore::widgets {

// Every entry from Qt into our code (slot, event filter, overridden event) runs through guarded():
// the silent abort (ore::Abort) is swallowed, any other exception is reported once through the
// reporter and swallowed, so no exception crosses a Qt frame.
// Returns true when fn ran to its end, false when it threw.
ORE_WIDGETS_EXPORT bool guarded(const std::function<void()>& fn);

// For paint and data paths: a dialog opened while a view paints would re-enter the painting, so
// errors there only go to the log. Returns true when fn ran to its end.
ORE_WIDGETS_EXPORT bool guardedQuietly(const std::function<void()>& fn);

using ErrorReporter = std::function<void(const QString& message)>;
// The host installs a reporter that shows the text; the default one writes a warning.
ORE_WIDGETS_EXPORT void setErrorReporter(ErrorReporter reporter);
ORE_WIDGETS_EXPORT void reportError(const QString& message);

// The text reported for the exception being handled (call inside a catch block).
ORE_WIDGETS_EXPORT QString currentExceptionMessage();

}  // namespace ore::widgets
