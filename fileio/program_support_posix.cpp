// program_support_posix.cpp -- the standard streams, the signals a failed write would raise and the
// message lines on POSIX systems.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "program_support.h"

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void keepStandardStreamsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, since those below it are open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

void printMessage(const char* format, ...) {
    // A name is at most a few kilobytes; a longer one is formatted into memory of its own, and where
    // there is none (the out-of-memory line), the line is cut where the buffer ends.
    char line[1 << 14];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    char* text = line;
    std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
    std::vector<char> longer;
    if (size >= sizeof line) {
        try {
            longer.resize(size + 1);
            std::vsnprintf(longer.data(), longer.size(), format, again);
            text = longer.data();
        } catch (const std::bad_alloc&) {
            size = sizeof line - 1;
            line[size - 1] = '\n';
        }
    }
    va_end(again);
    const std::size_t end = size > 0 && text[size - 1] == '\n' ? size - 1 : size;
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) text[i] = '?';
    }
    std::fwrite(text, 1, size, stdout);
}
