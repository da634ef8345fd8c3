# Our own code builds with every warning on and treated as an error; code
# from outside the project (GoogleTest, system headers) is not held to that.
function(quenmire_warnings target)
  # GCC's flow-based checks misfire on libstdc++'s inlined containers once
  # optimised (-O3), on code that the Debug and sanitizer builds hold to every
  # warning: in optimised builds they stay warnings, not errors.
  set(optimised_gcc_relief
    -Wno-error=array-bounds -Wno-error=restrict -Wno-error=stringop-overflow
    -Wno-error=stringop-overread -Wno-error=maybe-uninitialized)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wimplicit-fallthrough -Werror
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:${optimised_gcc_relief}>")
endfunction()

# quenmire_component(<library> SOURCES ... [LINKS ...])
# One static library per folder under src/; its headers are included as
# "<folder>/Header.h" from the src/ root.
function(quenmire_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  quenmire_warnings(${name})
endfunction()

# The time-out of every test case that does not set a longer one: far more
# than any case takes under a sanitizer on a loaded machine, so that it only
# ends a case that hangs.
set(QUENMIRE_TEST_TIMEOUT 120)

# quenmire_tests(<executable> [THREADED] SOURCES ... LINKS ...)
# One GoogleTest executable per component; each test case becomes a CTest test.
# THREADED: its tests start threads (listeners, sessions, transfers, queues),
# so they carry the label "threads" and run again under ThreadSanitizer.
function(quenmire_tests name)
  cmake_parse_arguments(ARG "THREADED" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} test_support GTest::gmock GTest::gtest_main)
  quenmire_warnings(${name})
  set(properties TIMEOUT ${QUENMIRE_TEST_TIMEOUT})
  if(ARG_THREADED)
    list(APPEND properties LABELS threads)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
