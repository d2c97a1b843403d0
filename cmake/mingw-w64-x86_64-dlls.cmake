# Cross-compiles the Windows application and its libraries with Debian's mingw-w64 (posix threads).
# Unlike mingw-w64-x86_64.cmake (the static host for the wine tests), everything links the shared
# runtime: Qt and the application are DLLs, shipped with libstdc++-6, libgcc_s_seh-1 and
# libwinpthread-1. QUORVEL_WINDOWS_PREFIXES (environment, ';'-separated) names the install folders of
# the cross-built dependencies; the environment reaches try_compile as well.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
if(DEFINED ENV{QUORVEL_WINDOWS_PREFIXES})
  list(PREPEND CMAKE_FIND_ROOT_PATH $ENV{QUORVEL_WINDOWS_PREFIXES})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
