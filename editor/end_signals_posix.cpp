// end_signals_posix.cpp -- the signals that end the editor on POSIX systems: hang-up, interrupt,
// terminate and quit, each noted for the main loop, and quit's own end after the save.
#include <signal.h>

#include <csignal>

#include "editor_state.h"
#include "window_loop.h"

namespace {

extern "C" void noteEndSignal(int signal) { editorState.endSignal = signal; }

}  // namespace

void catchEndSignals() {
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction noted {};
        noted.sa_handler = noteEndSignal;
        sigemptyset(&noted.sa_mask);
        // SA_RESTART: F6's commands run to their end, and the loop ends the editor after them. A quit
        // from the keyboard must end it even where the loop cannot come round (a display that stopped
        // answering): the second SIGQUIT takes the default action.
        noted.sa_flags = SA_RESTART | (signal == SIGQUIT ? SA_RESETHAND : 0);
        sigaction(signal, &noted, nullptr);
    }
}

void passOnQuitSignal() {
    if (editorState.endSignal != SIGQUIT) return;
    std::signal(SIGQUIT, SIG_DFL);
    std::raise(SIGQUIT);
}
