# SPDX-License-Identifier: MIT
# What `cmake --install` puts under the prefix, and the packages CPack makes
# of it: a Debian package of the native build, a zip of the Windows build.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/docs/regput.1.in ${PROJECT_BINARY_DIR}/regput.1 @ONLY)

install(TARGETS regput RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${PROJECT_BINARY_DIR}/regput.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
if(WIN32)
  # Beside bin/, where someone unpacking the zip looks first; .txt so that a
  # double click opens the licence; CRLF line ends, as Windows editors
  # expect.
  foreach(document README.md LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/${document} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/win32/${document} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${document})
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/win32/README.md DESTINATION . COMPONENT readme)
  install(FILES ${PROJECT_BINARY_DIR}/win32/LICENSE DESTINATION . RENAME LICENSE.txt
          COMPONENT readme)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT readme)
  if(REGPUT_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT readme)
  endif()
endif()

set(REGPUT_MAINTAINER "The regput authors <maintainers@regput.invalid>" CACHE STRING
    "Maintainer of the Debian package: whoever packages it, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME regput)
set(CPACK_PACKAGE_VENDOR "The regput authors")
set(CPACK_PACKAGE_CONTACT "${REGPUT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "store one value in the current user's registry")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Members with one time and mode each build (CPack gives them one owner and
# order).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staging_modes.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake)
set(CPACK_REGPUT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "regput-${PROJECT_VERSION}-win32")
  # An installer ships the program, its README and licence; the manual page
  # is for systems with man.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};regput;tool;/"
      "${PROJECT_BINARY_DIR};regput;readme;/")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${REGPUT_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from what the binary really links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Below the summary line, which CPack puts first.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
regput takes a key path, a value name, a type name and the data as text.\n\
It creates missing keys, writes the value and prints nothing on success.\n\
On Linux the registry is a hive file per user in the text format that\n\
registry editors import, so that the file imported on Windows or Wine\n\
gives what the Windows build stores.")
  # The copyright file, the changelog and the compressed documents Debian
  # asks for, made in the staging tree before it is packed.
  list(PREPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake)
endif()
include(CPack)
