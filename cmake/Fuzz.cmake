# The fuzz build (-DZS_FUZZ=ON): every library is built with coverage
# instrumentation for libFuzzer and with the address and undefined-behaviour
# sanitizers; the fuzz targets of fuzz/ add libFuzzer's own main. Only
# clang has libFuzzer, and libstdc++ 12's <expected> needs clang 19 or newer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  message(FATAL_ERROR "the fuzz build needs clang 19 or newer (-DCMAKE_CXX_COMPILER=clang++-19)")
endif()

# Optimised a little, with line tables for the reports and assert() kept,
# whatever the build type.
foreach(lang C CXX)
  foreach(type _DEBUG _RELEASE _RELWITHDEBINFO _MINSIZEREL)
    set(CMAKE_${lang}_FLAGS${type} "")
  endforeach()
endforeach()
add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  # libstdc++ 12 calls its own deprecated get_temporary_buffer, which clang reports.
  -Wno-deprecated-declarations)
# Bounds checks in the standard containers, so an index past the end stops
# the run even where it stays inside an allocation.
add_compile_definitions(_GLIBCXX_ASSERTIONS)
add_link_options(-fsanitize=address,undefined)

# No fuzz target runs a carried executable, and the update installer is not
# built here: carry a stand-in in its place.
set(ZS_CARRIED_ZENTRIUPDATE ${PROJECT_SOURCE_DIR}/src/assets/data/standin-deno.sh CACHE FILEPATH
  "zentriupdate executable to carry")
