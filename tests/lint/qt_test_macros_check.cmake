# The check of the tests' own checks: fails when a test source uses the toolkit's test macros
# (the waiting QTRY_* ones, QVERIFY*, QCOMPARE*, QFAIL, QSKIP, QEXPECT_FAIL, QFETCH). The tests are
# gtest programs: those macros report to the toolkit's log and return, so a failure in a gtest
# body goes unseen and the test passes. tests/shell/wait_soon.h holds the waits to use instead.
# Run by CTest as
#   cmake -DROOT=<folder of test sources> -P qt_test_macros_check.cmake
# Files under lint/fixture/ of ROOT (the sample this check is tried on) are not looked at.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<folder of test sources> -P qt_test_macros_check.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# A use: the macro's name, not part of a longer name, then its opening parenthesis.
set(names "QTRY_[A-Z0-9_]+|QVERIFY[A-Z0-9_]*|QCOMPARE[A-Z0-9_]*|QFAIL|QSKIP|QEXPECT_FAIL|QFETCH")
set(use "(^|[^A-Za-z0-9_])(${names})[ \t]*\\(")

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp"
     "${ROOT}/*.inc")
list(SORT files)
set(bad 0)
foreach(file IN LISTS files)
  if(file MATCHES "^lint/fixture/")
    continue()
  endif()
  file(STRINGS "${ROOT}/${file}" lines REGEX "${use}")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "${use}" _ "${line}")
    string(STRIP "${line}" line)
    message("${file}: uses ${CMAKE_MATCH_2}, whose failure a gtest body does not see: ${line}")
    math(EXPR bad "${bad} + 1")
  endforeach()
endforeach()

if(bad GREATER 0)
  message(FATAL_ERROR "${bad} use(s) of the toolkit's test macros in gtest sources")
endif()
message(STATUS "no test source uses the toolkit's test macros")
