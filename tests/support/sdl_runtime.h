// sdl_runtime.h -- the two SDL 1.2 runtimes the editor is tested on: the classic library it is built
// against, and sdl12-compat (the SDL 1.2 interface over SDL 2), which installs beside it in a folder of
// its own and is picked up through LD_LIBRARY_PATH.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

struct SdlRuntime {
    const char* name;           // as the test names show it
    const char* libraryFolder;  // put on LD_LIBRARY_PATH; empty for the classic library
};

// SDL12_COMPAT_DIR comes from the build, which found sdl12-compat's folder.
inline const SdlRuntime kSdlRuntimes[] = {{"Classic", ""}, {"Compat", SDL12_COMPAT_DIR}};

inline void PrintTo(const SdlRuntime& runtime, std::ostream* out) { *out << runtime.name; }

inline std::string runtimeTestName(const testing::TestParamInfo<SdlRuntime>& info) { return info.param.name; }

// Environment entries ("NAME=value" sets, "NAME" removes) that make a program run on the runtime, with
// the leak check the sanitized editor gets there (the plain editor ignores it). On the classic library
// LeakSanitizer checks everything but libX11's locale strings. Under sdl12-compat it is off: SDL 2 loads
// Mesa's OpenGL driver and unloads it again in SDL_Quit, so what Mesa keeps shows up with no library to
// name, beside sdl12-compat 1.2.60's own screen surface that SDL_Quit never frees
// (libsdl-org/sdl12-compat#284). The editor's own memory is the same on both and is checked on the
// classic one; AddressSanitizer's other checks and UndefinedBehaviorSanitizer stay on everywhere.
inline std::vector<std::string> runtimeEnvironment(const SdlRuntime& runtime) {
    if (*runtime.libraryFolder == '\0')
        return {"LD_LIBRARY_PATH", std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + X11_LEAKS_SUPP};
    return {std::string("LD_LIBRARY_PATH=") + runtime.libraryFolder, "ASAN_OPTIONS=detect_leaks=0"};
}

// Whether the running process pid has the runtime's SDL 1.2 library mapped, and SDL 2 exactly when the
// runtime is sdl12-compat.
inline testing::AssertionResult runsOn(pid_t pid, const SdlRuntime& runtime) {
    std::string maps;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/maps", maps))
        return testing::AssertionFailure() << "cannot read the memory map of process " << pid;
    std::string sdl12, sdl2;
    std::istringstream lines(maps);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t path = line.find('/');
        if (path == std::string::npos) continue;
        if (line.find("/libSDL-1.2.so", path) != std::string::npos) sdl12 = line.substr(path);
        if (line.find("/libSDL2-2.0.so", path) != std::string::npos) sdl2 = line.substr(path);
    }
    const std::string compatFolder = std::string(SDL12_COMPAT_DIR) + "/";
    const bool compat = *runtime.libraryFolder != '\0';
    if (sdl12.empty()) return testing::AssertionFailure() << "no SDL 1.2 library is mapped";
    if ((sdl12.compare(0, compatFolder.size(), compatFolder) == 0) != compat || sdl2.empty() == compat)
        return testing::AssertionFailure() << "expected the " << runtime.name << " runtime, found " << sdl12
                                           << (sdl2.empty() ? " without SDL 2" : " over " + sdl2);
    return testing::AssertionSuccess();
}
