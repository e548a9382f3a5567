// test_support.h -- scratch folders, whole-file reads and child processes for the tests.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

// A fresh empty folder under the system's temporary folder, removed with its content on destruction.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The whole content of a file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& content);
// Writes content to path, replacing it; aborts the test program on failure.
void writeWholeFile(const std::string& path, const std::string& content);

// text with every occurrence of from replaced by to.
std::string replaceAll(std::string text, const std::string& from, const std::string& to);

// The names in a folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> folderEntries(const std::string& path);
// Makes folder the working folder and returns the one it left; aborts the test program on failure.
std::string changeFolder(const std::string& folder);

// A scratch folder that is the working folder while the object lives; the folder left is restored
// after. With Layout::Editor the working folder is "run", beside "develop/glint/data", where the
// editor's exports go.
struct ScratchWorkingFolder {
    enum class Layout { Plain, Editor };
    explicit ScratchWorkingFolder(Layout layout = Layout::Plain);
    ~ScratchWorkingFolder();
    ScratchWorkingFolder(const ScratchWorkingFolder&) = delete;
    ScratchWorkingFolder& operator=(const ScratchWorkingFolder&) = delete;
    ScratchDir dir;
    std::string path;  // the working folder
    std::string previous;
};

// For a child between fork and exec: SIGPIPE and SIGXFSZ, and the ending signals SIGHUP, SIGINT,
// SIGQUIT and SIGTERM, back to their default actions, unblocked. Ignored and blocked signals stay so
// across exec, so a test runner that ignores them (a shell's background job ignores SIGINT and SIGQUIT)
// would hide whether the program under test handles them itself.
void resetSignalsForExec();

// Two users of one group, for the tests of what only bites without root.
constexpr uid_t kUserA = 64001;
constexpr uid_t kUserB = 64002;
constexpr gid_t kSharedGroup = 64000;

// How a program under test is started: the one way every test starts one.
struct ChildSetup {
    std::string workingDir;                // empty: the current folder
    std::vector<std::string> environment;  // "NAME=value" sets NAME, "NAME" alone removes it
    bool removeWorkingDir = false;         // removed once the child stands in it: a folder gone under the program
    unsigned long long fileSizeLimit = 0;  // RLIMIT_FSIZE in bytes; 0: none
    unsigned long long addressLimit = 0;   // RLIMIT_AS in bytes; 0: none (AddressSanitizer cannot start under one)
    unsigned long long dataLimit = 0;      // RLIMIT_DATA in bytes; 0: none
    bool closedStdout = false;             // standard output a pipe whose reader has gone
    bool noStdout = false;                 // no standard output at all, as a shell's '>&-' starts it
    int stdoutFd = -1;                     // standard output this descriptor (a socket) instead of outFd
    uid_t uid = 0;                         // 0: as the test runs; else this user, in kSharedGroup
    int keepFd = -1;                       // a descriptor left open for the program
    int signalOnceHandled = 0;             // sent once the program handles it (the editor: SIGTERM in its loop)
    bool diesWithTest = false;             // killed when the test program ends, whatever way that ends
    std::vector<int> blockedSignals;       // blocked across exec, as a launcher may leave them
    bool ownProcessGroup = false;          // leads a process group of its own, as a shell's job does
};

// In a forked child: standard input from /dev/null, output and errors to outFd and errFd, every other
// descriptor closed, signals reset, then setup applied and program executed. Never returns.
[[noreturn]] void execChild(const std::string& program, const std::vector<std::string>& arguments,
                            const ChildSetup& setup, int outFd, int errFd);

// Starts program as execChild does, with outFd and errFd as its output and errors, and returns its
// process id at once: for a program the test drives while it runs. The caller waits for it.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup,
                 int outFd, int errFd);

struct ProcessResult {
    int exitStatus = -1;      // exit status as the shell sees it (0..255), or -1 when killed by a signal
    std::string output;       // standard output
    std::string errorOutput;  // standard error
};

// Runs program with arguments in workingDir (empty: the current folder), with extra environment
// entries "NAME=value" ("NAME" alone removes NAME), standard input from /dev/null, and waits for it to end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir = "", const std::vector<std::string>& environment = {});
// The same with every part of the start chosen.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ChildSetup& setup);

// Starts program as runProcess does, with its output and errors to /dev/null, and returns its process id
// without waiting.
pid_t startProcess(const std::string& program, const std::vector<std::string>& arguments, const ChildSetup& setup);

// One case of a command-line program's table: a scratch folder holding the input "scan info.txt" (a blank
// in the name, to see that paths are quoted whole) and the output file, where the program runs with
// {in}, {out} and {dir} in its arguments and in expected texts standing for the input, the output and
// the folder.
struct CliCaseRun {
    explicit CliCaseRun(const std::string& outputName);
    ScratchDir dir;
    std::string in;
    std::string out;
    std::string expand(const std::string& text) const;
    // Writes input to {in} (nullptr: no such file) and stale to {out}, then runs program in the folder.
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments, const char* input,
                      const std::string& stale) const;
};

// A scan-info file of one curve of `points` points, each line as short as the format allows ("7 1 0 1"):
// the most points a byte of input can hold, for the tests of running out of memory.
std::string denseScanInfo(std::size_t points);

// The key help the editor prints at start-up.
extern const char* const kKeyHelp;
