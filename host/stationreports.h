#pragma once

#include "hostexport.h"

namespace ore::report {
class ReportHost;
}

namespace ore::host {

// The station's side of the report engine: layouts' own queries on dtmDBGeral's read-only
// connection, and every message, question, file chooser and progress through hostUi().
ORE_HOST_EXPORT ore::report::ReportHost& stationReports();

}  // namespace ore::host
