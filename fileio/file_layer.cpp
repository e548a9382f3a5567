// file_layer.cpp -- safe replacement of files: unnamed new file and rename, or in place with rollback.
#include "file_layer.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor on every way out of a function.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    bool valid() const { return fd >= 0; }
};

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Runs the writer on a stream over a duplicate of fd, so that closing the stream leaves fd open.
// glibc may report a full disk only at the flush, and after a failed write a later fflush and fclose
// may both succeed on a cut-short file: the writer's own report, the flush and the error flag must all
// agree.
bool writeThrough(int fd, const ContentWriter& writeContent) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    std::FILE* stream = fdopen(copy, "w");
    if (!stream) {
        close(copy);
        return false;
    }
    bool written = writeContent(stream);
    written = std::fflush(stream) == 0 && !std::ferror(stream) && written;
    bool closed = std::fclose(stream) == 0;
    return written && closed;
}

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        ssize_t count = pwrite(fd, data, size, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<std::size_t>(count);
        offset += count;
    }
    return true;
}

bool readAll(int fd, std::string& content) {
    content.clear();
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

// Blocking again after an open with O_NONBLOCK (which only kept the open from waiting for a reader).
bool makeBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The in-place path. fd is open for writing on the target; a regular file's old bytes are read first
// (where it is readable) and written back when the new content cannot be written completely.
// A kill -9 between the truncation and the last write can leave the file cut short or mixed.
FileWrite writeInPlace(int fd, const ContentWriter& writeContent, bool readable) {
    struct stat info;
    if (fstat(fd, &info) != 0) return FileWrite::CannotOpen;
    if (!S_ISREG(info.st_mode)) {
        // A device or pipe has no old bytes to keep; what went out cannot be taken back.
        if (!makeBlocking(fd)) return FileWrite::CannotOpen;
        return writeThrough(fd, writeContent) ? FileWrite::Written : FileWrite::CannotWrite;
    }
    std::string old;
    if (readable && (lseek(fd, 0, SEEK_SET) != 0 || !readAll(fd, old))) return FileWrite::CannotOpen;
    if (!makeBlocking(fd) || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return FileWrite::CannotOpen;
    if (writeThrough(fd, writeContent) && fsync(fd) == 0) return FileWrite::Written;
    // Freed by the truncation, the old bytes' blocks take them back even on a full disk, and they fit
    // under a file-size limit they already fitted under. A file this user may write but not read has
    // nothing to write back.
    if (ftruncate(fd, 0) == 0 && readable) {
        writeAllAt(fd, old.data(), old.size(), 0);
        fsync(fd);
    }
    return FileWrite::CannotWrite;
}

// Opens path for the in-place path, following a link as a plain open would. O_NONBLOCK keeps a pipe
// without a reader from hanging the program; *readable tells whether the old bytes can be kept.
int openInPlace(const char* path, bool create, bool* readable) {
    int flags = O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = open(path, O_RDWR | flags, 0666);
    *readable = fd >= 0;
    // A pipe or device that is write-only, or a file this user may write but not read.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) fd = open(path, O_WRONLY | flags, 0666);
    return fd;
}

FileWrite replaceInPlace(const char* path, const ContentWriter& writeContent, Targets targets, bool create) {
    bool readable = false;
    Descriptor fd(openInPlace(path, create, &readable));
    if (!fd.valid()) return FileWrite::CannotOpen;
    struct stat info;
    if (fstat(fd.fd, &info) != 0 || S_ISDIR(info.st_mode)) return FileWrite::CannotOpen;
    if (targets == Targets::RegularFilesOnly && !S_ISREG(info.st_mode)) return FileWrite::CannotOpen;
    return writeInPlace(fd.fd, writeContent, readable);
}

// An unnamed file in folder, or -1 where the file system has none or no /proc is mounted to name it by
// (then the caller falls back to a named temporary file).
int openUnnamed(const std::string& folder, mode_t mode) {
    if (access("/proc/self/fd", X_OK) != 0) return -1;
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the unnamed file fd the name path; errno tells why not. /proc/self/fd/N with AT_SYMLINK_FOLLOW
// works for every user, where AT_EMPTY_PATH needs a capability.
bool nameUnnamed(int fd, const std::string& path) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::string temporaryName(const std::string& path) {
    static std::mt19937_64 random{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

void syncFolder(const std::string& folder) {
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) fsync(fd.fd);
}

bool finishNewContent(int fd, const ContentWriter& writeContent) {
    return writeThrough(fd, writeContent) && fsync(fd) == 0;
}

enum class Renamed { Done, Failed, NotPossible };

// The rename path for an existing regular file (old is its stat) or a new name (old null).
// NotPossible: the new file cannot be given the old one's owner or group, or the rename is refused for
// reasons of permission (a sticky folder); the caller then writes in place.
Renamed replaceByRename(const std::string& path, const ContentWriter& writeContent, const struct stat* old,
                        FileWrite& result) {
    const std::string folder = folderOf(path);
    // A new target gets what open(O_CREAT, 0666) gives: the umask or the folder's default ACL. A
    // replacement starts private and gets the old file's owner, group and mode before any byte.
    Descriptor fd(openUnnamed(folder, old ? 0600 : 0666));
    bool unnamed = fd.valid();
    std::string temporary;
    if (!unnamed) {
        // No O_TMPFILE here (an older kernel or file system): a named temporary file, which a kill -9
        // can leave behind under the name path.XXXXXX, and which ignores a default ACL.
        temporary = path + ".XXXXXX";
        fd.fd = mkstemp(&temporary[0]);
        if (!fd.valid()) {
            result = FileWrite::CannotOpen;
            return Renamed::Failed;
        }
        fcntl(fd.fd, F_SETFD, FD_CLOEXEC);
    }
    auto discard = [&] {
        if (!temporary.empty()) unlink(temporary.c_str());
    };
    if (old && fchown(fd.fd, old->st_uid, old->st_gid) != 0) {
        discard();
        return Renamed::NotPossible;
    }
    // After the chown, which clears the set-id bits.
    const mode_t mode = old ? (old->st_mode & 07777) : newFileMode();
    if ((old || !unnamed) && fchmod(fd.fd, mode) != 0) {
        discard();
        result = FileWrite::CannotWrite;
        return Renamed::Failed;
    }
    if (!finishNewContent(fd.fd, writeContent)) {
        discard();
        result = FileWrite::CannotWrite;
        return Renamed::Failed;
    }
    if (unnamed) {
        if (!old) {
            // A new target is named directly: there is nothing to rename over.
            if (nameUnnamed(fd.fd, path)) {
                syncFolder(folder);
                result = FileWrite::Written;
                return Renamed::Done;
            }
            if (errno != EEXIST) {
                result = FileWrite::CannotWrite;
                return Renamed::Failed;
            }
            // Someone created the name meanwhile: replace it like any existing file.
        }
        bool named = false;
        for (int attempt = 0; attempt < 100 && !named; ++attempt) {
            temporary = temporaryName(path);
            named = nameUnnamed(fd.fd, temporary);
            if (!named && errno != EEXIST) break;
        }
        if (!named) {
            temporary.clear();
            result = FileWrite::CannotWrite;
            return Renamed::Failed;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        discard();
        if (error == EPERM || error == EACCES) return Renamed::NotPossible;
        result = FileWrite::CannotWrite;
        return Renamed::Failed;
    }
    syncFolder(folder);
    result = FileWrite::Written;
    return Renamed::Done;
}

// A descriptor this process already holds under one of the names that stand for it, or -1.
int inheritedDescriptor(const char* path) {
    long number = -1;
    if (std::strcmp(path, "/dev/stdout") == 0)
        number = STDOUT_FILENO;
    else if (std::strcmp(path, "/dev/stderr") == 0)
        number = STDERR_FILENO;
    else {
        const char* digits = nullptr;
        if (std::strncmp(path, "/dev/fd/", 8) == 0)
            digits = path + 8;
        else if (std::strncmp(path, "/proc/self/fd/", 14) == 0)
            digits = path + 14;
        if (!digits || *digits < '0' || *digits > '9') return -1;
        char* end = nullptr;
        errno = 0;
        number = std::strtol(digits, &end, 10);
        if (*end != '\0' || errno != 0 || number > INT_MAX) return -1;
    }
    int fd = static_cast<int>(number);
    return fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

}  // namespace

mode_t newFileMode() {
    // The umask can only be read by setting it; every program here has one thread.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

namespace {
FileWrite replaceUnchecked(const char* path, const ContentWriter& writeContent, Targets targets) {
    if (targets == Targets::AnyFile) {
        int inherited = inheritedDescriptor(path);
        if (inherited >= 0) {
            int flags = fcntl(inherited, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return FileWrite::CannotOpen;
            return writeThrough(inherited, writeContent) ? FileWrite::Written : FileWrite::CannotWrite;
        }
    }
    // What the name itself is, without following a link.
    struct stat own;
    if (lstat(path, &own) != 0) {
        if (errno != ENOENT) return FileWrite::CannotOpen;
        FileWrite result = FileWrite::CannotOpen;
        Renamed renamed = replaceByRename(path, writeContent, nullptr, result);
        if (renamed == Renamed::NotPossible) return FileWrite::CannotOpen;
        return result;
    }
    // A link is written through by open(), which follows it as this user's open may (and creates the
    // file a dangling link names); the link itself stays.
    if (S_ISLNK(own.st_mode)) return replaceInPlace(path, writeContent, targets, true);
    if (S_ISDIR(own.st_mode)) return FileWrite::CannotOpen;
    if (!S_ISREG(own.st_mode)) {
        if (targets == Targets::RegularFilesOnly) return FileWrite::CannotOpen;
        return replaceInPlace(path, writeContent, targets, false);
    }
    // A rename needs only a writable folder; a file a plain open could not write must stay as it is.
    bool readable = false;
    Descriptor probe(openInPlace(path, false, &readable));
    if (!probe.valid()) return FileWrite::CannotOpen;
    struct stat info;
    if (fstat(probe.fd, &info) != 0 || !S_ISREG(info.st_mode)) return FileWrite::CannotOpen;
    // Another hard link would keep the old content under its name, and a folder this user may not
    // write cannot take a rename: both are written in place.
    if (info.st_nlink == 1 && access(folderOf(path).c_str(), W_OK | X_OK) == 0) {
        FileWrite result = FileWrite::CannotWrite;
        if (replaceByRename(path, writeContent, &info, result) != Renamed::NotPossible) return result;
    }
    return writeInPlace(probe.fd, writeContent, readable);
}
}  // namespace

FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent) {
    struct stat own;
    if (lstat(path, &own) == 0) return FileWrite::NameTaken;
    if (errno != ENOENT) return FileWrite::CannotOpen;
    const mode_t masked = mode & 07777;
    Descriptor fd(openUnnamed(folderOf(path), masked));
    if (fd.valid()) {
        if (!finishNewContent(fd.fd, writeContent)) return FileWrite::CannotWrite;
        if (nameUnnamed(fd.fd, path)) {
            syncFolder(folderOf(path));
            return FileWrite::Written;
        }
        return errno == EEXIST ? FileWrite::NameTaken : FileWrite::CannotWrite;
    }
    // O_EXCL never follows a link, dangling or not. Without O_TMPFILE a failed write is removed again.
    fd.fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, masked);
    if (!fd.valid()) return errno == EEXIST ? FileWrite::NameTaken : FileWrite::CannotOpen;
    if (!finishNewContent(fd.fd, writeContent)) {
        unlink(path);
        return FileWrite::CannotWrite;
    }
    return FileWrite::Written;
}

FileRead readRegularFile(const char* path, std::string& content, mode_t* mode) {
    content.clear();
    // O_NONBLOCK: a pipe in the file's place must not hang the start waiting for a writer.
    Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? FileRead::Missing : FileRead::CannotRead;
    struct stat info;
    if (fstat(fd.fd, &info) != 0) return FileRead::CannotRead;
    if (!S_ISREG(info.st_mode)) return FileRead::NotRegular;
    if (mode) *mode = info.st_mode & 07777;
    if (!makeBlocking(fd.fd) || !readAll(fd.fd, content)) {
        content.clear();
        return FileRead::CannotRead;
    }
    return FileRead::Read;
}

bool reportOutputWrite(FileWrite result, const char* path) {
    if (result == FileWrite::Written) return true;
    if (result == FileWrite::CannotWrite)
        std::printf("Cannot write to `%s'\n", path);
    else
        std::printf("Cannot open `%s' for writing!\n", path);
    return false;
}

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// A stand-in for the file layer's identity checks, until the layer's own land.
namespace {

// FNV-1a over every byte of fd from offset 0; false when a read fails.
bool hashFile(int fd, std::uint64_t& hash) {
    hash = 14695981039346656037ull;
    char buffer[1 << 16];
    off_t offset = 0;
    for (;;) {
        ssize_t count = pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        for (ssize_t i = 0; i < count; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        offset += count;
    }
}

bool describe(int fd, FileIdentity& identity) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    return hashFile(fd, identity.contentHash);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed) && a.contentHash == b.contentHash;
}

void describePath(const char* path, FileIdentity& identity) {
    identity = FileIdentity{};
    Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.valid()) describe(fd.fd, identity);
}

}  // namespace

FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets, FileIdentity* known) {
    if (!known) return replaceUnchecked(path, writeContent, targets);
    if (!known->exists) {
        FileWrite result = createNewFile(path, newFileMode(), writeContent);
        if (result == FileWrite::NameTaken) return FileWrite::Changed;
        if (result == FileWrite::Written) describePath(path, *known);
        return result;
    }
    Descriptor lock(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!lock.valid()) return errno == ENOENT ? FileWrite::Changed : FileWrite::CannotOpen;
    while (flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR) return FileWrite::CannotOpen;
    // The name may have moved on to another file while this one was waited for.
    struct stat now, locked;
    if (stat(path, &now) != 0 || fstat(lock.fd, &locked) != 0 || now.st_dev != locked.st_dev ||
        now.st_ino != locked.st_ino)
        return FileWrite::Changed;
    FileIdentity current;
    if (!describe(lock.fd, current)) return FileWrite::CannotOpen;
    if (!sameIdentity(current, *known)) return FileWrite::Changed;
    FileWrite result = replaceUnchecked(path, writeContent, targets);
    if (result == FileWrite::Written) describePath(path, *known);
    return result;
}

FileRead readRegularFile(const char* path, const ContentReader& readContent, mode_t* mode, FileIdentity* identity) {
    Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? FileRead::Missing : FileRead::CannotRead;
    struct stat info;
    if (fstat(fd.fd, &info) != 0) return FileRead::CannotRead;
    if (!S_ISREG(info.st_mode)) return FileRead::NotRegular;
    if (mode) *mode = info.st_mode & 07777;
    if (!makeBlocking(fd.fd)) return FileRead::CannotRead;
    int copy = fcntl(fd.fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return FileRead::CannotRead;
    std::FILE* stream = fdopen(copy, "r");
    if (!stream) {
        close(copy);
        return FileRead::CannotRead;
    }
    readContent(stream);
    bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) return FileRead::CannotRead;
    if (identity && !describe(fd.fd, *identity)) return FileRead::CannotRead;
    return FileRead::Read;
}

std::vector<std::string> findBackups(const char*) { return {}; }
