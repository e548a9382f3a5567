// test_support.cpp -- scratch folders, whole-file reads and child processes for the tests.
#include "test_support.h"

#include <csignal>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ftw.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Gives tests throwaway folders, file helpers and child processes whose output and exit status
// they can check. Both runProcess forms and startProcess go through spawnChild, which forks, and
// execChild, which prepares the child and replaces it with the program; CliCaseRun puts a scratch
// folder and placeholder expansion on top of runProcess. Setup that fails in the test program
// mostly aborts it, while in the child it ends in a distinctive exit status. ScratchWorkingFolder
// changes the working folder of the whole process, so its objects have to be destroyed in the
// reverse order of their creation.
ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kurvel-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = buffer.data();
}

static int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }

// FTW_DEPTH visits a folder's entries before the folder, which std::remove can only delete once
// empty. FTW_PHYS removes symbolic links themselves instead of following them out of the scratch
// folder.
ScratchDir::~ScratchDir() { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

// When the file cannot be opened, content keeps its old value; after a read error it holds what
// was read so far.
bool readWholeFile(const std::string& path, std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    content.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void writeWholeFile(const std::string& path, const std::string& content) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may only reach the file there, and a full disk
    // would otherwise go unnoticed.
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

std::set<std::string> folderEntries(const std::string& path) {
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

std::string changeFolder(const std::string& folder) {
    char* current = getcwd(nullptr, 0);
    if (!current || chdir(folder.c_str()) != 0) {
        std::perror(folder.c_str());
        std::abort();
    }
    std::string previous = current;
    std::free(current);
    return previous;
}

// Reads both pipes to their end without letting either fill up and block the child.
static void drain(int outFd, int errFd, std::string& out, std::string& err) {
    fd_set set;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        // select overwrites the set with the ready descriptors, so it is rebuilt on each pass;
        // this also makes retrying after an interrupted call correct.
        FD_ZERO(&set);
        int top = -1;
        if (outFd >= 0) {
            FD_SET(outFd, &set);
            top = outFd;
        }
        if (errFd >= 0) {
            FD_SET(errFd, &set);
            if (errFd > top) top = errFd;
        }
        if (select(top + 1, &set, nullptr, nullptr, nullptr) < 0) continue;
        // Pointers let the end of a pipe set drain's own outFd or errFd to -1, which takes it out
        // of the next set and, once both are gone, ends the loop.
        for (int* fd : {&outFd, &errFd}) {
            if (*fd < 0 || !FD_ISSET(*fd, &set)) continue;
            ssize_t n = read(*fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(*fd);
                *fd = -1;
                continue;
            }
            (fd == &outFd ? out : err).append(buffer, static_cast<size_t>(n));
        }
    }
}

// Whether the process has a handler for the signal (SDL installs SIGTERM's once the editor is up).
static bool handlesSignal(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // SigCgt is a hexadecimal mask with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a
        // mask of 4000 means it is handled.
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (number - 1)) & 1;
    }
    return false;
}

void resetSignalsForExec() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGPIPE, SIGXFSZ, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        std::signal(number, SIG_DFL);
        sigaddset(&signals, number);
    }
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

ScratchWorkingFolder::ScratchWorkingFolder(Layout layout) {
    path = dir.path;
    if (layout == Layout::Editor) {
        // Parents come before their children, as mkdir makes one level at a time.
        for (const char* folder : {"/run", "/develop", "/develop/glint", "/develop/glint/data"}) {
            if (mkdir((dir.path + folder).c_str(), 0755) != 0) {
                std::perror("mkdir");
                std::abort();
            }
        }
        path = dir.path + "/run";
    }
    previous = changeFolder(path);
}

// This body runs before the member dir is destroyed, so the process has left the folder by the
// time it is deleted.
ScratchWorkingFolder::~ScratchWorkingFolder() { changeFolder(previous); }

// The order of the steps matters, and a step that fails ends the child with a status from 118 to
// 126. It leaves by _exit, so the exit handlers and static destructors copied from the test
// program do not run in the child.
void execChild(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup,
               int outFd, int errFd) {
    if (setup.closedStdout) {
        int gone[2];
        if (pipe(gone) != 0) _exit(119);
        close(gone[0]);
        outFd = gone[1];
    }
    if (setup.stdoutFd >= 0) outFd = setup.stdoutFd;
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0)
        _exit(118);
    // This also closes the pipe ends inherited from the test program. A copy left open in the
    // program would keep drain from seeing the end of output for as long as anything held it.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != setup.keepFd) close(fd);
    if (setup.noStdout) close(STDOUT_FILENO);
    resetSignalsForExec();
    // Comes after resetSignalsForExec, which would unblock some of these signals again.
    if (!setup.blockedSignals.empty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal : setup.blockedSignals) sigaddset(&blocked, signal);
        if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) _exit(125);
    }
    if (setup.ownProcessGroup && setpgid(0, 0) != 0) _exit(126);
    if (!setup.workingDir.empty() && chdir(setup.workingDir.c_str()) != 0) _exit(120);
    // The path is looked up from inside the folder itself, so workingDir must be absolute here,
    // and the folder empty.
    if (setup.removeWorkingDir && rmdir(setup.workingDir.c_str()) != 0) _exit(121);
    for (const std::string& e : setup.environment) {
        // Only the first equals sign splits: "ASAN_OPTIONS=detect_leaks=0" sets ASAN_OPTIONS to
        // "detect_leaks=0".
        std::size_t equals = e.find('=');
        if (equals == std::string::npos) {
            unsetenv(e.c_str());
        } else {
            setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
        }
    }
    if (setup.fileSizeLimit != 0) {
        struct rlimit limit = {setup.fileSizeLimit, setup.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    if (setup.dataLimit != 0) {
        struct rlimit limit = {setup.dataLimit, setup.dataLimit};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(125);
    }
    if (setup.addressLimit != 0) {
        struct rlimit limit = {setup.addressLimit, setup.addressLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    if (setup.uid != 0) {
        gid_t groups[] = {kSharedGroup};
        // The groups go first, since after setuid the process no longer has the right to change
        // them.
        if (setgroups(1, groups) != 0 || setgid(kSharedGroup) != 0 || setuid(setup.uid) != 0) _exit(123);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 is also what a shell reports for a command it cannot
    // find.
    _exit(127);
}

pid_t spawnChild(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup,
                 int outFd, int errFd) {
    const pid_t parent = getpid();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        if (setup.diesWithTest) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(124);  // the test program ended before the request took hold
        }
        execChild(program, arguments, setup, outFd, errFd);
    }
    return pid;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildSetup& setup) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    pid_t pid = spawnChild(program, arguments, setup, outPipe[1], errPipe[1]);
    // The parent's write ends must be closed, or drain would wait forever for an end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (setup.signalOnceHandled != 0) {
        // Bounded: the editor is up within a second or two, sanitized or not.
        for (int i = 0; i < 1000 && !handlesSignal(pid, setup.signalOnceHandled); ++i) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        // Sent even if the wait of at most 1000 times 10 ms ran out, so a program that never
        // installs a handler gets the signal's default action.
        kill(pid, setup.signalOnceHandled);
    }
    // Draining comes before waitpid: a child blocked on a full pipe would never end.
    drain(outPipe[0], errPipe[0], result.output, result.errorOutput);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t startProcess(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup) {
    // O_CLOEXEC does not reach the program's output, because dup2 makes copies without the flag.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) std::abort();
    pid_t pid = spawnChild(program, arguments, setup, null, null);
    close(null);
    return pid;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir, const std::vector<std::string>& environment) {
    ChildSetup setup;
    setup.workingDir = workingDir;
    setup.environment = environment;
    return runProcess(program, arguments, setup);
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

CliCaseRun::CliCaseRun(const std::string& outputName) : in(dir.file("scan info.txt")), out(dir.file(outputName)) {}

std::string CliCaseRun::expand(const std::string& text) const {
    return replaceAll(replaceAll(replaceAll(text, "{dir}", dir.path), "{in}", in), "{out}", out);
}

ProcessResult CliCaseRun::run(const std::string& program, const std::vector<std::string>& arguments, const char* input,
                              const std::string& stale) const {
    // With a null input nothing is removed: a file written by an earlier run of the same object
    // stays.
    if (input) writeWholeFile(in, input);
    writeWholeFile(out, stale);
    std::vector<std::string> expanded;
    for (const std::string& a : arguments) expanded.push_back(expand(a));
    return runProcess(program, expanded, dir.path);
}

const char* const kKeyHelp =
    "Controls:\n"
    "F1 - new spline\n"
    "F2 - cycle splines\n"
    "F3 - toggle mirror\n"
    "F4 - toggle line mode\n"
    "F5 - output scaninfo\n"
    "F6 - output mesh to glint\n"
    "F7 - output sor object to glint\n"
    "F11 - clear scanlines\n"
    "F12 - clear everything\n"
    "\nUse LMB to create new control point or drag existing point\n"
    "Use RMB to delete a control point\n";

std::string denseScanInfo(std::size_t points) {
    std::string text;
    // Each line is its number plus 7 bytes, so 12 a point covers five-digit numbers, up to 100000
    // points, without the string growing on the way.
    text.reserve(points * 12);
    for (std::size_t k = 0; k < points; ++k) {
        text += std::to_string(k);
        text += " 1 0 1\n";
    }
    return text;
}
