# SPDX-License-Identifier: MIT
# Run by CPack on its staging tree before it packs a Debian package: the
# documentation as Debian's policy has it. The manual page and every other
# document over 4 KB are gzipped (with no name or time stamp, so that the
# package is the same every time), the licence becomes a machine-readable
# copyright file, and CHANGELOG.md becomes the Debian changelog.
set(source "${CPACK_REGPUT_SOURCE_DIR}")
set(docs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/regput")
if(NOT IS_DIRECTORY "${docs}")
  message(FATAL_ERROR "no ${docs} in the staging tree")
endif()

# copyright: the holder from the licence's copyright line, the text after it.
# It takes the place of the licence file, which Debian does not want twice.
file(REMOVE "${docs}/LICENSE")
file(STRINGS "${source}/LICENSE" licence_lines)
set(holder "")
set(body "")
set(after_copyright FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.+)$")
    set(holder "${CMAKE_MATCH_1}")
    set(after_copyright TRUE)
  elseif(after_copyright)
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" body "${body}")
if(holder STREQUAL "" OR body STREQUAL "")
  message(FATAL_ERROR "LICENSE has no copyright line followed by its terms")
endif()
file(WRITE "${docs}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: regput

Files: *
Copyright: ${holder}
License: MIT

License: MIT
${body}")

# changelog: each "## <version> (<yyyy-mm-dd>)" section of CHANGELOG.md as a
# Debian changelog entry, its "- " items as "  * " items.
file(STRINGS "${source}/CHANGELOG.md" changelog_lines)
set(changelog "")
set(open_entry "")
macro(close_entry)
  if(NOT open_entry STREQUAL "")
    execute_process(COMMAND date -u -R -d "${open_entry}" OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "CHANGELOG.md: not a date: ${open_entry}")
    endif()
    string(APPEND changelog "\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${stamp}\n")
  endif()
endmacro()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    close_entry()
    if(NOT changelog STREQUAL "")
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "regput (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(open_entry "${CMAKE_MATCH_2}")
  elseif(open_entry STREQUAL "")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: a line neither heading nor item: ${line}")
  endif()
endforeach()
close_entry()
if(changelog STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md has no release")
endif()
file(WRITE "${docs}/changelog" "${changelog}")

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/*.[1-9]")
file(GLOB doc_files "${docs}/*")
set(to_compress "${pages}" "${docs}/changelog")
foreach(doc IN LISTS doc_files)
  file(SIZE "${doc}" size)
  get_filename_component(name "${doc}" NAME)
  if(size GREATER 4096 AND NOT name STREQUAL "copyright")
    list(APPEND to_compress "${doc}")
  endif()
endforeach()
list(REMOVE_DUPLICATES to_compress)
foreach(file IN LISTS to_compress)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
