// end_signals.h -- what the ending signals' handlers, the keeper and F6's command runner share on POSIX
// systems.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>

// The outside command that runs now, if one does. The handlers read it, so every field is lock-free.
struct RunningCommand {
    std::atomic<int> running{0};       // set from just before the command starts until it is reaped
    std::atomic<pid_t> pid{0};         // its shell's process, 0 before it started and once it ended
    std::atomic<int> interrupt{0};     // SIGINT or SIGQUIT when one reached the editor while it ran
    std::atomic<int> checkFollows{0};  // the command's work is not done until the check after it is
};

extern RunningCommand runningCommand;
// Held while pid is set, cleared or signalled, so that the keeper never signals a process that has
// been reaped (whose number may have gone to another).
extern pthread_mutex_t runningCommandLock;

// The ending signals the editor catches: SIGHUP, SIGINT, SIGTERM, SIGQUIT and SIGXCPU.
sigset_t endSignals();
// Records signal as the editor's ending signal (the first one counts) and wakes the keeper.
// Async-signal-safe.
void takeAsEndSignal(int signal);
// Starts a detached thread that takes no signal itself (they are for the main thread's waits), on a
// stack of its own measure: a default one reserves 8 MiB of address space, which an editor under an
// address-space limit needs for its document. False when the thread could not be started.
bool startBackgroundThread(void* (*work)(void*));
