# PIM_FUZZ builds the libFuzzer targets of tests/fuzz (Clang only). Every library then carries
# libFuzzer's coverage instrumentation; the fuzzers alone link its driver.
option(PIM_FUZZ "Build the libFuzzer targets under tests/fuzz (needs Clang)" OFF)
if(PIM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PIM_FUZZ needs Clang (libFuzzer): configure with CC=clang-16 CXX=clang++-16")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
