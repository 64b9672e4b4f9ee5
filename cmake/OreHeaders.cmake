# Each library publishes only its own headers. ore_publish_headers(<target> <prefix> [FOLDERS <sub>...])
# writes, into a folder of the build tree that belongs to the target alone, one forwarding header per
# public header of the calling folder (and of the sub-folders named): <prefix>/<name>.h includes the
# source by its full path. That folder is the target's public include folder, so a dependent writes
# #include <prefix/name.h> as before, and a header of a target that it does not link is not found.
# Private headers (*_p.h) are not forwarded: they are reached only by the sources beside them.
#
# The sources stay where they are; only the build tree holds the folders. Forwarders are rewritten
# only when their text changes, and those of headers that no longer exist are removed, so that a
# moved header stops being found under its old name.
include(GenerateExportHeader)

set(ORE_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

function(ore_publish_headers target prefix)
  cmake_parse_arguments(P "" "" "FOLDERS" ${ARGN})
  set(root ${ORE_INCLUDE_ROOT}/${target})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(folder ${P_FOLDERS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${patterns})
  list(FILTER headers EXCLUDE REGEX "_p\\.h$")
  set(wanted)
  foreach(header ${headers})
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    file(CONFIGURE OUTPUT ${root}/${prefix}/${header}
      CONTENT "// Written by CMake: the public header ${prefix}/${header} of ${target}.\n#include \"${source}\"\n"
      @ONLY)
    list(APPEND wanted ${root}/${prefix}/${header})
  endforeach()
  file(GLOB_RECURSE present ${root}/${prefix}/*.h)
  foreach(file ${present})
    if(NOT file IN_LIST wanted)
      file(REMOVE ${file})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# ore_export_header(<target> <MACRO_BASE> <file name>): the export macros of a shared library
# (<MACRO_BASE>_EXPORT, _NO_EXPORT, _DEPRECATED), written by CMake beside the target's public headers
# under the bare name that its headers include.
function(ore_export_header target base name)
  generate_export_header(${target} BASE_NAME ${base} EXPORT_FILE_NAME ${ORE_INCLUDE_ROOT}/${target}/${name})
endfunction()
