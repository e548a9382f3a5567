// mesh_handoff_test.cpp -- F6 in the real editor with the real mesh tool linked into its folder, as
// `make run` and the README's one `ln -s` step set it up: the mesh lands in the renderer's data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.h"
#include "window_harness.h"

namespace {

TEST(MeshHandOff, F6DeliversWhatMeshelWritesForTheScanInfo) {
    ScratchDir scratch;
    VirtualDisplay display;
    ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
    const std::string work = scratch.file("editor");
    for (const char* folder : {"editor", "develop", "develop/glint", "develop/glint/data"})
        ASSERT_EQ(mkdir(scratch.file(folder).c_str(), 0755), 0) << folder;
    std::string document;
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", document));
    writeWholeFile(work + "/kurvel.save", document);
    ASSERT_EQ(symlink(MESHEL_BINARY, (work + "/meshel").c_str()), 0);

    EditorSession editor(display);
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
    // The mesh tool and the copy run before the editor handles the next event; the tool says nothing.
    ASSERT_TRUE(editor.key("F6", "\nWrote `scaninfo.txt'\n"));

    std::string scanInfo, exampleScanInfo;
    ASSERT_TRUE(readWholeFile(work + "/scaninfo.txt", scanInfo));
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/scaninfo.txt", exampleScanInfo));
    EXPECT_EQ(scanInfo, exampleScanInfo);
    std::string delivered;
    ASSERT_TRUE(readWholeFile(scratch.file("develop/glint/data/sor.obj"), delivered)) << "sor.obj was not copied";

    // The same tool run by hand on the same scan-info file.
    ScratchDir byHand;
    writeWholeFile(byHand.file("scaninfo.txt"), scanInfo);
    ProcessResult run = runProcess(MESHEL_BINARY, {}, byHand.path);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::string expected;
    ASSERT_TRUE(readWholeFile(byHand.file("sor.obj"), expected));
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(delivered.rfind("# surface of revolution, 96 segments\n", 0), 0u);

    ASSERT_TRUE(editor.quitWithEscape());
    EXPECT_EQ(editor.errors(), "");
    EXPECT_TRUE(editor.consoleIs("\n\n"));
}

}  // namespace
