// mesh_handoff_test.cpp -- F6 in the real editor with the real mesh tool linked into its folder, as
// `make run` and the README's one `ln -s` step set it up: the mesh lands in the renderer's data folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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
    // Nothing of the hand-off is left beside the renderer's mesh.
    EXPECT_NE(access(scratch.file("develop/glint/data/sor.obj.kurvel-backup").c_str(), F_OK), 0);

    ASSERT_TRUE(editor.quitWithEscape());
    EXPECT_EQ(editor.errors(), "");
    EXPECT_TRUE(editor.consoleIs("\n\n"));
}

// After a good F6, F1 and a third spline across the scanlines: the real meshel refuses the scan-info
// file and leaves its old sor.obj. That old mesh would not match the document, so it is not copied: the
// renderer keeps the one it has, untouched, and a line after meshel's own says so.
TEST(MeshHandOff, AMeshTheToolRefusedToMakeIsNeverCopied) {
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
    ASSERT_TRUE(editor.key("F6", "\nWrote `scaninfo.txt'\n"));
    const std::string renderers = scratch.file("develop/glint/data/sor.obj");
    std::string delivered;
    ASSERT_TRUE(readWholeFile(renderers, delivered));
    struct stat before {};
    ASSERT_EQ(stat(renderers.c_str(), &before), 0);

    ASSERT_TRUE(editor.key("F1"));
    for (int row : {60, 160, 260, 360, 460}) {
        ASSERT_TRUE(editor.moveTo(560, row));
        ASSERT_TRUE(editor.click(1));
    }
    ASSERT_TRUE(editor.key("F6",
                           "\nWrote `scaninfo.txt'\nMore than two curves in `scaninfo.txt': `sor.obj' not written\n"
                           "`./meshel' wrote no new `sor.obj': nothing is copied to `../develop/glint/data'\n"));
    std::string after;
    ASSERT_TRUE(readWholeFile(renderers, after));
    EXPECT_EQ(after, delivered);
    struct stat now {};
    ASSERT_EQ(stat(renderers.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_TRUE(editor.quitWithEscape());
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

// The processes a process started, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::string list;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", list))
        return children;
    const char* next = list.c_str();
    char* end = nullptr;
    for (long child; (child = std::strtol(next, &end, 10)) > 0; next = end)
        children.push_back(static_cast<pid_t>(child));
    return children;
}

bool isCopyCommand(pid_t pid) {
    std::string line;
    return readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", line) &&
           line.rfind(std::string("cp\0", 3), 0) == 0;
}

// F6's cp: the command processor itself, or its child.
pid_t copyCommandOf(pid_t editor) {
    for (pid_t shell : childrenOf(editor)) {
        if (isCopyCommand(shell)) return shell;
        for (pid_t child : childrenOf(shell))
            if (isCopyCommand(child)) return child;
    }
    return -1;
}

// Gone, or a zombie that nobody reaps (the editor that started it is dead, and a container's first
// process may not reap).
bool hasEnded(pid_t pid) {
    std::string stat;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return true;
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

long long sizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// The mesh the interrupted copies start on: large enough for a copy to be caught part way.
constexpr long long kLargeMeshSize = 256ll << 20;

// A mesh tool in work that writes kLargeMeshSize bytes of lines to sor.obj.
void writeLargeMeshTool(const std::string& work) {
    writeWholeFile(work + "/meshel",
                   "#!/bin/sh\nyes 'v 1 2 3' | head -c " + std::to_string(kLargeMeshSize) + " > sor.obj\n");
    ASSERT_EQ(chmod((work + "/meshel").c_str(), 0755), 0);
}

// Waits until F6's cp has written past the first `already` bytes of the renderer's mesh and stops it
// there (SIGSTOP), short of the whole mesh.
void stopCopyPartWay(pid_t editor, const std::string& renderers, long long already, pid_t& copy) {
    ASSERT_TRUE(pollUntil([&] {
        copy = copyCommandOf(editor);
        if (copy <= 0 || sizeOf(renderers) <= already) return false;
        kill(copy, SIGSTOP);
        return true;
    })) << "the copy never started";
    ASSERT_LT(sizeOf(renderers), kLargeMeshSize) << "the copy was through before it could be stopped";
}

// A real cp interrupted part way through a large mesh: caught with part of the mesh written and stopped
// there, then ended the way a user's session ends it. The renderer's mesh is old or new, never a part,
// and one line tells.
TEST(MeshHandOff, ACopyInterruptedPartWayLeavesTheRendererItsOldMesh) {
    struct Case {
        const char* name;
        bool editorKilled;  // the editor itself is killed, and the copy then finishes
        bool hadOld;        // the renderer had a mesh (else none: nothing of the new one may stay)
        std::function<void(pid_t editor, pid_t copy)> interrupt;
    };
    const Case cases[] = {
        {"Ctrl+C: SIGINT to the editor's process group", false, true,
         [](pid_t editor, pid_t) { kill(-editor, SIGINT); }},
        {"the terminal closed: SIGHUP to the process group", false, true,
         [](pid_t editor, pid_t) { kill(-editor, SIGHUP); }},
        {"the copy command killed", false, true, [](pid_t, pid_t copy) { kill(copy, SIGKILL); }},
        {"the editor killed: its backup is named at the next start", true, true,
         [](pid_t editor, pid_t) { kill(editor, SIGKILL); }},
        {"Ctrl+C where the renderer had none", false, false, [](pid_t editor, pid_t) { kill(-editor, SIGINT); }},
        {"the copy command killed where the renderer had none", false, false,
         [](pid_t, pid_t copy) { kill(copy, SIGKILL); }},
    };
    const std::string oldMesh = "the renderer's old mesh\n";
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
        // One blank line more than the editor writes: a save shows.
        writeWholeFile(work + "/kurvel.save", document + "\n");
        ASSERT_NO_FATAL_FAILURE(writeLargeMeshTool(work));
        const std::string renderers = scratch.file("develop/glint/data/sor.obj");
        if (c.hadOld) writeWholeFile(renderers, oldMesh);

        // A session of its own, as a terminal gives the editor a process group of its own.
        EditorSession editor(display);
        ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), {}, findProgram("setsid")));
        ASSERT_TRUE(editor.finalKey("F6"));
        pid_t copy = -1;
        ASSERT_NO_FATAL_FAILURE(
            stopCopyPartWay(editor.pid(), renderers, static_cast<long long>(c.hadOld ? oldMesh.size() : 0), copy));
        c.interrupt(editor.pid(), copy);
        kill(copy, SIGCONT);

        if (c.editorKilled) {
            int waitStatus = 0;
            ASSERT_TRUE(editor.waitForEnd(waitStatus));
            EXPECT_TRUE(pollUntil([&] { return hasEnded(copy); })) << "the copy never ended";
            const std::string backup = renderers + ".kurvel-backup";
            std::string kept;
            ASSERT_TRUE(readWholeFile(backup, kept)) << "no backup of the renderer's mesh";
            EXPECT_EQ(kept, oldMesh);
            EditorSession again(display);
            ASSERT_TRUE(again.start(KURVEL_BINARY, work, scratch.file("again.txt")));
            EXPECT_NE(again.console().find("Left by an earlier run: `../develop/glint/data/sor.obj.kurvel-backup'\n"),
                      std::string::npos)
                << again.console();
            ASSERT_TRUE(again.quitWithEscape());
            continue;
        }
        const std::string line =
            c.hadOld ? "`sor.obj' was not copied whole to `../develop/glint/data': the old mesh is back\n"
                     : "`sor.obj' was not copied whole to `../develop/glint/data': nothing of it is "
                       "left there\n";
        EXPECT_TRUE(pollUntil([&] { return editor.console().find(line) != std::string::npos; })) << editor.console();
        std::string after;
        if (c.hadOld) {
            ASSERT_TRUE(readWholeFile(renderers, after));
            EXPECT_TRUE(after == oldMesh) << "the renderer's mesh is " << after.size() << " bytes";
        } else {
            EXPECT_NE(access(renderers.c_str(), F_OK), 0) << "a part of the new mesh is left";
        }
        EXPECT_NE(access((renderers + ".kurvel-backup").c_str(), F_OK), 0);
        // Whatever ends it next, the document is saved.
        kill(editor.pid(), SIGTERM);
        int waitStatus = 0;
        ASSERT_TRUE(editor.waitForEnd(waitStatus));
        std::string saved;
        ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
        EXPECT_EQ(saved, document) << "the document was not saved";
    }
}

// Another process (the renderer's own build, a second editor's F6) puts its mesh in the renderer's place
// while F6's copy runs. The copy then falls short of the renderer's sor.obj, but what is there now was
// never the copy's to take back: it is left as it is, and one line says so.
TEST(MeshHandOff, AMeshAnotherProcessPutInPlaceDuringTheCopyIsLeftAsItIs) {
    struct Case {
        const char* name;
        bool hadOld;      // the renderer had a mesh before the copy
        bool copyKilled;  // the copy is killed after the swap, rather than let finish
    };
    const Case cases[] = {
        {"over the old mesh, the copy let finish", true, false},
        {"over the old mesh, the copy killed", true, true},
        {"where there was none, the copy let finish", false, false},
        {"where there was none, the copy killed", false, true},
    };
    const std::string oldMesh = "the renderer's old mesh\n";
    const std::string theirs = "another process's mesh\n";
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
        writeWholeFile(work + "/kurvel.save", document);
        ASSERT_NO_FATAL_FAILURE(writeLargeMeshTool(work));
        const std::string renderers = scratch.file("develop/glint/data/sor.obj");
        if (c.hadOld) writeWholeFile(renderers, oldMesh);

        EditorSession editor(display);
        ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt")));
        ASSERT_TRUE(editor.finalKey("F6"));
        pid_t copy = -1;
        ASSERT_NO_FATAL_FAILURE(
            stopCopyPartWay(editor.pid(), renderers, static_cast<long long>(c.hadOld ? oldMesh.size() : 0), copy));
        // Their mesh arrives whole, by a rename, as a careful writer puts a file in place.
        const std::string staged = scratch.file("develop/glint/data/.theirs");
        writeWholeFile(staged, theirs);
        ASSERT_EQ(rename(staged.c_str(), renderers.c_str()), 0);
        kill(copy, c.copyKilled ? SIGKILL : SIGCONT);
        if (c.copyKilled) kill(copy, SIGCONT);

        EXPECT_TRUE(pollUntil([&] {
            return editor.console().find(
                       "`sor.obj' was not copied to `../develop/glint/data': another file took "
                       "its place meanwhile, and is left as it is\n") != std::string::npos;
        })) << editor.console();
        std::string after;
        ASSERT_TRUE(readWholeFile(renderers, after));
        EXPECT_TRUE(after == theirs) << "the renderer's mesh is " << after.size() << " bytes";
        EXPECT_NE(access((renderers + ".kurvel-backup").c_str(), F_OK), 0);
        ASSERT_TRUE(editor.quitWithEscape());
    }
}

// The editor and its copy killed together part way (a session's processes killed at once, a machine that
// goes down): the renderer's mesh is left in part, and the next start names what tells its old state, a
// backup of the old mesh, or an empty one where there was none.
TEST(MeshHandOff, ACopyKilledWithTheEditorIsNamedAtTheNextStart) {
    struct Case {
        const char* name;
        const char* oldMesh;  // nullptr: the renderer has none
    };
    const Case cases[] = {
        {"over the renderer's old mesh", "the renderer's old mesh\n"},
        {"where the renderer had none", nullptr},
    };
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
        writeWholeFile(work + "/kurvel.save", document);
        ASSERT_NO_FATAL_FAILURE(writeLargeMeshTool(work));
        const std::string renderers = scratch.file("develop/glint/data/sor.obj");
        const std::string oldMesh = c.oldMesh ? c.oldMesh : "";
        if (c.oldMesh) writeWholeFile(renderers, oldMesh);

        EditorSession editor(display);
        ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), {}, findProgram("setsid")));
        ASSERT_TRUE(editor.finalKey("F6"));
        pid_t copy = -1;
        ASSERT_NO_FATAL_FAILURE(stopCopyPartWay(editor.pid(), renderers, static_cast<long long>(oldMesh.size()), copy));
        kill(-editor.pid(), SIGKILL);
        int waitStatus = 0;
        ASSERT_TRUE(editor.waitForEnd(waitStatus));
        EXPECT_TRUE(pollUntil([&] { return hasEnded(copy); })) << "the copy never ended";
        ASSERT_LT(sizeOf(renderers), kLargeMeshSize);

        std::string kept;
        ASSERT_TRUE(readWholeFile(renderers + ".kurvel-backup", kept)) << "nothing tells the renderer's old mesh";
        EXPECT_EQ(kept, oldMesh);
        EditorSession again(display);
        ASSERT_TRUE(again.start(KURVEL_BINARY, work, scratch.file("again.txt")));
        EXPECT_NE(again.console().find("Left by an earlier run: `../develop/glint/data/sor.obj.kurvel-backup'\n"),
                  std::string::npos)
            << again.console();
        ASSERT_TRUE(again.quitWithEscape());
    }
}

}  // namespace
