#pragma once

#include "hostexport.h"

#include <QSize>
#include <QString>

class QHeaderView;

namespace ore::widgets {
class DataGrid;
}

namespace ore::host {

// The person's workplace, restored at the next start: the size of each screen and how the columns
// of its lists were arranged. One file per operator, under the shell's configuration folder, with a
// group per screen (its code).
ORE_HOST_EXPORT QString workplaceFile();

// An invalid size when none was kept.
ORE_HOST_EXPORT QSize keptScreenSize(const QString& screen);
ORE_HOST_EXPORT void keepScreenSize(const QString& screen, const QSize& size);

// The columns of a grid, by its field names.
ORE_HOST_EXPORT void restoreColumns(const QString& screen, ore::widgets::DataGrid& grid);
ORE_HOST_EXPORT void keepColumns(const QString& screen, const ore::widgets::DataGrid& grid);
// The columns of any other list, by their titles; list names the list within the screen.
ORE_HOST_EXPORT void restoreColumns(const QString& screen, const QString& list, QHeaderView& header);
ORE_HOST_EXPORT void keepColumns(const QString& screen, const QString& list, const QHeaderView& header);

// The folder the person last exported a list to ("" before the first export).
ORE_HOST_EXPORT QString keptExportFolder();
ORE_HOST_EXPORT void keepExportFolder(const QString& folder);

}  // namespace ore::host
