# Helpers that keep the per-folder CMakeLists short.

option(SDK_WERROR "Treat compiler warnings as errors (the CI presets turn it on)" OFF)
set(SDK_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(SDK_WERROR)
  list(APPEND SDK_WARNINGS -Werror)
endif()

# LLVM's linker: every test program links the whole static stack, and with the sanitizers' code
# and line tables that is a quarter of a gigabyte per program, which lld links in half the time
# of the default linker (ninety-odd programs a tree). The default linker serves where lld is
# missing.
option(SDK_USE_LLD "Link with lld when the compiler can" ON)
if(SDK_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld SDK_HAS_LLD)
  if(SDK_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# sdk_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(sdk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# sdk_executable(NAME SOURCES ... [DEPS ...])
function(sdk_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# What every test translation unit parses before its first line of its own: GoogleTest and the
# standard headers the tests share. Parsing them is a second or so of each test file's compile
# (a fifth to a third of it), so they are compiled once per build tree into one precompiled header
# that every test program reuses. Only headers that never change with our code belong here: a
# project header in it would rebuild every test on each edit of that header.
set(SDK_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <vector>)
option(SDK_TEST_PCH "Compile the test programs with the shared precompiled header" ON)

# The program that owns the shared precompiled header. The test programs reuse it, so it must be
# compiled as they are: an executable (position-independent as an executable, not as a library),
# with the same warnings and GoogleTest's definitions; the header refers to none of the macros
# that differ between programs (the source and binary folders).
function(_sdk_test_pch_owner)
  if(TARGET sdk_test_pch)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sdk_test_pch_main.cpp CONTENT "int main() { return 0; }\n")
  add_executable(sdk_test_pch ${CMAKE_BINARY_DIR}/sdk_test_pch_main.cpp)
  # -pthread as every test program has it (the GTK and WebKit flags bring it to some of them,
  # and a header compiled without its _REENTRANT is refused by those).
  target_compile_options(sdk_test_pch PRIVATE ${SDK_WARNINGS} -pthread)
  target_link_libraries(sdk_test_pch PRIVATE GTest::gmock GTest::gtest)
  target_precompile_headers(sdk_test_pch PRIVATE ${SDK_TEST_PCH_HEADERS})
endfunction()

# sdk_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program; each test case becomes a CTest test carrying the labels
# (unit, integration, e2e, concurrency, ...).
function(sdk_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} sdk_testing GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE SDK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             SDK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(SDK_TEST_PCH)
    _sdk_test_pch_owner()
    target_precompile_headers(${name} REUSE_FROM sdk_test_pch)
    target_compile_options(${name} PRIVATE -pthread)
    # GCC 12 forgets that code from a precompiled header came from the system headers, so its
    # optimiser's known false alarms on std::string (a memcpy in char_traits.h "out of bounds" or
    # "reading N bytes from a region of size 16") are no longer hidden there and would fail the
    # optimised builds. Only the test programs go without these four; every test also runs under
    # ASan, which finds a real out-of-bounds access exactly.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE
        -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow -Wno-restrict)
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${A_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # gtest_discover_tests (CMake 3.25) splits a list-valued property into stray property names,
  # so "unit;concurrency" would keep only "unit". The labels are set instead by a file CTest
  # reads after the discovered tests, from the list of test names discovery leaves behind.
  # The TSan run builds only the programs it runs.
  if("concurrency" IN_LIST A_LABELS)
    if(NOT TARGET concurrency_tests)
      add_custom_target(concurrency_tests)
    endif()
    add_dependencies(concurrency_tests ${name})
  endif()
  if(A_LABELS)
    # Web view tests: some leaks that Mesa keeps for the process are allocated through code with
    # no frame pointers, which the fast unwinder cannot walk back to the suppressed library; the
    # slow unwinder can, and only these programs pay for it.
    # And GTK and WebKit are opened at run time (the host's frameworks), so their threads' TLS is
    # dynamic: this toolchain's leak checker misreads glibc 2.36's dynamic TLS table and crashes
    # at exit (intercept_tls_get_addr=0; the asan test preset says the same for the others).
    # Without it a pointer kept only in dynamic TLS would be reported, never hidden.
    set(_environment "")
    if("web" IN_LIST A_LABELS)
      set(_environment " ENVIRONMENT [==[LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:fast_unwind_on_malloc=0:intercept_tls_get_addr=0]==]")
    endif()
    set(_labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_labels_file}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${A_LABELS}]==]${_environment})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_labels_file})
  endif()
endfunction()

# sdk_benchmark(NAME SOURCES ... [DEPS ...])
function(sdk_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SDK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
macro(sdk_add_subfolders)
  file(GLOB _sdk_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _sdk_children)
  foreach(_child ${_sdk_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# sdk_unit_tests(BASE DEPS ... [LABELS ...]): the unit tests of one source folder, every
# *_test.cpp of the current folder. Those named *_concurrency_test.cpp make
# BASE_concurrency_tests (labels unit and concurrency, which the TSan run builds and runs alone);
# the others make BASE_tests. LABELS are added to both (web: the program makes web views).
function(sdk_unit_tests base)
  cmake_parse_arguments(A "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_plain ${_all})
  list(FILTER _plain EXCLUDE REGEX "_concurrency_test\\.cpp$")
  set(_concurrent ${_all})
  list(FILTER _concurrent INCLUDE REGEX "_concurrency_test\\.cpp$")
  if(_plain)
    sdk_test(${base}_tests SOURCES ${_plain} DEPS ${A_DEPS} LABELS unit ${A_LABELS})
  endif()
  if(_concurrent)
    sdk_test(${base}_concurrency_tests SOURCES ${_concurrent} DEPS ${A_DEPS} LABELS unit concurrency ${A_LABELS})
  endif()
endfunction()
