// The report layout reader (.orl): any bytes are read or refused with an ore::Error naming the file.
#include "fuzz_support.h"

#include <report/reportdesigner.h>

#include <data/errors.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orefuzz::application();
    try {
        (void)ore::report::ReportLayout::parse(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.orl"));
    } catch (const ore::Error&) {
    }
    return 0;
}
