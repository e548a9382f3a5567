// outside_command_windows.cpp -- F6's outside commands on Windows, through cmd.exe as system() runs them.
#include "outside_command.h"

#include <cerrno>
#include <cstdlib>

#include "editor_state.h"

OutsideCommandResult runOutsideCommand(const char* command) {
    OutsideCommandResult result;
    if (editorState.endSignal != 0) return result;
    errno = 0;
    const int status = std::system(command);
    if (status == -1) {
        result.startError = errno != 0 ? errno : ENOENT;
        return result;
    }
    result.started = true;
    result.exited = true;
    result.exitStatus = status;
    return result;
}

// The console events wait for the main thread's save on Windows, which comes after the check anyway.
void beginCommandWithCheck() {}
void endCommandWithCheck() {}
