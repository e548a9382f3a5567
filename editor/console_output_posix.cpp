// console_output_posix.cpp -- the editor's console on POSIX systems: stdout becomes a stream whose
// writes never wait, through a non-blocking file description of its own on the same pipe or terminal.
//
// O_NONBLOCK on the inherited descriptor would reach the shell and F6's commands, which share its file
// description; a poll before each write is no proof either (a write longer than the room left blocks,
// and a terminal can be stopped between the two). Opening the same pipe or terminal anew through
// /proc/self/fd gives a description of the editor's own, on which a write takes what fits and returns.
// Where that is refused (a pipe another user made), a writer thread of the console's own writes the
// inherited descriptor, fed through a bounded queue that takes a text whole or drops it.
#include "console_output.h"
#include "end_signals.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One per process, as standard output is. Written by whichever thread prints (the main thread, or the
// keeper at an ending signal); stdio's own stream lock keeps them apart.
struct Console {
    int fd = -1;          // -1: nothing can be written without waiting, so everything is dropped
    bool socket = false;  // written with send(MSG_DONTWAIT), since a socket cannot be opened anew
    // The part of a text that did not fit, written before anything newer; bounded, as a display needs.
    char unsent[16384];
    std::size_t unsentStart = 0;
    std::size_t unsentEnd = 0;
};
Console console;

// The writer thread's queue: texts wait here, whole, for the thread's blocking write. The lock is held
// for copies only, never across a write, so a printing thread never waits on the console.
struct ConsoleQueue {
    bool used = false;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t arrived = PTHREAD_COND_INITIALIZER;
    pthread_cond_t drained = PTHREAD_COND_INITIALIZER;
    char bytes[16384];
    std::size_t start = 0;  // bytes[start .. end) wait, in a ring
    std::size_t size = 0;
    bool writing = false;  // the thread holds a part it took out
};
ConsoleQueue queue;

extern "C" void* writeQueuedConsole(void*) {
    char part[4096];
    for (;;) {
        pthread_mutex_lock(&queue.lock);
        while (queue.size == 0) pthread_cond_wait(&queue.arrived, &queue.lock);
        std::size_t n = std::min(queue.size, std::min(sizeof part, sizeof queue.bytes - queue.start));
        std::memcpy(part, queue.bytes + queue.start, n);
        queue.start = (queue.start + n) % sizeof queue.bytes;
        queue.size -= n;
        queue.writing = true;
        pthread_mutex_unlock(&queue.lock);
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = write(STDOUT_FILENO, part + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno != EINTR) {
                break;
            }
        }
        pthread_mutex_lock(&queue.lock);
        queue.writing = false;
        if (queue.size == 0) pthread_cond_broadcast(&queue.drained);
        pthread_mutex_unlock(&queue.lock);
    }
}

ssize_t queueConsole(const char* bytes, std::size_t size) {
    pthread_mutex_lock(&queue.lock);
    if (size <= sizeof queue.bytes - queue.size) {
        for (std::size_t i = 0; i < size; ++i)
            queue.bytes[(queue.start + queue.size + i) % sizeof queue.bytes] = bytes[i];
        queue.size += size;
        pthread_cond_signal(&queue.arrived);
    }
    pthread_mutex_unlock(&queue.lock);
    return static_cast<ssize_t>(size);
}

ssize_t writeNow(const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = console.socket ? send(console.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                         : write(console.fd, bytes, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Writes what it can of the unsent part; true when nothing is left of it. A failure other than "no
// room now" drops it: it would never go out.
bool sendUnsent() {
    while (console.unsentStart < console.unsentEnd) {
        const ssize_t n = writeNow(console.unsent + console.unsentStart, console.unsentEnd - console.unsentStart);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) console.unsentStart = console.unsentEnd;
            break;
        }
        console.unsentStart += static_cast<std::size_t>(n);
    }
    return console.unsentStart >= console.unsentEnd;
}

// stdio's write: always takes the whole text, writing what goes out now and dropping the rest, except
// the rest of a text that went out in part.
extern "C" ssize_t writeConsole(void*, const char* bytes, std::size_t size) {
    if (queue.used) return queueConsole(bytes, size);
    if (console.fd < 0 || !sendUnsent()) return static_cast<ssize_t>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = writeNow(bytes + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > 0 && done < size) {
        const std::size_t rest = std::min(size - done, sizeof console.unsent);
        std::memcpy(console.unsent, bytes + done, rest);
        console.unsentStart = 0;
        console.unsentEnd = rest;
    }
    return static_cast<ssize_t>(size);
}

// A description of the editor's own on the pipe or terminal behind standard output, or -1.
int openOwnDescription() {
    const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = open("/proc/self/fd/1", flags);
    const int openError = errno;
    if (fd < 0 && isatty(STDOUT_FILENO)) {
        char name[256];
        if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) fd = open(name, flags);
    }
    if (fd < 0) errno = openError;
    return fd;
}

}  // namespace

void keepConsoleFromWaiting() {
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0) return;
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        console.fd = openOwnDescription();
        // A pipe without a reader fails every write anyway. Any other refusal leaves the writer thread.
        if (console.fd < 0 && errno != ENXIO) {
            queue.used = startBackgroundThread(writeQueuedConsole);
        }
    } else if (S_ISSOCK(info.st_mode)) {
        console.fd = STDOUT_FILENO;
        console.socket = true;
    } else {
        // A file (or a block device) takes a write at once; writing through the inherited descriptor
        // keeps its place and its appending.
        console.fd = STDOUT_FILENO;
    }
    std::fflush(stdout);
    cookie_io_functions_t functions{};
    functions.write = writeConsole;
    FILE* stream = fopencookie(nullptr, "w", functions);
    if (!stream) return;
    // A line at a time, as a terminal shows it; the read-out, which has no line end, is flushed by itself.
    setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    stdout = stream;
}

void settleConsole(int milliseconds) {
    std::fflush(stdout);
    if (!queue.used) return;
    struct timespec until {};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000;
    }
    pthread_mutex_lock(&queue.lock);
    while ((queue.size > 0 || queue.writing) && pthread_cond_timedwait(&queue.drained, &queue.lock, &until) == 0) {}
    pthread_mutex_unlock(&queue.lock);
}
