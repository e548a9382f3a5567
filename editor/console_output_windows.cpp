// console_output_windows.cpp -- the editor's console on Windows: left as the C library opens it.
#include "console_output.h"

#include <cstdio>

void keepConsoleFromWaiting() {}

void settleConsole(int) { std::fflush(stdout); }
