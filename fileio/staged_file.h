// staged_file.h -- one new file's content made complete before anything is put in place (git's tempfile):
// an unnamed file in a folder (O_TMPFILE), or a named temporary file where the folder has none; written,
// flushed and synced; then published under its final name by a link or a rename. On every other road
// the destructor discards it, so a failure leaves no name behind (a kill -9 leaves nothing of an unnamed
// file, and at most a complete file under a temporary name of a named one).
#pragma once

#include <string>

#include <sys/types.h>

#include "file_layer.h"

struct StagedFile {
    int fd = -1;                // open for reading and writing
    std::string folder;         // where it lives, and where it can be published
    std::string temporary;      // its name while it has one; empty for an unnamed file
    std::string stray;          // a temporary name that could not be removed
    int error = 0;              // errno of the last step that failed
    bool streamFailed = false;  // the last write failed in the stream (no room, a limit), not in the writer

    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();
};

// Opens a new empty staged file in folder with mode (under the umask), named after base (a file name
// without folder) where it must have a name. False, with error set, when the folder takes no new file.
bool openStaged(StagedFile& staged, const std::string& folder, const std::string& base, mode_t mode);

// Writes the content through a stream, flushes, checks the stream's error flag and syncs.
bool writeStaged(StagedFile& staged, const ContentWriter& writeContent);

enum class Publish {
    Link,    // under a name that must not exist yet
    Rename,  // over whatever has the name
};

// Puts the staged file in place under path (in its folder) and syncs the folder; fd stays open on the
// published file. False, with error set and nothing in place, when that cannot be done; a failed rename
// leaves the file unnamed again, its content still at hand.
bool publishStaged(StagedFile& staged, const std::string& path, Publish how);

// Closes and removes the staged file unless it is published; a name that cannot be removed is kept in
// stray.
void discardStaged(StagedFile& staged);

// A temporary name beside path: its name with a random ending, cut to fit NAME_MAX.
std::string temporaryNameFor(const std::string& folder, const std::string& base);

// Whether the folder lets names be removed and replaced (not append-only or immutable, FS_IOC_GETFLAGS).
bool folderReplacesNames(const std::string& folder);

void syncFolder(const std::string& folder);
