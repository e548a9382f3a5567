// busy_input_test.cpp -- the real editor kept busy by F6 while the user goes on: hundreds of motions, then
// the button's release and Escape. SDL 1.2 keeps 128 events; none of the release, the key or the motions
// before them may be lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "editor_state.h"
#include "sdl_runtime.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// A mesh tool that keeps F6 waiting until the test lets it go (bounded, so that nothing waits for ever).
const char kWaitingMeshTool[] =
    "#!/bin/sh\n"
    ": > started\n"
    "i=0\n"
    "while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";

class BusyEditor : public ::testing::TestWithParam<SdlRuntime> {};

// A point held at (470, 270), F6 started, 300 motions ending 60 pixels right and up, the release and
// Escape, all while the mesh tool runs; then the tool ends. The point is saved where it was let go.
TEST_P(BusyEditor, LosesNoReleaseOrKeyWhileF6Works) {
    ScratchDir scratch;
    VirtualDisplay display;
    ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
    const std::string work = scratch.file("editor");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    // One point at world (0.5, 0.5), pixel (470, 270).
    writeWholeFile(work + "/kurvel.save", "1\n1\n0.500000 0.500000\n0\n");
    writeWholeFile(work + "/meshel", kWaitingMeshTool);
    ASSERT_EQ(chmod((work + "/meshel").c_str(), 0755), 0);

    EditorSession editor(display);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), runtimeEnvironment(GetParam())));
    ASSERT_TRUE(editor.moveTo(470, 270));
    const auto xdotool = [&](const std::vector<std::string>& arguments) {
        return runOnDisplay(display, "xdotool", arguments).exitStatus == 0;
    };
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    ASSERT_TRUE(xdotool({"key", "F6"}));
    ASSERT_TRUE(pollUntil([&] { return access((work + "/started").c_str(), F_OK) == 0; }))
        << "the mesh tool did not start" << editor.console();
    // Back and forth across the window, one xdotool for all of them, ending at (530, 210).
    std::vector<std::string> moves;
    for (int k = 0; k < 300; ++k) {
        const int step = k % 40 < 20 ? k % 40 : 40 - k % 40;
        for (const std::string& word : {std::string("mousemove"), std::string("--window"), editor.window(),
                                        std::to_string(400 + 5 * step), std::to_string(300 - 3 * step)})
            moves.push_back(word);
    }
    for (const std::string& word :
         {std::string("mousemove"), std::string("--window"), editor.window(), std::string("530"), std::string("210"),
          std::string("mouseup"), std::string("1"), std::string("key"), std::string("Escape")})
        moves.push_back(word);
    ASSERT_TRUE(xdotool(moves));
    writeWholeFile(work + "/go", "");

    int status = -1;
    ASSERT_TRUE(editor.waitForExit(status)) << "the release or Escape was lost";
    EXPECT_EQ(status, 0);
    // The point moved with the mouse from (470, 270) to (530, 210): (0.7, 0.7), and no further.
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, "1\n1\n0.700000 0.700000\n0\n");
    EXPECT_NE(editor.console().find(readoutFor(530, 210)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, BusyEditor, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

}  // namespace
