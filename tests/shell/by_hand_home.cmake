# A window test program started by hand, outside CTest's environment, run by CTest as
#   cmake -DPROGRAM=<test program> -DFILTER=<gtest filter> -DHOME_DIR=<folder> -P by_hand_home.cmake
# with an empty home and no configuration folder named: it fails when the program left anything
# in that home (Qt's own settings among them).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
          --unset=XDG_STATE_HOME --unset=XDG_CACHE_HOME --unset=QX_CONFIG_HOME
          --unset=QX_MACHINE_CONFIG "HOME=${HOME_DIR}" "${PROGRAM}" "--gtest_filter=${FILTER}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result}):\n${output}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${HOME_DIR}" "${HOME_DIR}/*")
file(REMOVE_RECURSE "${HOME_DIR}")
if(files)
  list(JOIN files "\n  " shown)
  message(FATAL_ERROR "Started by hand, ${PROGRAM} wrote into the home ${HOME_DIR}:\n  ${shown}")
endif()
message(STATUS "The home is as it was")
