#pragma once

#include "hostexport.h"

class QWidget;

namespace ore::host {

// Busy animation of a kind (1: recording, 6: retrieving; any other kind shows the generic one)
// over a window, usually the host's main window (mainWindow() in loadbpl.h). Calls are
// synchronous, so it is painted once before the call and blocks input until DeactiveShowAvi.
ORE_HOST_EXPORT void ActiveShowAvi(QWidget* form, int kind);
// Removes it; harmless when none runs.
ORE_HOST_EXPORT void DeactiveShowAvi();

}  // namespace ore::host
