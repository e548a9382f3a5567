// program_support_posix.cpp -- the signals a failed write would raise on POSIX systems.
#include <csignal>

#include "program_support.h"

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
