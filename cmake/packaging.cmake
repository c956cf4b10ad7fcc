# Packages: a .deb and a .tar.gz of everything cmake --install puts in place.
#   cpack --config <build>/CPackConfig.cmake            (both)
#   cpack --config <build>/CPackConfig.cmake -G DEB     (one)
# Name, version and summary come from project(); nothing here restates them.
#
# The .deb's dependencies are computed from the binary by dpkg-shlibdeps
# (Debian package dpkg-dev), so they match whatever the build linked.

set(ROMID_PACKAGE_MAINTAINER "The romid developers <romid@example.org>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The romid developers")
set(CPACK_PACKAGE_CONTACT ${ROMID_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
  "romid prints a one-line summary of the header of each NeoGeo Pocket ROM dump
named on its command line: title, catalogue number, colour or black-and-white,
size in megabits and version, and one complaint for each file that is not a
plausible dump. Names may be wildcard patterns, with a ... component that
descends into every directory below, and response files name further files.
The package also holds the core as a static library with its headers and a
CMake package (find_package(romid), target romid::core).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/fuzz/corpus-work/")
set(CPACK_STRIP_FILES ON)

# Debian: the licence lives in share/doc/<package>/copyright; the package
# installs one in machine-readable form, made from LICENSE.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROMID_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE romid_licence_text)
string(REGEX MATCH "Copyright \\([cC]\\) ([^\n]*)" romid_copyright_line "${romid_licence_text}")
set(romid_copyright_holder "${CMAKE_MATCH_1}")
# The licence's terms, from its first paragraph after the copyright line.
string(REGEX REPLACE "^.*Copyright[^\n]*\n+" "" romid_licence_text "${romid_licence_text}")
string(REGEX REPLACE "\n+$" "" romid_licence_text "${romid_licence_text}")
# Debian's copyright format: every licence line indented, empty lines as " .".
string(REGEX REPLACE "\n\n" "\n.\n" romid_licence_body "${romid_licence_text}")
string(REGEX REPLACE "\n" "\n " romid_licence_body "${romid_licence_body}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
