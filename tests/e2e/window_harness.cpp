// window_harness.cpp -- drives the real editor in a virtual X display.
#include "window_harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// The whole interval goes into the nanoseconds field, so milliseconds must stay below 1000:
// nanosleep rejects 1000000000 ns or more and would return at once.
void pause(long milliseconds) {
    struct timespec interval = {0, milliseconds * 1000000L};
    nanosleep(&interval, nullptr);
}

// The result can be three characters longer than count, because the dots are put in front of the
// kept end when something was cut.
std::string tailOf(const std::string& text, std::size_t count) {
    return text.size() <= count ? text : "..." + text.substr(text.size() - count);
}

// Shows control characters, so that "\r" and "\n" in a console stay visible in a failure message.
std::string visible(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The bytes from at to at + 3 must exist; the caller checks that. The step through unsigned char
// matters where char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and overwrite the
// higher bytes.
std::uint32_t readBigEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Xlib ignores the return value; what counts is that the handler returns, so the program goes on.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool pollUntil(const std::function<bool()>& done, double seconds) {
    // A steady clock, so that a change of the system time neither cuts the wait short nor
    // stretches it.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        // The condition is tried before the clock is looked at, so it runs at least once even with
        // zero seconds, and once more after the last pause. A slow condition can overrun the
        // deadline, as it is not interrupted.
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        pause(20);
    }
}

// Compares the process's processor time with that of the previous call, which the caller keeps in
// cpuTicks. It takes two calls to get true: the first, with an empty cpuTicks, only records the
// ticks.
bool sleepsWithoutProcessorTime(pid_t pid, std::string& cpuTicks) {
    std::string stat;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the fields are counted from the last one. Adding 2 skips the parenthesis and the space
    // after it.
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return false;
    std::istringstream fields(stat.substr(name + 2));
    std::string field, state, ticks;
    fields >> state;
    // After the state: fields 4 to 13, then utime and stime.
    for (int i = 4; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += field + " ";
    const bool same = ticks == cpuTicks;
    cpuTicks = ticks;
    // S is the kernel's letter for an interruptible sleep. The ticks must be unchanged as well,
    // since a process that works in short bursts can be caught asleep between two of them.
    return state == "S" && same;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Without PATH in the environment the usual system folders are searched.
    std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDir, const std::vector<std::string>& environment,
                         const std::string& outputPath, const std::string& errorPath, int keepFd,
                         const ChildSetup& extra) {
    // A child from an earlier start is ended first: pid_ is overwritten below, and after that
    // nothing could signal or reap the old one.
    stop();
    // Appending lets both paths name the same file, as startVirtualDisplay does with its log: the
    // two descriptors have separate offsets and would otherwise write over each other. Existing
    // content is kept. Close-on-exec keeps these descriptors out of other programs the test
    // starts.
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
        if (out >= 0) close(out);
        if (err >= 0) close(err);
        return false;
    }
    // The fields set below replace whatever extra holds in them; its other fields, such as the
    // blocked signals and the process group that EditorSession::start sets, pass through
    // unchanged.
    ChildSetup setup = extra;
    setup.workingDir = workingDir;
    setup.environment = environment;
    setup.keepFd = keepFd;
    setup.addressLimit = addressLimit;
    setup.dataLimit = dataLimit;
    setup.diesWithTest = true;
    pid_ = spawnChild(program, arguments, setup, out, err);
    // These are the test's own copies; the child writes through its own, so they can be closed as
    // soon as it is spawned.
    close(out);
    close(err);
    return true;
}

bool ChildProcess::waitForExit(int& exitStatus, double seconds) {
    int status = 0;
    // On a timeout exitStatus is left untouched.
    if (!waitForEnd(status, seconds)) return false;
    // A child ended by a signal has no exit status and is reported as -1, so it cannot be mistaken
    // for a clean end with 0.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool ChildProcess::waitForEnd(int& waitStatus, double seconds) {
    if (pid_ < 0) return false;
    // WNOHANG makes waitpid return 0 while the child still runs, so the wait stays bounded by
    // seconds. waitStatus receives the raw status, from which a caller can also tell the signal
    // that ended the child.
    bool ended = pollUntil([&] { return waitpid(pid_, &waitStatus, WNOHANG) == pid_; }, seconds);
    if (!ended) return false;
    // The child is reaped now and the system may give its number to another process, so it must
    // not be signalled or waited for again.
    pid_ = -1;
    return true;
}

bool ChildProcess::running() {
    if (pid_ < 0) return false;
    int status = 0;
    // Asking also reaps: once this has seen the end, the exit status is gone and a later
    // waitForExit returns false.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::stop() {
    if (pid_ < 0) return;
    // The child gets five seconds to end in its own way after SIGTERM. SIGKILL follows because it
    // cannot be caught or ignored, which lets the wait after it do without a time limit.
    kill(pid_, SIGTERM);
    int status = 0;
    if (!waitForExit(status, 5.0)) {
        kill(pid_, SIGKILL);
        // A signal that arrives in the test can interrupt waitpid, so the call is repeated until
        // the child is reaped.
        while (waitpid(pid_, &status, 0) < 0) {}
        pid_ = -1;
    }
}

::testing::AssertionResult startVirtualDisplay(VirtualDisplay& display, const std::string& logPath) {
    std::string server = findProgram("Xvfb");
    if (server.empty()) return ::testing::AssertionFailure() << "Xvfb is not installed (scripts/install-deps)";
    int ready[2];
    if (pipe(ready) != 0) return ::testing::AssertionFailure() << "pipe failed";
    // -displayfd: the server picks a free display number and writes it to the pipe once it accepts
    // connections, so there is neither a race for a number nor a guess when it is up.
    bool started = display.server.start(
        server, {"-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        "", {}, logPath, logPath, ready[1]);
    // The server must hold the last write end. If the test kept its own open, the death of the
    // server would not show as end of file, and the poll below would run into its timeout.
    close(ready[1]);
    if (!started) {
        close(ready[0]);
        return ::testing::AssertionFailure() << "cannot start " << server;
    }
    std::string number;
    bool complete = pollUntil([&] {
        // A zero timeout asks whether a byte is there, so the read below does not block and
        // pollUntil keeps control of the time. One byte is taken per pass: for "99" and a newline,
        // three passes give the number 99 and the display name ":99".
        struct pollfd entry = {ready[0], POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0) return false;
        char c = 0;
        if (read(ready[0], &c, 1) != 1) return true;  // closed: the server died
        if (c == '\n') return true;
        number += c;
        return false;
    });
    close(ready[0]);
    // End of file also counts as complete, so an empty number is what shows that the server ended
    // without reporting a display.
    if (!complete || number.empty()) {
        std::string log;
        readWholeFile(logPath, log);
        return ::testing::AssertionFailure() << "Xvfb did not report a display: " << tailOf(log, 800);
    }
    display.name = ":" + number;
    return ::testing::AssertionSuccess();
}

ProcessResult runOnDisplay(const VirtualDisplay& display, const std::string& tool,
                           const std::vector<std::string>& arguments) {
    std::string program = findProgram(tool);
    if (program.empty()) {
        ProcessResult missing;
        // A missing tool is reported in the result's error text, which callers add to their own
        // failure message, so a test says what to install.
        missing.errorOutput = tool + " is not installed (scripts/install-deps)";
        return missing;
    }
    return runProcess(program, arguments, "", {"DISPLAY=" + display.name});
}

// Reads a binary PPM with one byte per channel into pixels of the form 0xRRGGBB, the same form
// parseXwd gives. The image is written to only after all checks have passed, so a refused file
// leaves it as it was.
bool parsePpm(const std::string& bytes, Image& image) {
    if (bytes.compare(0, 2, "P6") != 0) return false;
    std::size_t at = 2;
    unsigned long field[3] = {0, 0, 0};  // width, height, largest channel value
    for (unsigned long& value : field) {
        // White space and comments may stand before each of the three numbers. A comment is
        // skipped up to its newline, which the next turn then skips as white space.
        while (at < bytes.size() && (bytes[at] == '#' || std::isspace(static_cast<unsigned char>(bytes[at])))) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else {
                ++at;
            }
        }
        // At most six digits are taken, which keeps a value at 999999 or less, so the size
        // computed from the numbers stays within a 64-bit unsigned long however long the digits in
        // the file go on.
        std::size_t digits = 0;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) && digits++ < 6)
            value = value * 10 + static_cast<unsigned long>(bytes[at++] - '0');
        if (digits == 0 || value == 0) return false;
    }
    if (field[2] != 255 || at >= bytes.size()) return false;
    ++at;  // the one white-space character that ends the header
    const std::size_t count = field[0] * field[1];
    // The size must match exactly: 640 by 480 pixels need 921600 bytes after the header. A cut
    // file and one with extra bytes are both refused, and the loop below can index without further
    // checks.
    if (bytes.size() - at != count * 3) return false;
    image.width = static_cast<int>(field[0]);
    image.height = static_cast<int>(field[1]);
    image.pixels.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * 3);
        // The bytes 0x12, 0x34, 0x56 become 0x123456.
        image.pixels[i] = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
    return true;
}

bool parseXwd(const std::string& bytes, Image& image) {
    // The header is 25 big-endian 32-bit fields, then the window name up to headerSize, then
    // colourCount colour entries of 12 bytes, then the rows.
    if (bytes.size() < 100) return false;
    std::uint32_t field[25];
    for (int i = 0; i < 25; ++i) field[i] = readBigEndian32(bytes, static_cast<std::size_t>(i) * 4);
    const std::uint32_t headerSize = field[0], format = field[2], width = field[4], height = field[5],
                        byteOrder = field[7], bitsPerPixel = field[11], bytesPerLine = field[12], redMask = field[14],
                        greenMask = field[15], blueMask = field[16], colourCount = field[19];
    // Format 2 is ZPixmap, where a pixel's bits lie together. With 32 bits a pixel and these
    // masks, the low 24 bits are already 0xRRGGBB, so no shifting by mask is needed.
    if (format != 2 || bitsPerPixel != 32 || redMask != 0xFF0000u || greenMask != 0xFF00u || blueMask != 0xFFu)
        return false;
    // The limit on the width is tested before width * 4 is computed, so that product is at most
    // 32768 and cannot wrap in 32 bits. A row shorter than its pixels would let the loop read past
    // the checked size.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || bytesPerLine < width * 4) return false;
    // Widened before adding and multiplying, so that large header values do not wrap to a small
    // offset. A header of 104 bytes and 256 colours put the rows at 104 + 3072 = 3176.
    const std::size_t start = static_cast<std::size_t>(headerSize) + static_cast<std::size_t>(colourCount) * 12;
    // Unlike in parsePpm, bytes after the last row are accepted.
    if (bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height) return false;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            // Rows are stepped by bytesPerLine rather than width * 4, because a row may end in
            // padding.
            std::size_t at =
                start + static_cast<std::size_t>(row) * bytesPerLine + static_cast<std::size_t>(column) * 4;
            std::uint32_t b0 = static_cast<unsigned char>(bytes[at]), b1 = static_cast<unsigned char>(bytes[at + 1]),
                          b2 = static_cast<unsigned char>(bytes[at + 2]),
                          b3 = static_cast<unsigned char>(bytes[at + 3]);
            // Byte order 0 means least significant byte first. The bytes 56 34 12 00 in that order
            // and 00 12 34 56 in the other both give 0x00123456.
            std::uint32_t value =
                byteOrder == 0 ? (b3 << 24 | b2 << 16 | b1 << 8 | b0) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
            // The top byte carries no colour and its content is not defined, so it is cleared;
            // otherwise equal colours could compare as different.
            image.pixels[static_cast<std::size_t>(row) * width + column] = value & 0xFFFFFFu;
        }
    }
    return true;
}

::testing::AssertionResult takeScreenshot(const VirtualDisplay& display, const std::string& window, Image& image) {
    // Without an output file xwd writes the dump to standard output, which is where parseXwd gets
    // its bytes. The -silent option keeps it from ringing the bell.
    ProcessResult dump = runOnDisplay(display, "xwd", {"-id", window, "-silent"});
    if (dump.exitStatus != 0) return ::testing::AssertionFailure() << "xwd failed: " << dump.errorOutput;
    if (!parseXwd(dump.output, image))
        return ::testing::AssertionFailure() << "cannot read the xwd dump of " << dump.output.size() << " bytes";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sendCloseRequest(const VirtualDisplay& display, const std::string& window) {
    Display* connection = XOpenDisplay(display.name.c_str());
    if (!connection) return ::testing::AssertionFailure() << "cannot connect to " << display.name;
    // A window that is already gone must not end the test program through Xlib's default handler.
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    // The window id is text in decimal, as xdotool prints it.
    event.xclient.window = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
    // A window manager's close button sends this same message. It only asks: the program that owns
    // the window decides what to do, and the connection is not cut as it would be by killing the
    // client.
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    // Format 32 says that the data is read as the long values in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it has selected.
    Status sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event);
    // XSendEvent only queues the request. XSync sends it and waits until the server has handled
    // it, so an error for a vanished window arrives while ignoreXError is still installed.
    XSync(connection, False);
    XSetErrorHandler(previous);
    XCloseDisplay(connection);
    // Tested after the clean-up, so the old handler is back and the connection closed on both ways
    // out. A zero here means that the event could not be encoded; a window that is gone does not
    // show in it.
    if (!sent) return ::testing::AssertionFailure() << "XSendEvent failed";
    return ::testing::AssertionSuccess();
}

std::string readoutFor(int px, int py) {
    // The pixel/world mapping multiplies by the double nearest 1/300.
    const double r = 1.0 / 300.0;
    char text[96];
    // World zero lies at pixel (320, 420), 300 pixels make one unit, and y grows upwards. Pixel
    // (530, 170) gives 210/300 and 250/300, so "X: 0.700, Y: 0.833". Row 420 gives a negated zero,
    // printed as "-0.000". The text is compared byte for byte with the console, so signs and
    // digits matter.
    std::snprintf(text, sizeof text, "\rX: %.3lf, Y: %.3lf", (px - 320) * r, -((py - 420) * r));
    return text;
}

::testing::AssertionResult EditorSession::start(const std::string& binary, const std::string& workingDir,
                                                const std::string& consolePath,
                                                const std::vector<std::string>& environment,
                                                const std::string& launcher) {
    consolePath_ = consolePath;
    errorPath_ = consolePath + ".stderr";
    std::vector<std::string> settings = {"DISPLAY=" + display_.name, "SDL_VIDEODRIVER=x11"};
    settings.insert(settings.end(), environment.begin(), environment.end());
    const bool launched = !launcher.empty();
    ChildSetup setup;
    setup.blockedSignals = launch_.blockedSignals;
    setup.ownProcessGroup = launch_.ownProcessGroup;
    setup.stdoutFd = launch_.outputFd;
    std::vector<std::string> arguments;
    // A launcher gets its own arguments first and the editor's path last. It has to become the
    // editor within the same process, because the window is searched for below by the id of the
    // process started here.
    if (launched) {
        arguments = launch_.launcherArguments;
        arguments.push_back(binary);
    }
    if (!process_.start(launched ? launcher : binary, arguments, workingDir, settings,
                        launch_.outputPath.empty() ? consolePath_ : launch_.outputPath, errorPath_, -1, setup))
        return ::testing::AssertionFailure() << "cannot start " << binary;
    // SDL 1.2 gives the window no name; only its top-level window carries the process id.
    const std::string pid = std::to_string(process_.pid());
    bool found = pollUntil([&] {
        // An editor that has ended stops the wait at once. window_ is then still empty while found
        // is true, which is how the message below tells an early end from a window that did not
        // appear.
        if (!process_.running()) return true;
        ProcessResult search = runOnDisplay(display_, "xdotool", {"search", "--onlyvisible", "--pid", pid});
        if (search.exitStatus != 0 || search.output.empty()) return false;
        window_ = search.output.substr(0, search.output.find('\n'));
        return true;
    });
    if (window_.empty())
        return ::testing::AssertionFailure()
               << (found ? "the editor ended before its window opened" : "no window appeared") << diagnostics();
    // Without a window manager the classic library puts the window at the screen's corner and SDL 2
    // in its middle, so where the pointer stands in the window is asked, not assumed.
    ::testing::AssertionResult located = locatePointer();
    if (!located) return located;
    const bool pointerInWindow =
        display_.pointerX >= 0 && display_.pointerX < 640 && display_.pointerY >= 0 && display_.pointerY < 480;
    // The editor may print where the pointer stood when its window opened, before the test moves
    // it. consoleIs accepts repeats of this text; with the pointer outside the 640 by 480 window
    // it is empty and no such output is accepted.
    startReadout_ = pointerInWindow ? readoutFor(display_.pointerX, display_.pointerY) : "";
    // A first motion of the session proves that events arrive and are applied.
    return settle();
}

::testing::AssertionResult EditorSession::locatePointer() {
    // Finds NAME=number at the start of a line in the output of xdotool --shell and leaves value
    // alone if it is not there. The test for a line start keeps a longer name that ends in the
    // same letter from matching.
    auto shellValue = [](const std::string& text, const std::string& name, int& value) {
        std::size_t at = text.find(name + "=");
        if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
            value = std::atoi(text.c_str() + at + name.size() + 1);
            return true;
        }
        return false;
    };
    ProcessResult pointer, window;
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    // Bounded: SDL 2 may replace the window it first mapped (sdl12-compat sets the video mode anew), so a
    // window that no longer answers is looked up again by the editor's process id.
    for (int attempt = 0; attempt < 50; ++attempt) {
        pointer = runOnDisplay(display_, "xdotool", {"getmouselocation", "--shell"});
        window = runOnDisplay(display_, "xdotool", {"getwindowgeometry", "--shell", window_});
        if (shellValue(pointer.output, "X", pointerX) && shellValue(pointer.output, "Y", pointerY) &&
            shellValue(window.output, "X", windowX) && shellValue(window.output, "Y", windowY))
            break;
        ProcessResult search =
            runOnDisplay(display_, "xdotool", {"search", "--onlyvisible", "--pid", std::to_string(process_.pid())});
        // The new id replaces window_, so later motions and screenshots go to the window that is
        // really there.
        if (search.exitStatus == 0 && !search.output.empty())
            window_ = search.output.substr(0, search.output.find('\n'));
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // The loop ends both on success and when its attempts run out, so the four values are tested
    // once more to tell the two apart.
    if (!shellValue(pointer.output, "X", pointerX) || !shellValue(pointer.output, "Y", pointerY) ||
        !shellValue(window.output, "X", windowX) || !shellValue(window.output, "Y", windowY))
        return ::testing::AssertionFailure() << "cannot tell where the pointer is in the window: \"" << pointer.output
                                             << "\" \"" << window.output << "\"";
    // Both positions are relative to the screen. With the window's corner at (192, 144), a pointer
    // at (512, 384) stands at (320, 240) in the window. To the left of the window or above it the
    // result is negative.
    display_.pointerX = pointerX - windowX;
    display_.pointerY = pointerY - windowY;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::xdotool(const std::vector<std::string>& arguments) {
    ProcessResult result = runOnDisplay(display_, "xdotool", arguments);
    // The failure message names the first argument, so the list must not be empty.
    if (result.exitStatus != 0)
        return ::testing::AssertionFailure() << "xdotool " << arguments.front() << " failed: " << result.errorOutput;
    return ::testing::AssertionSuccess();
}

std::string EditorSession::console() const {
    std::string content;
    // Read anew on each call, because the editor goes on appending while the test polls.
    readWholeFile(consolePath_, content);
    return content;
}

std::string EditorSession::errors() const {
    std::string content;
    readWholeFile(errorPath_, content);
    return content;
}

std::string EditorSession::diagnostics() const {
    return "\n  console: \"" + visible(tailOf(console(), 600)) + "\"\n  standard error: \"" + tailOf(errors(), 600) +
           "\"";
}

::testing::AssertionResult EditorSession::expectConsole(const std::string& text) {
    // Matches the console step by step. seen_ is the offset just past the last matched text,
    // transcriptStart_ the offset of the first one, and transcript_ all matched texts joined. A
    // first text of 20 bytes found at offset 130 sets transcriptStart_ to 130 and seen_ to 150;
    // the next must begin at 150.
    std::string content;
    std::size_t at = std::string::npos;
    bool arrived = pollUntil([&] {
        content = console();
        if (transcriptStart_ == std::string::npos) {
            // The first text of the session may follow read-outs of where the pointer stood when
            // the window opened; consoleIs checks what lies between.
            at = content.find(text, seen_);
            return at != std::string::npos;
        }
        // Afterwards every text must follow the previous one directly.
        if (content.size() < seen_ + text.size()) return false;
        // The wait ends when enough bytes have arrived, whether or not they are the right ones.
        // Wrong output then fails at once in the comparison below, which shows what came instead.
        at = seen_;
        return true;
    });
    if (!arrived) return ::testing::AssertionFailure() << "\"" << visible(text) << "\" did not appear" << diagnostics();
    if (content.compare(at, text.size(), text) != 0)
        return ::testing::AssertionFailure() << "expected \"" << visible(text) << "\" on the console, got \""
                                             << visible(content.substr(at, text.size() + 40)) << "\"";
    if (transcriptStart_ == std::string::npos) transcriptStart_ = at;
    transcript_ += text;
    seen_ = at + text.size();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::moveTo(int px, int py) {
    // A pointer that is already there causes no motion event and so no read-out; waiting for one
    // would run into the timeout.
    if (px == display_.pointerX && py == display_.pointerY) return ::testing::AssertionSuccess();
    ::testing::AssertionResult moved =
        xdotool({"mousemove", "--window", window_, std::to_string(px), std::to_string(py)});
    if (!moved) return moved;
    display_.pointerX = px;
    display_.pointerY = py;
    return expectConsole(readoutFor(px, py));
}

::testing::AssertionResult EditorSession::settle(const std::string& expectedOutput) {
    int px = 320, py = 240;  // into the window if the pointer is outside it
    if (display_.pointerX < 640 && display_.pointerY < 480) {
        // One pixel to the side and back on the next call, so the pointer stays where the test put it.
        px = display_.pointerX + (nudgeRight_ ? 1 : -1);
        // At the window's edge the step goes the other way: from column 0 a step left would give
        // -1, so column 1 is used, and from 639 a step right becomes 638.
        if (px < 0 || px > 639) px = display_.pointerX + (nudgeRight_ ? -1 : 1);
        py = display_.pointerY;
        nudgeRight_ = !nudgeRight_;
    }
    ::testing::AssertionResult moved =
        xdotool({"mousemove", "--window", window_, std::to_string(px), std::to_string(py)});
    if (!moved) return moved;
    display_.pointerX = px;
    display_.pointerY = py;
    // The editor takes its events in order, so the read-out of this motion shows that the click or
    // key sent before it has been handled. What that input printed must stand directly before the
    // read-out, with nothing between.
    return expectConsole(expectedOutput + readoutFor(px, py));
}

::testing::AssertionResult EditorSession::click(int button) {
    ::testing::AssertionResult clicked = xdotool({"click", std::to_string(button)});
    if (!clicked) return clicked;
    return settle();
}

::testing::AssertionResult EditorSession::drag(int px, int py) {
    ::testing::AssertionResult pressed = xdotool({"mousedown", "1"});
    // The button goes down where the pointer stands now, so a test moves to the start of the drag
    // first.
    if (!pressed) return pressed;
    ::testing::AssertionResult moved = moveTo(px, py);
    if (!moved) return moved;
    ::testing::AssertionResult released = xdotool({"mouseup", "1"});
    if (!released) return released;
    return settle();
}

::testing::AssertionResult EditorSession::key(const std::string& name, const std::string& expectedOutput) {
    // Through the XTEST extension, as a keyboard would: the pointer is over the window, and without a
    // window manager the focus follows the pointer.
    ::testing::AssertionResult pressed = xdotool({"key", name});
    if (!pressed) return pressed;
    // Output the test did not announce in expectedOutput makes the comparison fail, so a key that
    // prints something unexpected is noticed here.
    return settle(expectedOutput);
}

::testing::AssertionResult EditorSession::screenshot(Image& image) { return takeScreenshot(display_, window_, image); }

::testing::AssertionResult EditorSession::waitForFrame(const std::function<std::string(const Image&)>& check,
                                                       Image& image) {
    // The read-out of the last event is printed before the frame that shows its effect, so a
    // screenshot may still show an older frame: look again until it matches.
    std::string complaint = "no screenshot";
    bool matched = pollUntil([&] {
        // A failed screenshot is tried again like a frame that does not match yet. On return image
        // holds the last one read, and after a timeout the failure carries the last complaint from
        // check.
        if (!takeScreenshot(display_, window_, image)) return false;
        complaint = check(image);
        return complaint.empty();
    });
    if (!matched) return ::testing::AssertionFailure() << complaint;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::quitWithEscape() {
    ::testing::AssertionResult pressed = finalKey("Escape");
    if (!pressed) return pressed;
    int status = -1;
    ::testing::AssertionResult ended = waitForExit(status);
    if (!ended) return ended;
    // waitForExit gives -1 for an end by a signal, so a crash during the shutdown fails here too.
    if (status != 0) return ::testing::AssertionFailure() << "the editor ended with status " << status << diagnostics();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::waitForExit(int& exitStatus) {
    if (!process_.waitForExit(exitStatus))
        return ::testing::AssertionFailure() << "the editor did not end" << diagnostics();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::waitForEnd(int& waitStatus) {
    if (!process_.waitForEnd(waitStatus))
        return ::testing::AssertionFailure() << "the editor did not end" << diagnostics();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult EditorSession::consoleIs(const std::string& tail) {
    // The file is read once, so the checks below look at the same text. They take it in four
    // parts: the key help, repeats of the opening read-out, the session's transcript and the tail.
    // Output that fits none of them is a failure.
    const std::string content = console();
    const std::string help = kKeyHelp;
    if (content.compare(0, help.size(), help) != 0)
        return ::testing::AssertionFailure() << "the console does not start with the key help: \""
                                             << visible(content.substr(0, help.size() + 40)) << "\"";
    // A start inside the help means that the first expected text was found in the help itself, not
    // in output of the session.
    if (transcriptStart_ == std::string::npos || transcriptStart_ < help.size())
        return ::testing::AssertionFailure() << "the session saw nothing of its own on the console";
    // The gap must consist of whole repeats: with a help of 100 bytes, a read-out of 20 and a
    // transcript from 140, they are tested at 100 and 120. An empty read-out is refused inside the
    // loop, where its step of zero would otherwise go on forever.
    for (std::size_t at = help.size(); at < transcriptStart_; at += startReadout_.size()) {
        if (startReadout_.empty() || content.compare(at, startReadout_.size(), startReadout_) != 0)
            return ::testing::AssertionFailure() << "unexpected output after the key help: \""
                                                 << visible(content.substr(at, transcriptStart_ - at)) << "\"";
    }
    const std::string expected = transcript_ + tail;
    // Compared up to the end of the content, so extra output after the tail fails as well as
    // missing output.
    if (content.compare(transcriptStart_, std::string::npos, expected) != 0)
        return ::testing::AssertionFailure() << "the console ends in \"" << visible(tailOf(content, 200))
                                             << "\", expected \"" << visible(tailOf(expected, 200)) << "\"";
    return ::testing::AssertionSuccess();
}
