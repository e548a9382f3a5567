// platform_posix.cpp -- the platform's edge on Linux and other POSIX systems.
#include "platform.h"

#include <sys/resource.h>

#include <cstdlib>
#include <initializer_list>

void usePlatformArguments(int&, char**&) {}

void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

void unsetEnvironment(const char* name) { unsetenv(name); }

bool memoryLimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

std::FILE* openForReading(const char* path) { return std::fopen(path, "r"); }

void useBinaryMode(std::FILE*) {}
