// platform_posix.cpp -- the platform's edge on Linux and other POSIX systems.
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Maps the platform calls onto POSIX ones, leaving empty those with nothing to do here. byteFileOf
// packs a stream's descriptor into a ByteFile whose reads go through readAtOffset, so the stream
// must stay open while the ByteFile is in use.
void usePlatformArguments(int&, char**&) {}

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void unsetEnvironment(const char* name) { unsetenv(name); }

bool memoryLimited() {
    // One finite soft limit is enough; a limit that cannot be read counts as none.
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

std::FILE* openForReading(const char* path) { return std::fopen(path, "r"); }

void useBinaryMode(std::FILE*) {}

namespace {

long long readAtOffset(const void* file, long long offset, unsigned char* into, std::size_t size) {
    const int descriptor = static_cast<int>(reinterpret_cast<std::intptr_t>(file));
    for (;;) {
        // pread leaves the shared file position alone, so threads can read one descriptor at once;
        // it may return fewer bytes than asked, 0 at the end.
        const ssize_t got = pread(descriptor, into, size, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

}  // namespace

bool byteFileOf(std::FILE* stream, ByteFile& file) {
    const int descriptor = fileno(stream);
    struct stat status {};
    // Pipes and terminals cannot be read at an offset; file is left untouched for them.
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    file.readAt = readAtOffset;
    file.file = reinterpret_cast<const void*>(static_cast<std::intptr_t>(descriptor));
    file.size = static_cast<long long>(status.st_size);
    return true;
}

void startWritingBack(std::FILE* stream) {
    if (std::fflush(stream) != 0) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // Not a regular file (a pipe, a terminal): the call fails and nothing changes.
    const int descriptor = fileno(stream);
    // Length 0 reaches to the file's end; the call does not wait for the disk.
    if (descriptor >= 0) sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}
