# The layer check: fails when a file includes a file of a higher layer, or of a sibling folder of
# the same rank. Run by CTest as
#   cmake -DROOT=<source tree> -P layers_check.cmake
# Includes are the quoted ones (#include "..."), found from the source root, from the including
# file's folder or from one of QX_INCLUDE_ROOTS; an include found nowhere (system, generated) is
# not checked.

cmake_minimum_required(VERSION 3.25)

# Each row: a folder and its rank. A file belongs to the longest folder that holds it and may
# include files of its own folder and of folders of a lower rank. Ranks compare as versions, so a
# unit inside a folder takes a rank between the folder's and the next one's (model/<unit> 7.1,
# 7.2, ... above the files directly in model/).
set(QX_LAYERS
  "platform     1"
  "kernel       2"
  "core/util    3"
  "core/store   4"
  "core/lang    5"
  "core/query   6"
  "model        7"
  "model/services 7.1"
  "model/report 7.2"
  "model/records 7.3"
  "model/database 7.4"
  "model/names  7.5"
  "model/statements 7.6"
  "model/functions 7.7"
  "model/classes 7.8"
  "model/export 7.9"
  "shell        8"
  "shell/core   8.0.1"
  "shell/ui     8.0.2"
  "shell/app    8.0.3"
  "editors      8.1"
  "editors/core 8.1.1"
  "editors/ui   8.1.2"
  "workbench    8.1.9"
  "compiler     8.2"
  "compiler/frame 8.2.1"
  "compiler/passes 8.2.2"
  "compiler/ui  8.2.3"
  "compiler/app 8.2.4"
  "generator    8.3"
  "generator/core 8.3.1"
  "generator/writers 8.3.2"
  "generator/ui 8.3.3"
  "generator/app 8.3.4"
  "tools        8.4"
  "tools/common 8.4.1"
  "tools/storecopy 8.4.2"
  "tools/storepack 8.4.3"
  "tools/instdata 8.4.4"
  "demo         9"
  "bench        9.1"
  "tests        9.2"
)
# Pairs "<folder> <folder>": the first never includes the second, whatever their ranks (a core/
# folder of the workbench stays free of windows).
set(QX_FORBIDDEN "editors/core shell/ui" "editors/core workbench")
# Folders whose files never include Qt Widgets (an angle-bracket include of a QtWidgets header).
set(QX_NO_WIDGETS shell/core editors/core)
# Folders that stand aside: their files include only their own folder; anyone may include them.
set(QX_STANDALONE numerics)
# Further folders quoted includes are found from (the build's include directories).
set(QX_INCLUDE_ROOTS numerics)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P layers_check.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(folders "")
foreach(row IN LISTS QX_LAYERS)
  string(REGEX MATCH "^([^ ]+) +([0-9.]+)$" _ "${row}")
  list(APPEND folders "${CMAKE_MATCH_1}")
  set(rank_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
list(APPEND folders ${QX_STANDALONE})

# The folder of the table holding PATH (relative to ROOT), longest first; empty when none.
function(qx_folder_of path out)
  set(best "")
  foreach(f IN LISTS folders)
    string(LENGTH "${f}" n)
    string(LENGTH "${best}" nb)
    if(path MATCHES "^${f}/" AND n GREATER nb)
      set(best "${f}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# The headers of Qt Widgets, by name (<QWidget>, <QtWidgets/QWidget>).
set(widget_headers "")
foreach(qtdir /usr/include/x86_64-linux-gnu/qt6/QtWidgets /usr/include/qt6/QtWidgets ${QT_WIDGETS_DIR})
  if(IS_DIRECTORY "${qtdir}")
    file(GLOB names RELATIVE "${qtdir}" "${qtdir}/Q*")
    list(APPEND widget_headers ${names})
  endif()
endforeach()

set(bad 0)
foreach(top IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.hpp"
       "${ROOT}/${top}/*.c" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.inc")
  foreach(file IN LISTS files)
    qx_folder_of("${file}" from)
    if(NOT from STREQUAL top)
      continue()  # met again under its own (longer) folder
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    if(from IN_LIST QX_NO_WIDGETS)
      file(STRINGS "${ROOT}/${file}" angled REGEX "^[ \t]*#[ \t]*include[ \t]*<")
      foreach(line IN LISTS angled)
        string(REGEX MATCH "<([^>]+)>" _ "${line}")
        set(inc "${CMAKE_MATCH_1}")
        if(inc MATCHES "^QtWidgets(/|$)" OR inc IN_LIST widget_headers)
          message("${file}: includes <${inc}>: ${from} never includes Qt Widgets")
          math(EXPR bad "${bad} + 1")
        endif()
      endforeach()
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
      set(inc "${CMAKE_MATCH_1}")
      set(target "")
      foreach(base "" "${dir}/" ${QX_INCLUDE_ROOTS})
        if(base AND NOT base MATCHES "/$")
          set(base "${base}/")
        endif()
        if(EXISTS "${ROOT}/${base}${inc}" AND NOT IS_DIRECTORY "${ROOT}/${base}${inc}")
          file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${base}${inc}")
          break()
        endif()
      endforeach()
      if(target STREQUAL "")
        continue()
      endif()
      qx_folder_of("${target}" to)
      if(to STREQUAL "" OR to STREQUAL from)
        continue()
      endif()
      set(why "")
      if("${from} ${to}" IN_LIST QX_FORBIDDEN)
        set(why "${from} never includes ${to}")
      elseif(from IN_LIST QX_STANDALONE)
        set(why "${from} stands aside and includes only itself")
      elseif(to IN_LIST QX_STANDALONE)
        continue()
      elseif(rank_${to} VERSION_EQUAL rank_${from})
        set(why "${from} and ${to} are siblings of one rank")
      elseif(rank_${to} VERSION_GREATER rank_${from})
        set(why "${to} is above ${from}")
      endif()
      if(why)
        message("${file}: includes ${target}: ${why}")
        math(EXPR bad "${bad} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad GREATER 0)
  message(FATAL_ERROR "${bad} include(s) against the layer order")
endif()
message(STATUS "includes follow the layer order")
