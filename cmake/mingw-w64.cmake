# mingw-w64.cmake -- what both Windows toolchain files share; each names its compiler triple
# (KURVEL_MINGW_TRIPLE), processor (KURVEL_MINGW_PROCESSOR) and SDL build folder under build/
# (KURVEL_SDL_FOLDER) before including it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KURVEL_MINGW_PROCESSOR})

set(CMAKE_C_COMPILER ${KURVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KURVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KURVEL_MINGW_TRIPLE}-windres)

# x87's 80-bit registers would change the last digits of the files; SSE2 computes in the doubles the
# Linux build computes in.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Nothing beside the programs but SDL.dll: the C and C++ runtimes and winpthread linked in. msvcrt is the
# system's. A console program: -mconsole, not the -mwindows that SDL's own flags give.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mconsole")
set(MINGW32_LIBRARY mingw32 CACHE STRING "MinGW's start-up library, without -mwindows")

if(NOT KURVEL_SDL_PREFIX)
  set(KURVEL_SDL_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/${KURVEL_SDL_FOLDER}/prefix")
endif()
get_filename_component(KURVEL_SDL_PREFIX "${KURVEL_SDL_PREFIX}" ABSOLUTE)
set(KURVEL_SDL_PREFIX "${KURVEL_SDL_PREFIX}" CACHE PATH "SDL 1.2 built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${KURVEL_MINGW_TRIPLE} "${KURVEL_SDL_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
