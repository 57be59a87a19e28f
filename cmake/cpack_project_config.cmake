# SPDX-License-Identifier: MIT
# Read by cpack before it packs: every member of a package gets one time, so
# that two builds of one commit give the same bytes. That time is
# SOURCE_DATE_EPOCH where the caller set it, else the last commit's, else a
# fixed one; zip members hold local times, so those are read in UTC.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "")
  find_program(REGPUT_GIT git)
  if(REGPUT_GIT)
    # Only the project's own repository counts, not one it was unpacked in.
    execute_process(COMMAND "${REGPUT_GIT}" rev-parse --show-toplevel
                    WORKING_DIRECTORY "${CPACK_REGPUT_SOURCE_DIR}"
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(top "${top}" REALPATH)
    get_filename_component(source "${CPACK_REGPUT_SOURCE_DIR}" REALPATH)
    if(top STREQUAL source)
      execute_process(COMMAND "${REGPUT_GIT}" log -1 --format=%ct
                      WORKING_DIRECTORY "${CPACK_REGPUT_SOURCE_DIR}"
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
      set(epoch "")
    endif()
  endif()
  if(epoch STREQUAL "")
    # 2026-12-24 00:00:00 UTC, the first release's day.
    set(epoch 1798070400)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
set(ENV{TZ} UTC)
