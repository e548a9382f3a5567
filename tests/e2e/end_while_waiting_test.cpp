// end_while_waiting_test.cpp -- an ending signal saves the document whatever the editor waits on (a
// console nobody reads, a pipe or a socket, a stopped terminal, an outside command, a stopped display, a
// long export, a launcher's blocked signals, a CPU-time limit); a SIGINT meant for the editor alone does not end an
// outside command or the editor; and an outside command that cannot start says why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "clicked_document.h"
#include "drawn_frame.h"
#include "editor_state.h"
#include "sdl_runtime.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// Carries what the editor writes into a pipe or a terminal on to the console file the session reads,
// until it is paused: then nobody reads the pipe, or the terminal is stopped with Ctrl+S.
class Relay {
public:
    ~Relay() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) {
            // Ctrl+Q: whoever else writes to the terminal goes on.
            if (write(master_, "\x11", 1) < 0) {}
        }
        for (int fd : {readFd_, slave_, master_, editorEnd_})
            if (fd >= 0) close(fd);
    }

    // A FIFO in folder; outputPath() is its name.
    bool startPipe(const std::string& folder, const std::string& consolePath) {
        outputPath_ = folder + "/console.fifo";
        if (mkfifo(outputPath_.c_str(), 0600) != 0) return false;
        // Read and write: the editor's open for writing then finds a reader, and the test can fill the pipe.
        readFd_ = open(outputPath_.c_str(), O_RDWR | O_CLOEXEC);
        return readFd_ >= 0 && begin(consolePath);
    }

    // A new pseudo-terminal, raw but for Ctrl+S and Ctrl+Q; outputPath() is its terminal side.
    bool startTerminal(const std::string& consolePath) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        const char* name = ptsname(master_);
        if (!name) return false;
        outputPath_ = name;
        slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave_ < 0) return false;
        struct termios settings {};
        if (tcgetattr(slave_, &settings) != 0) return false;
        settings.c_iflag = IXON;
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        if (tcsetattr(slave_, TCSANOW, &settings) != 0) return false;
        readFd_ = dup(master_);
        return readFd_ >= 0 && begin(consolePath);
    }

    // A Unix socket pair of type (SOCK_STREAM, SOCK_DGRAM), as journald or a socket-activated launcher
    // gives it; outputFd() is the editor's end.
    bool startSocket(int type, const std::string& consolePath) {
        int ends[2];
        if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) return false;
        editorEnd_ = ends[0];
        readFd_ = ends[1];
        return begin(consolePath);
    }

    const std::string& outputPath() const { return outputPath_; }
    int outputFd() const { return editorEnd_; }

    // Stops carrying, and leaves the writer no room: a full pipe, or a terminal stopped by Ctrl+S.
    ::testing::AssertionResult block() {
        paused_ = true;
        if (!pollUntil([&] { return idle_.load(); })) return ::testing::AssertionFailure() << "the relay goes on";
        if (editorEnd_ >= 0) {
            // Sent on the editor's own end: what fills the socket is charged to its sender. Datagrams of
            // one byte at the end: a queue may count datagrams, not bytes.
            for (std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
                const std::string block(size, 'x');
                while (send(editorEnd_, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {}
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return ::testing::AssertionFailure() << "cannot fill the socket: " << std::strerror(errno);
            return ::testing::AssertionSuccess();
        }
        if (master_ < 0) {
            // The test's own description of the pipe, so O_NONBLOCK touches nobody else's.
            const int filler = open(outputPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (filler < 0) return ::testing::AssertionFailure() << "cannot open the pipe to fill it";
            const std::string block(4096, 'x');
            while (write(filler, block.data(), block.size()) > 0) {}
            // A last byte at a time, up to the very end of the room.
            while (write(filler, "x", 1) > 0) {}
            close(filler);
            return ::testing::AssertionSuccess();
        }
        // Ctrl+S then a mark: once the mark is in the terminal's input, the stop before it has taken hold.
        if (write(master_, "\x13z", 2) != 2) return ::testing::AssertionFailure() << "cannot type Ctrl+S";
        char mark = 0;
        if (!pollUntil([&] { return read(slave_, &mark, 1) == 1 && mark == 'z'; }))
            return ::testing::AssertionFailure() << "the terminal did not take Ctrl+S";
        return ::testing::AssertionSuccess();
    }

private:
    bool begin(const std::string& consolePath) {
        console_ = consolePath;
        running_ = true;
        thread_ = std::thread([this] { carry(); });
        return true;
    }

    void carry() {
        const int out = open(console_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // Room for any datagram the editor sends: a read takes one whole or cuts it.
        std::vector<char> buffer(65536);
        while (running_) {
            if (paused_) {
                idle_ = true;
                struct timespec pause = {0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
                continue;
            }
            struct pollfd ready = {readFd_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t n = read(readFd_, buffer.data(), buffer.size());
            if (n > 0 && out >= 0 && write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
        }
        if (out >= 0) close(out);
    }

    std::string outputPath_;
    std::string console_;
    int readFd_ = -1;
    int master_ = -1;
    int slave_ = -1;
    int editorEnd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> idle_{false};
};

// What the editor is waiting on when the ending signal comes.
enum class Wait {
    FullPipe,            // its standard output a pipe nobody reads
    StoppedTerminal,     // its standard output a terminal stopped with Ctrl+S
    StreamSocket,        // its standard output a Unix stream socket nobody reads (journald, a launcher)
    DatagramSocket,      // the same with a datagram socket
    EndlessCommand,      // F6's mesh tool, which never ends; the signal goes to the editor alone
    StubbornCommand,     // the same, but the tool ignores SIGTERM while its shell does not
    InterruptedCommand,  // F6's slow mesh tool; Ctrl+C in the terminal (SIGINT to the whole process group)
    StoppedDisplay,      // the X server stopped, so that the editor waits inside Xlib
    LongExport,          // F5 on a large document
    BlockedAtStart,      // the launcher left the ending signals blocked
    CpuLimit,            // the soft CPU-time limit reached: SIGXCPU
};

struct WaitCase {
    const char* name;
    Wait wait;
    int signal;             // sent to the editor (or its group); 0 where the kernel sends it
    int terminatingSignal;  // the signal it ends by, 0 when it exits with status 0
    bool asNobody = false;  // the editor runs as user 65534, so that it may not open root's pipe anew
};

const WaitCase kWaitCases[] = {
    {"pipe full", Wait::FullPipe, SIGTERM, 0},
    {"pipe full, another user's", Wait::FullPipe, SIGTERM, 0, true},
    {"XOFF on a terminal", Wait::StoppedTerminal, SIGTERM, 0},
    {"a stream socket nobody reads", Wait::StreamSocket, SIGTERM, 0},
    {"a datagram socket nobody reads", Wait::DatagramSocket, SIGTERM, 0},
    {"a mesh tool that never ends", Wait::EndlessCommand, SIGTERM, 0},
    {"SIGHUP during a mesh tool", Wait::EndlessCommand, SIGHUP, 0},
    {"a mesh tool that ignores SIGTERM", Wait::StubbornCommand, SIGTERM, 0},
    {"Ctrl+C during a slow mesh tool", Wait::InterruptedCommand, SIGINT, 0},
    {"Ctrl+backslash during a slow mesh tool", Wait::InterruptedCommand, SIGQUIT, SIGQUIT},
    {"the X server stopped", Wait::StoppedDisplay, SIGTERM, 0},
    {"a long F5", Wait::LongExport, SIGTERM, 0},
    {"ending signals blocked at start", Wait::BlockedAtStart, SIGTERM, 0},
    {"the CPU-time limit", Wait::CpuLimit, 0, SIGXCPU},
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

std::string letters(const char* text) {
    std::string name;
    for (const char* p = text; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

// The stand-in mesh tool: notes its process id, then waits for ever (sleep, exec'd, keeps the id).
const char* const kEndlessMeshTool =
    "#!/bin/sh\necho $$ > meshel.pid.part && mv meshel.pid.part meshel.pid\nexec sleep 1000\n";
// The same, deaf to SIGTERM: the shell that started it dies of the signal and leaves it behind.
const char* const kStubbornMeshTool =
    "#!/bin/sh\ntrap '' TERM\necho $$ > meshel.pid.part && mv meshel.pid.part meshel.pid\nexec sleep 1000\n";

bool readPid(const std::string& path, pid_t& pid) {
    std::string text;
    if (!readWholeFile(path, text) || text.empty()) return false;
    pid = static_cast<pid_t>(std::atoi(text.c_str()));
    return pid > 0;
}

// Whether process pid is gone (or a zombie nobody has reaped yet).
bool gone(pid_t pid) {
    std::string stat;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'Z';
}

// Processor seconds process pid has used, rounded up.
long cpuSeconds(pid_t pid) {
    std::string stat;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
    const long perSecond = sysconf(_SC_CLK_TCK);
    return static_cast<long>((ticks + static_cast<unsigned long long>(perSecond) - 1) /
                             static_cast<unsigned long long>(perSecond));
}

// Whether process pid holds a file open in folder (an export's file being written).
bool writesIn(pid_t pid, const std::string& folder) {
    for (const std::string& entry : folderEntries("/proc/" + std::to_string(pid) + "/fd")) {
        char target[4096];
        const ssize_t n =
            readlink(("/proc/" + std::to_string(pid) + "/fd/" + entry).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target).rfind(folder + "/", 0) == 0) return true;
    }
    return false;
}

// A document whose F5 takes long: one spline of many points, many scanlines across it.
void largeDocument(SplineList& splines, ScanlineList& scanlines) {
    constexpr int kPoints = 200000;
    constexpr int kScanlines = 50000;
    ControlSpline spline;
    for (int i = 0; i < kPoints; ++i) spline.push_back(ControlPoint{0.2 + 0.000001 * (i % 1000), 0.000005 * i});
    splines.push_back(spline);
    for (int i = 0; i < kScanlines; ++i) scanlines.push_back(0.1 + 0.000016 * i);
}

class OnItsOwnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
        work = scratch.file("editor");
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    }
    ScratchDir scratch;
    VirtualDisplay display;
    std::string work;
};

class EditorEndWhileWaiting : public OnItsOwnDisplay,
                              public ::testing::WithParamInterface<std::tuple<WaitCase, SdlRuntime>> {};

TEST_P(EditorEndWhileWaiting, SavesTheEditsAndEndsWithItsStatus) {
    const WaitCase& c = std::get<0>(GetParam());
    const SdlRuntime& runtime = std::get<1>(GetParam());
    const std::string console = scratch.file("console.txt");
    SplineList document;
    ScanlineList scanlines;
    if (c.wait == Wait::LongExport) {
        largeDocument(document, scanlines);
        writeWholeFile(work + "/kurvel.save", saveFileText(document, scanlines));
    } else {
        writeWholeFile(work + "/kurvel.save", "1\n0\n0\n");
        document.emplace_back();
    }
    if (c.wait == Wait::EndlessCommand || c.wait == Wait::InterruptedCommand || c.wait == Wait::StubbornCommand) {
        writeWholeFile(work + "/meshel", c.wait == Wait::StubbornCommand ? kStubbornMeshTool : kEndlessMeshTool);
        ASSERT_EQ(chmod((work + "/meshel").c_str(), 0755), 0);
    }

    Relay relay;
    EditorLaunch launch;
    std::string launcher;
    if (c.asNobody) {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user";
        ASSERT_EQ(chmod(scratch.path.c_str(), 0711), 0);
        ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((work + "/kurvel.save").c_str(), 65534, 65534), 0);
        launcher = findProgram("setpriv");
        ASSERT_FALSE(launcher.empty()) << "setpriv is not installed";
        launch.launcherArguments = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    if (c.wait == Wait::FullPipe) {
        ASSERT_TRUE(relay.startPipe(scratch.path, console));
    } else if (c.wait == Wait::StoppedTerminal) {
        ASSERT_TRUE(relay.startTerminal(console));
    } else if (c.wait == Wait::StreamSocket || c.wait == Wait::DatagramSocket) {
        ASSERT_TRUE(relay.startSocket(c.wait == Wait::StreamSocket ? SOCK_STREAM : SOCK_DGRAM, console));
    }
    launch.outputPath = relay.outputPath();
    launch.outputFd = relay.outputFd();
    if (c.wait == Wait::BlockedAtStart) launch.blockedSignals = {SIGTERM, SIGHUP, SIGINT};
    launch.ownProcessGroup = c.wait == Wait::InterruptedCommand;
    EditorSession editor(display, launch);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, console, runtimeEnvironment(runtime), launcher));
    ASSERT_TRUE(runsOn(editor.pid(), runtime));

    // The edits: a new spline (in the large document) with two points, and a scanline.
    if (c.wait == Wait::LongExport) {
        ASSERT_TRUE(editor.key("F1"));
        document.emplace_back();
    }
    const Pixel points[] = {{250, 380}, {240, 330}};
    for (Pixel p : points) {
        ASSERT_TRUE(editor.moveTo(p.px, p.py));
        ASSERT_TRUE(editor.click(1));
        document.back().push_back(pointAt(p));
    }
    ASSERT_TRUE(editor.key("F4"));
    ASSERT_TRUE(editor.moveTo(560, 300));
    ASSERT_TRUE(editor.click(1));
    scanlines.push_back(heightAt(300));

    const pid_t pid = editor.pid();
    pid_t meshTool = 0;
    auto motions = [&] {
        for (int x = 100; x <= 300; x += 50)
            runOnDisplay(display, "xdotool", {"mousemove", "--window", editor.window(), std::to_string(x), "200"});
    };
    switch (c.wait) {
        case Wait::FullPipe:
        case Wait::StoppedTerminal:
        case Wait::StreamSocket:
        case Wait::DatagramSocket: {
            ASSERT_TRUE(relay.block());
            // Read-outs with no room for them: before, the first one held the editor for good.
            motions();
            // The editor still takes input and draws: a scanline clicked now is in the window.
            ASSERT_EQ(
                runOnDisplay(display, "xdotool", {"mousemove", "--window", editor.window(), "560", "150"}).exitStatus,
                0);
            ASSERT_EQ(runOnDisplay(display, "xdotool", {"click", "1"}).exitStatus, 0);
            scanlines.push_back(heightAt(150));
            const std::vector<std::uint32_t> frame = expectedFrame(document, scanlines, View{0, false, true, 150});
            Image shot;
            ASSERT_TRUE(editor.waitForFrame([&](const Image& s) { return sameFrame(s, frame); }, shot));
            ASSERT_EQ(kill(pid, c.signal), 0);
            break;
        }
        case Wait::EndlessCommand:
        case Wait::StubbornCommand:
        case Wait::InterruptedCommand:
            ASSERT_TRUE(editor.finalKey("F6"));
            ASSERT_TRUE(pollUntil([&] { return readPid(work + "/meshel.pid", meshTool); }))
                << "the mesh tool did not start";
            ASSERT_EQ(kill(c.wait == Wait::InterruptedCommand ? -pid : pid, c.signal), 0);
            break;
        case Wait::StoppedDisplay: {
            ASSERT_EQ(kill(display.server.pid(), SIGSTOP), 0);
            std::string cpuTicks;
            ASSERT_TRUE(pollUntil([&] { return sleepsWithoutProcessorTime(pid, cpuTicks); }))
                << "the editor does not wait for X";
            ASSERT_EQ(kill(pid, c.signal), 0);
            break;
        }
        case Wait::LongExport:
            ASSERT_TRUE(editor.finalKey("F5"));
            ASSERT_TRUE(pollUntil([&] {
                return writesIn(pid, work) || access((work + "/scaninfo.txt").c_str(), F_OK) == 0;
            })) << "F5 did not start";
            ASSERT_EQ(kill(pid, c.signal), 0);
            break;
        case Wait::BlockedAtStart:
            ASSERT_EQ(kill(pid, c.signal), 0);
            break;
        case Wait::CpuLimit: {
            // The loop never sleeps, so the soft limit is soon reached; the hard one lies well beyond.
            const long used = cpuSeconds(pid);
            const struct rlimit limit = {static_cast<rlim_t>(used + 2), static_cast<rlim_t>(used + 120)};
            ASSERT_EQ(prlimit(pid, RLIMIT_CPU, &limit, nullptr), 0);
            break;
        }
    }

    // Within the session's generous wait (the sanitized tree is slow): the two seconds the editor aims at
    // are the README's promise, not this test's.
    int status = 0;
    const bool ended = static_cast<bool>(editor.waitForEnd(status));
    if (c.wait == Wait::StoppedDisplay) kill(display.server.pid(), SIGCONT);
    if (meshTool > 0 && !gone(meshTool)) {
        kill(meshTool, SIGKILL);
        ADD_FAILURE() << "the mesh tool was left running";
    }
    ASSERT_TRUE(ended) << editor.errors();
    if (c.terminatingSignal == 0) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << editor.errors();
        EXPECT_EQ(WEXITSTATUS(status), 0) << editor.errors();
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with status " << WEXITSTATUS(status) << "\n" << editor.errors();
        EXPECT_EQ(WTERMSIG(status), c.terminatingSignal);
    }
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    const std::string expected = saveFileText(document, scanlines);
    const std::size_t differs =
        std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end()).first - saved.begin();
    EXPECT_TRUE(saved == expected) << "the save file holds other than the edits, from byte " << differs << ": `"
                                   << saved.substr(differs > 40 ? differs - 40 : 0, 120) << "', not `"
                                   << expected.substr(differs > 40 ? differs - 40 : 0, 120) << "'";
    EXPECT_EQ(editor.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(, EditorEndWhileWaiting,
                         testing::Combine(testing::ValuesIn(kWaitCases), testing::ValuesIn(kSdlRuntimes)),
                         [](const testing::TestParamInfo<std::tuple<WaitCase, SdlRuntime>>& info) {
                             return letters(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// At the user's process limit, F6's commands cannot start: one line each says so and why, and the
// editor goes on.
class EditorCommandCannotStart : public OnItsOwnDisplay, public ::testing::WithParamInterface<SdlRuntime> {};

TEST_P(EditorCommandCannotStart, SaysWhyAndGoesOn) {
    const SdlRuntime& runtime = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the editor as another user";
    // The limit binds a user other than root; nobody (65534) reaches the folder and owns the working one.
    ASSERT_EQ(chmod(scratch.path.c_str(), 0711), 0);
    ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
    EditorLaunch launch;
    launch.launcherArguments = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    EditorSession editor(display, launch);
    const std::string setpriv = findProgram("setpriv");
    ASSERT_FALSE(setpriv.empty()) << "setpriv is not installed";
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), runtimeEnvironment(runtime), setpriv));
    // No new process for this user, as at `ulimit -u` or a container's pids limit; set by the same user,
    // since root may lack the capability to change another user's limits.
    auto limitProcesses = [&](const char* limit) {
        return runProcess(setpriv,
                          {"--reuid=65534", "--regid=65534", "--clear-groups", findProgram("prlimit"), "--pid",
                           std::to_string(editor.pid()), std::string("--nproc=") + limit},
                          ChildSetup{});
    };
    // The editor's limit until then: the one it inherited from this test.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &before), 0);
    ProcessResult limited = limitProcesses("1:");
    ASSERT_EQ(limited.exitStatus, 0) << limited.errorOutput;
    const Pixel p = {380, 380};
    ASSERT_TRUE(editor.moveTo(p.px, p.py));
    ASSERT_TRUE(editor.click(1));
    ASSERT_TRUE(editor.key("F6",
                           "\nWrote `scaninfo.txt'\n"
                           "Cannot run `./meshel': Resource temporarily unavailable\n"
                           "Cannot copy `sor.obj' to `../develop/glint/data': not a folder\n"));
    // The limit lifted again: LeakSanitizer's check at the end of a sanitized run needs a thread.
    limited = limitProcesses(
        (before.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(before.rlim_cur) + ":").c_str());
    ASSERT_EQ(limited.exitStatus, 0) << limited.errorOutput;
    ASSERT_TRUE(editor.quitWithEscape());
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText({{pointAt(p)}}, {}));
}

INSTANTIATE_TEST_SUITE_P(, EditorCommandCannotStart, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

// SIGINT sent to the editor alone while F6's mesh tool runs (not a Ctrl+C, which the tool gets too) ends
// neither: the tool goes on to its end, F6 to its copy, and the editor goes on editing.
class EditorInterruptedAlone : public OnItsOwnDisplay, public ::testing::WithParamInterface<SdlRuntime> {};

TEST_P(EditorInterruptedAlone, GoesOnWithTheCommand) {
    const SdlRuntime& runtime = GetParam();
    // The stand-in mesh tool ends once the test lets it.
    writeWholeFile(work + "/meshel",
                   "#!/bin/sh\necho $$ > meshel.pid.part && mv meshel.pid.part meshel.pid\n"
                   "while [ ! -e go ]; do sleep 0.02; done\necho 'mesh tool done'\n");
    ASSERT_EQ(chmod((work + "/meshel").c_str(), 0755), 0);
    EditorSession editor(display);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), runtimeEnvironment(runtime)));
    const Pixel p = {380, 380};
    ASSERT_TRUE(editor.moveTo(p.px, p.py));
    ASSERT_TRUE(editor.click(1));
    ASSERT_TRUE(editor.finalKey("F6"));
    pid_t meshTool = 0;
    ASSERT_TRUE(pollUntil([&] { return readPid(work + "/meshel.pid", meshTool); })) << "the mesh tool did not start";
    ASSERT_EQ(kill(editor.pid(), SIGINT), 0);
    writeWholeFile(work + "/go", "");
    // The rest of F6, then a key of its own: the editor is still editing.
    ASSERT_TRUE(editor.key("F3",
                           "\nWrote `scaninfo.txt'\nmesh tool done\n"
                           "Cannot copy `sor.obj' to `../develop/glint/data': not a folder\n"));
    ASSERT_TRUE(editor.quitWithEscape());
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText({{pointAt(p)}}, {}));
}

INSTANTIATE_TEST_SUITE_P(, EditorInterruptedAlone, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

}  // namespace
