// fault_child.h -- starts a program under test as a user would meet it: its own signal handling, a
// chosen working folder, user, file-size limit or closed console; waits for it and collects its output.
#pragma once

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "test_support.h"

struct ChildRun {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string workFolder;
    bool removeWorkFolder = false;
    rlim_t fileSizeLimit = 0;  // 0: no limit
    bool closedStdout = false;
    uid_t uid = 0;             // 0: as the test runs
    bool untilInLoop = false;  // the real editor: SIGTERM once it handles SIGTERM, as SDL does in its loop
};

struct ChildResult {
    std::string output;
    std::string errorOutput;
    int status = -1;  // exit status, or -1 when a signal ended it
};

// Runs the program and waits for it to end.
ChildResult runChild(const ChildRun& run);

// Starts the program and returns its process id without waiting; its output goes to /dev/null.
pid_t startChild(const ChildRun& run);
