// program_support_windows.cpp -- a write to a closed pipe or a full disk fails with an error on Windows;
// there is no signal to keep away.
#include <cstdarg>
#include <cstdio>

#include "program_support.h"

void ignoreWriteSignals() {}

// A Windows program started without a console stream gets none of its files at that number.
void keepStandardStreamsOpen() {}

// A Windows file name holds no control character, so the line goes out as formatted: through MinGW's
// vfprintf, which the link wraps so that NaN keeps its sign as on Linux (a vsnprintf would not).
void printMessage(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}
