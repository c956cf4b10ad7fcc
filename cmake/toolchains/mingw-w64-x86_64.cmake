# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The -posix
# compilers use the POSIX thread model, which std::mutex (and so GoogleTest)
# needs. Programs run through wine, so ctest and gtest_discover_tests work.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROMID_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ROMID_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROMID_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ROMID_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ROMID_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program statically linked: no mingw runtime DLLs to ship or to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ROMID_WINE wine)
if(ROMID_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROMID_WINE})
endif()
