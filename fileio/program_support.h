// program_support.h -- what every program does around its file writes: the signals it takes over and the
// one-line messages of a failed output.
#pragma once

#include "file_layer.h"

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
