// output_file.h -- the converter's output replaced only by a complete new file, never left cut short.
#pragma once

#include <cstdio>
#include <functional>

enum class OutputResult {
    Replaced,    // the new content is complete and in place
    CannotOpen,  // the file (or a temporary one beside it) could not be created; nothing was written
    CannotWrite, // a write, the flush, the sync or the close failed; the old file is as it was
};

// Writes path's new content through writeContent (which returns false when it saw a write fail).
// A regular file, or a missing one, is written as a temporary file in the same folder and renamed
// over path only once complete, with the mode a plain fopen(path, "w") would leave; a device or a
// pipe (/dev/stdout, /dev/full) cannot be renamed over and is written in place. Prints nothing.
OutputResult replaceOutput(const char* path, const std::function<bool(std::FILE*)>& writeContent);
