// file_layer_windows.cpp -- the file layer with Windows calls: a new file beside the target, flushed
// and put in place with ReplaceFileW (an existing file) or MoveFileExW (a new name), or written in place
// with the old bytes kept where a replacement would change what the file is.
//
// Paths arrive in UTF-8 and go to the wide file API, so every name Windows allows works. Text is
// written through the C runtime's text mode: "\n" becomes "\r\n", as every Windows program writes it.
// Files are read in binary mode: a "\r" before "\n" is white space to every reader here, and a Ctrl-Z
// byte is an ordinary byte, as on Linux.
//
// What Windows gives instead of the POSIX promises: a replaced file keeps its attributes, security
// descriptor and creation time (ReplaceFileW carries them over); a file with other hard links, a
// symbolic link or a file others hold open without delete sharing is written in place; devices (CON,
// NUL, COM1...) are written through. A kill between creating the temporary file and putting it in place
// can leave "NAME.~kvNNNNNN.tmp" beside the target; the next write of the same target removes it.
#include "file_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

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
    HANDLE release() {
        HANDLE h = handle;
        handle = INVALID_HANDLE_VALUE;
        return h;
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

bool readAll(HANDLE handle, std::string& content) {
    content.clear();
    char buffer[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) return false;
        if (count == 0) return true;
        content.append(buffer, count);
    }
}

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD count = 0;
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(handle, data, chunk, &count, nullptr) || count == 0) return false;
        data += count;
        size -= count;
    }
    return true;
}

bool truncateToStart(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// The in-place path: the old bytes are read first and written back when the new content cannot be
// written completely. A kill in the middle can leave a mix; nothing prevents that without a rename.
FileWrite replaceInPlace(const std::wstring& path, const ContentWriter& writeContent) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return GetLastError() == ERROR_SHARING_VIOLATION ? FileWrite::CannotWrite : FileWrite::CannotOpen;
    std::string old;
    if (!readAll(file.handle, old) || !truncateToStart(file.handle)) return FileWrite::CannotOpen;
    if (finishNewContent(file.handle, writeContent)) return FileWrite::Written;
    if (truncateToStart(file.handle)) {
        writeAll(file.handle, old.data(), old.size());
        FlushFileBuffers(file.handle);
    }
    return FileWrite::CannotWrite;
}

// A new file under a fresh temporary name beside path, holding the complete, flushed content.
FileWrite writeTemporary(const std::wstring& path, const ContentWriter& writeContent, std::wstring& temporary) {
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = temporaryName(path);
        file.handle =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!file.valid()) {
        temporary.clear();
        return FileWrite::CannotOpen;
    }
    if (!finishNewContent(file.handle, writeContent)) {
        file.reset();
        DeleteFileW(temporary.c_str());
        temporary.clear();
        return FileWrite::CannotWrite;
    }
    return FileWrite::Written;
}

enum class Replaced { Done, Failed, InPlace };

// Puts the complete temporary file in the existing target's place.
Replaced putInPlace(const std::wstring& path, const std::wstring& temporary) {
    if (ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return Replaced::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The target is gone (or under a backup name) and the new content sits under the temporary
        // name: deleting it now would lose both, so the move is finished instead.
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return Replaced::Done;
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

FileWrite replaceByTemporary(const std::wstring& given, const ContentWriter& writeContent, bool exists) {
    const std::wstring path = fullPath(given);
    clearLeftTemporaries(path);
    std::wstring temporary;
    FileWrite written = writeTemporary(path, writeContent, temporary);
    if (written != FileWrite::Written) return written;
    if (!exists) {
        // MOVEFILE_WRITE_THROUGH adds nothing to a rename within a folder; the content is flushed already.
        if (MoveFileExW(temporary.c_str(), path.c_str(), 0)) return FileWrite::Written;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            DeleteFileW(temporary.c_str());
            return FileWrite::CannotWrite;
        }
        // Someone created the name meanwhile: replace it like any existing file.
    }
    switch (putInPlace(path, temporary)) {
        case Replaced::Done:
            return FileWrite::Written;
        case Replaced::InPlace:
            return replaceInPlace(path, writeContent);
        case Replaced::Failed:
            break;
    }
    return FileWrite::CannotWrite;
}

bool isDisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

}  // namespace

mode_t newFileMode() { return 0666; }

FileWrite replaceFile(const char* path, const ContentWriter& writeContent, Targets targets) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileWrite::CannotOpen;
    // What a plain overwrite could open, the way a plain overwrite opens it.
    Handle probe(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return replaceByTemporary(wide, writeContent, false);
        // Another program holds it open without sharing: the old file stays whole.
        if (error == ERROR_SHARING_VIOLATION) return FileWrite::CannotWrite;
        return FileWrite::CannotOpen;
    }
    if (!isDisk(probe.handle)) {
        // CON, NUL, COM1, a pipe: written through, as /dev/stdout is on Linux.
        if (targets == Targets::RegularFilesOnly) return FileWrite::CannotOpen;
        return writeThrough(probe.handle, writeContent) ? FileWrite::Written : FileWrite::CannotWrite;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(probe.handle, &info)) return FileWrite::CannotOpen;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileWrite::CannotOpen;
    const DWORD own = GetFileAttributesW(wide.c_str());
    probe.reset();
    // ReplaceFileW would break a hard link and replace a symbolic link itself: both are written in place.
    if (info.nNumberOfLinks > 1 || (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)))
        return replaceInPlace(wide, writeContent);
    return replaceByTemporary(wide, writeContent, true);
}

FileWrite createNewFile(const char* path, mode_t mode, const ContentWriter& writeContent) {
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileWrite::CannotOpen;
    const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // CREATE_NEW fails on any name that exists, a link included, and never follows one.
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? FileWrite::NameTaken
                                                                           : FileWrite::CannotOpen;
    }
    if (!finishNewContent(file.handle, writeContent)) {
        file.reset();
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide.c_str());
        return FileWrite::CannotWrite;
    }
    return FileWrite::Written;
}

FileRead readRegularFile(const char* path, std::string& content, mode_t* mode) {
    content.clear();
    const std::wstring wide = widened(path);
    if (wide.empty()) return FileRead::CannotRead;
    const DWORD own = GetFileAttributesW(wide.c_str());
    if (own == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::CannotRead;
    }
    if (own & FILE_ATTRIBUTE_DIRECTORY) return FileRead::NotRegular;
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return GetLastError() == ERROR_FILE_NOT_FOUND ? FileRead::Missing : FileRead::CannotRead;
    if (!isDisk(file.handle)) return FileRead::NotRegular;
    if (mode) *mode = (own & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (!readAll(file.handle, content)) {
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

// A write to a closed pipe fails with an error on Windows; there is no signal to keep away.
void ignoreWriteSignals() {}
