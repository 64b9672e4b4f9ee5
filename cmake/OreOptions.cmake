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
