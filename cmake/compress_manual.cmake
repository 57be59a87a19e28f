# SPDX-License-Identifier: MIT
# Run by CPack on its staging tree before it packs a Debian package: the
# manual page is gzipped, as Debian's policy has it, without a time stamp so
# that the package is the same every time.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/regput.1")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
