# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads variant), with Qt 6 built
# for the same compiler (scripts/setup --windows):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DORB_MINGW_QT=/path/to/qt6-mingw
# ORB_MINGW_QT is the Qt's folder (bin/, lib/cmake/Qt6/, plugins/). Its code generators (moc, rcc,
# uic) run on this machine, so they come from the host's Qt of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORB_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ORB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORB_MINGW_PREFIX})
if(ORB_MINGW_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORB_MINGW_QT})
  list(APPEND CMAKE_PREFIX_PATH ${ORB_MINGW_QT})
  set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, for moc, rcc and uic")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake files")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects see the Qt too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORB_MINGW_QT)

# The programs use the MinGW runtime DLLs that Qt's DLLs use (one C++ runtime in the process),
# laid beside them by the build.

# ctest runs each test program through Wine (scripts/wine-run sets up a private prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
