// file_layer.h -- the one way every program of the tool chain writes and reads its files.
//
// A replaced file holds its old bytes or its new bytes, never a mix and never someone else's:
// - the rename path writes an unnamed new file beside the target, gives it the target's owner, group
//   and mode, names it and renames it over the target, so even kill -9 leaves the old or the new file;
// - the in-place path writes through the descriptor the target's own path opened, with the old bytes
//   kept in memory and written back when a write fails. It serves wherever a rename would change what
//   the file is or cannot be done: a target reached through a symbolic link, with other hard links, in
//   a folder this user may not write, or whose owner or group a new file cannot be given. A kill -9 in
//   the middle of an in-place write can leave a mix of old and new bytes; nothing can prevent that
//   without a rename.
// Links are followed only by open() on the path the caller gave, so the kernel's own checks (such as
// fs.protected_symlinks in sticky folders) apply, and a dangling link is written through as a plain
// open would. No function here prints anything.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

enum class FileWrite {
    Written,      // the new content is complete and in place
    CannotOpen,   // the target (or a new file beside it) could not be opened or created; nothing changed
    CannotWrite,  // a write, the flush or the sync failed; the target holds its old bytes
    NameTaken,    // createNewFile only: something already has that name; nothing changed
    Changed,      // replaceFile with `known`: the target is no longer what the caller read; nothing changed
};

enum class Targets {
    AnyFile,           // devices and pipes are written in place, as a plain open would
    RegularFilesOnly,  // anything but a regular file (or a link to one) is refused with CannotOpen
};

// Receives the stream to write the content to; returns false when it saw a write fail.
using ContentWriter = std::function<bool(std::FILE*)>;

// What a reader saw of a file, to tell later whether someone else changed it. Time stamps are coarse,
// so the bytes' hash is compared too.
struct FileIdentity {
    bool exists = false;  // false: nothing was at the path when it was read
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    std::uint64_t contentHash = 0;  // over every byte of the file (streamed, never held whole)
};

// Replaces what path names with the content writeContent writes.
// "/dev/stdout", "/dev/stderr", "/dev/fd/N" and "/proc/self/fd/N" are the descriptor this process
// already holds, written at its current offset: a shell's ">>" or a list between other output stays
// whole.
// known: when given, an exclusive flock on the target is held from the check until the new content is in
// place; just before it is put in place the target must still match *known -- or still be missing when
// !known->exists. Otherwise FileWrite::Changed and nothing is touched. On Written, *known describes the
// new file.
FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets = Targets::AnyFile,
                      FileIdentity* known = nullptr);

// Creates path, which must not exist yet (not even as a dangling link), with the given mode (under the
// umask) and the content, complete or not at all. Never follows a link.
FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent);

enum class FileRead {
    Read,        // content holds the whole file
    Missing,     // there is nothing at path (or a link to nothing)
    NotRegular,  // a folder, device, pipe or socket: not read, and nothing waited for
    CannotRead,  // it exists but could not be opened or read
};

// Reads the regular file path (following links as a plain open does) into content; mode receives its
// permission bits when not null.
FileRead readRegularFile(const char* path, std::string& content, mode_t* mode = nullptr);

// Reads a regular file as a stream: readContent gets a stream at offset 0 and may stop early. identity,
// when given, receives fstat's fields and the hash of every byte. CannotRead also when a read fails part
// way.
using ContentReader = std::function<void(std::FILE*)>;
FileRead readRegularFile(const char* path, const ContentReader& readContent, mode_t* mode = nullptr,
                         FileIdentity* identity = nullptr);

// Names of complete backups of path that an interrupted in-place write left behind.
std::vector<std::string> findBackups(const char* path);

// Prints the converters' messages for a failed write: "Cannot open `%s' for writing!" or "Cannot write
// to `%s'". Returns true when result is Written.
bool reportOutputWrite(FileWrite result, const char* path);

// Lets a write to a closed pipe or past the file-size limit fail with an error the program reports
// (and rolls back) instead of killing it with SIGPIPE or SIGXFSZ. Every program calls it first.
void ignoreWriteSignals();

// The mode open(O_CREAT, 0666) gives a new file under the current umask (before any default ACL).
mode_t newFileMode();
