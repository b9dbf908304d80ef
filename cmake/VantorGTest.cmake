# GoogleTest: Debian's package natively; for Windows, built with the cross
# compilers from the sources Debian ships in /usr/src/googletest.
if(CMAKE_CROSSCOMPILING)
  set(VANTOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
  if(NOT EXISTS ${VANTOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${VANTOR_GOOGLETEST_SOURCE}; run scripts/deps.sh")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VANTOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(_t gtest gtest_main gmock)
    if(NOT TARGET GTest::${_t})
      add_library(GTest::${_t} ALIAS ${_t})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Streams and reference decodes that the tests need, made by the ffmpeg program
# from its own generated sources (scripts/make-test-streams.sh), once per build
# tree; a test that reads them says `NEEDS_TEST_DATA`.
set(VANTOR_TESTDATA_DIR ${CMAKE_BINARY_DIR}/testdata CACHE PATH "Generated test streams")
add_test(NAME make_test_streams COMMAND ${PROJECT_SOURCE_DIR}/scripts/make-test-streams.sh ${VANTOR_TESTDATA_DIR})
set_tests_properties(make_test_streams PROPERTIES FIXTURES_SETUP testdata TIMEOUT 900)

# One test program is one CTest test under Wine (one Wine start per program);
# natively each test case is its own CTest test.
function(vantor_add_gtest target)
  cmake_parse_arguments(ARG "NEEDS_TEST_DATA" "" "" ${ARGN})
  set(properties ENVIRONMENT VANTOR_TEST_DATA=${VANTOR_TESTDATA_DIR})
  if(ARG_NEEDS_TEST_DATA)
    list(APPEND properties FIXTURES_REQUIRED testdata)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES TIMEOUT 1800 ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 ${properties})
  endif()
endfunction()
