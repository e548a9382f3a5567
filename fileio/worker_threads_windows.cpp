// worker_threads_windows.cpp -- no helper threads: the converter's work runs on the calling thread, in
// parts one after another, as where a thread cannot be started.
#include "worker_threads.h"

bool startWorkerThread(WorkerThread&, void* (*)(void*), void*) { return false; }

void joinWorkerThread(WorkerThread&) {}

int usableCores() { return 1; }
