// out_of_memory_test.cpp -- the real editor under a real limit on its address space: an operation that
// runs out of memory is dropped with one line, the editor goes on, and the document reaches the save file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "clicked_document.h"
#include "drawn_frame.h"
#include "editor_state.h"
#include "sdl_runtime.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// Low enough that a million points' curve does not fit. On sdl12-compat, SDL 2's OpenGL driver would
// reserve about 2.5 GB before the window opens; under a limit the editor keeps SDL 2 to software drawing.
constexpr unsigned long long kAddressLimit = 80ull << 20;

// One spline of `points` points at rising heights from `lowest` to 1.2 above it, radius 0.3, and no
// scanline: its curve alone needs 56 bytes a point beyond the document's 16.
std::string tallSpline(int points, double lowest) {
    std::string text = "1\n" + std::to_string(points) + "\n";
    char line[64];
    for (int k = 0; k < points; ++k) {
        std::snprintf(line, sizeof line, "%lf %lf\n", 0.3, lowest + k * (1.2 / points));
        text += line;
    }
    return text + "0\n";
}

class EditorOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
        ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
        for (const char* folder : {"editor", "develop", "develop/glint", "develop/glint/data"})
            ASSERT_EQ(mkdir(scratch.file(folder).c_str(), 0755), 0) << folder;
        work = scratch.file("editor");
    }
    ScratchDir scratch;
    VirtualDisplay display;
    std::string work;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A million points above the window: the document fits, its curve does not. F7 says it wrote nothing,
// and the point added before it is in the save file.
TEST_F(EditorOutOfMemory, DropsTheExportWithOneLineAndSavesTheEdits) {
    const std::string document = tallSpline(1000000, 2.0);
    writeWholeFile(work + "/kurvel.save", document);
    writeWholeFile(scratch.file("develop/glint/data/test.sor"), "the renderer's old object\n");

    EditorSession editor(display);
    editor.limitAddressSpace(kAddressLimit);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
    // A point below all others, so that it comes first in the spline.
    ASSERT_TRUE(editor.moveTo(530, 170));
    ASSERT_TRUE(editor.click(1));
    ASSERT_TRUE(editor.key("F7", "\nOut of memory: `../develop/glint/data/test.sor' not written\n"));
    ASSERT_TRUE(editor.quitWithEscape());

    EXPECT_TRUE(editor.consoleIs("\n\n"));
    EXPECT_EQ(editor.errors(), "");
    std::string old;
    ASSERT_TRUE(readWholeFile(scratch.file("develop/glint/data/test.sor"), old));
    EXPECT_EQ(old, "the renderer's old object\n");
    double x = 0.0, y = 0.0;
    screenToWorld(530, 170, x, y);
    char line[64];
    std::snprintf(line, sizeof line, "%lf %lf\n", x, y);
    const std::size_t points = document.find('\n', 2) + 1;  // past "1\n1000000\n"
    const std::string expected = "1\n1000001\n" + std::string(line) + document.substr(points);
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_TRUE(saved == expected) << "the save file is not the document with the new point first";
}

// The same spline with a scanline across it: F5's curve does not fit either. F5 says the scan-info file
// was not written, leave the old one and nothing else in the folder, and the document is saved.
TEST_F(EditorOutOfMemory, DropsTheScanInfoExportWithOneLine) {
    const std::string document = tallSpline(1000000, 2.0);
    const std::string withScanline = document.substr(0, document.size() - 2) + "1\n2.600000\n";
    writeWholeFile(work + "/kurvel.save", withScanline);
    writeWholeFile(work + "/scaninfo.txt", "the old scan-info file\n");

    EditorSession editor(display);
    editor.limitAddressSpace(kAddressLimit);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
    ASSERT_TRUE(editor.key("F5", "\nOut of memory: `scaninfo.txt' not written\n"));
    ASSERT_TRUE(editor.quitWithEscape());

    EXPECT_EQ(occurrences(editor.console(), "Out of memory"), 1u) << editor.console();
    EXPECT_EQ(editor.errors(), "");
    std::string old;
    ASSERT_TRUE(readWholeFile(work + "/scaninfo.txt", old));
    EXPECT_EQ(old, "the old scan-info file\n");
    EXPECT_EQ(folderEntries(work), (std::set<std::string>{"kurvel.save", "scaninfo.txt"}));
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_TRUE(saved == withScanline) << "the save file is not the document";
}

// The same spline across the window: no frame can be drawn. The editor says so once, however many
// passes try, and goes on: it still follows the mouse and saves on Escape.
TEST_F(EditorOutOfMemory, SaysOnceThatTheWindowCannotBeRedrawn) {
    const std::string document = tallSpline(1000000, 0.1);
    writeWholeFile(work + "/kurvel.save", document + "\n");

    EditorSession editor(display);
    editor.limitAddressSpace(kAddressLimit);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
    const std::string line = "\nOut of memory: the window is not redrawn\n";
    ASSERT_TRUE(pollUntil([&] { return editor.console().find(line) != std::string::npos; })) << editor.console();
    // Every motion is a pass that tries to draw again.
    for (int column = 100; column <= 500; column += 100) {
        ASSERT_EQ(
            runOnDisplay(display, "xdotool", {"mousemove", "--window", editor.window(), std::to_string(column), "300"})
                .exitStatus,
            0);
        const std::string readout = readoutFor(column, 300);
        ASSERT_TRUE(pollUntil([&] { return editor.console().find(readout) != std::string::npos; })) << editor.console();
    }
    ASSERT_TRUE(editor.quitWithEscape());

    EXPECT_EQ(occurrences(editor.console(), line), 1u) << editor.console();
    EXPECT_EQ(editor.errors(), "");
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_TRUE(saved == document) << "the save file is not the document";
}

// Four million points do not fit at all: the editor starts empty and leaves the file as it was; the
// edits of the run go to a file of their own.
TEST_F(EditorOutOfMemory, LeavesADocumentTooLargeToHoldAsItWas) {
    const std::string document = tallSpline(4000000, 0.1);
    writeWholeFile(work + "/kurvel.save", document);

    EditorSession editor(display);
    editor.limitAddressSpace(kAddressLimit);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
    ASSERT_TRUE(editor.quitWithEscape());

    const std::string console = editor.console();
    EXPECT_NE(
        console.find(std::string(kKeyHelp) + "Out of memory reading `kurvel.save', starting with an empty document\n"),
        std::string::npos)
        << console;
    EXPECT_NE(console.find("Saved the edits to `"), std::string::npos) << console;
    EXPECT_EQ(editor.errors(), "");
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_TRUE(saved == document) << "the save file changed";
}

// sdl12-compat under a limit on address space or data: the editor starts, draws the same pixels as
// everywhere, and saves on Escape; F6's commands get the environment the editor was given, whether or
// not the user chose SDL 2's software renderer.
struct DrawingCase {
    const char* name;
    unsigned long long addressLimit;       // RLIMIT_AS, bytes; 0: none
    unsigned long long dataLimit;          // RLIMIT_DATA, bytes; 0: none
    std::vector<std::string> environment;  // the user's, beside the runtime's
    const char* seenByCommands;            // what the stand-in mesh tool prints of the two hints
};

void PrintTo(const DrawingCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kNoHint = {"SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"};
const char* const kNoHintSeen = "software? no; framebuffer? no\n";

const DrawingCase kDrawingCases[] = {
    {"NoHintSet", kAddressLimit, 0, kNoHint, kNoHintSeen},
    {"RendererChosen",
     kAddressLimit,
     0,
     {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION"},
     "software? software; framebuffer? no\n"},
    // Where Mesa got far enough to crash itself (on a 15-core machine: its threads go with the cores).
    {"NoHintSetUnder1500MB", 1500ull << 20, 0, kNoHint, kNoHintSeen},
    // Mesa's thread stacks alone exceed a limit on data.
    {"NoHintSetUnderADataLimit", 0, 100ull << 20, kNoHint, kNoHintSeen},
};

class EditorOnSdl2UnderALimit : public EditorOutOfMemory, public ::testing::WithParamInterface<DrawingCase> {};

TEST_P(EditorOnSdl2UnderALimit, StartsDrawsAndSaves) {
    const DrawingCase& c = GetParam();
    const SdlRuntime& compat = kSdlRuntimes[1];
    writeWholeFile(work + "/meshel",
                   "#!/bin/sh\necho \"software? ${SDL_RENDER_DRIVER:-no}; framebuffer? "
                   "${SDL_FRAMEBUFFER_ACCELERATION:-no}\"\n");
    ASSERT_EQ(chmod((work + "/meshel").c_str(), 0755), 0);
    std::vector<std::string> environment = runtimeEnvironment(compat);
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());

    EditorSession editor(display);
    editor.limitAddressSpace(c.addressLimit);
    editor.limitData(c.dataLimit);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), environment));
    ASSERT_TRUE(runsOn(editor.pid(), compat));
    const Pixel points[] = {{400, 380}, {380, 250}, {430, 120}};
    SplineList document(1);
    for (Pixel p : points) {
        ASSERT_TRUE(editor.moveTo(p.px, p.py));
        ASSERT_TRUE(editor.click(1));
        document[0].push_back(pointAt(p));
    }
    const std::vector<std::uint32_t> frame = expectedFrame(document, {}, View{0, false, false, editor.pointerY()});
    Image shot;
    EXPECT_TRUE(editor.waitForFrame([&](const Image& s) { return sameFrame(s, frame); }, shot));
    ASSERT_TRUE(editor.key("F6", std::string("\nWrote `scaninfo.txt'\n") + c.seenByCommands +
                                     "`./meshel' wrote no new `sor.obj': nothing is copied to "
                                     "`../develop/glint/data'\n"));
    ASSERT_TRUE(editor.quitWithEscape());

    EXPECT_TRUE(editor.consoleIs("\n\n"));
    EXPECT_EQ(editor.errors(), "");
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText(document, {}));
}

INSTANTIATE_TEST_SUITE_P(, EditorOnSdl2UnderALimit, testing::ValuesIn(kDrawingCases),
                         [](const testing::TestParamInfo<DrawingCase>& info) { return info.param.name; });

}  // namespace
