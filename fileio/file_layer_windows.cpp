// file_layer_windows.cpp -- the file layer with Windows calls: a new file beside the target, flushed
// and put in place with ReplaceFileW (an existing file) or MoveFileExW (a new name), or written in place
// behind a flushed backup of the old bytes where a replacement would change what the file is.
//
// Paths arrive in UTF-8 and go to the wide file API, so every name Windows allows works. Text is
// written through the C runtime's text mode: "\n" becomes "\r\n", as every Windows program writes it.
// Files are read in binary mode: a "\r" before "\n" is white space to every reader here, and a Ctrl-Z
// byte is an ordinary byte, as on Linux.
//
// What Windows gives instead of the POSIX promises: a replaced file keeps its attributes, security
// descriptor and creation time (ReplaceFileW carries them over); a file with other hard links, a
// symbolic link or a file others hold open without delete sharing is written in place; devices (CON,
// NUL, COM1...) are written through. An exclusive LockFileEx on the target serialises two writers that
// check what they read. A kill between creating the temporary file and putting it in place can leave
// "NAME.~kvNNNNNN.tmp" (new content) beside the target, which the next write of the same target removes;
// a kill during an in-place write leaves the old bytes in "NAME.kurvel-backup", which findBackups names.
#include "file_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "content_hash.h"

namespace {

const char kBackupEnding[] = ".kurvel-backup";
constexpr int kMaxBackupNumber = 99;
// How long a write waits for another writer's lock on the same target before it gives up.
constexpr DWORD kLockWaitMilliseconds = 10000;

std::wstring widened(const char* path) {
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int length = MultiByteToWideChar(codePage, flags, path, -1, nullptr, 0);
        if (length <= 0) continue;
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(codePage, flags, path, -1, &wide[0], length);
        wide.resize(static_cast<std::size_t>(length - 1));
        return wide;
    }
    return std::wstring();
}

std::string narrowed(const std::wstring& wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return narrow;
}

// Closes a handle on every way out of a function.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h) : handle(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

std::wstring folderOf(const std::wstring& path) {
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The temporary files of this layer for a target: "NAME.~kv" six letters ".tmp".
const wchar_t kTemporaryMark[] = L".~kv";
const wchar_t kTemporaryEnd[] = L".tmp";

std::wstring temporaryName(const std::wstring& path) {
    static std::mt19937 random{std::random_device{}()};
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name = path + kTemporaryMark;
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters / sizeof letters[0] - 1)];
    return name + kTemporaryEnd;
}

// Removes what an earlier, killed run left of its temporary files for path. A file still open in a
// running program cannot be deleted and stays.
void clearLeftTemporaries(const std::wstring& path) {
    const std::wstring folder = folderOf(path);
    const std::wstring prefix = nameOf(path) + kTemporaryMark;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\" + prefix + L"??????" + kTemporaryEnd).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name.size() != prefix.size() + 6 + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Runs the writer on a text-mode stream over a duplicate of handle, so that closing the stream leaves
// handle open for the flush to disk.
bool writeThrough(HANDLE handle, const ContentWriter& writeContent) {
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return false;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(copy);
        return false;
    }
    std::FILE* stream = _fdopen(fd, "wt");
    if (!stream) {
        _close(fd);
        return false;
    }
    bool written = writeContent(stream);
    written = std::fflush(stream) == 0 && !std::ferror(stream) && written;
    bool closed = std::fclose(stream) == 0;
    return written && closed;
}

bool finishNewContent(HANDLE handle, const ContentWriter& writeContent) {
    return writeThrough(handle, writeContent) && FlushFileBuffers(handle);
}

bool toStart(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0;
}

// Every byte of from, from its start, written to to at its current offset.
bool copyContent(HANDLE from, HANDLE to) {
    if (!toStart(from)) return false;
    static char buffer[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &count, nullptr)) return false;
        if (count == 0) return true;
        for (DWORD done = 0; done < count;) {
            DWORD written = 0;
            if (!WriteFile(to, buffer + done, count - done, &written, nullptr) || written == 0) return false;
            done += written;
        }
    }
}

bool hashContent(HANDLE handle, std::uint64_t& value) {
    if (!toStart(handle)) return false;
    ContentHash hash;
    static char buffer[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) return false;
        if (count == 0) break;
        addToHash(hash, buffer, count);
    }
    value = hashValue(hash);
    return toStart(handle);
}

// A FILETIME as a timespec since 1601: only compared, never shown.
timespec asTime(std::uint64_t ticks) {
    timespec time{};
    time.tv_sec = static_cast<time_t>(ticks / 10000000u);
    time.tv_nsec = static_cast<long>(ticks % 10000000u) * 100;
    return time;
}

std::uint64_t ticksOf(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The identity of the open file: its volume and file index, size, last write and change times.
bool describe(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity = FileIdentity{};
    identity.exists = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.modified = asTime(ticksOf(info.ftLastWriteTime));
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        identity.changed = asTime(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
    return true;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the open target is still the file the caller read (known). Without known any file will do.
// The target exists, so a reader that saw nothing there sees a change.
bool stillAsRead(HANDLE target, const FileIdentity* known) {
    if (!known) return true;
    if (!known->exists) return false;
    FileIdentity now;
    if (!describe(target, now)) return false;
    if (now.device != known->device || now.inode != known->inode || now.size != known->size ||
        !sameTime(now.modified, known->modified) || !sameTime(now.changed, known->changed))
        return false;
    std::uint64_t hash = 0;
    return hashContent(target, hash) && hash == known->contentHash;
}

// What the caller knows of path after a write: the new file's identity.
void updateKnown(FileIdentity* known, const std::wstring& path) {
    if (!known) return;
    *known = FileIdentity{};
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::uint64_t hash = 0;
    if (file.valid() && describe(file.handle, *known) && hashContent(file.handle, hash))
        known->contentHash = hash;
    else
        *known = FileIdentity{};
}

// An exclusive lock on the whole target, waiting a bounded time for another writer to finish. A file
// system without byte-range locks serialises nothing, as flock does where it has none.
bool lockExclusive(HANDLE handle) {
    for (DWORD waited = 0;; waited += 10) {
        OVERLAPPED whole{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
        if (waited >= kLockWaitMilliseconds) return false;
        Sleep(10);
    }
}

// A new file under a fresh temporary name beside path, holding the complete, flushed content. With
// deleteOnClose it vanishes with its last handle, even when the process is killed. The caller closes
// the handle it returns.
HANDLE writeTemporary(const std::wstring& path, const ContentWriter& writeContent, std::wstring& temporary,
                      FileWrite& result, bool deleteOnClose = false) {
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
    const DWORD access = GENERIC_READ | GENERIC_WRITE | (deleteOnClose ? DELETE : 0);
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = temporaryName(path);
        file.handle = CreateFileW(temporary.c_str(), access, deleteOnClose ? FILE_SHARE_DELETE : 0, nullptr, CREATE_NEW,
                                  flags, nullptr);
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    result = FileWrite::Written;
    if (!file.valid()) {
        temporary.clear();
        result = FileWrite::CannotOpen;
    } else if (!finishNewContent(file.handle, writeContent)) {
        file.reset();
        if (!deleteOnClose) DeleteFileW(temporary.c_str());
        temporary.clear();
        result = FileWrite::CannotWrite;
    }
    HANDLE out = file.handle;
    file.handle = INVALID_HANDLE_VALUE;
    return out;
}

std::wstring backupName(const std::wstring& path, int number) {
    std::wstring name = path + widened(kBackupEnding);
    if (number > 0) name += L"." + std::to_wstring(number);
    return name;
}

// The in-place path: the new content is staged in a file that vanishes with its handle, the old bytes
// are copied to a flushed backup beside the target, then the target is overwritten, cut to length and
// flushed, and the backup removed. A kill in the middle leaves the old bytes complete in the backup.
// Windows' byte-range locks are not re-entrant: where the caller holds the lock on target already
// (locked), a second LockFileEx on the same handle would only wait for itself.
FileWrite replaceInPlace(const std::wstring& path, HANDLE target, const ContentWriter& writeContent,
                         const FileIdentity* known, LeftBehind& left, bool locked) {
    std::wstring stagedName;
    FileWrite staging = FileWrite::Written;
    Handle staged(writeTemporary(path, writeContent, stagedName, staging, true));
    if (staging != FileWrite::Written) return staging;
    if (!locked && !lockExclusive(target)) return FileWrite::CannotWrite;
    if (!stillAsRead(target, known)) return FileWrite::Changed;
    std::wstring backupPath;
    Handle backup(INVALID_HANDLE_VALUE);
    for (int number = 0; number <= kMaxBackupNumber && !backup.valid(); ++number) {
        backupPath = backupName(path, number);
        backup.handle = CreateFileW(backupPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!backup.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!backup.valid()) return FileWrite::CannotWrite;
    if (!copyContent(target, backup.handle) || !FlushFileBuffers(backup.handle)) {
        backup.reset();
        DeleteFileW(backupPath.c_str());
        return FileWrite::CannotWrite;
    }
    if (toStart(target) && copyContent(staged.handle, target) && SetEndOfFile(target) && FlushFileBuffers(target)) {
        backup.reset();
        DeleteFileW(backupPath.c_str());
        return FileWrite::Written;
    }
    // The old bytes go back; where they cannot, the backup keeps them and its name is given.
    if (toStart(target) && copyContent(backup.handle, target) && SetEndOfFile(target) && FlushFileBuffers(target)) {
        backup.reset();
        DeleteFileW(backupPath.c_str());
    } else {
        left.backup = narrowed(backupPath);
    }
    return FileWrite::CannotWrite;
}

enum class Replaced { Done, Failed, InPlace };

// Puts the complete temporary file in the existing target's place.
Replaced putInPlace(const std::wstring& path, const std::wstring& temporary, LeftBehind& left) {
    if (ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return Replaced::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The target is gone (or under another name) and the new content sits under the temporary
        // name: deleting it now would lose both, so the move is finished instead.
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Replaced::Done;
        left.temporary = narrowed(temporary);
        return Replaced::Failed;
    }
    DeleteFileW(temporary.c_str());
    // Held open without delete sharing, or a target that only a plain overwrite may write: the
    // replacement is refused where a plain open would succeed.
    if (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
        return Replaced::InPlace;
    return Replaced::Failed;
}

// The absolute form of path: ReplaceFileW wants one (Wine's refuses a relative name with
// ERROR_DIRECTORY), and the temporary file's name is then absolute too.
std::wstring fullPath(const std::wstring& path) {
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    return full;
}

bool isDisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

// The target, opened as a plain overwrite opens it, and readable for the check of what the caller read.
HANDLE openTarget(const std::wstring& path) {
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle =
            CreateFileW(path.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle;
}

// Whether another handle on path lacks FILE_SHARE_DELETE: then opening it for DELETE is a sharing
// violation (this process's own handle on it shares delete).
bool heldWithoutDeleteSharing(const std::wstring& path) {
    Handle probe(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

FileWrite replaceExisting(const std::wstring& given, HANDLE target, const ContentWriter& writeContent,
                          FileIdentity* known, LeftBehind& left) {
    const std::wstring path = fullPath(given);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(target, &info)) return FileWrite::CannotOpen;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileWrite::CannotOpen;
    const DWORD own = GetFileAttributesW(path.c_str());
    // ReplaceFileW would break a hard link and replace a symbolic link itself: both are written in place.
    // So is a file another program holds open without delete sharing, which no rename may move: asked
    // first, since a ReplaceFileW that fails on it may leave a temporary file of its own behind.
    const bool inPlace = info.nNumberOfLinks > 1 ||
                         (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) ||
                         heldWithoutDeleteSharing(path);
    bool locked = false;
    if (!inPlace) {
        clearLeftTemporaries(path);
        std::wstring temporary;
        FileWrite written = FileWrite::Written;
        Handle staged(writeTemporary(path, writeContent, temporary, written));
        if (written != FileWrite::Written) return written;
        staged.reset();
        if (!lockExclusive(target)) {
            DeleteFileW(temporary.c_str());
            return FileWrite::CannotWrite;
        }
        locked = true;
        if (!stillAsRead(target, known)) {
            DeleteFileW(temporary.c_str());
            return FileWrite::Changed;
        }
        switch (putInPlace(path, temporary, left)) {
            case Replaced::Done:
                updateKnown(known, path);
                return FileWrite::Written;
            case Replaced::Failed:
                return FileWrite::CannotWrite;
            case Replaced::InPlace:
                break;
        }
    }
    FileWrite written = replaceInPlace(path, target, writeContent, known, left, locked);
    if (written == FileWrite::Written && known) {
        std::uint64_t hash = 0;
        if (describe(target, *known) && hashContent(target, hash))
            known->contentHash = hash;
        else
            *known = FileIdentity{};
    }
    return written;
}

}  // namespace

mode_t newFileMode() { return 0666; }

FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets, FileIdentity* known,
                      LeftBehind* left) {
    LeftBehind unused;
    LeftBehind& leftBehind = left ? *left : unused;
    leftBehind = LeftBehind{};
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileWrite::CannotOpen;
    Handle target(openTarget(wide));
    if (!target.valid()) {
        const DWORD error = GetLastError();
        // Another program holds it open without sharing: the old file stays whole.
        if (error == ERROR_SHARING_VIOLATION) return FileWrite::CannotWrite;
        if (error != ERROR_FILE_NOT_FOUND) return FileWrite::CannotOpen;
        if (known && known->exists) return FileWrite::Changed;
        // A new name: put in place only once complete, and never over a name someone made meanwhile.
        const std::wstring full = fullPath(wide);
        clearLeftTemporaries(full);
        std::wstring temporary;
        FileWrite written = FileWrite::Written;
        Handle staged(writeTemporary(full, writeContent, temporary, written));
        if (written != FileWrite::Written) return written;
        staged.reset();
        // MOVEFILE_WRITE_THROUGH adds nothing to a rename within a folder; the content is flushed already.
        if (MoveFileExW(temporary.c_str(), full.c_str(), 0)) {
            updateKnown(known, full);
            return FileWrite::Written;
        }
        const DWORD moveError = GetLastError();
        DeleteFileW(temporary.c_str());
        if (moveError != ERROR_ALREADY_EXISTS && moveError != ERROR_FILE_EXISTS) return FileWrite::CannotWrite;
        if (known) return FileWrite::Changed;
        // Someone created the name meanwhile: replace it as a plain open would.
        target.handle = openTarget(wide);
        if (!target.valid()) return FileWrite::CannotOpen;
    }
    if (!isDisk(target.handle)) {
        // CON, NUL, COM1, a pipe: written through, as /dev/stdout is on Linux.
        if (targets == Targets::RegularFilesOnly) return FileWrite::CannotOpen;
        return writeThrough(target.handle, writeContent) ? FileWrite::Written : FileWrite::CannotWrite;
    }
    return replaceExisting(wide, target.handle, writeContent, known, leftBehind);
}

FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent, LeftBehind* left) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileWrite::CannotOpen;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return FileWrite::NameTaken;
    const std::wstring full = fullPath(wide);
    std::wstring temporary;
    FileWrite written = FileWrite::Written;
    Handle staged(writeTemporary(full, writeContent, temporary, written));
    if (written != FileWrite::Written) return written;
    staged.reset();
    if (!(mode & 0200)) SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any name that exists, a link included.
    if (MoveFileExW(temporary.c_str(), full.c_str(), 0)) return FileWrite::Written;
    const DWORD error = GetLastError();
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(temporary.c_str()) && left) left->temporary = narrowed(temporary);
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? FileWrite::NameTaken : FileWrite::CannotWrite;
}

FileRead readRegularFile(const char* path, const ContentReader& readContent, mode_t* mode, FileIdentity* identity) {
    if (identity) *identity = FileIdentity{};
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileRead::CannotRead;
    const DWORD own = GetFileAttributesW(wide.c_str());
    if (own == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::CannotRead;
    }
    if (own & FILE_ATTRIBUTE_DIRECTORY) return FileRead::NotRegular;
    // Writers are kept out while it is read, so the hash is of the bytes the reader gets; a file another
    // program holds open for writing is read beside it.
    HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
        opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Handle file(opened);
    if (!file.valid()) return GetLastError() == ERROR_FILE_NOT_FOUND ? FileRead::Missing : FileRead::CannotRead;
    if (!isDisk(file.handle)) return FileRead::NotRegular;
    if (mode) *mode = (own & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (identity) {
        // The state before the reading, and the hash of every byte.
        std::uint64_t hash = 0;
        if (!describe(file.handle, *identity) || !hashContent(file.handle, hash)) {
            *identity = FileIdentity{};
            return FileRead::CannotRead;
        }
        identity->contentHash = hash;
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, file.handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return FileRead::CannotRead;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(copy);
        return FileRead::CannotRead;
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (!stream) {
        _close(fd);
        return FileRead::CannotRead;
    }
    readContent(stream);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    return failed ? FileRead::CannotRead : FileRead::Read;
}

std::vector<std::string> findBackups(const char* path) {
    std::vector<std::string> found;
    const std::wstring wide = widened(path);
    if (wide.empty()) return found;
    for (int number = 0; number <= kMaxBackupNumber; ++number) {
        const std::wstring name = backupName(wide, number);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            found.push_back(narrowed(name));
    }
    return found;
}

bool backUpBeforeOverwrite(const char* path, std::int64_t newSize, std::string& name) {
    name.clear();
    const std::wstring wide = widened(path);
    if (wide.empty()) return false;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle source(
        CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!source.valid() || !isDisk(source.handle)) return false;
    std::wstring backupPath;
    Handle backup(INVALID_HANDLE_VALUE);
    for (int number = 0; number <= kMaxBackupNumber && !backup.valid(); ++number) {
        backupPath = backupName(wide, number);
        backup.handle = CreateFileW(backupPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!backup.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!backup.valid()) return false;
    // The overwrite empties the file first, so that it needs the room of the new size beside the backup.
    if (!copyContent(source.handle, backup.handle) || !FlushFileBuffers(backup.handle) ||
        !diskHasRoomFor(path, newSize)) {
        backup.reset();
        DeleteFileW(backupPath.c_str());
        return false;
    }
    name = narrowed(backupPath);
    return true;
}

std::vector<std::string> asideFolders(bool make) {
    std::vector<std::string> folders;
    wchar_t buffer[MAX_PATH + 1];
    std::vector<std::wstring> bases;
    // The user's own application data, then the user's temporary folder.
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) bases.push_back(buffer);
    length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length > 0 && length <= MAX_PATH) bases.push_back(buffer);
    for (std::wstring base : bases) {
        while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
        const std::wstring folder = base + L"\\kurvel";
        if (make) CreateDirectoryW(folder.c_str(), nullptr);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            folders.push_back(narrowed(folder));
    }
    return folders;
}

// Windows keeps a process's working folder from being deleted, so a whole name can always be made.
std::string wholePath(const char* path) { return narrowed(fullPath(widened(path))); }

std::string asideName(const char* path, const std::string& folder, const std::string& ending) {
    std::string name = narrowed(fullPath(widened(path)));
    if (name.empty()) name = path;
    for (char& c : name)
        if (c == '\\' || c == '/' || c == ':') c = '%';
    // One name holds at most 255 characters; a longer path keeps its end, which names the file.
    if (name.size() + ending.size() > 255) name = name.substr(name.size() + ending.size() - 255);
    return folder + "\\" + name + ending;
}

bool isOwnRegularFile(const char* path) {
    const DWORD attributes = GetFileAttributesW(widened(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool diskHasRoomFor(const char* path, std::int64_t size) {
    ULARGE_INTEGER available;
    // The folder a file lies in: the free space is a volume's.
    std::wstring where = widened(path);
    if (!(GetFileAttributesW(where.c_str()) & FILE_ATTRIBUTE_DIRECTORY)) where = folderOf(where);
    if (!GetDiskFreeSpaceExW(where.c_str(), &available, nullptr, nullptr)) return true;
    return available.QuadPart >= static_cast<unsigned long long>(size > 0 ? size : 0);
}
