// file_layer.h -- the one way every program of the tool chain writes and reads its files.
//
// A replaced file ends holding its new bytes, its old bytes, or -- on the in-place path only -- its old
// bytes are complete in a named, synced backup file; never anything else, even under kill -9:
// - the rename path stages the new content in an unnamed file beside the target, gives it the target's
//   owner, group, mode, ACL and extended attributes, names it and renames it over the target;
// - the in-place path serves wherever a rename would change what the file is or cannot be done: a target
//   reached through a symbolic link, with other hard links, in a folder this user may not write or that
//   only appends, a file whose owner, group, ACL or attributes a new file cannot be given, no room or no
//   inode for a second file beside it, or a rename the kernel refuses (a bind-mounted file). It stages
//   the new content first, checks that the overwrite has room (the growth, or the whole new size where
//   blocks are shared or the file system copies on write) and fits under the file-size limit, makes
//   a synced backup of the old bytes (a clone where the file system has one and it leaves the overwrite
//   room, else a plain copy where it does), overwrites, truncates last and removes the backup once the
//   new bytes are synced. A kill -9 in the middle leaves the backup, under a name findBackups gives.
//   Where no backup can be written (or none leaves the overwrite room), or the old bytes cannot be read,
//   the target is left untouched and the write fails.
// Every existing target is opened with O_CREAT, as `cat > file` opens it, so the kernel's checks
// (fs.protected_regular, fs.protected_fifos, fs.protected_symlinks) run; links are followed only by
// open() on the path the caller gave. Two writers of one target take turns on a lock of their own (an
// open-file-description lock on one byte past any data; an exclusive flock where the kernel has none),
// which a reader's flock never meets: a rename goes ahead, the reader keeping the old file whole. The
// in-place path, which changes the bytes a reader reads, also takes an exclusive flock: it waits a bounded
// time for a reader's shared one, then fails with the target untouched.
// No function here prints anything (program_support.h holds what does).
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
    CannotWrite,  // a write, the flush or the sync failed, or no safe way to write was left; the target
                  // holds its old bytes, or (on the in-place path) its old bytes are complete in the
                  // backup that LeftBehind::backup names
    NameTaken,    // createNewFile only: something already has that name; nothing changed
    Changed,      // replaceFile with `known`: the target is no longer what the caller read; nothing changed
};

enum class Targets {
    AnyFile,           // devices and pipes are written in place, as a plain open would
    RegularFilesOnly,  // anything but a regular file (or a link to one) is refused with CannotOpen
};

// What a reader saw of a file, to tell later whether someone else changed it. Time stamps are coarse,
// so the bytes' hash is compared too.
struct FileIdentity {
    bool exists = false;  // false: nothing was at the path when it was read
    dev_t device = 0;
    std::uint64_t inode = 0;  // the inode, or Windows' file index
    std::int64_t size = 0;
    timespec modified{};
    timespec changed{};
    std::uint64_t contentHash = 0;  // over every byte of the file (streamed, never held whole)
};

// Files a failed write had to leave, for the caller's message.
struct LeftBehind {
    std::string backup;     // the old content, complete and synced, where the target could not be restored
    std::string temporary;  // a temporary name that could not be removed
};

// Writes the content to the stream; returns false when a write failed (ferror), true otherwise. It may be
// called more than once for one write (a second time where the first place to stage it had no room),
// and must write the same content each time.
using ContentWriter = std::function<bool(std::FILE*)>;

// Replaces what path names with the content writeContent writes.
// "/dev/stdout", "/dev/stderr", "/dev/fd/N", "/proc/self/fd/N", "/proc/thread-self/fd/N" and
// "/proc/<this process>/fd/N" (in any spelling that normalises to one of them, or through a symbolic link
// whose text does) are the descriptor this process already holds, written at its current offset: a
// shell's ">>" or a list between other output stays whole. A regular file that happens to be standard
// output is replaced like any other.
// known: when given, the writers' lock on the target is held from the check until the new content is in
// place; just before it is put in place the target must still match *known -- or still be missing when
// !known->exists (a name that appeared meanwhile is a change: never turned into a replace). Otherwise
// FileWrite::Changed and nothing is touched. On Written, *known is updated to describe the new file.
// left, when given, receives the names of files a failed write left behind.
FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets = Targets::AnyFile,
                      FileIdentity* known = nullptr, LeftBehind* left = nullptr);

// Creates path, which must not exist yet (not even as a dangling link), with the given mode (under the
// umask) and the content, complete or not at all. Never follows a link.
FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent, LeftBehind* left = nullptr);

enum class FileRead {
    Read,        // readContent has read what it wanted
    Missing,     // there is nothing at path (or a link to nothing)
    NotRegular,  // a folder, device, pipe or socket: not read, and nothing waited for
    CannotRead,  // it exists but could not be opened, or a read failed part way
};

// Receives a stream at offset 0 of the file; it may stop early. A read that fails part way shows as
// ferror on the stream.
using ContentReader = std::function<void(std::FILE*)>;

// Reads the regular file path (following links as a plain open does) as a stream: the layer never holds
// the whole file in memory. mode receives its permission bits, identity fstat's fields and the hash of
// every byte (streamed by the layer itself, also past where the reader stopped).
FileRead readRegularFile(const char* path, const ContentReader& readContent, mode_t* mode = nullptr,
                         FileIdentity* identity = nullptr);

// Names of complete backups of path that an interrupted in-place write left behind (beside it, in
// $XDG_STATE_HOME/kurvel or ~/.local/state/kurvel, or in the temporary folder), so that a program can
// name them at start-up.
std::vector<std::string> findBackups(const char* path);

// A complete, synced backup of the regular file path (reached as a plain open reaches it), for an outside
// program that is about to overwrite it in place with newSize bytes (a copy command): a clone where the
// file system has one, else a plain copy; beside path, else in the state or the temporary folder, under a
// name findBackups(path) gives. The overwrite must still have room once the backup is there. name
// receives where. False, with nothing left behind, where no such backup can be made.
bool backUpBeforeOverwrite(const char* path, std::int64_t newSize, std::string& name);

// Folders of this user's own for files about a path whose own folder cannot take them: the state folder
// ($XDG_STATE_HOME/kurvel, by default ~/.local/state/kurvel), then a private folder in the temporary
// folder. With make, each is made (private) where missing and listed where a file can be made in it now;
// without, listed where it exists.
std::vector<std::string> asideFolders(bool make);
// path's whole name, made from the working folder as it is now, without following links; empty where
// the working folder is gone.
std::string wholePath(const char* path);
// The name a file about path takes in an aside folder: path's whole name with '%' for each '/', then
// ending, cut (with a hash of the whole) to fit one name.
std::string asideName(const char* path, const std::string& folder, const std::string& ending);
// Whether path itself (not a link's target) is a regular file of this user's own: in a folder others may
// write, any other name may have been planted.
bool isOwnRegularFile(const char* path);

// Whether the file system that holds path (a folder, or a file there, followed through links) has room,
// for any user, for a file of size bytes written anew, with what its blocks take to index them; true
// where that cannot be told.
bool diskHasRoomFor(const char* path, std::int64_t size);

// The mode open(O_CREAT, 0666) gives a new file under the current umask (before any default ACL).
mode_t newFileMode();
