# Cross build for 32-bit Windows with mingw-w64 (posix thread model); binaries run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FAX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FAX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FAX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FAX_MINGW_PREFIX}-windres)

# Floating-point arithmetic in SSE2 registers: the x87 unit's 80-bit intermediates would round some
# double results differently from the other targets (the resolution conversion, for one).
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${FAX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler runtime (libgcc, libstdc++, winpthread) is linked in statically, so fax.dll and every
# test program depend on nothing but the system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows programs through wine, in a prefix of the build's own that is created
# without prompts: the runtime installers that a first start would offer are switched off.
set(FAX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(FAX_WINE_ENV WINEPREFIX=${FAX_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${FAX_WINE_ENV} wine)
