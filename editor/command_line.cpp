// command_line.cpp -- kurvel --help and kurvel --version: answered before any window or file is opened.
#include "command_line.h"

#include <cstdio>
#include <cstring>

#include "outside_paths.h"
#include "window_loop.h"

namespace {

void printHelp() {
    std::printf("Usage: kurvel [--help | --version]\n");
    std::printf("The profile editor for surfaces of revolution, in a 640 x 480 window. It works in the folder\n");
    std::printf("it is started in: the document is kurvel.save, F5 and F6 write scaninfo.txt, F6 runs %s\n",
                kMeshCommand);
    std::printf("and copies %s to %s, F7 writes %s.\n\n", kMeshFileName, kDataFolder, kSorFilePath);
    printControls();
}

}  // namespace

bool answerInformationRequest(int argc, char** argv, int& status) {
    // argc counts the program's name too, so 2 means a single argument.
    if (argc != 2) return false;
    // status is written only when one of the two options matched; on false the caller's value
    // stays untouched.
    if (std::strcmp(argv[1], "--help") == 0)
        printHelp();
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("kurvel %s\n", KURVEL_VERSION);
    else
        return false;
    // Buffered text may fail only when flushed, while an earlier failed write shows in the error
    // flag, so both must be good for a 0.
    status = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    return true;
}
