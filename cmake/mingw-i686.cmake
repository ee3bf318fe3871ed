# Cross-builds for 32-bit Windows with Debian's mingw-w64 (posix threads), the way line PCs run
# the program. Runtime libraries are linked statically, so a program needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KMP_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KMP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KMP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KMP_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KMP_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KMP_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KMP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 is the oldest target.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
# libgcc, libstdc++ and winpthreads go into each program; large-address-aware for the 16 ports'
# read/write buffers in a 32-bit address space.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware")

# Test programs run under Wine (discovery and ctest); scripts/wine-run points it at the
# build folder's own prefix.
get_filename_component(_kmp_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_kmp_root}/scripts/wine-run")
