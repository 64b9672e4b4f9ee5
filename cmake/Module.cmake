# The loadable module libORE08100.so: the package entry over the module's units. Everything is
# hidden except the entry routines that Pkg_ORE08100.cpp exports.
add_library(ORE08100 SHARED ${PROJECT_SOURCE_DIR}/Pkg_ORE08100.cpp)
set_target_properties(ORE08100 PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
target_link_libraries(ORE08100 PRIVATE ore-control ore-filter ore-report ore-purchase ore-host ore_options)
# The main screen's print command opens the report screen; report/ is configured after control/.
target_link_libraries(ore-control PUBLIC ore-report ore-purchase)
# Symbols of the static units stay inside the module even where a header gives them default
# visibility.
target_link_options(ORE08100 PRIVATE -Wl,--exclude-libs,ALL)
