// fault_child.cpp -- programs under test started in a child process, with nothing of the runner's inherited.
#include "fault_child.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <grp.h>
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

// In the forked child: standard streams, signals, folder, limit and user as run asks, then the program.
[[noreturn]] void execAsAsked(const ChildRun& run, int outFd, int errFd) {
    if (run.closedStdout) {
        int gone[2];
        if (pipe(gone) != 0) _exit(119);
        close(gone[0]);
        outFd = gone[1];
    }
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0)
        _exit(118);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    resetSignalsForExec();
    if (chdir(run.workFolder.c_str()) != 0) _exit(120);
    if (run.removeWorkFolder && rmdir(run.workFolder.c_str()) != 0) _exit(121);
    for (const std::string& e : run.environment) putenv(const_cast<char*>(e.c_str()));
    if (run.fileSizeLimit != 0) {
        struct rlimit limit = {run.fileSizeLimit, run.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    if (run.uid != 0) {
        gid_t groups[] = {kSharedGroup};
        if (setgroups(1, groups) != 0 || setgid(kSharedGroup) != 0 || setuid(run.uid) != 0) _exit(123);
    }
    std::vector<char*> argv;
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
