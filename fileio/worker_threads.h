// worker_threads.h -- helper threads for work split in parts: small stacks, no signals of their own, and
// how many cores the process may run on. One source file per platform implements them.
#pragma once

struct WorkerThread {
    void* handle = nullptr;  // the platform's thread, while it runs or waits to be joined
};

// Runs work(context) on a thread of its own with a 1 MiB stack (a limit on the address space must not
// meet the system's default of 8 MiB a thread). False when none could be started: the caller then does
// the work itself.
bool startWorkerThread(WorkerThread& thread, void* (*work)(void*), void* context);

// Waits for a started thread to end.
void joinWorkerThread(WorkerThread& thread);

// The cores the process may use (its affinity), at least 1.
int usableCores();
