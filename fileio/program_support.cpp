// program_support.cpp -- the output messages shared by the programs, alike on every platform.
#include "program_support.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "exit_status.h"

namespace {

// Reports failed writes and turns std::terminate into an out-of-memory exit. A terminate handler
// takes no arguments, so the output's name reaches it through this pointer; the text is not copied
// and must stay valid until the program ends.
const char* outputOfTheRun = nullptr;

[[noreturn]] void endAsOutOfMemory() {
    printMessage("Out of memory: `%s' not written\n", outputOfTheRun);
    std::fflush(stdout);
    // _Exit skips atexit handlers and destructors and may leave stdout unflushed, hence the fflush
    // before it.
    std::_Exit(kExitOutOfMemory);
}

}  // namespace

void endAsOutOfMemoryWhereAThrowFails(const char* output) {
    outputOfTheRun = output;
    std::set_terminate(endAsOutOfMemory);
}

bool reportOutputWrite(FileWrite result, const char* path, const LeftBehind& left) {
    // Reported even after a successful write, without changing the result.
    if (!left.temporary.empty()) printMessage("Cannot remove `%s'\n", left.temporary.c_str());
    if (result == FileWrite::Written) return true;
    if (result == FileWrite::CannotOpen)
        printMessage("Cannot open `%s' for writing!\n", path);
    else if (!left.backup.empty())
        printMessage("Cannot write to `%s', its old content is kept in `%s'\n", path, left.backup.c_str());
    else
        printMessage("Cannot write to `%s'\n", path);
    return false;
}
