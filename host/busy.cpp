#include "busy.h"

#include "hostui.h"

namespace ore::host {

void ActiveShowAvi(QWidget* form, int kind) {
    hostUi().busyStart(form, kind);
}

void DeactiveShowAvi() {
    hostUi().busyStop();
}

}  // namespace ore::host
