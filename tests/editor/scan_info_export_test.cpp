// scan_info_export_test.cpp -- the scan-info file's exact bytes, and the F6 hand-off to the mesh tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editor_state.h"
#include "file_layer.h"
#include "save_file.h"
#include "scan_info_export.h"
#include "sor_curve.h"
#include "test_support.h"

namespace {

// Each test runs with "run" in a fresh scratch folder as the editor's working folder, beside the
// renderer's "develop/glint/data" folder that the copy command targets.
class ScanInfoTest : public ::testing::Test {
protected:
    void SetUp() override { editorState = EditorState{}; }
    void TearDown() override { editorState = EditorState{}; }

    static std::string fileText(const std::string& name) {
        std::string text;
        EXPECT_TRUE(readWholeFile(name, text)) << name;
        return text;
    }

    ScratchWorkingFolder work{ScratchWorkingFolder::Layout::Editor};
    const ScratchDir& dir = work.dir;
};

// A spline of constant radius between two heights: its curve gives that radius wherever it is defined.
ControlSpline constantRadius(double x, double low, double second, double secondToLast, double high) {
    return {{x, low}, {x, second}, {x, secondToLast}, {x, high}};
}

// The radius 1, 2, 3, 2, 1 at the heights 0 to 4 (the squares through the square-root option).
const ControlSpline kBulge = {{1, 0}, {4, 1}, {9, 2}, {4, 3}, {1, 4}};

struct ExportCase {
    const char* name;
    SplineList splines;
    ScanlineList scanlines;
    const char* file;
};

const double kJustBelowOne = std::nextafter(1.0, 0.0);
const double kJustAboveThree = std::nextafter(3.0, 4.0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const ExportCase kExportCases[] = {
    {"two splines cross, the one between does not",
     {constantRadius(0.25, 0, 0.4, 0.6, 1), constantRadius(0.3, 1, 1.2, 1.4, 1.6), constantRadius(0.4, 0, 0.2, 0.8, 1)},
     {0.5},
     "0.500000 2 0 0.250000 2 0.400000\n"},
    {"short splines count for the index",
     {{{0.1, 0}, {0.1, 1}}, kBulge},
     {1, 2, 3},
     "1.000000 1 1 4.000000\n2.000000 1 1 9.000000\n3.000000 1 1 4.000000\n"},
    {"heights written in ascending order",
     {constantRadius(0.5, 0, 0.05, 0.95, 1)},
     {0.5, 0.1, 0.3},
     "0.100000 1 0 0.500000\n0.300000 1 0 0.500000\n0.500000 1 0 0.500000\n"},
    {"the same height twice gives two lines",
     {constantRadius(0.5, 0, 0.05, 0.95, 1)},
     {0.3, 0.7, 0.3},
     "0.300000 1 0 0.500000\n0.300000 1 0 0.500000\n0.700000 1 0 0.500000\n"},
    {"second and second-to-last heights are inside, the next doubles outside",
     {kBulge},
     {kJustAboveThree, 3, 1, kJustBelowOne},
     "1.000000 1 0 4.000000\n3.000000 1 0 4.000000\n"},
    {"a scanline no spline reaches gives no line",
     {constantRadius(0.5, 0, 0.05, 0.95, 1)},
     {-0.5, 0.5, 2},
     "0.500000 1 0 0.500000\n"},
    {"every crossing spline is written",
     {constantRadius(0.1, 0, 0.1, 0.9, 1),
      constantRadius(0.2, 0, 0.1, 0.9, 1),
      {},
      constantRadius(0.3, 0, 0.1, 0.9, 1)},
     {0.5},
     "0.500000 3 0 0.100000 1 0.200000 3 0.300000\n"},
    {"negative height and the axis row",
     {constantRadius(0.5, -1, -0.9, 0.9, 1)},
     {-0.0, -0.5},
     "-0.500000 1 0 0.500000\n-0.000000 1 0 0.500000\n"},
    {"heights that are not numbers cross nothing",
     {constantRadius(0.5, 0, 0.05, 0.95, 1)},
     {kNaN, 0.5, kNaN, 0.3},
     "0.300000 1 0 0.500000\n0.500000 1 0 0.500000\n"},
    {"no scanlines", {kBulge}, {}, ""},
    {"no spline of four points", {{{0.1, 0}, {0.2, 1}, {0.3, 2}}, {}}, {0.5, 1, 1.5}, ""},
};

TEST_F(ScanInfoTest, WritesOneLinePerCrossedScanlineInAscendingHeight) {
    for (const ExportCase& c : kExportCases) {
        SCOPED_TRACE(c.name);
        editorState.splines = c.splines;
        editorState.scanlines = c.scanlines;
        testing::internal::CaptureStdout();
        writeScanInfo();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrote `scaninfo.txt'\n");
        EXPECT_EQ(fileText("scaninfo.txt"), c.file);
        // The document keeps its own order.
        ASSERT_EQ(editorState.scanlines.size(), c.scanlines.size());
        for (size_t i = 0; i < c.scanlines.size(); ++i)
            EXPECT_EQ(std::memcmp(&editorState.scanlines[i], &c.scanlines[i], sizeof(double)), 0) << i;
    }
}

TEST_F(ScanInfoTest, RadiusThatIsNotANumberIsWrittenAsSuch) {
    // A control point left of the axis has no square root.
    editorState.splines = {{{-0.1, 0}, {0.2, 0.1}, {0.2, 0.2}, {0.2, 0.3}}};
    editorState.scanlines = {0.15};
    testing::internal::CaptureStdout();
    writeScanInfo();
    testing::internal::GetCapturedStdout();
    std::string text = fileText("scaninfo.txt");
    EXPECT_TRUE(text == "0.150000 1 0 nan\n" || text == "0.150000 1 0 -nan\n") << text;
}

TEST_F(ScanInfoTest, WorkedExampleDocumentGivesItsFile) {
    writeWholeFile("kurvel.save", fileText(FIXTURES_DIR "/editor/worked_example.save"));
    loadDocument();
    testing::internal::CaptureStdout();
    writeScanInfo();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrote `scaninfo.txt'\n");
    EXPECT_EQ(fileText("scaninfo.txt"), fileText(FIXTURES_DIR "/editor/worked_example.scaninfo"));
}

TEST_F(ScanInfoTest, MeshHandOffRunsTheToolAndCopiesItsMesh) {
    // A stand-in mesh tool that makes its mesh out of the scan-info file it finds.
    writeWholeFile("meshel",
                   "#!/bin/sh\necho meshel read $(wc -l < scaninfo.txt) lines\n"
                   "{ echo mesh; cat scaninfo.txt; } > sor.obj\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2, 1};
    testing::internal::CaptureStdout();
    exportMesh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrote `scaninfo.txt'\nmeshel read 2 lines\n");
    EXPECT_EQ(fileText(dir.file("develop/glint/data/sor.obj")), "mesh\n1.000000 1 0 4.000000\n2.000000 1 0 9.000000\n");
}

TEST_F(ScanInfoTest, MeshHandOffWithoutTheToolCarriesOn) {
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    exportMesh();
    std::string complaints = testing::internal::GetCapturedStderr();
    // No mesh is made, so none is copied: the command processor's own report, then the editor's line.
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "\nWrote `scaninfo.txt'\n`./meshel' wrote no new `sor.obj': nothing is copied to `../develop/glint/data'\n");
    EXPECT_NE(complaints, "");
    EXPECT_EQ(fileText("scaninfo.txt"), "2.000000 1 0 9.000000\n");
    EXPECT_NE(access(dir.file("develop/glint/data/sor.obj").c_str(), F_OK), 0);
}

TEST_F(ScanInfoTest, MeshHandOffRunsBothCommandsEvenWhenTheFileCannotBeWritten) {
    ASSERT_EQ(mkdir("scaninfo.txt", 0755), 0);
    writeWholeFile("meshel", "#!/bin/sh\necho stale mesh > sor.obj\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    testing::internal::CaptureStdout();
    exportMesh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write to `scaninfo.txt'\n");
    EXPECT_EQ(fileText(dir.file("develop/glint/data/sor.obj")), "stale mesh\n");
}

// The copy runs only into a folder: into anything else cp would write a file in the renderer
// project's place. The mesh tool runs whatever the data folder is.
TEST_F(ScanInfoTest, MeshHandOffCopiesOnlyIntoAFolder) {
    struct Case {
        const char* name;
        std::function<void()> makeData;  // in place of the data folder, which the case removes first
        bool copies;
        const char* dataFile;              // what a file in the data folder's place holds afterwards
        std::set<std::string> glintAfter;  // the entries of the data folder's parent afterwards
    };
    const Case cases[] = {
        {"a folder", [] { ASSERT_EQ(mkdir("../develop/glint/data", 0755), 0); }, true, nullptr, {"data"}},
        {"a link to a folder",
         [] {
             ASSERT_EQ(mkdir("../develop/glint/real", 0755), 0);
             ASSERT_EQ(symlink("real", "../develop/glint/data"), 0);
         },
         true,
         nullptr,
         {"data", "real"}},
        {"missing", [] {}, false, nullptr, {}},
        {"a regular file",
         [] { writeWholeFile("../develop/glint/data", "an old mesh\n"); },
         false,
         "an old mesh\n",
         {"data"}},
        {"a dangling link",
         [] { ASSERT_EQ(symlink("nowhere", "../develop/glint/data"), 0); },
         false,
         nullptr,
         {"data"}},
    };
    writeWholeFile("meshel", "#!/bin/sh\n{ echo mesh; cat scaninfo.txt; } > sor.obj\necho meshel ran\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system("rm -rf ../develop/glint/data ../develop/glint/real sor.obj"), 0);
        c.makeData();
        testing::internal::CaptureStdout();
        exportMesh();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("\nWrote `scaninfo.txt'\nmeshel ran\n") +
                      (c.copies ? "" : "Cannot copy `sor.obj' to `../develop/glint/data': not a folder\n"));
        std::string copied;
        EXPECT_EQ(readWholeFile("../develop/glint/data/sor.obj", copied), c.copies);
        EXPECT_EQ(copied, c.copies ? "mesh\n2.000000 1 0 9.000000\n" : "");
        if (c.dataFile) {
            EXPECT_EQ(fileText("../develop/glint/data"), c.dataFile);
        }
        EXPECT_EQ(folderEntries(dir.file("develop/glint")), c.glintAfter);
    }
}

// Where the disk the copy would write to has no room for the new mesh, the copy is not run: it would
// empty the renderer's mesh and leave a piece of the new one. That disk is the data folder's, or, where
// the renderer's mesh is a link, the disk the link leads to.
TEST_F(ScanInfoTest, CopyIsNotRunWhereItsDiskHasNoRoomForTheMesh) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
    writeWholeFile("meshel", "#!/bin/sh\nhead -c 131072 /dev/zero > sor.obj\necho meshel ran\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    const std::string data = dir.file("develop/glint/data");
    const std::string small = dir.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "the renderer's mesh a link to a full disk" : "the data folder on a full disk");
        const std::string disk = throughLink ? small : data;
        ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        const std::string mesh = disk + "/sor.obj";
        writeWholeFile(mesh, "the renderer's mesh\n");
        if (throughLink) {
            ASSERT_EQ(symlink(mesh.c_str(), (data + "/sor.obj").c_str()), 0);
        }
        // A filler leaves less room than the new mesh needs.
        writeWholeFile(disk + "/filler", std::string(256 * 1024 - 64 * 1024, 'f'));
        testing::internal::CaptureStdout();
        exportMesh();
        const std::string output = testing::internal::GetCapturedStdout();
        std::string kept;
        const bool read = readWholeFile(mesh, kept);
        umount2(disk.c_str(), MNT_DETACH);
        if (throughLink) unlink((data + "/sor.obj").c_str());
        EXPECT_EQ(output,
                  "\nWrote `scaninfo.txt'\nmeshel ran\n"
                  "Cannot copy `sor.obj' to `../develop/glint/data': no room for it there\n");
        ASSERT_TRUE(read);
        EXPECT_TRUE(kept == "the renderer's mesh\n") << "the renderer's mesh is now " << kept.size() << " bytes";
    }
}

// The backup of the renderer's mesh never takes the room its copy needs: where it does not fit beside
// that mesh, it goes to the state folder, on another disk; where it fits nowhere, the copy is not run.
TEST_F(ScanInfoTest, BackupOfTheRenderersMeshNeverTakesTheCopysRoom) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
    writeWholeFile("meshel", "#!/bin/sh\nhead -c 8192 /dev/zero > sor.obj\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    const std::string data = dir.file("develop/glint/data");
    const std::string old(150 * 1024, 'o');
    writeWholeFile(dir.file("not-a-folder"), "");
    for (const bool anywhere : {true, false}) {
        SCOPED_TRACE(anywhere ? "room for the backup in the state folder" : "no room for a backup anywhere");
        ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        writeWholeFile(data + "/sor.obj", old);
        // Room for the new mesh, not for a copy of the old one beside it.
        writeWholeFile(data + "/filler", std::string(256 * 1024 - 150 * 1024 - 100 * 1024, 'f'));
        const std::string state = std::getenv("XDG_STATE_HOME"), temporary = std::getenv("TMPDIR");
        if (!anywhere) {
            ASSERT_EQ(setenv("XDG_STATE_HOME", dir.file("not-a-folder/state").c_str(), 1), 0);
            ASSERT_EQ(setenv("TMPDIR", dir.file("not-a-folder").c_str(), 1), 0);
        }
        testing::internal::CaptureStdout();
        exportMesh();
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
        ASSERT_EQ(setenv("TMPDIR", temporary.c_str(), 1), 0);
        std::string after;
        const bool read = readWholeFile(data + "/sor.obj", after);
        const std::vector<std::string> backups = findBackups("../develop/glint/data/sor.obj");
        umount2(data.c_str(), MNT_DETACH);
        EXPECT_EQ(output, std::string("\nWrote `scaninfo.txt'\n") +
                              (anywhere ? ""
                                        : "Cannot copy `sor.obj' to `../develop/glint/data': no backup of the old "
                                          "mesh can be made\n"));
        ASSERT_TRUE(read);
        EXPECT_TRUE(after == (anywhere ? std::string(8192, '\0') : old)) << after.size() << " bytes";
        EXPECT_TRUE(backups.empty());
    }
}

// A pipe or a terminal in the scan-info file's place is neither written nor handed to the mesh tool,
// which would wait on it for ever, and the editor with it; the mesh the tool did not write is not copied.
TEST_F(ScanInfoTest, ScanInfoIsWrittenOnlyAsARegularFile) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a pipe", [] { ASSERT_EQ(mkfifo("scaninfo.txt", 0644), 0); }},
        {"a link to a terminal", [] { ASSERT_EQ(symlink("/dev/tty", "scaninfo.txt"), 0); }},
    };
    writeWholeFile("meshel", "#!/bin/sh\necho meshel ran\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    writeWholeFile("sor.obj", "an older mesh\n");
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("scaninfo.txt");
        c.make();
        testing::internal::CaptureStdout();
        writeScanInfo();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot write to `scaninfo.txt'\n");
        testing::internal::CaptureStdout();
        exportMesh();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Cannot write to `scaninfo.txt'\nCannot run `./meshel': `scaninfo.txt' is not a regular file\n"
                  "`./meshel' wrote no new `sor.obj': nothing is copied to `../develop/glint/data'\n");
        EXPECT_NE(access(dir.file("develop/glint/data/sor.obj").c_str(), F_OK), 0);
        struct stat info {};
        ASSERT_EQ(lstat("scaninfo.txt", &info), 0);
        EXPECT_EQ(S_ISFIFO(info.st_mode), std::string(c.name) == "a pipe");
    }
}

}  // namespace

namespace {

const char* const kOldMesh = "the renderer's old mesh\n";
const char* const kNewMesh = "mesh\n2.000000 1 0 9.000000\n";
const char* const kNoNewMesh = "`./meshel' wrote no new `sor.obj': nothing is copied to `../develop/glint/data'\n";

// F6 copies only a sor.obj that its mesh tool wrote during this F6, whatever the tool's status; where
// it wrote none, the renderer keeps its own and a line after the tool's own says so.
TEST_F(ScanInfoTest, MeshHandOffCopiesOnlyAMeshTheToolJustWrote) {
    struct Case {
        const char* name;
        const char* tool;      // the mesh tool's script, run where an older sor.obj lies
        const char* toolSays;  // what it prints
        bool copies;
    };
    const Case cases[] = {
        {"a tool that refuses the scan-info file", "#!/bin/sh\necho 'Too much curves in scaninfo.txt'\nexit 2\n",
         "Too much curves in scaninfo.txt\n", false},
        {"a tool that writes nothing and ends well", "#!/bin/sh\n", "", false},
        {"a tool that removes the mesh", "#!/bin/sh\nrm sor.obj\n", "", false},
        {"a tool that writes the same bytes anew", "#!/bin/sh\ncp sor.obj new.obj && mv new.obj sor.obj\n", "", true},
        {"a tool that writes a mesh and then fails",
         "#!/bin/sh\n{ echo mesh; cat scaninfo.txt; } > sor.obj\necho failed\nexit 1\n", "failed\n", true},
    };
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile("meshel", c.tool);
        ASSERT_EQ(chmod("meshel", 0755), 0);
        writeWholeFile("sor.obj", kNewMesh);
        writeWholeFile("../develop/glint/data/sor.obj", kOldMesh);
        testing::internal::CaptureStdout();
        exportMesh();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("\nWrote `scaninfo.txt'\n") + c.toolSays + (c.copies ? "" : kNoNewMesh));
        EXPECT_EQ(fileText("../develop/glint/data/sor.obj"), c.copies ? kNewMesh : kOldMesh);
        EXPECT_TRUE(findBackups("../develop/glint/data/sor.obj").empty());
    }
}

// A copy that falls short (the command killed, a full disk, Ctrl+C) leaves the renderer its old mesh, or
// no part of a new one where it had none, and one line says so. A `cp` ahead in PATH stands in for the
// one that falls short; the editor's command stays the same.
TEST_F(ScanInfoTest, CopyThatFallsShortLeavesTheOldMeshOrNone) {
    struct Case {
        const char* name;
        const char* copy;   // the `cp` that runs
        const char* old;    // the renderer's mesh before, nullptr for none
        bool throughLink;   // the renderer's sor.obj is a link to a file elsewhere
        const char* line;   // the editor's line after it
        const char* after;  // the renderer's mesh after, nullptr for none
    };
    const char* const kCutShort = "#!/bin/sh\nhead -c 7 \"$1\" > \"$2/sor.obj\"\nkill -KILL $$\n";
    const char* const kBack = "`sor.obj' was not copied whole to `../develop/glint/data': the old mesh is back\n";
    const Case cases[] = {
        {"a whole copy", "#!/bin/sh\nexec /bin/cp \"$@\"\n", kOldMesh, false, "", kNewMesh},
        {"killed part way", kCutShort, kOldMesh, false, kBack, kOldMesh},
        {"killed part way, through a link", kCutShort, kOldMesh, true, kBack, kOldMesh},
        {"failing before it writes", "#!/bin/sh\nexit 1\n", kOldMesh, false, kBack, kOldMesh},
        {"emptying the mesh, then failing", "#!/bin/sh\n: > \"$2/sor.obj\"\nexit 1\n", kOldMesh, false, kBack,
         kOldMesh},
        {"killed part way, no old mesh", kCutShort, nullptr, false,
         "`sor.obj' was not copied whole to `../develop/glint/data': nothing of it is left there\n", nullptr},
    };
    writeWholeFile("meshel", "#!/bin/sh\n{ echo mesh; cat scaninfo.txt; } > sor.obj\n");
    ASSERT_EQ(chmod("meshel", 0755), 0);
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0755), 0);
    const std::string path = std::getenv("PATH");
    ASSERT_EQ(setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1), 0);
    editorState.splines = {kBulge};
    editorState.scanlines = {2};
    const std::string renderers = "../develop/glint/data/sor.obj";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(dir.file("bin/cp"), c.copy);
        ASSERT_EQ(chmod(dir.file("bin/cp").c_str(), 0755), 0);
        unlink(renderers.c_str());
        const std::string target = c.throughLink ? dir.file("elsewhere/sor.obj") : renderers;
        if (c.throughLink) {
            ASSERT_EQ(symlink(target.c_str(), renderers.c_str()), 0);
        }
        if (c.old) writeWholeFile(target, c.old);
        testing::internal::CaptureStdout();
        exportMesh();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("\nWrote `scaninfo.txt'\n") + c.line);
        std::string after;
        EXPECT_EQ(readWholeFile(target, after), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(after, c.after);
        }
        if (c.throughLink) {
            struct stat link {};
            ASSERT_EQ(lstat(renderers.c_str(), &link), 0);
            EXPECT_TRUE(S_ISLNK(link.st_mode));
        }
        EXPECT_TRUE(findBackups(renderers.c_str()).empty());
        EXPECT_TRUE(findBackups(target.c_str()).empty());
    }
    ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
}

// The export as the algorithm is written out, one scanline at a time: every spline's curve built anew
// and searched from its start for each height. The export walks each curve once instead; the file must
// be the same, byte for byte.
std::string scanInfoScanlineByScanline(const SplineList& splines, ScanlineList heights) {
    std::stable_sort(heights.begin(), heights.end(),
                     [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
    std::string text;
    char number[512];
    for (double h : heights) {
        std::string hits;
        unsigned count = 0;
        for (size_t k = 0; k < splines.size(); ++k) {
            if (splines[k].size() < 4) continue;
            const SorCurve curve = buildSorCurve(splines[k], true);
            if (!(h >= curve.knots[1] && h <= curve.knots[curve.segmentCount - 1])) continue;
            std::snprintf(number, sizeof number, " %d %lf", static_cast<int>(k), evaluateSorCurve(curve, h));
            hits += number;
            ++count;
        }
        if (count == 0) continue;
        std::snprintf(number, sizeof number, "%lf %u", h, count);
        text += number + hits + "\n";
    }
    return text;
}

// Random documents, with what a hand-edited save file can hold besides: heights out of order, equal
// heights, NaN heights and radii, -0.0 beside 0.0, splines too short to cross, scanlines outside every
// curve and on its knots.
TEST_F(ScanInfoTest, WalkingEachCurveOnceWritesTheSameBytesAsBuildingItPerScanline) {
    std::srand(20270103);
    const auto unit = [] { return std::rand() / (RAND_MAX + 1.0); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const bool unordered = round % 3 == 0;
        SplineList splines(1 + std::rand() % 4);
        for (ControlSpline& spline : splines) {
            const int points = std::rand() % 30;
            for (int i = 0; i < points; ++i) {
                double y = unordered ? unit() * 1.4 - 0.2 : i * (0.02 + 0.06 * unit());
                double x = 0.05 + 0.4 * unit();
                if (std::rand() % 40 == 0) y = kNaN;
                if (std::rand() % 40 == 0) x = kNaN;
                if (i > 0 && std::rand() % 10 == 0) y = spline.back().y;
                spline.push_back({x, y});
            }
        }
        ScanlineList scanlines;
        const int count = std::rand() % 120;
        for (int i = 0; i < count; ++i) {
            double h = unit() * 2.0 - 0.3;
            const int pick = std::rand() % 20;
            if (pick == 0) h = kNaN;
            if (pick == 1) h = 0.0;
            if (pick == 2) h = -0.0;
            if (pick == 3 && !splines[0].empty()) h = splines[0][std::rand() % splines[0].size()].y;
            if (pick == 4 && !scanlines.empty()) h = scanlines[std::rand() % scanlines.size()];
            scanlines.push_back(h);
        }
        editorState.splines = splines;
        editorState.scanlines = scanlines;
        testing::internal::CaptureStdout();
        writeScanInfo();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nWrote `scaninfo.txt'\n");
        EXPECT_EQ(fileText("scaninfo.txt"), scanInfoScanlineByScanline(splines, scanlines));
    }
}

}  // namespace
