# Packages. Debian packages are built from debian/ the Debian way
# (dpkg-buildpackage, see the README); CPack makes the Windows download:
#   cpack --config <windows build>/CPackConfig.cmake
# gives romid-VERSION-win64.zip: romid.exe, README.txt, LICENSE.txt and the
# manual page as plain text (romid.txt), in a folder of the same name.
# Name, version and summary come from project(); the maintainer from
# debian/control, the one place it is written.

file(STRINGS ${PROJECT_SOURCE_DIR}/debian/control romid_maintainer_line REGEX "^Maintainer: ")
string(REGEX REPLACE "^Maintainer: *" "" ROMID_PACKAGE_MAINTAINER "${romid_maintainer_line}")
if(NOT ROMID_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "debian/control names no Maintainer")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${ROMID_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_CONTACT ${ROMID_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/doc/README-windows.txt.in)
else()
  set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
endif()
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/fuzz/corpus-work/")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The manual page as a reader without man sees it: typeset for a plain
  # terminal, no overstriking, CR LF line ends.
  find_program(ROMID_GROFF groff REQUIRED)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/romid.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${ROMID_GROFF} -DPAGE=${PROJECT_BINARY_DIR}/doc/romid.1
      -DOUTPUT=${PROJECT_BINARY_DIR}/doc/romid.txt -P ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/doc/romid.1 ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    COMMENT "Typesetting the manual page as plain text")
  add_custom_target(romid_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/romid.txt)

  # The tool alone: the development files stay out of the download.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(romid_windows_name win64)
  else()
    set(romid_windows_name win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL tool)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${romid_windows_name}")
else()
  # A tarball of everything cmake --install puts in place.
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
