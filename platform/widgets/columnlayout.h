#pragma once

#include "widgetsexport.h"

#include <QString>
#include <functional>

class QHeaderView;

namespace ore::widgets {

// How a person arranged the columns of a list, as one line to keep: "KEY:width;KEY:width;..." in
// the order shown, a hidden column without width. key names a column by its logical index (a
// field's name, a title); keepWidth, when given, says which widths are worth keeping (the others
// come from the list itself, and follow its font).
ORE_WIDGETS_EXPORT QString headerLayout(const QHeaderView& header,
                                        const std::function<QString(int logical)>& key,
                                        const std::function<bool(int logical)>& keepWidth = {});
// Puts the named columns first, in that order, and gives them those widths (through setWidth when
// given); names the header does not have are passed over, columns not named follow in their order.
ORE_WIDGETS_EXPORT void applyHeaderLayout(QHeaderView& header, const QString& layout,
                                          const std::function<QString(int logical)>& key,
                                          const std::function<void(int logical, int width)>& setWidth = {});

}  // namespace ore::widgets
