# Warnings and sanitizers live in one INTERFACE target that every project target links.
add_library(ore_options INTERFACE)
target_compile_options(ore_options INTERFACE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(ORE_WERROR)
  target_compile_options(ore_options INTERFACE -Werror)
endif()
if(ORE_SANITIZE)
  target_compile_options(ore_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(ore_options INTERFACE -fsanitize=address,undefined)
endif()
# Qt's lowercase keywords (signals, slots, emit, foreach) are off: the code says Q_SIGNALS, Q_SLOTS, Q_EMIT.
target_compile_definitions(ore_options INTERFACE QT_NO_KEYWORDS)

# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start-up; PIE comes with CMAKE_POSITION_INDEPENDENT_CODE), asked of dpkg-buildflags as a Debian
# package build would, for every optimised build that is not a sanitizer's: the tests then run the
# very binaries the packages carry. Without dpkg-buildflags (not a Debian machine) nothing is added.
option(ORE_HARDENING "Build with dpkg-buildflags' hardening=+all" ON)
find_program(ORE_DPKG_BUILDFLAGS dpkg-buildflags)
if(ORE_HARDENING AND ORE_DPKG_BUILDFLAGS AND NOT ORE_SANITIZE AND CMAKE_BUILD_TYPE MATCHES "Rel")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Only the hardening: the build type keeps its own optimisation and debug information, and the
    # paths in the debug information stay absolute for the debugger.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
        "DEB_${kind}_MAINT_STRIP=-g -O2" ${ORE_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE ORE_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${ORE_DEB_CPPFLAGS} ${ORE_DEB_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ORE_DEB_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ORE_DEB_LDFLAGS}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${ORE_DEB_LDFLAGS}")
endif()
