# Cross-builds runner for 64-bit Windows with Debian's mingw-w64. The -posix compilers: the default
# (-win32) ones have no std::thread or std::mutex. Everything is linked statically, so an .exe needs
# nothing beside it. Tests run through Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The Windows libraries (PCRE2, GoogleTest, nlohmann-json) are looked up in RUNNER_WIN_DEPS, which
# scripts/windows-deps.sh fills, and Qt in RUNNER_WIN_QT, which scripts/windows-qt.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT DEFINED RUNNER_WIN_DEPS)
  if(DEFINED ENV{RUNNER_WIN_DEPS})
    set(RUNNER_WIN_DEPS $ENV{RUNNER_WIN_DEPS})
  else()
    set(RUNNER_WIN_DEPS /var/cache/runner-win64)
  endif()
endif()
set(RUNNER_WIN_DEPS ${RUNNER_WIN_DEPS} CACHE PATH "Staging folder of the Windows libraries")
# Qt for Windows (scripts/windows-qt.sh) has a folder of its own; its moc, rcc and uic are the
# build machine's Qt of the same version.
if(NOT DEFINED RUNNER_WIN_QT)
  if(DEFINED ENV{RUNNER_WIN_QT})
    set(RUNNER_WIN_QT $ENV{RUNNER_WIN_QT})
  else()
    set(RUNNER_WIN_QT /var/cache/runner-win64-qt)
  endif()
endif()
set(RUNNER_WIN_QT ${RUNNER_WIN_QT} CACHE PATH "Staging folder of Qt for Windows")
set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt (moc, rcc, uic)")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake CACHE PATH
    "The CMake packages of the build machine's Qt")

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${RUNNER_WIN_DEPS} ${RUNNER_WIN_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's .pc files describe Linux libraries: only the staging folder's count.
set(ENV{PKG_CONFIG_LIBDIR} ${RUNNER_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and generators run under Wine; WINEPREFIX and the other WINE* variables come from the caller.
# Through scripts/wine-run.sh, which starts a program again that Wine failed to start (and says so),
# where that script is beside this file (not in the copy Qt's build keeps). One program, not a list:
# test discovery takes the emulator as one word.
find_program(RUNNER_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(RUNNER_WINE AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
  get_filename_component(runner_wine_run ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${runner_wine_run})
elseif(RUNNER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RUNNER_WINE})
endif()
