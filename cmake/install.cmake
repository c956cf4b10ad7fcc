# Install rules and the exported CMake package.
#
# cmake --install puts, in two components:
# - tool: romid in bin/, its manual page in share/man/man1, the README and
#   licence in share/doc/romid, the bash and zsh completions;
# - development: the core as a library other programs can link: the module
#   archives in lib/, the public headers under include/romid/, a CMake package
#   (find_package(romid) gives romid::core) and a pkg-config file romid.pc.
# The directories are GNUInstallDirs' (a Debian build passes the multiarch
# libdir). On Windows the tool's files go flat into the prefix, as the zip
# holds them (see packaging.cmake).
#
# Headers: the public ones are installed as they are, under
# include/romid/<module>/, rather than restated in a second public copy.
# They include each other as "inspect/...", "platform/...", so the installed
# targets carry two include directories: include/ (for <romid/...>, the
# spelling consumers use) and include/romid/ (for the headers' own includes).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers: what a program built on the core includes, and nothing
# else. Internals (the walk's pieces, the inspection records, the pipeline
# and the reports, the DOS source, native I/O) stay behind even when a public
# module uses them. Whoever adds or moves a public header changes this list;
# the install test compiles every installed header on its own, so a header
# that needs one left out is caught there.
set(ROMID_PUBLIC_HEADERS
  inspect/rom_header.h        # RomHeader, readHeader: the header reader
  inspect/summary.h           # isValidRom, describeHeader: the summary
  diagnostics/display.h       # Display, which describeHeader takes
  cmdline/pattern.h           # matchPattern: the matcher
  cmdline/arguments.h         # gatherArguments and the CommandLineSource it reads
  cmdline/word_list.h         # WordList, the words a CommandLineSource delivers
  platform/environment.h      # Environment, passed to gatherArguments
  platform/file_system.h)     # FileSystem, passed to gatherArguments
# The host's own implementations of those interfaces, for a program that
# gathers its real command line. (The Windows ones only where they build.)
if(WIN32)
  list(APPEND ROMID_PUBLIC_HEADERS
    cmdline/command_line_win32.h
    platform/environment_win32.h
    platform/file_system_win32.h)
else()
  list(APPEND ROMID_PUBLIC_HEADERS
    cmdline/command_line_posix.h
    platform/environment_posix.h
    platform/file_system_posix.h)
endif()

# The module archives behind those headers, users before what they use (the
# order romid.pc links them in). Each must be a target; one that another
# depends on must be listed too, or the export fails at configure time.
set(ROMID_PUBLIC_LIBRARIES
  romid_arguments
  romid_wildcard
  romid_inspect
  romid_diagnostics
  romid_pattern
  romid_platform)

# Libraries from outside romid that the installed archives call, so that
# consumers link them too: each entry is "PKG_CONFIG_MODULE=FIND_PACKAGE
# ARGUMENTS", such as "libarchive=LibArchive" or "libcrypto=OpenSSL
# COMPONENTS Crypto". romid.pc requires the module, romidConfig.cmake finds
# the package, and the Debian build makes libromid-dev depend on the package
# that ships the module's .pc file.
set(ROMID_PUBLIC_DEPENDENCIES)

# Shared libraries romid loads by soname at run time (dlopen), which no scan
# of the binary finds: written to <build>/loaded-libraries, one a line, so
# that the Debian build makes the romid package depend on the package that
# ships each. Whoever loads another library adds its soname here.
set(ROMID_LOADED_LIBRARIES ${ROMID_LIBARCHIVE_SONAME} ${ROMID_LIBLZMA_SONAME} ${ROMID_LIBCRYPTO_SONAME})
list(JOIN ROMID_LOADED_LIBRARIES "\n" romid_loaded)
file(WRITE ${PROJECT_BINARY_DIR}/loaded-libraries "${romid_loaded}\n")

set(ROMID_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/romid"
  CACHE STRING "Where the CMake package files are installed, relative to the prefix")
set(ROMID_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  CACHE STRING "Where the bash completion is installed, relative to the prefix")
set(ROMID_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
  CACHE STRING "Where the zsh completion is installed, relative to the prefix")

if(WIN32)
  set(romid_tool_bindir .)
  set(romid_tool_docdir .)
else()
  set(romid_tool_bindir ${CMAKE_INSTALL_BINDIR})
  set(romid_tool_docdir ${CMAKE_INSTALL_DOCDIR})
endif()

# The modules name their include directory by its path in the source tree;
# an exported target may only name it while building. Wrap every such path
# and add the installed include directories.
foreach(module IN LISTS ROMID_PUBLIC_LIBRARIES)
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

# romid::core, the public modules together (the tool's own romid_core also
# holds what only the tool and the tests use).
add_library(romid_public_core INTERFACE)
target_link_libraries(romid_public_core INTERFACE ${ROMID_PUBLIC_LIBRARIES})
set_target_properties(romid_public_core PROPERTIES EXPORT_NAME core)
if(NOT TARGET romid::core)
  add_library(romid::core ALIAS romid_public_core)
endif()

# Archives built with the sanitizers need them at link time too; say so in
# the exported interface, so a consumer of such a build links.
if(ROMID_SANITIZE)
  target_link_options(romid_public_core INTERFACE -fsanitize=address,undefined)
endif()

# romid/version.h: the project version for consumers, from project() alone.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${PROJECT_BINARY_DIR}/include/romid/version.h @ONLY)

# The manual page carries the version in its title line.
configure_file(${PROJECT_SOURCE_DIR}/doc/romid.1.in ${PROJECT_BINARY_DIR}/doc/romid.1 @ONLY)

# --- tool
install(TARGETS romid RUNTIME DESTINATION ${romid_tool_bindir} COMPONENT tool)
if(WIN32)
  # Plain text with CR LF line ends, as a Windows reader expects: the manual
  # page typeset by romid_manual_text (packaging.cmake), the README of the
  # download (what the folder holds and how to run it; the source tree's
  # README is about building) and the licence.
  configure_file(${PROJECT_SOURCE_DIR}/doc/README-windows.txt.in ${PROJECT_BINARY_DIR}/doc/README.lf @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/doc/LICENSE.lf COPYONLY)
  foreach(name README LICENSE)
    file(READ ${PROJECT_BINARY_DIR}/doc/${name}.lf text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/doc/${name}.txt "${text}")
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/doc/README.txt ${PROJECT_BINARY_DIR}/doc/LICENSE.txt
      ${PROJECT_BINARY_DIR}/doc/romid.txt
    DESTINATION ${romid_tool_docdir} COMPONENT tool)
else()
  install(FILES ${PROJECT_BINARY_DIR}/doc/romid.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${romid_tool_docdir} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/romid.bash
    DESTINATION ${ROMID_BASH_COMPLETION_DIR} RENAME romid COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/_romid
    DESTINATION ${ROMID_ZSH_COMPLETION_DIR} COMPONENT tool)
endif()

# --- development
install(TARGETS ${ROMID_PUBLIC_LIBRARIES} romid_public_core EXPORT romidTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
foreach(header IN LISTS ROMID_PUBLIC_HEADERS)
  get_filename_component(module_dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/romid/${module_dir} COMPONENT development)
endforeach()
install(FILES
    ${PROJECT_SOURCE_DIR}/include/romid/romid.h
    ${PROJECT_BINARY_DIR}/include/romid/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/romid COMPONENT development)

# The outside libraries, as the package file and romid.pc name them.
set(romid_find_dependencies "")
set(romid_pc_requires "")
foreach(dependency IN LISTS ROMID_PUBLIC_DEPENDENCIES)
  string(REGEX MATCH "^([^=]+)=(.+)$" matched "${dependency}")
  if(NOT matched)
    message(FATAL_ERROR "ROMID_PUBLIC_DEPENDENCIES: '${dependency}' is not MODULE=PACKAGE ARGUMENTS")
  endif()
  list(APPEND romid_pc_requires ${CMAKE_MATCH_1})
  string(APPEND romid_find_dependencies "find_dependency(${CMAKE_MATCH_2})\n")
endforeach()
list(JOIN romid_pc_requires ", " romid_pc_requires)
set(romid_pc_requires_line "")
if(romid_pc_requires)
  set(romid_pc_requires_line "Requires: ${romid_pc_requires}\n")
endif()

install(EXPORT romidTargets NAMESPACE romid:: DESTINATION ${ROMID_INSTALL_CMAKEDIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/romidConfig.cmake.in
  ${PROJECT_BINARY_DIR}/romidConfig.cmake
  INSTALL_DESTINATION ${ROMID_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/romidConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/romidConfig.cmake ${PROJECT_BINARY_DIR}/romidConfigVersion.cmake
  DESTINATION ${ROMID_INSTALL_CMAKEDIR} COMPONENT development)

# romid.pc: the same core for builds that use pkg-config. The paths are
# written relative to ${prefix} where GNUInstallDirs gives them relative, and
# ${prefix} relative to the folder romid.pc is found in, so an installed tree
# can be moved (or installed with --prefix) and still be found.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(romid_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH romid_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" romid_pc_up "${romid_pc_up}")
  set(romid_pc_prefix "\${pcfiledir}/${romid_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(romid_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(romid_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
list(TRANSFORM ROMID_PUBLIC_LIBRARIES PREPEND "-l" OUTPUT_VARIABLE romid_pc_libs)
if(ROMID_SANITIZE)
  list(APPEND romid_pc_libs -fsanitize=address,undefined)  # as for romid::core above
endif()
list(JOIN romid_pc_libs " " romid_pc_libs)
configure_file(${PROJECT_SOURCE_DIR}/cmake/romid.pc.in ${PROJECT_BINARY_DIR}/romid.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/romid.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
