# cmake -DSOURCE=... -DOUTPUT=... -DTEMPLATE=... -DPROJECT_VERSION=... -P buildinfo.cmake
# Run on every build: writes OUTPUT only when the revision changed, so an unchanged tree rebuilds
# nothing. The revision comes from git; a tree without .git (a source tarball, a package build)
# takes the one "git archive" wrote into the file REVISION, and otherwise tells no revision and the
# date of the build (or of SOURCE_DATE_EPOCH, for a reproducible build).
set(ORE_BUILD_COMMIT "")
set(ORE_BUILD_DATE "")
find_program(ORE_GIT git)
if(ORE_GIT AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND "${ORE_GIT}" -C "${SOURCE}" log -1 "--format=%h %cs"
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(revision "")
  endif()
endif()
if(NOT revision AND EXISTS "${SOURCE}/REVISION")
  file(STRINGS "${SOURCE}/REVISION" revision LIMIT_COUNT 1)
endif()
if(revision MATCHES "^([0-9a-f]+) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
  set(ORE_BUILD_COMMIT "${CMAKE_MATCH_1}")
  set(ORE_BUILD_DATE "${CMAKE_MATCH_2}")
else()
  # string(TIMESTAMP) follows SOURCE_DATE_EPOCH by itself.
  string(TIMESTAMP ORE_BUILD_DATE "%Y-%m-%d" UTC)
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
