// end_signals_posix.cpp -- the signals that end the editor on POSIX systems (hang-up, interrupt,
// terminate, quit and the CPU-time limit), and the keeper: a second thread that saves the document when
// the main thread does not come to the save in time, then ends the editor.
//
// The main thread may wait where no signal reaches it: inside Xlib on a display that stopped answering,
// on a long export, on a disk. The handlers only note the signal and wake the keeper (sem_post is
// async-signal-safe). The keeper gives the main loop a moment to save as Escape does; past it, or at
// once while an outside command runs, it takes the save itself under documentLock, ends the command,
// and ends the process with the status the main thread would have given.
#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console_output.h"
#include "editor_state.h"
#include "end_signals.h"
#include "window_loop.h"

RunningCommand runningCommand;
pthread_mutex_t runningCommandLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The keeper's two wake-ups: an ending signal arrived; the main thread reached its end and found the
// save taken by the keeper. sem_t, not a C++ type, since the handlers post to it.
sem_t keeperWake;
sem_t mainThreadAtEnd;

// How long the main loop has to come to the save by itself: it looks at the signal before every pass,
// and a pass takes milliseconds unless it waits on something.
constexpr long kMainLoopGraceMilliseconds = 500;
// How long an outside command has to end after SIGTERM, before SIGKILL.
constexpr long kCommandEndMilliseconds = 2000;
// How long the main thread has to finish its own shut-down once the document is safe.
constexpr long kMainThreadEndMilliseconds = 1000;
// The same after an outside command ended: the check after F6's copy may have a whole mesh to put back.
constexpr long kAfterCommandEndMilliseconds = 30000;

constexpr int kEndSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGXCPU};

void installHandler(int signal);

extern "C" void noteEndSignal(int signal) {
    const int savedErrno = errno;
    if ((signal == SIGINT || signal == SIGQUIT) && runningCommand.running.load()) {
        // As the shell's own wait does: the keyboard's interrupt belongs to the command in the foreground;
        // whether it ends the editor too depends on how the command takes it.
        runningCommand.interrupt.store(signal);
        if (signal == SIGQUIT) installHandler(SIGQUIT);
    } else {
        takeAsEndSignal(signal);
    }
    errno = savedErrno;
}

void installHandler(int signal) {
    struct sigaction noted {};
    noted.sa_handler = noteEndSignal;
    sigemptyset(&noted.sa_mask);
    // SA_RESTART: every other wait goes on undisturbed; the keeper does what cannot wait. A second quit
    // from the keyboard takes the default action at once. SIGXCPU comes again every second of processor
    // time past the soft limit, and must not end the editor during the save.
    noted.sa_flags = SA_RESTART | (signal == SIGQUIT ? SA_RESETHAND : 0);
    sigaction(signal, &noted, nullptr);
}

long long nowMilliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Polls done() every 5 ms for up to milliseconds (for ever when negative); true when it held.
bool waitUntil(const std::function<bool()>& done, long milliseconds) {
    const long long end = nowMilliseconds() + milliseconds;
    for (;;) {
        if (done()) return true;
        if (milliseconds >= 0 && nowMilliseconds() >= end) return false;
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, nullptr);
    }
}

SaveTaker saveTaker() {
    std::lock_guard<std::mutex> hold(documentLock);
    return editorState.saveTaker;
}

bool saveDone() {
    std::lock_guard<std::mutex> hold(documentLock);
    return editorState.saveDone;
}

// One of the command's processes, with the moment it started, so that a number the kernel has since
// given to another process is never signalled.
struct CommandProcess {
    pid_t pid;
    unsigned long long started;
};

// When process pid started, in clock ticks after boot; 0 when it is gone or a zombie (ended already).
unsigned long long startTime(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) return 0;
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    const char* rest = std::strrchr(text, ')');
    if (!rest) return 0;
    char state = 0;
    unsigned long long started = 0;
    // After the name: state, then 18 fields, then the start time.
    if (std::sscanf(rest + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                    &state, &started) != 2 ||
        state == 'Z')
        return 0;
    return started;
}

// The processes that process pid started and that still run, and theirs, as the kernel lists them.
void addDescendants(pid_t pid, std::vector<CommandProcess>& found) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return;
    while (const struct dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::FILE* list = std::fopen((tasks + "/" + entry->d_name + "/children").c_str(), "r");
        if (!list) continue;
        long child = 0;
        while (std::fscanf(list, "%ld", &child) == 1) {
            const pid_t childPid = static_cast<pid_t>(child);
            const unsigned long long started = startTime(childPid);
            if (started == 0) continue;
            bool known = false;
            for (const CommandProcess& process : found) known = known || process.pid == childPid;
            if (!known) found.push_back(CommandProcess{childPid, started});
            addDescendants(childPid, found);
        }
        std::fclose(list);
    }
    closedir(folder);
}

// The command is its shell and whatever the shell started: the shell waits for its command rather than
// becoming it, and would leave it running on its own end. What the shell started is remembered, since
// the shell may die of the signal and leave behind a command deaf to it.
void signalCommand(int signal, std::vector<CommandProcess>& command) {
    pthread_mutex_lock(&runningCommandLock);
    const pid_t shell = runningCommand.pid.load();
    if (shell > 0) {
        addDescendants(shell, command);
        kill(shell, signal);
    }
    pthread_mutex_unlock(&runningCommandLock);
    for (const CommandProcess& process : command)
        if (startTime(process.pid) == process.started) kill(process.pid, signal);
}

// Whether the shell has been reaped and nothing it started still runs.
bool commandGone(const std::vector<CommandProcess>& command) {
    if (runningCommand.running.load()) return false;
    for (const CommandProcess& process : command)
        if (startTime(process.pid) == process.started) return false;
    return true;
}

// SIGTERM to the command, SIGKILL after a short wait. The main thread reaps it and goes on to its end.
// False when no command ran.
bool endRunningCommand() {
    if (!runningCommand.running.load()) return false;
    // Started a moment ago, it may not have its number yet.
    waitUntil([] { return runningCommand.pid.load() > 0 || !runningCommand.running.load(); }, 200);
    std::vector<CommandProcess> command;
    signalCommand(SIGTERM, command);
    if (waitUntil([&] { return commandGone(command); }, kCommandEndMilliseconds)) return true;
    signalCommand(SIGKILL, command);
    waitUntil([&] { return commandGone(command); }, kCommandEndMilliseconds);
    return true;
}

// The status the README names: the default action of SIGQUIT and SIGXCPU (a core where enabled), else 0.
[[noreturn]] void endProcess(int signal) {
    settleConsole(500);
    if (signal == SIGQUIT || signal == SIGXCPU) {
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
    }
    _exit(0);
}

extern "C" void* keepTheDocument(void*) {
    while (sem_wait(&keeperWake) != 0) {}
    const int signal = editorState.endSignal;
    // Before the document is loaded there is nothing to save yet; the main loop ends the editor as soon
    // as it runs, however long the loading took.
    waitUntil(
        [] {
            std::lock_guard<std::mutex> hold(documentLock);
            return editorState.saveDue || editorState.saveTaker != SaveTaker::Nobody;
        },
        -1);
    if (!runningCommand.running.load())
        waitUntil([] { return saveTaker() != SaveTaker::Nobody; }, kMainLoopGraceMilliseconds);
    if (!saveOnEndSignal()) {
        // The main thread has the save: it is not cut short, however long it takes.
        waitUntil(saveDone, -1);
        waitUntil([] { return false; }, kMainThreadEndMilliseconds);
        endProcess(signal);
    }
    // The main thread did not come to the save: it is stuck or busy, and nothing it would still do is
    // needed, except after an outside command: the check after F6's copy, for which it gets a moment.
    // The command may have died of the same signal and been reaped already: the check still follows.
    const bool checkFollows = runningCommand.checkFollows.load() != 0;
    if (!endRunningCommand() && !checkFollows) endProcess(signal);
    struct timespec until {};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += kAfterCommandEndMilliseconds / 1000;
    while (sem_timedwait(&mainThreadAtEnd, &until) != 0 && errno == EINTR) {}
    endProcess(signal);
}

}  // namespace

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndSignals) sigaddset(&set, signal);
    return set;
}

void takeAsEndSignal(int signal) {
    if (editorState.endSignal == 0) editorState.endSignal = signal;
    sem_post(&keeperWake);
}

bool startBackgroundThread(void* (*work)(void*)) {
    // Enough for the save's deepest calls (the file layer's 64 KiB copy buffers among them).
    constexpr std::size_t kStackBytes = std::size_t{1} << 20;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The thread takes no signal itself: they interrupt only the main thread's waits, which restart.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, work, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

void catchEndSignals() {
    sem_init(&keeperWake, 0, 0);
    sem_init(&mainThreadAtEnd, 0, 0);
    startBackgroundThread(keepTheDocument);
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : kEndSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        installHandler(signal);
        sigaddset(&handled, signal);
    }
    // A launcher may have left them blocked (its own signalfd loop); pending, they would never be taken.
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

void waitForTheKeepersEnd() {
    sem_post(&mainThreadAtEnd);
    for (;;) pause();
}

void passOnQuitSignal() {
    const int signal = editorState.endSignal;
    if (signal != SIGQUIT && signal != SIGXCPU) return;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}
