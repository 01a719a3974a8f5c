# The suite's home folder, run by CTest as
#   cmake -DMODE=setup|check -DHOME_DIR=<folder> -P test_home.cmake
# setup: the folder emptied before the first test. check: after the last test, fails naming every
# file that appeared in it but the caches and Qt's own file-dialog history (a test that wrote
# settings without a configuration folder of its own would have written them into the user's
# home).
cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "setup")
  file(REMOVE_RECURSE "${HOME_DIR}")
  file(MAKE_DIRECTORY "${HOME_DIR}")
  return()
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${HOME_DIR}" "${HOME_DIR}/*")
list(FILTER files EXCLUDE REGEX "^\\.cache/")
# Qt's file dialogs keep their own history there whatever the program; it holds none of ours.
list(FILTER files EXCLUDE REGEX "^\\.config/QtProject\\.conf$")
if(files)
  list(JOIN files "\n  " shown)
  message(FATAL_ERROR "Settings written into the tests' home ${HOME_DIR}:\n  ${shown}\n"
          "A test must give the programs it runs a configuration folder of its own.")
endif()
message(STATUS "The tests' home holds no settings")
