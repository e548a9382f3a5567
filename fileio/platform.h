// platform.h -- the few things every program does differently on each operating system: its arguments,
// its environment, its limits and its streams' modes. One source file per platform implements them.
#pragma once

#include <cstdio>

#include "number_reader.h"

// Makes argv the program's arguments in UTF-8, as the file layer takes names. Linux passes them as they
// came; Windows takes its wide command line, so that any name Windows allows reaches the program whole.
void usePlatformArguments(int& argc, char**& argv);

// setenv(name, value, 1) and unsetenv(name).
void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

// Whether the process runs under a limit on its address space or its data (RLIMIT_AS, RLIMIT_DATA);
// never on Windows.
bool memoryLimited();

// Opens a file for reading as bytes: "\r\n" and "\n" reach the reader alike on every platform, and so
// does a Ctrl-Z byte, which Windows' text mode would take for the file's end.
std::FILE* openForReading(const char* path);

// Switches a stream the file layer gave to binary, for files that are not text (STL).
void useBinaryMode(std::FILE* stream);

// A regular file opened for reading as one any thread may read at an offset, without the stream's own
// position; false where it is no regular file or the system has no such reads (Windows here).
bool byteFileOf(std::FILE* stream, ByteFile& file);

// Flushes stream and has the system start writing its file's bytes so far to the disk, without waiting,
// so that the sync at the end of a large file has less left to wait for. Only a hint: any error shows
// where the stream's own would.
void startWritingBack(std::FILE* stream);
