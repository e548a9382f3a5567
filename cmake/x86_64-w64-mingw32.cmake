# A 64-bit build of the Windows programs, for checking the Windows code under Wine's 64-bit side on
# machines whose kernel cannot run 32-bit programs (no IA-32 emulation); the product is the 32-bit build
# of i686-w64-mingw32.cmake. Needs g++-mingw-w64-x86-64-posix and
# `scripts/build-sdl-windows build/sdl-windows64 x86_64-w64-mingw32`; run the tests with
# KURVEL_WINE_LOADER=/usr/lib/wine/wine64.
set(KURVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(KURVEL_MINGW_PROCESSOR AMD64)
set(KURVEL_SDL_FOLDER sdl-windows64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
