# Layering: which folders of src/ each target's files may include.
#
# Every library or program with files in src/ declares, once, the folders its
# files may include as "FOLDER/name.h", its own among them:
#
#   romid_includes(romid_inspect inspect diagnostics platform verify)
#
# ("romid" stands for the generated romid/version.h.) A test executable may
# include what the libraries it links may, and tests/support; a unit test
# beside its module (src/FOLDER/*_test.cc) no more than that folder's own
# libraries may. An interface library that declares nothing may include
# what the libraries it links may.
#
# At the end of the configure step the targets, their sources, the libraries
# they link and their declarations are written to include-rules.txt in the
# build directory; the test include_layering (tests/layering/check_includes.py)
# reads every file under src/ and tests/ (tests/support excepted) and fails on
# an include outside its targets' folders, and on a library with files in
# src/ that declares nothing. A new folder or library adds one
# romid_includes line beside its romid_library.

function(romid_includes target)
  set_property(TARGET ${target} PROPERTY ROMID_INCLUDES ${ARGN})
endfunction()

# One line per target: NAME, KIND (library, program or test), the declared
# folders, the romid libraries it links, its sources; tab-separated, lists
# blank-separated.
function(romid_write_include_rules)
  get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  set(rules "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(test ${target} ROMID_TEST)
    if(test)
      set(kind test)
    elseif(type STREQUAL "EXECUTABLE")
      set(kind program)
    else()
      set(kind library)
    endif()
    get_target_property(declared ${target} ROMID_INCLUDES)
    if(NOT declared)
      set(declared "")
    endif()
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(linked ${target} ${property})
      if(linked)
        foreach(library IN LISTS linked)
          if(library MATCHES "^romid_" AND NOT library STREQUAL "romid_test_support")
            list(APPEND links ${library})
          endif()
        endforeach()
      endif()
    endforeach()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(sources "")
    endif()
    list(REMOVE_DUPLICATES links)
    foreach(list declared links sources)
      string(REPLACE ";" " " ${list} "${${list}}")
    endforeach()
    string(APPEND rules "${target}\t${kind}\t${declared}\t${links}\t${sources}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/include-rules.txt "${rules}")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL romid_write_include_rules)
