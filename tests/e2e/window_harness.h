// window_harness.h -- drives the real editor in a virtual X display: background processes, the display
// server, xdotool input with a wait for every effect, screenshots, and the window's close request.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// Upper bound of every wait for an effect, generous for a loaded machine.
constexpr double kEffectTimeoutSeconds = 20.0;

// Polls done() until it holds or the time runs out; true when it held.
bool pollUntil(const std::function<bool()>& done, double seconds = kEffectTimeoutSeconds);

// Whether process pid sleeps (in the kernel, waiting) and has used no processor time since the last
// look (cpuTicks, updated): the editor's loop otherwise never stops, and a short wait on a lock shows as
// processor time between two looks.
bool sleepsWithoutProcessorTime(pid_t pid, std::string& cpuTicks);

// The absolute path of a program found through PATH; empty when there is none.
std::string findProgram(const std::string& name);

// A process running in the background. Stopping it (also by the destructor, so on any test failure)
// sends SIGTERM, waits a bounded time, then SIGKILL; it also dies with the test program.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program in workingDir with the environment changed by environment ("NAME=value" sets,
    // "NAME" removes), standard input from /dev/null, standard output and error appended to the two
    // files. keepFd stays open in the child (for Xvfb's -displayfd).
    // setup's other fields (blocked signals, a process group of its own) are applied as given.
    bool start(const std::string& program, const std::vector<std::string>& arguments, const std::string& workingDir,
               const std::vector<std::string>& environment, const std::string& outputPath, const std::string& errorPath,
               int keepFd = -1, const ChildSetup& setup = ChildSetup{});
    // Waits up to seconds for the process to end; exitStatus is its exit status, or -1 after a signal.
    bool waitForExit(int& exitStatus, double seconds = kEffectTimeoutSeconds);
    // The same, with the whole status as waitpid gives it (WIFSIGNALED, WTERMSIG).
    bool waitForEnd(int& waitStatus, double seconds = kEffectTimeoutSeconds);
    bool running();
    void stop();
    pid_t pid() const { return pid_; }
    // RLIMIT_AS for the next start, in bytes; 0: none.
    unsigned long long addressLimit = 0;
    // RLIMIT_DATA likewise.
    unsigned long long dataLimit = 0;

private:
    pid_t pid_ = -1;
};

// An Xvfb server with one 1024 x 768 x 24 screen on a display number it picked itself.
struct VirtualDisplay {
    ChildProcess server;
    std::string name;  // ":N"
    // Where the pointer is, in pixels of the editor's window (each session measures it when its
    // window opens); the server starts it in the middle of the screen.
    int pointerX = 512;
    int pointerY = 384;
};

::testing::AssertionResult startVirtualDisplay(VirtualDisplay& display, const std::string& logPath);

// Runs an X client tool (found through PATH) against the display and waits for it.
ProcessResult runOnDisplay(const VirtualDisplay& display, const std::string& tool,
                           const std::vector<std::string>& arguments);

// A window's content or a render, pixels 0x00RRGGBB row-major from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int column, int row) const {
        return pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(column)];
    }
};

// Reads a binary PPM ("P6", 8 bits a channel), as POV-Ray writes it with +FP.
bool parsePpm(const std::string& bytes, Image& image);
// Reads an xwd dump of a 24-bit true-colour window (32 bits a pixel, either byte order).
bool parseXwd(const std::string& bytes, Image& image);
::testing::AssertionResult takeScreenshot(const VirtualDisplay& display, const std::string& window, Image& image);

// What a window manager sends when the user closes a window: a WM_DELETE_WINDOW client message.
::testing::AssertionResult sendCloseRequest(const VirtualDisplay& display, const std::string& window);

// The console read-out the editor prints for a mouse motion to window pixel (px, py).
std::string readoutFor(int px, int py);

// How an editor session is started beyond its program and environment.
struct EditorLaunch {
    // Where the editor's standard output goes (a pipe, a terminal) when it is not the console file;
    // the test then relays what arrives there into the console file.
    std::string outputPath;
    // The same for a descriptor that no path opens (one end of a socket pair); used when not -1.
    int outputFd = -1;
    std::vector<int> blockedSignals;             // blocked across exec
    bool ownProcessGroup = false;                // so that a signal can reach the editor's whole process group
    std::vector<std::string> launcherArguments;  // given to the launcher before the binary
};

// One run of the editor in the display, driven like a person would: every action waits until the
// editor has applied it (its read-out, or a read-out sent after it, is on the console) before the
// next one starts. The console is the editor's standard output, kept in a file.
class EditorSession {
public:
    explicit EditorSession(VirtualDisplay& display) : display_(display) {}
    EditorSession(VirtualDisplay& display, EditorLaunch launch) : display_(display), launch_(std::move(launch)) {}

    // Starts binary in workingDir with its console in consolePath (its standard error beside it, with
    // ".stderr" added) and waits for its window and for a first read-out. environment as for
    // ChildProcess::start. With a launcher (a program that execs its arguments, such as nohup), the
    // launcher runs with the binary as its argument.
    ::testing::AssertionResult start(const std::string& binary, const std::string& workingDir,
                                     const std::string& consolePath, const std::vector<std::string>& environment = {},
                                     const std::string& launcher = "");
    // A limit on the editor's address space (RLIMIT_AS, bytes) for the next start.
    void limitAddressSpace(unsigned long long bytes) { process_.addressLimit = bytes; }
    // A limit on its data (RLIMIT_DATA, bytes: private writable memory, thread stacks among it).
    void limitData(unsigned long long bytes) { process_.dataLimit = bytes; }
    // Moves the mouse to window pixel (px, py).
    ::testing::AssertionResult moveTo(int px, int py);
    // Press and release at the pointer.
    ::testing::AssertionResult click(int button);
    // Left press at the pointer, move to (px, py), release.
    ::testing::AssertionResult drag(int px, int py);
    // Presses a key (an xdotool key name) and waits until its effect is through; expectedOutput is
    // what the key prints, checked in place.
    ::testing::AssertionResult key(const std::string& name, const std::string& expectedOutput = "");
    // Presses a key after which the editor ends (nothing to wait for on the console).
    ::testing::AssertionResult finalKey(const std::string& name) { return xdotool({"key", name}); }
    // Presses Escape, the user's way out, and waits for the editor to end with status 0.
    ::testing::AssertionResult quitWithEscape();
    ::testing::AssertionResult screenshot(Image& image);
    // Takes screenshots until check returns an empty text for one; else fails with the last text.
    ::testing::AssertionResult waitForFrame(const std::function<std::string(const Image&)>& check, Image& image);
    ::testing::AssertionResult requestClose() { return sendCloseRequest(display_, window_); }
    ::testing::AssertionResult waitForExit(int& exitStatus);
    // Waits for the editor to end, with the whole status as waitpid gives it.
    ::testing::AssertionResult waitForEnd(int& waitStatus);
    // The whole console: the key help, read-outs of where the pointer stood when the window opened,
    // everything the session's actions printed, then tail.
    ::testing::AssertionResult consoleIs(const std::string& tail);

    std::string console() const;
    std::string errors() const;
    const std::string& window() const { return window_; }
    pid_t pid() const { return process_.pid(); }
    int pointerX() const { return display_.pointerX; }
    int pointerY() const { return display_.pointerY; }

private:
    ::testing::AssertionResult xdotool(const std::vector<std::string>& arguments);
    // Sets the display's pointer position to where the pointer stands in the window, in window pixels.
    ::testing::AssertionResult locatePointer();
    // Waits until text appears on the console after what the session has seen so far.
    ::testing::AssertionResult expectConsole(const std::string& text);
    // Moves one pixel and waits for that read-out, preceded by expectedOutput: everything sent
    // before it has then been applied.
    ::testing::AssertionResult settle(const std::string& expectedOutput = "");
    std::string diagnostics() const;

    VirtualDisplay& display_;
    EditorLaunch launch_;
    ChildProcess process_;
    std::string consolePath_;
    std::string errorPath_;
    std::string window_;
    std::string startReadout_;  // read-out of the pointer's position when the window opened
    std::size_t seen_ = 0;      // console bytes accounted for
    std::size_t transcriptStart_ = std::string::npos;
    std::string transcript_;  // what the session's actions printed, in order
    bool nudgeRight_ = true;
};
