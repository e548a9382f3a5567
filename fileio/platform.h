// platform.h -- the few things every program does differently on each operating system: its arguments,
// its environment, its limits and its streams' modes. One source file per platform implements them.
#pragma once

#include <cstdio>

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
