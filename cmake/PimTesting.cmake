# pim_add_test(<name> SOURCES ... LIBS ... LABELS ... [ENVIRONMENT VAR=value ...] [THREADED])
#
# Registers a GoogleTest program with ctest, one ctest entry per test case.
# THREADED marks the tests of the threaded layers: they are the only ones
# built in the ThreadSanitizer configuration, where they also get the label "tsan".
# ENVIRONMENT adds variables to the tests' environment.
include(GoogleTest)
find_package(GTest REQUIRED)

function(pim_add_test name)
  cmake_parse_arguments(T "THREADED" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(PIM_SANITIZE STREQUAL "thread" AND NOT T_THREADED)
    return()
  endif()
  set(labels ${T_LABELS})
  if(PIM_SANITIZE STREQUAL "thread")
    list(APPEND labels tsan)
  elseif(PIM_SANITIZE STREQUAL "address")
    list(APPEND labels asan)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pim_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  # Labels and environment go on after discovery: a list-valued property doesn't survive
  # gtest_discover_tests (each entry would become a property of its own).
  set(environment "TZ=UTC" "LC_ALL=C.UTF-8"
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan-suppressions.txt"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-suppressions.txt"
    # The sanitizer runtime mistakes some of glibc's dynamic thread-local blocks (Mesa's, LLVM's)
    # for an old layout and LeakSanitizer's tracer faults on the bogus range at exit, now and then.
    "ASAN_OPTIONS=intercept_tls_get_addr=0"
    ${T_ENVIRONMENT})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${script}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${environment}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
