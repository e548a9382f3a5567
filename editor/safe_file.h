// safe_file.h -- the one way the editor replaces a file: a complete new file or the old one untouched.
#pragma once

#include <cstdio>
#include <functional>

// Writes a temporary file in the target's folder through writeContent, checks every write, the
// flush and the close, syncs it, gives it the mode a plain fopen(path, "wt") would (a replaced file
// keeps its mode), and renames it over path. Returns false on any failure, after removing the
// temporary file; the old file at path is then exactly as it was. Prints nothing.
bool replaceFile(const char* path, const std::function<void(std::FILE*)>& writeContent);
