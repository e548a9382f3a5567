// fault_child.cpp -- programs under test started in a child process, with nothing of the runner's inherited.
#include "fault_child.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// SDL turns SIGTERM into a quit event once the editor is up; before that SIGTERM would simply end it.
bool handlesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1;
    }
    return false;
}

[[noreturn]] void execAsAsked(const ChildRun& run, int outFd, int errFd) {
    ChildSetup setup;
    setup.workingDir = run.workFolder;
    setup.environment = run.environment;
    setup.removeWorkingDir = run.removeWorkFolder;
    setup.fileSizeLimit = run.fileSizeLimit;
    setup.closedStdout = run.closedStdout;
    setup.uid = run.uid;
    execChild(run.argv[0], std::vector<std::string>(run.argv.begin() + 1, run.argv.end()), setup, outFd, errFd);
}

}  // namespace

ChildResult runChild(const ChildRun& run) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) execAsAsked(run, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    if (run.untilInLoop) {
        // Bounded: the editor is up within a second or two, sanitized or not.
        for (int i = 0; i < 1000 && !handlesSigterm(pid); ++i) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        kill(pid, SIGTERM);
    }
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    while ((n = read(err[0], buffer, sizeof buffer)) > 0)
        result.errorOutput.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t startChild(const ChildRun& run) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) execAsAsked(run, null, null);
    close(null);
    return pid;
}
