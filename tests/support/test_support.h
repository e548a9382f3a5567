// test_support.h -- scratch folders, whole-file reads and child processes for the tests.
#pragma once

#include <set>
#include <string>
#include <vector>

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

// The names in a folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> folderEntries(const std::string& path);
// Makes folder the working folder and returns the one it left; aborts the test program on failure.
std::string changeFolder(const std::string& folder);

// For a child between fork and exec: SIGPIPE and SIGXFSZ back to their default actions, unblocked.
// Ignored and blocked signals stay so across exec, so a test runner that ignores them would hide
// whether the program under test handles them itself.
void resetSignalsForExec();

struct ProcessResult {
    int exitStatus = -1;     // exit status as the shell sees it (0..255), or -1 when killed by a signal
    std::string output;      // standard output
    std::string errorOutput; // standard error
};

// Runs program with arguments in workingDir (empty: the current folder), with extra environment
// entries "NAME=value" ("NAME" alone removes NAME), standard input from /dev/null, and waits for it to end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir = "", const std::vector<std::string>& environment = {});

// The key help the editor prints at start-up.
extern const char* const kKeyHelp;
