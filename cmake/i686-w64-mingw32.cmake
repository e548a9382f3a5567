# Cross-building the programs as 32-bit Windows console programs with MinGW-w64 (Debian's
# g++-mingw-w64-i686-posix). KURVEL_SDL_PREFIX names the SDL built by scripts/build-sdl-windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# x87's 80-bit registers would change the last digits of the files; SSE2 computes in the doubles the
# Linux build computes in.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Nothing beside the programs but SDL.dll: the C and C++ runtimes and winpthread linked in. msvcrt is the
# system's. A console program: -mconsole, not the -mwindows that SDL's own flags give.
# --large-address-aware: 4 GiB of address space under 64-bit Windows instead of 2, so a large document
# that fits in memory loads.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mconsole -Wl,--large-address-aware")
set(MINGW32_LIBRARY mingw32 CACHE STRING "MinGW's start-up library, without -mwindows")

if(NOT KURVEL_SDL_PREFIX)
  set(KURVEL_SDL_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/sdl-windows/prefix")
endif()
get_filename_component(KURVEL_SDL_PREFIX "${KURVEL_SDL_PREFIX}" ABSOLUTE)
set(KURVEL_SDL_PREFIX "${KURVEL_SDL_PREFIX}" CACHE PATH "SDL 1.2 built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${KURVEL_SDL_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
