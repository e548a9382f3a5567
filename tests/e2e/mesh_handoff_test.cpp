// mesh_handoff_test.cpp -- F6 in the real editor with the real mesh tool linked into its folder, as
// `make run` and the README's one `ln -s` step set it up: the mesh lands in the renderer's data folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A pipe where F6's copy reads or writes (sor.obj in the editor's folder, or in the data folder: the
// renderer's own, or one someone else planted) must not freeze the editor inside the copy: a SIGTERM
// then still ends it with the document saved, as on Escape.
TEST(MeshHandOff, APipeInTheCopysWayNeverFreezesTheEditor) {
    struct Case {
        const char* name;
        const char* pipe;  // under the scratch folder
    };
    const Case cases[] = {{"sor.obj in the data folder", "develop/glint/data/sor.obj"},
                          {"sor.obj in the editor's folder", "editor/sor.obj"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        VirtualDisplay display;
        ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
        const std::string work = scratch.file("editor");
        for (const char* folder : {"editor", "develop", "develop/glint", "develop/glint/data"})
            ASSERT_EQ(mkdir(scratch.file(folder).c_str(), 0755), 0) << folder;
        std::string document;
        ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", document));
        // One blank line more than the editor writes: any save shows.
        writeWholeFile(work + "/kurvel.save", document + "\n");
        ASSERT_EQ(symlink(MESHEL_BINARY, (work + "/meshel").c_str()), 0);
        const std::string pipe = scratch.file(c.pipe);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);

        EditorSession editor(display);
        ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
        ASSERT_TRUE(editor.finalKey("F6"));
        // The copy is refused in one line; an editor frozen in the copy never prints it.
        EXPECT_TRUE(pollUntil([&] { return editor.console().find("is not a regular file") != std::string::npos; }));
        kill(editor.pid(), SIGTERM);
        int waitStatus = 0;
        const bool ended = editor.waitForEnd(waitStatus);
        // Whatever happened, the copy is let go: a reader and a writer come and go on the pipe.
        int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) close(fd);
        if (!ended) {
            ADD_FAILURE() << "the editor did not end on SIGTERM after F6";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
        std::string saved;
        ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
        EXPECT_EQ(saved, document) << "the document was not saved";
    }
}

}  // namespace
