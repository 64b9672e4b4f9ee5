#pragma once

// What the fuzz targets share: Qt wants an application object before its SQL drivers and plugins.

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace orefuzz {

inline void application() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A bug the sanitizers would not see by themselves.
[[noreturn]] inline void broken() {
    __builtin_trap();
}

}  // namespace orefuzz
