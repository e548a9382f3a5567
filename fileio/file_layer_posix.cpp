// file_layer_posix.cpp -- safe replacement of files on POSIX systems: a staged new file renamed over the
// target, or in place behind a synced backup; streamed reads with the reader's identity of the file.
#include "file_layer.h"

#include <acl/libacl.h>
#include <attr/libattr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include "content_hash.h"
#include "staged_file.h"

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

const char kBackupEnding[] = ".kurvel-backup";
// Backups numbered past this are not made: an older one under every name means something is badly wrong.
constexpr int kMaxBackupNumber = 99;
// How long a write waits for a lock on the same target (another writer's, or on the in-place path a
// reader's) before it gives up.
constexpr int kLockWaitMilliseconds = 10000;
// The one byte our writers lock: far past any file's data, so that the lock never meets one on the
// content.
constexpr off_t kWritersLockOffset = std::numeric_limits<off_t>::max() - 1;

std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path with "//", "." and ".." resolved by its text alone, made absolute against the working folder.
std::string lexicallyNormal(const std::string& path) {
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return "";
        whole = std::string(cwd) + "/" + whole;
    }
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= whole.size()) {
        std::string::size_type end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string& part : parts) normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

// The descriptor number a normalised name stands for, or -1.
long streamNumber(const std::string& normal) {
    if (normal == "/dev/stdin") return STDIN_FILENO;
    if (normal == "/dev/stdout") return STDOUT_FILENO;
    if (normal == "/dev/stderr") return STDERR_FILENO;
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (normal.compare(0, prefix.size(), prefix) != 0) continue;
        const char* digits = normal.c_str() + prefix.size();
        if (*digits < '0' || *digits > '9') return -1;
        char* end = nullptr;
        errno = 0;
        long number = std::strtol(digits, &end, 10);
        if (*end != '\0' || errno != 0 || number > INT_MAX) return -1;
        return number;
    }
    return -1;
}

// A descriptor this process already holds under one of the names that stand for it (directly, or
// through symbolic links whose text is such a name), or -1. Decided by the names alone: a regular file
// that happens to be open as standard output is still a file to replace.
int inheritedDescriptor(const char* path) {
    std::string current = lexicallyNormal(path);
    for (int depth = 0; depth < 8 && !current.empty(); ++depth) {
        long number = streamNumber(current);
        if (number >= 0) {
            int fd = static_cast<int>(number);
            return fcntl(fd, F_GETFD) >= 0 ? fd : -1;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(current.c_str(), text, sizeof text - 1);
        if (length <= 0) return -1;
        text[length] = '\0';
        current = lexicallyNormal(text[0] == '/' ? std::string(text) : folderOf(current) + "/" + text);
    }
    return -1;
}

// Blocking again after an open with O_NONBLOCK (which only kept the open from waiting for a reader).
bool makeBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Runs the writer on a stream over a duplicate of fd, so that closing the stream leaves fd open.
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

// Copies every byte of from (from its start to its end) to the start of to, through a small buffer.
bool copyContent(int from, int to) {
    char buffer[1 << 16];
    off_t offset = 0;
    for (;;) {
        ssize_t count = pread(from, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) return true;
        if (!writeAllAt(to, buffer, static_cast<std::size_t>(count), offset)) return false;
        offset += count;
    }
}

// The hash of every byte of fd from offset 0, read through a small buffer.
bool hashContent(int fd, std::uint64_t& value) {
    ContentHash hash;
    char buffer[1 << 16];
    off_t offset = 0;
    for (;;) {
        ssize_t count = pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) break;
        addToHash(hash, buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    value = hashValue(hash);
    return true;
}

void describe(const struct stat& info, std::uint64_t hash, FileIdentity& identity) {
    identity = FileIdentity{};
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    identity.contentHash = hash;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether path still names the file open as fd, and that file is still what the caller read (known);
// readFd, readable on the same file, gives its bytes' hash. Without known any file will do, as for a
// plain `cat > file`.
// createdNow: the caller's own open made the file through a link to nothing, so a reader that found
// nothing there still knows all of it while it is empty.
bool stillAsRead(const std::string& path, int fd, int readFd, const FileIdentity* known, bool createdNow) {
    if (!known) return true;
    struct stat byName, byFd;
    if (stat(path.c_str(), &byName) != 0 || fstat(fd, &byFd) != 0) return false;
    if (byName.st_dev != byFd.st_dev || byName.st_ino != byFd.st_ino) return false;
    if (!known->exists) return createdNow && byFd.st_size == 0;
    if (byFd.st_dev != known->device || byFd.st_ino != known->inode || byFd.st_size != known->size ||
        !sameTime(byFd.st_mtim, known->modified) || !sameTime(byFd.st_ctim, known->changed))
        return false;
    std::uint64_t hash = 0;
    return readFd >= 0 && hashContent(readFd, hash) && hash == known->contentHash;
}

// Tries take (a lock that does not wait: 0, or -1 with errno) until it holds, for a bounded time. A file
// system without such locks (ENOLCK, EINVAL) serialises nothing, and the write goes on as a plain open's.
bool waitForLock(const std::function<int()>& take) {
    for (int waited = 0;; waited += 10) {
        if (take() == 0) return true;
        if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)
            return errno == ENOLCK || errno == EINVAL;
        if (waited >= kLockWaitMilliseconds) return false;
        timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Serialises our own writers of the file open as fd (writable): two editors ending together must not
// both pass the identity check before either renames, and two in-place writes must not interleave. An
// open-file-description lock on one byte past any data, which a reader's flock (shared or not) never
// meets on Linux, so that a renderer reading the file keeps no rename waiting; where the kernel has no
// such locks, the exclusive flock all our writers then take.
bool lockAgainstWriters(int fd) {
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = kWritersLockOffset;
    byte.l_len = 1;
    bool recordLocks = true;
    return waitForLock([&] {
        if (recordLocks) {
            if (fcntl(fd, F_OFD_SETLK, &byte) == 0) return 0;
            if (errno != EINVAL) return -1;
            recordLocks = false;
        }
        return flock(fd, LOCK_EX | LOCK_NB);
    });
}

// An exclusive flock on fd: the in-place path changes the very bytes a reader holding a shared flock may
// be reading, so it waits for that reader (a bounded time) and refuses while it reads.
bool lockAgainstReaders(int fd) {
    return waitForLock([fd] { return flock(fd, LOCK_EX | LOCK_NB); });
}

// Makes folder private to this user, unless something already has its name (true then as well).
bool makePrivateFolder(const std::string& folder) {
    // The umask may take bits from a new folder; a private one of the user's own needs all three.
    if (mkdir(folder.c_str(), 0700) == 0) return chmod(folder.c_str(), 0700) == 0;
    return errno == EEXIST;
}

// Creates folder and its missing parents, each private to this user.
bool makeFolders(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    return makePrivateFolder(folder);
}

// The user's state folder for this tool chain: $XDG_STATE_HOME/kurvel, by default ~/.local/state/kurvel;
// empty where there is no home.
std::string stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/kurvel";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        struct passwd* entry = getpwuid(geteuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return "";
    return std::string(home) + "/.local/state/kurvel";
}

// Whether the state folder is the user's alone: in a home that lies in a shared folder (HOME=/tmp, as in
// many containers) another user may have made it, or a folder above it, first, or put a link there.
// The folder itself must be the user's own, not a link, and writable by nobody else; every folder above
// it (and a link there, and what it leads to) the user's or root's, and sticky where others may write in
// it, so that nobody else can swap it.
bool ownStateFolder(const std::string& folder) {
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 022) != 0)
        return false;
    for (std::string above = folderOf(folder);; above = folderOf(above)) {
        struct stat link;
        if (lstat(above.c_str(), &link) != 0 || (link.st_uid != geteuid() && link.st_uid != 0) ||
            stat(above.c_str(), &info) != 0 || (info.st_uid != geteuid() && info.st_uid != 0) ||
            ((info.st_mode & 002) != 0 && (info.st_mode & S_ISVTX) == 0))
            return false;
        if (above == "/" || above == folderOf(above)) return true;
    }
}

bool ownPrivateFolder(const std::string& folder) {
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The names a folder of this user's own in the temporary folder may have, in order: in a folder everyone
// may write, a name of one's own is only safe inside a folder nobody else can have made, and another
// user may have made the first ones.
constexpr int kMostTemporaryFolders = 10;
std::vector<std::string> temporaryFolders() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string first = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kurvel-" + std::to_string(geteuid());
    std::vector<std::string> names = {first};
    for (int number = 1; number < kMostTemporaryFolders; ++number)
        names.push_back(first + "-" + std::to_string(number));
    return names;
}

// The one in use: the first that is already this user's own and private, else the first nobody has made.
std::string temporaryFolder() {
    const std::vector<std::string> names = temporaryFolders();
    for (const std::string& name : names)
        if (ownPrivateFolder(name)) return name;
    for (const std::string& name : names) {
        struct stat info;
        if (lstat(name.c_str(), &info) != 0 && errno == ENOENT) return name;
    }
    return "";
}

// Whether a file made in folder could be removed again later: writable and not append-only.
bool folderTakesBackups(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0 && folderReplacesNames(folder);
}

// A file about path in a folder of its own: path's whole name with '%' for '/' (as Vim's backupdir names
// them), then ending, within one name's length. Where the working folder is gone, path as given.
std::string flattenedName(const std::string& path, const std::string& ending) {
    std::string name = lexicallyNormal(path);
    if (name.empty()) name = path;
    std::replace(name.begin(), name.end(), '/', '%');
    if (name.size() + ending.size() > NAME_MAX) {
        // Too long a path for one name: its base and a hash of the whole path tell the files apart.
        ContentHash hash;
        addToHash(hash, name.data(), name.size());
        char hex[24];
        std::snprintf(hex, sizeof hex, ".%016llx", static_cast<unsigned long long>(hashValue(hash)));
        name = baseOf(path).substr(0, NAME_MAX - ending.size() - std::strlen(hex)) + hex;
    }
    return name.substr(0, NAME_MAX - ending.size()) + ending;
}

// The name a backup of path gets in folder (its number 0 the plain name): beside it, its own name with
// the backup ending; elsewhere its whole path with '%' for '/'.
std::string backupName(const std::string& path, const std::string& folder, bool beside, int number) {
    const std::string ending = kBackupEnding + (number > 0 ? "." + std::to_string(number) : std::string());
    const std::string name =
        beside ? baseOf(path).substr(0, NAME_MAX - ending.size()) + ending : flattenedName(path, ending);
    return (folder == "." ? "" : folder + "/") + name;
}

// The places for a backup of a target, in the order they are tried: beside it, the state folder, the
// temporary folder. Only the one a file goes to is made, when it goes there.
enum class Place { Beside, State, Temporary };
const Place kPlaces[] = {Place::Beside, Place::State, Place::Temporary};

std::string placeFolder(Place place, const std::string& path) {
    switch (place) {
        case Place::Beside:
            return folderOf(path);
        case Place::State:
            return stateFolder();
        case Place::Temporary:
            return temporaryFolder();
    }
    return "";
}

// A folder of the user's own that an earlier run made under a umask that took the owner's write or
// search bit: given them back.
bool mendOwnFolder(const std::string& folder) {
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           chmod(folder.c_str(), (info.st_mode & 07777) | 0700) == 0;
}

// Whether a file can be made in the place's folder now (making the folder where it is ours to make) and
// removed again.
bool readyForFiles(Place place, const std::string& folder) {
    if (folder.empty()) return false;
    switch (place) {
        case Place::Beside:
            return folderTakesBackups(folder);
        case Place::State:
            return makeFolders(folder) && ownStateFolder(folder) &&
                   (access(folder.c_str(), W_OK | X_OK) == 0 || mendOwnFolder(folder));
        case Place::Temporary:
            return makePrivateFolder(folder) && ownPrivateFolder(folder) &&
                   (access(folder.c_str(), W_OK | X_OK) == 0 || mendOwnFolder(folder));
    }
    return false;
}

bool roomForOverwrite(int fd, off_t oldSize, off_t newSize, off_t alsoTaken = 0);

// The overwrite a backup is made for: the target open for writing, its old size and the new one.
struct Overwrite {
    int fd;
    off_t oldSize;
    off_t newSize;
};

// A backup of the file readFd reads, made in the folder of place, complete, synced and published under
// a backup name of path (name receives it): a clone where mayClone and the file system has one (cloned
// tells), else a plain copy, which on the target's own file system is made only where the overwrite
// still has room beside it.
bool backupIn(Place place, int readFd, const std::string& path, const Overwrite& overwrite, bool mayClone,
              StagedFile& backup, std::string& name, bool& cloned) {
    const std::string folder = placeFolder(place, path);
    const bool beside = place == Place::Beside;
    if (!readyForFiles(place, folder) || !openStaged(backup, folder, baseOf(backupName(path, folder, beside, 0)), 0600))
        return false;
    cloned = mayClone && ioctl(backup.fd, FICLONE, readFd) == 0;
    if (!cloned) {
        struct stat target, copy;
        if (fstat(overwrite.fd, &target) != 0 || fstat(backup.fd, &copy) != 0) return false;
        if (target.st_dev == copy.st_dev &&
            !roomForOverwrite(overwrite.fd, overwrite.oldSize, overwrite.newSize, overwrite.oldSize))
            return false;
        if (ftruncate(backup.fd, 0) != 0 || !copyContent(readFd, backup.fd)) return false;
    }
    if (fsync(backup.fd) != 0) return false;
    for (int number = 0; number <= kMaxBackupNumber; ++number) {
        name = backupName(path, folder, beside, number);
        if (publishStaged(backup, name, Publish::Link)) return true;
        if (backup.error != EEXIST) break;
    }
    return false;
}

// A complete, synced copy of the file readFd reads, published under a backup name of path (name receives
// where), after which the overwrite still has room. A clone is tried first; but it shares every block
// with the target, so that the overwrite needs new blocks for all of it: where that leaves no room, the
// clone goes and a plain copy takes its place, beside the target where both fit, else in the state or
// the temporary folder, often on another file system. False, with no backup left, where none leaves room.
bool makeBackup(int readFd, const std::string& path, const Overwrite& overwrite, StagedFile& backup,
                std::string& name) {
    bool mayClone = true;
    for (std::size_t next = 0; next < sizeof kPlaces / sizeof kPlaces[0];) {
        bool cloned = false;
        if (!backupIn(kPlaces[next], readFd, path, overwrite, mayClone, backup, name, cloned)) {
            ++next;
            continue;
        }
        if (roomForOverwrite(overwrite.fd, overwrite.oldSize, overwrite.newSize)) return true;
        // A backup that cannot be taken back is kept and serves: the old bytes are safe in it either way.
        if (unlink(name.c_str()) != 0) return true;
        discardStaged(backup);
        syncFolder(folderOf(name));
        if (cloned)
            mayClone = false;  // the same place again, with a plain copy
        else
            ++next;
    }
    discardStaged(backup);
    name.clear();
    return false;
}

// Whether any block of fd is shared with another file (a snapshot, a reflink): then an overwrite needs
// new blocks for all of it.
bool sharesBlocks(int fd) {
    constexpr __u32 kExtents = 32;
    alignas(fiemap) unsigned char request[sizeof(fiemap) + kExtents * sizeof(fiemap_extent)];
    fiemap* map = reinterpret_cast<fiemap*>(request);
    __u64 start = 0;
    for (;;) {
        std::memset(request, 0, sizeof request);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kExtents;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
        for (__u32 i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
            start = extent.fe_logical + extent.fe_length;
        }
    }
}

// Whether an overwrite of fd writes every block anew: on a copy-on-write file system (btrfs, unless the
// file is marked no-copy-on-write) even unshared blocks are, and shared ones are everywhere.
bool overwriteNeedsNewBlocks(int fd) {
    struct statfs system;
    if (fstatfs(fd, &system) == 0 && system.f_type == BTRFS_SUPER_MAGIC) {
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NOCOW_FL) == 0) return true;
    }
    return sharesBlocks(fd);
}

// Whether overwriting the file fd (old size oldSize) with newSize bytes has room on its file system (once
// alsoTaken more bytes are taken there first) and stays under this process's file-size limit. It can race
// with other writers; the backup is the guarantee, this keeps the common cases from ever touching the
// target.
bool roomForOverwrite(int fd, off_t oldSize, off_t newSize, off_t alsoTaken) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(newSize) > limit.rlim_cur)
        return false;
    off_t allocated = overwriteNeedsNewBlocks(fd) ? newSize : std::max<off_t>(0, newSize - oldSize);
    if (allocated + alsoTaken == 0) return true;
    struct statfs system;
    if (allocated > 0 && fstatfs(fd, &system) == 0 && system.f_type == BTRFS_SUPER_MAGIC) {
        // btrfs takes metadata for every new extent and copies its trees on write, out of what it reports
        // free: a nearly full one failed part way with up to twice the data free.
        allocated = 2 * allocated + (off_t(1) << 20);
    }
    struct statvfs space;
    if (fstatvfs(fd, &space) != 0) return true;
    // What any user may take: btrfs counts as free, for root, space that no data write can have. The
    // other file takes whole blocks.
    const unsigned long long block = std::max<unsigned long long>(space.f_frsize, 1);
    const unsigned long long other = (static_cast<unsigned long long>(alsoTaken) + block - 1) / block * block;
    return static_cast<unsigned long long>(space.f_bavail) * block >=
           static_cast<unsigned long long>(allocated) + other + block;
}

// Stages the content for the in-place path away from the target's file system where it can, so that
// the overwrite finds the room the staged copy would take.
bool stageElsewhere(StagedFile& staged, const std::string& path, const ContentWriter& writeContent) {
    // A passing file belongs in the temporary folder; last, an unnamed file beside the target, which even
    // a folder that keeps every name takes.
    for (Place place : {Place::Temporary, Place::State, Place::Beside}) {
        const std::string folder = placeFolder(place, path);
        if (place != Place::Beside && !readyForFiles(place, folder)) continue;
        if (!openStaged(staged, folder, baseOf(path), 0600)) continue;
        if (writeStaged(staged, writeContent)) return true;
        // The writer's own failure, or a limit that holds everywhere.
        if (!staged.streamFailed || (staged.error != ENOSPC && staged.error != EDQUOT)) return false;
    }
    discardStaged(staged);
    return false;
}

void updateKnown(FileIdentity* known, int fd, int contentFd) {
    if (!known) return;
    struct stat info;
    std::uint64_t hash = 0;
    if (fstat(fd, &info) == 0 && hashContent(contentFd, hash))
        describe(info, hash, *known);
    else
        *known = FileIdentity{};
}

// The in-place path: writeFd and readFd are open on the target (info its fstat); staged holds the new
// content. Backup first, then overwrite, truncate last, and the backup goes once the new bytes are synced.
FileWrite replaceInPlace(const std::string& path, int writeFd, int readFd, const struct stat& info, StagedFile& staged,
                         FileIdentity* known, bool createdNow, LeftBehind& left) {
    // A file this user may write but not read has no old bytes to keep.
    if (readFd < 0) return FileWrite::CannotWrite;
    if (!lockAgainstWriters(writeFd) || !lockAgainstReaders(writeFd)) return FileWrite::CannotWrite;
    if (!stillAsRead(path, writeFd, readFd, known, createdNow)) return FileWrite::Changed;
    struct stat content;
    if (fstat(staged.fd, &content) != 0) return FileWrite::CannotWrite;
    if (!roomForOverwrite(writeFd, info.st_size, content.st_size)) return FileWrite::CannotWrite;
    StagedFile backup;
    std::string backupPath;
    // Checked again once the backup exists: a clone can take the room the first check saw.
    if (!makeBackup(readFd, path, Overwrite{writeFd, info.st_size, content.st_size}, backup, backupPath))
        return FileWrite::CannotWrite;
    const std::string backupFolder = backup.folder;
    if (copyContent(staged.fd, writeFd) && ftruncate(writeFd, content.st_size) == 0 && fsync(writeFd) == 0) {
        if (unlink(backupPath.c_str()) != 0) left.temporary = backupPath;
        syncFolder(backupFolder);
        updateKnown(known, writeFd, staged.fd);
        return FileWrite::Written;
    }
    // Every step of the way back is checked: where one fails, the backup stays and is named.
    if (copyContent(backup.fd, writeFd) && ftruncate(writeFd, info.st_size) == 0 && fsync(writeFd) == 0) {
        if (unlink(backupPath.c_str()) != 0) left.temporary = backupPath;
        syncFolder(backupFolder);
    } else {
        left.backup = backupPath;
    }
    return FileWrite::CannotWrite;
}

// Gives the staged replacement everything of the old file a rename would otherwise lose: owner, group,
// ACL, extended attributes and mode (the set-id bits after the chown, which clears them).
bool copyFileTraits(const std::string& path, int oldFd, const struct stat& old, StagedFile& staged) {
    if (fchown(staged.fd, old.st_uid, old.st_gid) != 0) return false;
    if (attr_copy_fd(path.c_str(), oldFd, staged.folder.c_str(), staged.fd, nullptr, nullptr) != 0) return false;
    if (perm_copy_fd(path.c_str(), oldFd, staged.folder.c_str(), staged.fd, nullptr) != 0) return false;
    return fchmod(staged.fd, old.st_mode & 07777) == 0;
}

// A target that exists: opened as `cat > file` opens it (O_CREAT, so the kernel's checks for sticky
// folders run; O_NONBLOCK, so a pipe without a reader refuses instead of hanging).
FileWrite replaceExisting(const std::string& path, bool isLink, const ContentWriter& writeContent, Targets targets,
                          FileIdentity* known, LeftBehind& left) {
    struct stat before;
    const bool createdNow = isLink && stat(path.c_str(), &before) != 0 && errno == ENOENT;
    Descriptor writeFd(open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!writeFd.valid()) return FileWrite::CannotOpen;
    struct stat info;
    if (fstat(writeFd.fd, &info) != 0 || S_ISDIR(info.st_mode)) return FileWrite::CannotOpen;
    if (!S_ISREG(info.st_mode)) {
        if (targets == Targets::RegularFilesOnly) return FileWrite::CannotOpen;
        // A device or pipe has no old bytes to keep; what went out cannot be taken back.
        if (!makeBlocking(writeFd.fd)) return FileWrite::CannotOpen;
        return writeThrough(writeFd.fd, writeContent) ? FileWrite::Written : FileWrite::CannotWrite;
    }
    // The same file for reading, reopened through the descriptor so that no other file can take its place.
    const std::string self = "/proc/self/fd/" + std::to_string(writeFd.fd);
    Descriptor readFd(open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!readFd.valid() && errno == ENOENT) {
        readFd.fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        struct stat again;
        if (readFd.valid() &&
            (fstat(readFd.fd, &again) != 0 || again.st_ino != info.st_ino || again.st_dev != info.st_dev)) {
            close(readFd.fd);
            readFd.fd = -1;
        }
    }
    const std::string folder = folderOf(path);
    StagedFile staged;
    // A rename keeps what the file is only for a file of one name in a folder that takes a new name and
    // gives it up again; the new file must be given everything of the old one.
    const bool renameFits =
        !isLink && info.st_nlink == 1 && access(folder.c_str(), W_OK | X_OK) == 0 && folderReplacesNames(folder);
    bool renaming = renameFits && openStaged(staged, folder, baseOf(path), 0600) &&
                    copyFileTraits(path, readFd.valid() ? readFd.fd : writeFd.fd, info, staged);
    if (staged.fd >= 0) {
        if (!writeStaged(staged, writeContent)) {
            if (!staged.streamFailed || (staged.error != ENOSPC && staged.error != EDQUOT))
                return FileWrite::CannotWrite;
            // No room for a second copy beside the target: a plain overwrite may still fit.
            renaming = false;
            if (!stageElsewhere(staged, path, writeContent)) return FileWrite::CannotWrite;
        }
    } else if (!stageElsewhere(staged, path, writeContent)) {
        return FileWrite::CannotWrite;
    }
    if (renaming) {
        // A reader keeps the file it has open, whole: only our other writers are waited for.
        if (!lockAgainstWriters(writeFd.fd)) return FileWrite::CannotWrite;
        if (!stillAsRead(path, writeFd.fd, readFd.fd, known, createdNow)) return FileWrite::Changed;
        if (publishStaged(staged, path, Publish::Rename)) {
            updateKnown(known, staged.fd, staged.fd);
            return FileWrite::Written;
        }
        // Refused (a bind-mounted file is busy, a sticky folder's rule): a plain overwrite may still work.
        left.temporary = staged.stray;
    }
    return replaceInPlace(path, writeFd.fd, readFd.fd, info, staged, known, createdNow, left);
}

}  // namespace

mode_t newFileMode() {
    // The umask can only be read by setting it; the editor reads it at start-up, before its second thread
    // could create a file.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets, FileIdentity* known,
                      LeftBehind* left) {
    LeftBehind unused;
    LeftBehind& leftBehind = left ? *left : unused;
    leftBehind = LeftBehind{};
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
    if (lstat(path, &own) == 0) {
        if (S_ISDIR(own.st_mode)) return FileWrite::CannotOpen;
        // A link is written through by open(), which follows it as this user's open may (and creates the
        // file a dangling link names); the link itself stays.
        return replaceExisting(path, S_ISLNK(own.st_mode), writeContent, targets, known, leftBehind);
    }
    if (errno != ENOENT) return FileWrite::CannotOpen;
    if (known && known->exists) return FileWrite::Changed;
    // A new file: what open(O_CREAT, 0666) gives it (the umask or the folder's default ACL), named only
    // once complete, and never over a name someone else made meanwhile.
    StagedFile staged;
    if (!openStaged(staged, folderOf(path), baseOf(path), 0666)) return FileWrite::CannotOpen;
    if (!writeStaged(staged, writeContent)) return FileWrite::CannotWrite;
    if (publishStaged(staged, path, Publish::Link)) {
        leftBehind.temporary = staged.stray;
        updateKnown(known, staged.fd, staged.fd);
        return FileWrite::Written;
    }
    if (staged.error != EEXIST) return FileWrite::CannotWrite;
    if (known) return FileWrite::Changed;
    // Someone created the name meanwhile: replace it as a plain open would.
    if (lstat(path, &own) != 0 || S_ISDIR(own.st_mode)) return FileWrite::CannotOpen;
    return replaceExisting(path, S_ISLNK(own.st_mode), writeContent, targets, known, leftBehind);
}

FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent, LeftBehind* left) {
    struct stat own;
    if (lstat(path, &own) == 0) return FileWrite::NameTaken;
    if (errno != ENOENT) return FileWrite::CannotOpen;
    StagedFile staged;
    if (!openStaged(staged, folderOf(path), baseOf(path), mode & 07777)) return FileWrite::CannotOpen;
    if (!writeStaged(staged, writeContent)) return FileWrite::CannotWrite;
    // A link never replaces a name, not even a dangling link's.
    if (!publishStaged(staged, path, Publish::Link))
        return staged.error == EEXIST ? FileWrite::NameTaken : FileWrite::CannotWrite;
    if (left) left->temporary = staged.stray;
    return FileWrite::Written;
}

namespace {

// The stream a reader gets: every byte it takes goes into the hash, and a failed read is remembered.
struct HashingSource {
    int fd = -1;
    ContentHash hash;
    bool failed = false;
};

ssize_t readHashing(void* cookie, char* buffer, std::size_t size) {
    HashingSource& source = *static_cast<HashingSource*>(cookie);
    for (;;) {
        ssize_t count = read(source.fd, buffer, size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            source.failed = true;
            return -1;
        }
        addToHash(source.hash, buffer, static_cast<std::size_t>(count));
        return count;
    }
}

}  // namespace

FileRead readRegularFile(const char* path, const ContentReader& readContent, mode_t* mode, FileIdentity* identity) {
    if (identity) *identity = FileIdentity{};
    // O_NONBLOCK: a pipe in the file's place must not hang the start waiting for a writer.
    Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return errno == ENOENT ? FileRead::Missing : FileRead::CannotRead;
    struct stat info;
    if (fstat(fd.fd, &info) != 0) return FileRead::CannotRead;
    if (!S_ISREG(info.st_mode)) {
        if (identity) describe(info, 0, *identity);
        return FileRead::NotRegular;
    }
    if (mode) *mode = info.st_mode & 07777;
    if (!makeBlocking(fd.fd)) return FileRead::CannotRead;
    HashingSource source;
    source.fd = fd.fd;
    cookie_io_functions_t functions{readHashing, nullptr, nullptr, nullptr};
    std::FILE* stream = fopencookie(&source, "r", functions);
    if (!stream) return FileRead::CannotRead;
    readContent(stream);
    std::fclose(stream);
    if (source.failed) return FileRead::CannotRead;
    if (identity) {
        // The rest of the bytes, past where the reader stopped, count as well.
        char buffer[1 << 16];
        for (;;) {
            ssize_t count = read(fd.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return FileRead::CannotRead;
            if (count == 0) break;
            addToHash(source.hash, buffer, static_cast<std::size_t>(count));
        }
        // The state before the reading: a change while it read then shows as a change at the next save.
        describe(info, hashValue(source.hash), *identity);
    }
    return FileRead::Read;
}

namespace {

// Every private temporary folder of the user's own: the one in use may have changed since a file was
// left in another.
std::vector<std::string> ownTemporaryFolders() {
    std::vector<std::string> own;
    for (const std::string& folder : temporaryFolders())
        if (ownPrivateFolder(folder)) own.push_back(folder);
    return own;
}

}  // namespace

std::vector<std::string> findBackups(const char* path) {
    std::vector<std::string> found;
    std::vector<std::pair<std::string, bool>> folders = {{folderOf(path), true}};
    if (ownStateFolder(stateFolder())) folders.push_back({stateFolder(), false});
    for (const std::string& folder : ownTemporaryFolders()) folders.push_back({folder, false});
    for (const auto& [folder, beside] : folders) {
        if (folder.empty()) continue;
        for (int number = 0; number <= kMaxBackupNumber; ++number) {
            const std::string name = backupName(path, folder, beside, number);
            // Only this user's own files: in a shared folder anyone could plant a name.
            if (isOwnRegularFile(name.c_str())) found.push_back(name);
        }
    }
    return found;
}

bool backUpBeforeOverwrite(const char* path, std::int64_t newSize, std::string& name) {
    name.clear();
    // O_NONBLOCK: a pipe put in the file's place is refused below instead of waited on.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool made = false;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && makeBlocking(fd)) {
        StagedFile backup;
        made = makeBackup(fd, path, Overwrite{fd, info.st_size, static_cast<off_t>(std::max<std::int64_t>(newSize, 0))},
                          backup, name);
    }
    close(fd);
    return made;
}

std::vector<std::string> asideFolders(bool make) {
    std::vector<std::string> folders;
    const std::string state = stateFolder();
    if (make) {
        for (Place place : {Place::State, Place::Temporary}) {
            const std::string folder = placeFolder(place, "");
            if (readyForFiles(place, folder)) folders.push_back(folder);
        }
        return folders;
    }
    if (!state.empty() && ownStateFolder(state)) folders.push_back(state);
    for (const std::string& folder : ownTemporaryFolders()) folders.push_back(folder);
    return folders;
}

std::string wholePath(const char* path) { return lexicallyNormal(path); }

std::string asideName(const char* path, const std::string& folder, const std::string& ending) {
    return folder + "/" + flattenedName(path, ending);
}

bool isOwnRegularFile(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

bool diskHasRoomFor(const char* path, std::int64_t size) {
    struct statvfs space;
    if (statvfs(path, &space) != 0) return true;
    // ext2 and ext3 take an indirect block for every 256 data blocks of 1 KiB; a sixty-fourth more and
    // sixteen blocks cover that and the double-indirect ones with room to spare.
    const unsigned long long bytes = static_cast<unsigned long long>(std::max<std::int64_t>(size, 0));
    return static_cast<unsigned long long>(space.f_bavail) * space.f_frsize >=
           bytes + bytes / 64 + 16ULL * space.f_frsize;
}
