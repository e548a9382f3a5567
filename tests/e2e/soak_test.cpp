// soak_test.cpp -- the real editor under thousands of random mouse and key events: it never crashes, ends
// with status 0 on Escape, leaves a save file that reads back whole, and its memory stays flat.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "document_text.h"
#include "editor_state.h"
#include "save_file.h"
#include "sdl_runtime.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// SDL 1.2 keeps at most 128 events in its queue and drops the rest, so the input goes in batches that stay
// well below that (an action is one or two presses and releases), each applied before the next is sent.
constexpr int kBatches = 160;
constexpr int kActionsPerBatch = 25;
// Growth of the resident set allowed between the end of the warm-up and the end of the run: the
// document's own growth (a few thousand points at most) and allocator slack, far below a leak of
// anything per event or per frame.
constexpr long kRssMarginKb = 2048;
// No more batches are sent after this long, so that a slow machine shortens the run instead of failing it.
constexpr double kTimeBudgetSeconds = 45.0;

// Pixels the random events never touch (row 0 is left out of them): after a batch the pointer goes to
// one of these, and the read-out of that pixel on the console proves the whole batch has been applied.
const int kMarkerColumns[2] = {639, 638};

// The keys pressed most: every command but the clearing and writing ones, and keys that do nothing.
const char* const kKeys[] = {"F1", "F2", "F3", "F4", "F8", "a", "shift+F2"};

// One batch of random but valid input for xdotool, ending with every button up and the pointer on the
// marker pixel. Escape never (it would end the run), F6 never (it runs outside commands); F5 and F7
// write into the scratch folder.
std::vector<std::string> randomBatch(std::mt19937& random, const std::string& window, int marker) {
    std::vector<std::string> a;
    auto move = [&](int px, int py) {
        a.insert(a.end(), {"mousemove", "--window", window, std::to_string(px), std::to_string(py)});
    };
    std::uniform_int_distribution<int> column(0, 639), row(1, 479), roll(0, 99);
    for (int i = 0; i < kActionsPerBatch; ++i) {
        int r = roll(random);
        if (r < 40) {
            move(column(random), row(random));
        } else if (r < 60) {
            a.insert(a.end(), {"click", "--delay", "0", "1"});
        } else if (r < 70) {  // a drag
            a.insert(a.end(), {"mousedown", "1"});
            move(column(random), row(random));
            a.insert(a.end(), {"mouseup", "1"});
        } else if (r < 78) {
            a.insert(a.end(), {"click", "--delay", "0", "3"});
        } else if (r < 80) {
            // The middle button and the wheel.
            a.insert(a.end(), {"click", "--delay", "0", std::to_string(2 + roll(random) % 4)});
        } else if (r < 97) {
            a.insert(a.end(), {"key", "--delay", "0", kKeys[roll(random) % 7]});
        } else if (r < 98) {
            a.insert(a.end(), {"key", "--delay", "0", roll(random) % 2 ? "F11" : "F12"});
        } else {
            a.insert(a.end(), {"key", "--delay", "0", roll(random) % 2 ? "F5" : "F7"});
        }
    }
    move(kMarkerColumns[marker], 0);
    return a;
}

long residentKb(pid_t pid) {
    std::string status;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/status", status)) return -1;
    std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// On both SDL 1.2 runtimes: the classic library and sdl12-compat. The same seed gives different
// documents on the two: SDL 2 takes the same key released and pressed again within a millisecond (as
// xdotool's "--delay 0" sends it) for auto-repeat, which the editor does not ask for (docs/sdl-runtimes.md).
// The plain editor's memory is watched; the sanitized one (KURVEL_SANITIZED) keeps freed memory in
// quarantine, so its resident set grows anyway, and its check is the report it would end with on any
// fault or leak the input provokes.
class Soak : public testing::TestWithParam<SdlRuntime> {};

TEST_P(Soak, ThousandsOfEventsLeaveASoundDocumentAndFlatMemory) {
    const SdlRuntime& runtime = GetParam();
    const auto started = std::chrono::steady_clock::now();
    ScratchDir scratch;
    VirtualDisplay display;
    ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
    const std::string work = scratch.file("editor");
    for (const char* folder : {"editor", "develop", "develop/glint", "develop/glint/data"})
        makeFolder(scratch.file(folder));

    EditorSession editor(display);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), runtimeEnvironment(runtime)));
    ProcessResult owner = runOnDisplay(display, "xdotool", {"getwindowpid", editor.window()});
    ASSERT_EQ(owner.exitStatus, 0) << owner.errorOutput;
    const pid_t pid = static_cast<pid_t>(std::stol(owner.output));
    ASSERT_TRUE(runsOn(pid, runtime));

    std::mt19937 random(20240617);
    long warmRss = -1;
    int batches = 0;
    for (int batch = 0; batch < kBatches; ++batch, ++batches) {
        if (batch > 10 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > kTimeBudgetSeconds)
            break;
        const int marker = batch % 2;
        const std::size_t before = editor.console().size();
        ProcessResult sent = runOnDisplay(display, "xdotool", randomBatch(random, editor.window(), marker));
        ASSERT_EQ(sent.exitStatus, 0) << sent.errorOutput;
        const std::string markerReadout = readoutFor(kMarkerColumns[marker], 0);
        ASSERT_TRUE(pollUntil([&] { return editor.console().find(markerReadout, before) != std::string::npos; }))
            << "batch " << batch << " was not applied; standard error: " << editor.errors();
        if (batch == 10) warmRss = residentKb(pid);
    }
    const long endRss = residentKb(pid);
    ASSERT_GT(warmRss, 0);
    if (!KURVEL_SANITIZED) {
        EXPECT_LE(endRss, warmRss + kRssMarginKb)
            << "VmRSS after warm-up " << warmRss << " kB, at the end " << endRss << " kB";
    }

    ASSERT_TRUE(editor.quitWithEscape());
    EXPECT_EQ(editor.errors(), "");

    // The save file reads back whole, and the document it holds saves to the very same bytes.
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    SplineList splines;
    ScanlineList scanlines;
    ASSERT_TRUE(readDocumentString(saved, splines, scanlines)) << saved.substr(0, 400);
    ASSERT_FALSE(splines.empty());
    const std::string again = scratch.file("again");
    makeFolder(again);
    const std::string previous = changeFolder(again);
    editorState = EditorState{};
    editorState.splines = splines;
    editorState.scanlines = scanlines;
    testing::internal::CaptureStdout();
    saveDocument();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    editorState = EditorState{};
    changeFolder(previous);
    std::string resaved;
    ASSERT_TRUE(readWholeFile(again + "/kurvel.save", resaved));
    EXPECT_EQ(resaved, saved);
    std::printf(
        "soak (%s, %s): %d actions, VmRSS %ld kB after warm-up, %ld kB at the end; %zu splines, %zu scanlines\n",
        KURVEL_SANITIZED ? "sanitized" : "plain", runtime.name, batches * kActionsPerBatch, warmRss, endRss,
        splines.size(), scanlines.size());
}

INSTANTIATE_TEST_SUITE_P(, Soak, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

}  // namespace
