#pragma once

#include "hostexport.h"

#include <QString>
#include <QVariantList>

class QMainWindow;
class QMdiArea;
class QObject;
class QWidget;

namespace ore::data {
class ClientDataSet;
}

namespace ore::host {

// --- The host's windows --------------------------------------------------------------------
// The shell registers its main window and MDI area; screens open their child windows there.
// Both are null when there is no shell (tests): screens then show as top-level windows.
ORE_HOST_EXPORT void setMainWindow(QMainWindow* window, QMdiArea* area);
ORE_HOST_EXPORT QMainWindow* mainWindow();
ORE_HOST_EXPORT QMdiArea* mdiArea();
// What a dialog or message opened now belongs to, as its parent: the modal dialog in front (a message
// over the filter), else the screen the operator works in (the MDI child's), else the main window.
// Given to the window manager as the window the dialog stands over, so that it opens over it and
// not wherever the manager puts a window of nobody's.
ORE_HOST_EXPORT QWidget* dialogOwner();

// --- Object handles ------------------------------------------------------------------------
// Modules pass objects to other modules inside variant arrays as 32-bit integers. A pointer does
// not fit there on 64-bit machines, so the host keeps a table: an object gets a handle (>0, the
// same one while it lives) and the receiving module resolves it. A destroyed object's handle no
// longer resolves.
ORE_HOST_EXPORT qint32 registerObject(QObject* object);
ORE_HOST_EXPORT QObject* resolveObject(qint32 handle);  // null for an unknown or stale handle
ORE_HOST_EXPORT ore::data::ClientDataSet* resolveDataSet(qint32 handle);
ORE_HOST_EXPORT void unregisterObject(qint32 handle);

// --- Modules -------------------------------------------------------------------------------
// Loaded modules live in one folder: $ORE_MODULE_DIR, or the lib/ folder beside the bin/ folder of
// the executable (build/lib for build/bin/ore-shell).
ORE_HOST_EXPORT QString moduleDir();
ORE_HOST_EXPORT void setModuleDir(const QString& dir);
// Loads lib<name>.so once (kept loaded) and returns the address of an exported symbol; throws
// ore::Error with a Portuguese text when the file or the symbol is missing.
ORE_HOST_EXPORT void* moduleSymbol(const QString& name, const char* symbol);

// Entry that a host module exports for LoadBPL: extern "C" void IniProcParams(const QVariantList*).
using IniProcParamsFn = void (*)(const QVariantList*);

// Opens the screen of that code with its parameters and returns when the screen's entry returns.
// "ORE00610", the problem list, takes exactly [0] a data-set handle (registerObject) as a 32-bit
// integer and [1] the message; it goes through hostUi().showProblemList, which in the shell opens
// libORE00610.so. Any other code loads lib<code>.so and calls its IniProcParams. Bad parameters
// throw ore::Error.
ORE_HOST_EXPORT void LoadBPL(const QString& screenCode, const QVariantList& params);

// The module's way to the problem list: registers the data set and calls
// LoadBPL("ORE00610", {handle, message}).
ORE_HOST_EXPORT void ProblemList(ore::data::ClientDataSet& dataSet, const QString& message);

}  // namespace ore::host
