// program_support.h -- what every program does around its file writes: the signals it takes over and the
// one-line messages of a failed output.
#pragma once

#include "file_layer.h"

#ifdef __MINGW_PRINTF_FORMAT
#define KURVEL_PRINTF_FORMAT(formatAt, argumentsAt) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, formatAt, argumentsAt)))
#else
#define KURVEL_PRINTF_FORMAT(formatAt, argumentsAt) __attribute__((format(printf, formatAt, argumentsAt)))
#endif

// Prints one message line on standard output through printf's format, each control character of the
// text before its last newline shown as '?': a name given on the command line may hold a newline, a
// carriage return or a terminal's escape, and the message stays one line that shows what it says.
void printMessage(const char* format, ...) KURVEL_PRINTF_FORMAT(1, 2);

// Where memory is so short that even the throw that says so cannot be made, the C++ runtime ends the
// program through std::terminate, an abort with a line of its own. These programs throw nothing but
// std::bad_alloc, so that end says what a caught one says, "Out of memory: `output' not written", and
// ends with the out-of-memory status. Every converter calls it first, with the output it will write.
void endAsOutOfMemoryWhereAThrowFails(const char* output);

// Prints the converters' messages for a failed write: "Cannot open `%s' for writing!" or "Cannot write
// to `%s'" (naming the backup that holds the old content, where one was left), and "Cannot remove `%s'"
// for a temporary name that had to stay. Returns true when result is Written.
bool reportOutputWrite(FileWrite result, const char* path, const LeftBehind& left = LeftBehind{});

// Opens the null device on any of standard input, output and error that the program was started without
// ('>&-'), so that no file or connection the program opens takes that number and receives what is
// printed. Every program calls it before anything else.
void keepStandardStreamsOpen();

// Lets a write to a closed pipe or past the file-size limit fail with an error the program reports
// (and rolls back) instead of killing it with SIGPIPE or SIGXFSZ. Every program calls it first.
void ignoreWriteSignals();
