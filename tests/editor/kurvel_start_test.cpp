// kurvel_start_test.cpp -- the real editor refuses to start without a window, and then touches no file;
// a driver the user chose is used as chosen. Each case runs on both SDL 1.2 runtimes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sdl_runtime.h"
#include "test_support.h"

namespace {

const char* const kNoDisplayLine = "Cannot open the 640x480 window: no graphical display found (is DISPLAY set?)\n";
const char* const kWindowFailurePrefix = "Cannot open the 640x480 window: ";

// Without a display: neither X11 nor a Wayland desktop to find.
#define NO_DISPLAY "DISPLAY", "WAYLAND_DISPLAY"

// What libwayland says when SDL 2 looks for a Wayland desktop and there is no session folder to look in.
const char* const kNoSessionFolder = "error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n";

// A start-up in which no window can open.
struct StartCase {
    const char* name;  // as the test names show it
    std::vector<std::string> environment;
    bool noDisplay;            // the no-display line; otherwise SDL's own reason
    const char* compatErrors;  // standard error under sdl12-compat (empty under the classic library)
};

// Every case runs with a session folder of its own (XDG_RUNTIME_DIR, as a login gives it) unless it
// removes it.
const StartCase kStartCases[] = {
    {"UnknownDriver", {"SDL_VIDEODRIVER=nosuchdriver"}, false, ""},
    {"NoDriverChosen", {NO_DISPLAY, "SDL_VIDEODRIVER"}, true, ""},
    {"EmptyDriverChoice", {NO_DISPLAY, "SDL_VIDEODRIVER="}, true, ""},  // which counts as none
    {"NoTerminalType", {NO_DISPLAY, "SDL_VIDEODRIVER", "TERM"}, true, ""},
    {"TextModeAskedFor", {NO_DISPLAY, "SDL_VIDEODRIVER", "CACA_DRIVER=ncurses"}, true, ""},
    {"NoSessionFolder", {NO_DISPLAY, "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}, true, kNoSessionFolder},
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> environmentFor(const SdlRuntime& runtime, const std::string& sessionFolder,
                                        const std::vector<std::string>& changes) {
    std::vector<std::string> environment = runtimeEnvironment(runtime);
    environment.push_back("XDG_RUNTIME_DIR=" + sessionFolder);
    environment.insert(environment.end(), changes.begin(), changes.end());
    return environment;
}

class KurvelStart : public testing::TestWithParam<std::tuple<StartCase, SdlRuntime>> {
protected:
    void SetUp() override {
        // With a framebuffer console SDL would open a real display instead of failing.
        if (access("/dev/fb0", F_OK) == 0) GTEST_SKIP() << "this machine has a framebuffer console";
    }
    const StartCase& startCase() const { return std::get<0>(GetParam()); }
    const SdlRuntime& runtime() const { return std::get<1>(GetParam()); }
    std::string expectedErrors() const { return *runtime().libraryFolder ? startCase().compatErrors : ""; }

    ScratchDir session;
};

TEST_P(KurvelStart, FailsInOneLineAndMakesNoFile) {
    const StartCase& c = startCase();
    ScratchDir dir;
    ProcessResult result =
        runProcess(KURVEL_BINARY, {}, dir.path, environmentFor(runtime(), session.path, c.environment));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errorOutput, expectedErrors());
    if (c.noDisplay) {
        EXPECT_EQ(result.output, kNoDisplayLine);
    } else {
        EXPECT_EQ(result.output.rfind(kWindowFailurePrefix, 0), 0u) << result.output;
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
        EXPECT_GT(result.output.size(), std::string(kWindowFailurePrefix).size() + 1) << result.output;
        EXPECT_NE(result.output, kNoDisplayLine);
    }
    EXPECT_TRUE(folderEntries(dir.path).empty());
}

TEST_P(KurvelStart, LeavesAnExistingSaveFileAsItWas) {
    ScratchDir dir;
    // Not a valid document: loading it would set it aside, saving would replace it.
    const std::string content = "not a document\n";
    writeWholeFile(dir.file("kurvel.save"), content);
    ProcessResult result =
        runProcess(KURVEL_BINARY, {}, dir.path, environmentFor(runtime(), session.path, startCase().environment));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"kurvel.save"});
    std::string after;
    ASSERT_TRUE(readWholeFile(dir.file("kurvel.save"), after));
    EXPECT_EQ(after, content);
}

INSTANTIATE_TEST_SUITE_P(, KurvelStart,
                         testing::Combine(testing::ValuesIn(kStartCases), testing::ValuesIn(kSdlRuntimes)),
                         [](const testing::TestParamInfo<std::tuple<StartCase, SdlRuntime>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Whether process pid catches SIGTERM: SDL sets up its handler, which turns the signal into a quit
// event, while it starts.
bool catchesTerminate(pid_t pid) {
    std::string status;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/status", status)) return false;
    std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (caught >> (SIGTERM - 1) & 1) != 0;
}

// Starts the editor, waits (bounded) until SDL is up, then asks the editor to end as a session manager
// would, with SIGTERM, and collects what it printed (standard error through errorPath).
ProcessResult runThenTerminate(const std::string& workingDir, const std::vector<std::string>& environment,
                               const std::string& errorPath) {
    ProcessResult result;
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || chdir(workingDir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err, 2);
        close(out[0]);
        close(out[1]);
        for (const std::string& e : environment) {
            std::size_t equals = e.find('=');
            if (equals == std::string::npos) {
                unsetenv(e.c_str());
            } else {
                setenv(e.substr(0, equals).c_str(), e.substr(equals + 1).c_str(), 1);
            }
        }
        execl(KURVEL_BINARY, KURVEL_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!catchesTerminate(pid) && std::chrono::steady_clock::now() < deadline) usleep(10000);
    kill(pid, SIGTERM);
    // The editor's output is a pipe, so all of it comes at the end. A bounded wait for that end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        struct pollfd entry = {out[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > end) kill(pid, SIGKILL);
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t count = read(out[0], buffer, sizeof buffer);
        if (count <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    readWholeFile(errorPath, result.errorOutput);
    return result;
}

struct ChosenDriver {
    const char* driver;
    bool runsOnClassic;  // offscreen is SDL 2's alone
};

const ChosenDriver kChosenDrivers[] = {{"dummy", true}, {"offscreen", false}};

void PrintTo(const ChosenDriver& c, std::ostream* out) { *out << c.driver; }

class KurvelChosenDriver : public testing::TestWithParam<std::tuple<ChosenDriver, SdlRuntime>> {};

// The fallbacks refused above are used when the user asks for them by name, display or not.
TEST_P(KurvelChosenDriver, IsUsedAsChosenWithoutADisplay) {
    const ChosenDriver& chosen = std::get<0>(GetParam());
    const SdlRuntime& runtime = std::get<1>(GetParam());
    ScratchDir dir, session, logs;
    const std::vector<std::string> environment =
        environmentFor(runtime, session.path, {NO_DISPLAY, std::string("SDL_VIDEODRIVER=") + chosen.driver});
    if (!chosen.runsOnClassic && !*runtime.libraryFolder) {
        ProcessResult refused = runProcess(KURVEL_BINARY, {}, dir.path, environment);
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_EQ(refused.output, "Cannot open the 640x480 window: No available video device\n");
        EXPECT_TRUE(folderEntries(dir.path).empty());
        return;
    }
    ProcessResult result = runThenTerminate(dir.path, environment, logs.file("errors"));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, std::string(kKeyHelp) + "\n\n");
    EXPECT_EQ(result.errorOutput, "");
    std::string saved;
    ASSERT_TRUE(readWholeFile(dir.file("kurvel.save"), saved));
    EXPECT_EQ(saved, "1\n0\n0\n");
}

INSTANTIATE_TEST_SUITE_P(, KurvelChosenDriver,
                         testing::Combine(testing::ValuesIn(kChosenDrivers), testing::ValuesIn(kSdlRuntimes)),
                         [](const testing::TestParamInfo<std::tuple<ChosenDriver, SdlRuntime>>& info) {
                             return std::string(std::get<0>(info.param).driver) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
