# zs_library(<name> SOURCES <files...> [DEPS <targets...>])
# One static library per package; headers sit beside their sources and are
# included as "<package path>/<file>.h" from src/.
function(zs_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zs_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
# A GoogleTest executable whose tests ctest lists one by one. Tests labelled
# `gui` each run with an X server of their own (scripts/with-xvfb.sh).
function(zs_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support test_main GTest::gmock GTest::gtest)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  if("gui" IN_LIST labels)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT 300
    DISCOVERY_MODE PRE_TEST)
endfunction()
