# Install rules and the exported CMake package.
#
# cmake --install puts the tool in bin/, its manual page in share/man/man1,
# the README and licence in share/doc/romid, and the core as a library other
# programs can link: the module archives in lib/, their headers under
# include/romid/, and a package so that find_package(romid) gives romid::core.
#
# Headers: the module headers are installed as they are, under
# include/romid/<module>/, rather than restated in a second public copy.
# They include each other as "inspect/...", "platform/...", so the installed
# targets carry two include directories: include/ (for <romid/...>, the
# spelling consumers use) and include/romid/ (for the headers' own includes).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ROMID_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/romid"
  CACHE STRING "Where the CMake package files are installed, relative to the prefix")

# The module libraries are the ones romid_core gathers; anything added there
# is installed and exported with the rest.
get_target_property(romid_modules romid_core INTERFACE_LINK_LIBRARIES)

# The modules name their include directory by its path in the source tree;
# an exported target may only name it while building. Wrap every such path
# and add the installed include directories.
foreach(module IN LISTS romid_modules)
  get_target_property(dirs ${module} INTERFACE_INCLUDE_DIRECTORIES)
  set(wrapped "")
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<")
      list(APPEND wrapped "${dir}")
    else()
      list(APPEND wrapped "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  set_target_properties(${module} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
  target_include_directories(${module} INTERFACE
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>"
    "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/romid>")
  # romid::inspect, romid::pattern, ... for consumers that want one module.
  string(REGEX REPLACE "^romid_" "" short_name ${module})
  set_target_properties(${module} PROPERTIES EXPORT_NAME ${short_name})
endforeach()

set_target_properties(romid_core PROPERTIES EXPORT_NAME core)
if(NOT TARGET romid::core)
  add_library(romid::core ALIAS romid_core)
endif()

# Archives built with the sanitizers need them at link time too; say so in
# the exported interface, so a consumer of such a build links.
if(ROMID_SANITIZE)
  target_link_options(romid_core INTERFACE -fsanitize=address,undefined)
endif()

# romid/version.h: the project version for consumers, from project() alone.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/include/romid/version.h @ONLY)

# The manual page carries the version in its title line.
configure_file(${PROJECT_SOURCE_DIR}/doc/romid.1.in ${PROJECT_BINARY_DIR}/doc/romid.1 @ONLY)

install(TARGETS romid EXPORT romidTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${romid_modules} romid_core EXPORT romidTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Module headers, picked up at install time, so a header a module gains is
# installed without touching this file. Tests and their helpers stay behind.
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/src/app
    ${PROJECT_SOURCE_DIR}/src/diagnostics
    ${PROJECT_SOURCE_DIR}/src/inspect
    ${PROJECT_SOURCE_DIR}/src/report
    ${PROJECT_SOURCE_DIR}/src/cmdline
    ${PROJECT_SOURCE_DIR}/src/platform
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/romid
  FILES_MATCHING PATTERN "*.h"
  PATTERN "*_test.h" EXCLUDE)
install(FILES
    ${PROJECT_SOURCE_DIR}/include/romid/romid.h
    ${PROJECT_BINARY_DIR}/include/romid/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/romid)

install(FILES ${PROJECT_BINARY_DIR}/doc/romid.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT romidTargets NAMESPACE romid:: DESTINATION ${ROMID_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/romidConfig.cmake.in
  ${PROJECT_BINARY_DIR}/romidConfig.cmake
  INSTALL_DESTINATION ${ROMID_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/romidConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/romidConfig.cmake ${PROJECT_BINARY_DIR}/romidConfigVersion.cmake
  DESTINATION ${ROMID_INSTALL_CMAKEDIR})
