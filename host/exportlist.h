#pragma once

#include "hostexport.h"

#include <QString>

class QTableView;

namespace ore::widgets {
class ListCommands;
}

namespace ore::host {

// Copy and export on a list of the host's screens (Ctrl+C, and the context menu's "Copiar" and
// "Exportar…"), exporting through exportList. Installs once per view.
ORE_HOST_EXPORT ore::widgets::ListCommands* installListCommands(QTableView& view);

// Exports the whole list as shown: asks for the file through HostUi (an OpenDocument spreadsheet or
// CSV) and writes it, telling of a failure through HostUi. True when a file was written.
ORE_HOST_EXPORT bool exportList(QTableView& view);
// The same under a title of the caller's (the file's suggested name, the sheet's name), for lists
// whose window alone does not tell them apart.
ORE_HOST_EXPORT bool exportList(QTableView& view, const QString& title);

// What the list is called where the person sees it: its page's caption, else its window's title.
ORE_HOST_EXPORT QString listTitle(const QTableView& view);

}  // namespace ore::host
