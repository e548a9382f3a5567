// outside_command_posix.cpp -- F6's outside commands on POSIX systems: `/bin/sh -c COMMAND`, started with
// posix_spawn and waited for here rather than by system(), whose wait no signal ends.
#include "outside_command.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor_state.h"
#include "end_signals.h"

extern char** environ;

namespace {

// The command gets the signal mask the editor runs with (the ending signals unblocked) and the
// default action for every signal the editor catches; those the user left ignored stay ignored.
bool prepareAttributes(posix_spawnattr_t& attributes) {
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigset_t caught;
    sigemptyset(&caught);
    const sigset_t ending = endSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1) continue;
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&caught, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setsigdefault(&attributes, &caught);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return true;
}

void setCommandPid(pid_t pid) {
    pthread_mutex_lock(&runningCommandLock);
    runningCommand.pid.store(pid);
    pthread_mutex_unlock(&runningCommandLock);
}

}  // namespace

OutsideCommandResult runOutsideCommand(const char* command) {
    OutsideCommandResult result;
    if (editorState.endSignal != 0) return result;
    posix_spawnattr_t attributes;
    if (!prepareAttributes(attributes)) {
        result.startError = errno;
        return result;
    }
    char shellName[] = "sh";
    char dashC[] = "-c";
    char* arguments[] = {shellName, dashC, const_cast<char*>(command), nullptr};
    runningCommand.interrupt.store(0);
    runningCommand.running.store(1);
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        runningCommand.running.store(0);
        result.startError = spawnError;
        return result;
    }
    setCommandPid(pid);
    result.started = true;
    // Waited for without reaping first, so that the keeper can still signal it by its number until the
    // number is cleared; only then may the number go to another process.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    setCommandPid(0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const int interrupt = runningCommand.interrupt.exchange(0);
    runningCommand.running.store(0);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // As a shell does after Ctrl+C: the command died of the keyboard's signal, so the user meant it for
    // the editor too.
    if (interrupt != 0 && result.signal == interrupt) takeAsEndSignal(interrupt);
    return result;
}

void beginCommandWithCheck() { runningCommand.checkFollows.store(1); }

void endCommandWithCheck() { runningCommand.checkFollows.store(0); }
