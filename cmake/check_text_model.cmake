# SPDX-License-Identifier: MIT
# Run by the build before the text model (src/hive/) is compiled: it is
# pure, so a unit of it that includes a header of the platform layer or of
# the system's file and process calls, or calls a file function, fails the
# build here. Usage: cmake -DSOURCES="<file>;..." -P check_text_model.cmake
cmake_policy(SET CMP0057 NEW)
set(allowed_system_headers
  algorithm array atomic cassert cctype climits cstddef cstdint cstdio cstdlib cstring deque
  condition_variable emmintrin.h functional initializer_list iterator limits map memory
  mutex new numeric optional sched.h set string string_view thread tuple type_traits
  unordered_map unordered_set utility vector)
set(refused_calls
  "fopen" "freopen" "fdopen" "tmpfile" "popen" "::open" "::openat" "::creat" "ifstream"
  "ofstream" "fstream")
set(failures "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines)
  get_filename_component(name "${source}" NAME)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      if(NOT CMAKE_MATCH_1 IN_LIST allowed_system_headers)
        list(APPEND failures "${name}:${number}: includes <${CMAKE_MATCH_1}>")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "/")
        list(APPEND failures "${name}:${number}: includes \"${header}\" from another folder")
      endif()
    else()
      foreach(call IN LISTS refused_calls)
        string(FIND "${line}" "${call}" at)
        if(at GREATER -1)
          list(APPEND failures "${name}:${number}: calls ${call}")
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The text model reaches outside itself:\n  ${text}")
endif()
