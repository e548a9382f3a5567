// safe_file.cpp -- replaces a file only with a complete new one: temporary file, checks, rename.
#include "safe_file.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode that fopen(path, "wt") gives a file it creates. The umask can only be read by setting
// it, so it is put back at once; the editor has one thread, so nothing sees the gap.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A device or pipe cannot be replaced by a renamed file (that would swap the device node for a
// plain file); it is written to in place, as a plain fopen would, with every write checked.
bool writeInPlace(const char* path, const std::function<void(std::FILE*)>& writeContent) {
    std::FILE* file = std::fopen(path, "w");
    if (!file) return false;
    writeContent(file);
    bool written = std::fflush(file) == 0 && !std::ferror(file);
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

bool replaceFile(const char* path, const std::function<void(std::FILE*)>& writeContent) {
    std::string target = path;
    mode_t mode = 0;
    struct stat info;
    if (lstat(path, &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            // Replace the file the link names and keep the link, as writing through it would.
            char* resolved = realpath(path, nullptr);
            if (!resolved) return false;
            target = resolved;
            std::free(resolved);
            if (stat(target.c_str(), &info) != 0) return false;
        }
        if (S_ISDIR(info.st_mode)) return false;
        if (!S_ISREG(info.st_mode)) return writeInPlace(target.c_str(), writeContent);
        // A rename needs only a writable folder; a file that could not be opened for writing must
        // stay as it is all the same.
        int probe = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
        mode = info.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = newFileMode();
    } else {
        return false;
    }

    // The temporary file lies in the target's folder so that the rename cannot cross file systems.
    std::string pattern = target + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    std::FILE* file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        unlink(temporary.data());
        return false;
    }
    writeContent(file);
    // A failed write can leave fflush and fclose both reporting success on a cut-short file, so
    // the stream's error flag is checked before the close.
    bool complete = std::fflush(file) == 0 && !std::ferror(file) && fsync(descriptor) == 0 &&
                    fchmod(descriptor, mode) == 0;
    bool closed = std::fclose(file) == 0;
    if (!complete || !closed || std::rename(temporary.data(), target.c_str()) != 0) {
        unlink(temporary.data());
        return false;
    }
    return true;
}
