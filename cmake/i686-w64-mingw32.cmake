# Cross-building the programs as 32-bit Windows console programs with MinGW-w64 (Debian's
# g++-mingw-w64-i686-posix). KURVEL_SDL_PREFIX names the SDL built by scripts/build-sdl-windows.
set(KURVEL_MINGW_TRIPLE i686-w64-mingw32)
set(KURVEL_MINGW_PROCESSOR x86)
set(KURVEL_SDL_FOLDER sdl-windows)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
