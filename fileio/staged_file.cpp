// staged_file.cpp -- new content made complete in a file of its own before it is put in place (POSIX).
#include "staged_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file named through /proc/self/fd/N needs /proc; AT_EMPTY_PATH, which does not, needs a capability.
bool procMounted() { return access("/proc/self/fd", X_OK) == 0; }

bool nameUnnamed(int fd, const std::string& path) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

std::string joined(const std::string& folder, const std::string& base) {
    return folder == "/" ? "/" + base : folder + "/" + base;
}

}  // namespace

StagedFile::~StagedFile() { discardStaged(*this); }

std::string temporaryNameFor(const std::string& folder, const std::string& base) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's random bytes the clock and the process still make names that rarely meet;
        // a name taken is tried again anyway.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u ^ getpid();
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(mix >>= 5);
    }
    std::string ending = ".";
    for (unsigned char byte : random) ending += letters[byte % (sizeof letters - 1)];
    // A name at NAME_MAX can be created, so its temporary name must fit too.
    std::string name = base.substr(0, NAME_MAX - ending.size()) + ending;
    return joined(folder, name);
}

bool folderReplacesNames(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    int flags = 0;
    bool checked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    close(fd);
    // A file system without the flags has no append-only folders either.
    return !checked || (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) == 0;
}

void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool openStaged(StagedFile& staged, const std::string& folder, const std::string& base, mode_t mode) {
    discardStaged(staged);
    staged.folder = folder;
    staged.stray.clear();
    if (procMounted()) {
        staged.fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (staged.fd >= 0) return true;
        staged.error = errno;
        // Only a file system (or kernel) without unnamed files gets a named one; no room is no room.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    // A named file in a folder that keeps every name (append-only) would stay there for good.
    if (!folderReplacesNames(folder)) {
        staged.error = EPERM;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryNameFor(folder, base);
        staged.fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (staged.fd >= 0) {
            staged.temporary = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    staged.error = errno;
    return false;
}

bool writeStaged(StagedFile& staged, const ContentWriter& writeContent) {
    staged.streamFailed = false;
    int copy = fcntl(staged.fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        staged.error = errno;
        return false;
    }
    std::FILE* stream = fdopen(copy, "w");
    if (!stream) {
        staged.error = errno;
        close(copy);
        return false;
    }
    // glibc may report a full disk only at the flush, and after a failed write a later fflush and fclose
    // may both succeed on a cut-short file: the writer's own report, the flush and the error flag must
    // all agree.
    errno = 0;
    bool written = writeContent(stream);
    int error = errno;
    if (std::fflush(stream) != 0) error = errno;
    const bool streamFailed = std::ferror(stream) != 0;
    const bool closed = std::fclose(stream) == 0;
    if (!written || streamFailed || !closed) {
        staged.error = error;
        staged.streamFailed = streamFailed || !closed;
        return false;
    }
    if (fsync(staged.fd) != 0) {
        staged.error = errno;
        staged.streamFailed = true;
        return false;
    }
    return true;
}

bool publishStaged(StagedFile& staged, const std::string& path, Publish how) {
    if (staged.fd < 0) {
        staged.error = EBADF;
        return false;
    }
    if (staged.temporary.empty()) {
        if (how == Publish::Link) {
            if (!nameUnnamed(staged.fd, path)) {
                staged.error = errno;
                return false;
            }
        } else {
            // A rename needs a name to move: a temporary one, removed again if the rename fails.
            std::string slash = path.substr(path.rfind('/') + 1);
            bool named = false;
            for (int attempt = 0; attempt < 100 && !named; ++attempt) {
                staged.temporary = temporaryNameFor(staged.folder, slash);
                named = nameUnnamed(staged.fd, staged.temporary);
                if (!named && errno != EEXIST) break;
            }
            if (!named) {
                staged.error = errno;
                staged.temporary.clear();
                return false;
            }
            if (std::rename(staged.temporary.c_str(), path.c_str()) != 0) {
                // Unnamed again, the content still serves another road (the in-place path).
                staged.error = errno;
                if (unlink(staged.temporary.c_str()) != 0) staged.stray = staged.temporary;
                staged.temporary.clear();
                return false;
            }
        }
    } else if (how == Publish::Link) {
        if (link(staged.temporary.c_str(), path.c_str()) != 0) {
            staged.error = errno;
            return false;
        }
        if (unlink(staged.temporary.c_str()) != 0) staged.stray = staged.temporary;
    } else if (std::rename(staged.temporary.c_str(), path.c_str()) != 0) {
        staged.error = errno;
        return false;
    }
    staged.temporary.clear();
    syncFolder(staged.folder);
    return true;
}

void discardStaged(StagedFile& staged) {
    if (!staged.temporary.empty() && unlink(staged.temporary.c_str()) != 0 && errno != ENOENT)
        staged.stray = staged.temporary;
    staged.temporary.clear();
    if (staged.fd >= 0) close(staged.fd);
    staged.fd = -1;
}
