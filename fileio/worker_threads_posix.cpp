// worker_threads_posix.cpp -- helper threads from pthreads.
#include "worker_threads.h"

#include <cstddef>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

bool startWorkerThread(WorkerThread& thread, void* (*work)(void*), void* context) {
    constexpr std::size_t kStackBytes = std::size_t{1} << 20;
#ifdef M_ARENA_MAX
    // glibc gives each new thread a heap of its own, reserving 64 MiB of address space for it: under a
    // limit on the address space the helpers' heaps would take the room their points need, and the run
    // ends out of memory at limits several times what it needs. The helpers allocate little, so they
    // share the main heap; the main thread sets this before it starts any thread.
    static const bool oneHeap = mallopt(M_ARENA_MAX, 1) != 0;
    (void)oneHeap;
#endif
    auto* handle = new (std::nothrow) pthread_t;
    if (!handle) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete handle;
        return false;
    }
    pthread_attr_setstacksize(&attributes, kStackBytes);
    // Signals stay the main thread's, whose waits they interrupt.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const bool started = pthread_create(handle, &attributes, work, context) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (!started) {
        delete handle;
        return false;
    }
    thread.handle = handle;
    return true;
}

void joinWorkerThread(WorkerThread& thread) {
    auto* handle = static_cast<pthread_t*>(thread.handle);
    if (!handle) return;
    pthread_join(*handle, nullptr);
    delete handle;
    thread.handle = nullptr;
}

int usableCores() {
#ifdef CPU_COUNT
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
