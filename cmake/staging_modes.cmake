# SPDX-License-Identifier: MIT
# Run by CPack on its staging tree before it packs: folders 0755, programs
# 0755, other files 0644, whatever the umask of the build, so that a package
# never installs a folder others cannot read and two builds hold the same
# modes.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  endif()
  if(IS_DIRECTORY "${entry}")
    set(program TRUE)
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_program)
    set(program TRUE)
    if(not_program)
      set(program FALSE)
    endif()
  endif()
  if(program)
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
