// output_file.cpp -- the converter's own safe replacement: temporary file, every step checked, rename.
#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The umask can only be read by setting it; the converter has one thread, so nothing sees the gap.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// glibc can report a full disk only at the flush, and after a failed write a later fflush and fclose
// may both succeed on a cut-short file: the content's own report, the flush, the error flag and the
// close all have to agree.
bool finish(std::FILE* file, bool contentWritten, bool sync) {
    bool complete = contentWritten && std::fflush(file) == 0 && !std::ferror(file);
    if (complete && sync) complete = fsync(fileno(file)) == 0;
    bool closed = std::fclose(file) == 0;
    return complete && closed;
}

OutputResult writeInPlace(const char* path, const std::function<bool(std::FILE*)>& writeContent) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) return OutputResult::CannotOpen;
    bool written = writeContent(file);
    return finish(file, written, false) ? OutputResult::Replaced : OutputResult::CannotWrite;
}

}  // namespace

OutputResult replaceOutput(const char* path, const std::function<bool(std::FILE*)>& writeContent) {
    std::string target = path;
    mode_t mode = 0;
    struct stat info;
    if (stat(path, &info) == 0) {
        if (S_ISDIR(info.st_mode)) return OutputResult::CannotOpen;
        // Also what a link leads to, such as /dev/stdout to a pipe or a terminal.
        if (!S_ISREG(info.st_mode)) return writeInPlace(path, writeContent);
        struct stat own;
        if (lstat(path, &own) == 0 && S_ISLNK(own.st_mode)) {
            // Writing through a link changes the file it names and keeps the link; so does this.
            char* resolved = realpath(path, nullptr);
            if (!resolved) return OutputResult::CannotOpen;
            target = resolved;
            std::free(resolved);
        }
        // A rename needs only a writable folder; a file that fopen could not open for writing must
        // stay as it is all the same.
        int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return OutputResult::CannotOpen;
        close(probe);
        mode = info.st_mode & 07777;
    } else if (errno == ENOENT) {
        // A link to a file not there yet: fopen creates that file through the link. There is no old
        // content to keep.
        struct stat own;
        if (lstat(path, &own) == 0) return writeInPlace(path, writeContent);
        mode = newFileMode();
    } else {
        return OutputResult::CannotOpen;
    }

    // Beside the target, so that the rename cannot cross file systems.
    std::string pattern = target + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return OutputResult::CannotOpen;
    std::FILE* file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        unlink(temporary.data());
        return OutputResult::CannotOpen;
    }
    bool written = fchmod(descriptor, mode) == 0 && writeContent(file);
    if (!finish(file, written, true) || std::rename(temporary.data(), target.c_str()) != 0) {
        unlink(temporary.data());
        return OutputResult::CannotWrite;
    }
    return OutputResult::Replaced;
}
