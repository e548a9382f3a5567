// save_file_test.cpp -- the save file: exact bytes written, documents read back, damaged files kept aside.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "editor_state.h"
#include "document_text.h"
#include "save_file.h"
#include "test_support.h"

namespace {

// Each test runs in a fresh scratch folder as the editor's working folder, from the start state.
class SaveFileTest : public ::testing::Test {
protected:
    // loadDocument and saveDocument work on the one global editorState, so it is reset before and
    // after each test; otherwise a document left by one test would be the start state of the next.
    void SetUp() override { editorState = EditorState{}; }
    void TearDown() override { editorState = EditorState{}; }

    // Standard output of one call.
    template <typename Call>
    static std::string outputOf(Call call) {
        // Everything printed between these two calls is collected. Google Test allows one stdout
        // capture at a time, so `call` must not itself go through outputOf.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // A file that cannot be read is a non-fatal failure with its name in the message; the caller
    // then goes on with whatever text is there.
    static std::string fileText(const char* name) {
        std::string text;
        EXPECT_TRUE(readWholeFile(name, text)) << name;
        return text;
    }

    // What the document looks like once saved: the form the expectations below are written in.
    std::string savedDocument() {
        // The save must print nothing. It also replaces kurvel.save, so a test that still needs
        // the loaded file's own bytes has to read them before calling this.
        EXPECT_EQ(outputOf(saveDocument), "");
        return fileText("kurvel.save");
    }

    // A member rather than a local: it is built before SetUp runs and destroyed after TearDown, so
    // the whole test body runs inside the scratch folder.
    ScratchWorkingFolder work;
};

TEST_F(SaveFileTest, WritesTheDocumentInItsExactForm) {
    // Read from the top: 1 spline, 2 points in it, one "x y" line for each point, then 0
    // scanlines. The counts are what tells a reader where each list ends.
    editorState.splines = {{{0.1, 0.2}, {0.3, 0.4}}};
    EXPECT_EQ(savedDocument(), "1\n2\n0.100000 0.200000\n0.300000 0.400000\n0\n");

    // The rounding and sign cases: 1/300 becomes 0.003333, -59/300 = -0.19666... rounds to
    // -0.196667, 1e7 is written without an exponent, and -0.0 keeps its sign. The empty spline in
    // the middle is a lone count of 0.
    editorState.splines = {{{1.0 / 300, -59.0 / 300}}, {}, {{-0.5, 1e7}}};
    editorState.scanlines = {0.5, -0.0, 2.0 / 3};
    EXPECT_EQ(savedDocument(),
              "3\n1\n0.003333 -0.196667\n0\n1\n-0.500000 10000000.000000\n3\n0.500000\n-0.000000\n0.666667\n");
}

TEST_F(SaveFileTest, StartWithoutASaveFileIsSilentAndSavesOneEmptySpline) {
    // Both switches are set to the opposite of what is expected after loading, so the checks below
    // show that loadDocument resets them even when there is no file to read.
    editorState.mirror = true;
    editorState.lineMode = true;
    EXPECT_EQ(outputOf(loadDocument), "");
    ASSERT_EQ(editorState.splines.size(), 1u);
    EXPECT_TRUE(editorState.splines[0].empty());
    EXPECT_TRUE(editorState.scanlines.empty());
    EXPECT_EQ(editorState.currentSpline, 0);
    EXPECT_FALSE(editorState.mirror);
    EXPECT_FALSE(editorState.lineMode);
    EXPECT_EQ(savedDocument(), "1\n0\n0\n");
}

TEST_F(SaveFileTest, SpecialFileAsSaveFileStartsEmptyAndIsNeverWrittenInto) {
    // Nothing here may hang the start (a pipe without a writer) or read without end (/dev/zero).
    struct Special {
        const char* name;
        // Runs with the case's own scratch folder as the working folder. It returns void because
        // ASSERT_ macros need that; a failed one leaves only the lambda, and the loop carries on
        // with the failure recorded.
        std::function<void()> make;
    };
    const Special specials[] = {
        {"folder", [] { ASSERT_EQ(mkdir("kurvel.save", 0755), 0); }},
        {"pipe", [] { ASSERT_EQ(mkfifo("kurvel.save", 0644), 0); }},
        {"link to /dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", "kurvel.save"), 0); }},
        {"link to a folder", [] { ASSERT_EQ(symlink("/", "kurvel.save"), 0); }},
    };
    for (const Special& special : specials) {
        SCOPED_TRACE(special.name);
        ScratchWorkingFolder folder;
        editorState = EditorState{};
        special.make();
        EXPECT_EQ(outputOf(loadDocument), "Not a regular file: `kurvel.save', starting with an empty document\n");
        ASSERT_EQ(editorState.splines.size(), 1u);
        EXPECT_TRUE(editorState.splines[0].empty());
        editorState.splines[0].push_back({0.5, 0.25});
        EXPECT_EQ(outputOf(saveDocument),
                  "Cannot write to `kurvel.save'\nSaved the edits to `kurvel.save.unsaved' instead\n");
        EXPECT_EQ(fileText("kurvel.save.unsaved"), "1\n1\n0.500000 0.250000\n0\n");
        // A special file is refused, not treated as damaged, so no copy of it is made.
        EXPECT_NE(access("kurvel.save.damaged", F_OK), 0);
    }
}

// Files that load as they stand: the document, written back, is `saved`.
struct ReadCase {
    const char* name;
    const char* file;
    const char* saved;
};

const ReadCase kReadCases[] = {
    {"empty spline between two full ones",
     "3\n2\n0.100000 0.200000\n0.300000 0.400000\n0\n1\n-0.250000 0.500000\n2\n0.500000\n-0.250000\n",
     "3\n2\n0.100000 0.200000\n0.300000 0.400000\n0\n1\n-0.250000 0.500000\n2\n0.500000\n-0.250000\n"},
    {"CR LF line ends", "2\r\n1\r\n0.100000 0.200000\r\n0\r\n1\r\n0.500000\r\n",
     "2\n1\n0.100000 0.200000\n0\n1\n0.500000\n"},
    {"tabs, blanks and no line structure", "2\t1 0.1\t\t0.2   0\n\n1 \t0.5",
     "2\n1\n0.100000 0.200000\n0\n1\n0.500000\n"},
    {"points out of height order stay in file order", "1\n3\n0.1 0.9\n0.2 0.1\n0.3 0.5\n0\n",
     "1\n3\n0.100000 0.900000\n0.200000 0.100000\n0.300000 0.500000\n0\n"},
    {"no splines but scanlines", "0\n2\n0.5\n0.1\n", "1\n0\n2\n0.500000\n0.100000\n"},
    {"values the editor itself can write", "1\n2\nnan -inf\n1e20 -0.000000\n1\ninf\n",
     "1\n2\nnan -inf\n100000000000000000000.000000 -0.000000\n1\ninf\n"},
    {"hexadecimal value and signed count", "+1\n1\n0x1p-2 -0x1.8p1\n0\n", "1\n1\n0.250000 -3.000000\n0\n"},
    {"white space of every kind after the document", "1\n0\n1\n0.5\n \t\r\n\v\f\n\n", "1\n0\n1\n0.500000\n"},
    // A number ends where strtod ends it; the next one starts right there, without white space.
    {"a sign inside a number starts the next one", "1\n1\n1-2\n2\n0.5+0.25\n",
     "1\n1\n1.000000 -2.000000\n2\n0.500000\n0.250000\n"},
    {"a second point starts the next number", "1\n1\n1.5.25\n0\n", "1\n1\n1.500000 0.250000\n0\n"},
    {"inf right before infinity", "1\n1\ninfinfinity\n0\n", "1\n1\ninf inf\n0\n"},
    {"nan with a payload, any case", "1\n1\nNAN(0x7ff) -nan(abc_1)\n1\nnan()\n", "1\n1\nnan -nan\n1\nnan\n"},
    {"hexadecimal with a point first and no exponent", "1\n1\n0x.8p1 0X1.8\n0\n", "1\n1\n1.000000 1.500000\n0\n"},
};

TEST_F(SaveFileTest, ReadsWellFormedFilesAsTheyStand) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the document is cleared and kurvel.save rewritten each
        // time; the file left there is the one the previous case saved.
        editorState = EditorState{};
        writeWholeFile("kurvel.save", c.file);
        EXPECT_EQ(outputOf(loadDocument), "");
        // No copy may be set aside for a readable file, however oddly it is laid out.
        EXPECT_NE(access("kurvel.save.damaged", F_OK), 0);
        EXPECT_EQ(savedDocument(), c.saved);
    }
}

TEST_F(SaveFileTest, CrLfTwinOfEveryReadableFileSavesWhatItsLfTwinSaves) {
    // A save file written on Windows ends its lines with CR LF; the Linux editor reads the same document.
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        std::string crlf;
        // Puts a CR before each LF and copies the other characters. The table's own CR LF case
        // becomes "\r\r\n", which must still count as plain white space. The loop stops at the
        // terminating NUL, so a case in this table cannot contain one.
        for (const char* p = c.file; *p; ++p) crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        editorState = EditorState{};
        writeWholeFile("kurvel.save", crlf);
        EXPECT_EQ(outputOf(loadDocument), "");
        EXPECT_NE(access("kurvel.save.damaged", F_OK), 0);
        EXPECT_EQ(savedDocument(), c.saved);
    }
}

TEST_F(SaveFileTest, AfterLoadingSplineZeroIsCurrentAndNothingIsDragged) {
    writeWholeFile("kurvel.save", "3\n0\n0\n1\n0.1 0.2\n0\n");
    // Spline 2 and its point 0 exist in the file just written, so these indexes would still be in
    // range after loading. The values checked below therefore show a real reset, not a correction
    // of indexes that no longer fit.
    editorState.currentSpline = 2;
    editorState.dragSpline = 2;
    editorState.dragPoint = 0;
    loadDocument();
    EXPECT_EQ(editorState.splines.size(), 3u);
    EXPECT_EQ(editorState.currentSpline, 0);
    EXPECT_EQ(editorState.dragSpline, -1);
    EXPECT_EQ(editorState.dragPoint, -1);
}

TEST_F(SaveFileTest, EveryPixelComesBackOnTheSamePixel) {
    // One spline visits every column, another every row; the scanlines sit on every row.
    ControlSpline columns, rows;
    for (int px = 0; px < kScreenWidth; ++px) {
        ControlPoint point;
        // The row is worked out from the column, so the checking loop can compute the expected
        // pixel again instead of keeping a list. The factor 7 spreads the points over different
        // rows.
        screenToWorld(px, (px * 7) % kScreenHeight, point.x, point.y);
        columns.push_back(point);
    }
    for (int py = 0; py < kScreenHeight; ++py) {
        ControlPoint point;
        // The same scheme with rows and columns exchanged; each row's height is stored as a
        // scanline too, so all three lists go through the file.
        screenToWorld((py * 13) % kScreenWidth, py, point.x, point.y);
        rows.push_back(point);
        editorState.scanlines.push_back(point.y);
    }
    editorState.splines = {columns, rows};
    // Called for its write and its check that saving is silent; the text is not needed. Six
    // decimals can move a coordinate by up to 0.0000005, so the test compares pixels afterwards,
    // not doubles.
    savedDocument();
    // Clearing the state first makes sure that what is checked below came from the file.
    editorState = EditorState{};
    loadDocument();

    ASSERT_EQ(editorState.splines.size(), 2u);
    // The sizes are asserted, not just expected, because the loops below index these lists without
    // a bounds check.
    ASSERT_EQ(editorState.splines[0].size(), static_cast<size_t>(kScreenWidth));
    ASSERT_EQ(editorState.splines[1].size(), static_cast<size_t>(kScreenHeight));
    ASSERT_EQ(editorState.scanlines.size(), static_cast<size_t>(kScreenHeight));
    for (int px = 0; px < kScreenWidth; ++px) {
        const ControlPoint& point = editorState.splines[0][px];
        EXPECT_EQ(worldToScreenX(point.x), px);
        EXPECT_EQ(worldToScreenY(point.y), (px * 7) % kScreenHeight);
    }
    for (int py = 0; py < kScreenHeight; ++py) {
        const ControlPoint& point = editorState.splines[1][py];
        EXPECT_EQ(worldToScreenX(point.x), (py * 13) % kScreenWidth);
        EXPECT_EQ(worldToScreenY(point.y), py);
        EXPECT_EQ(worldToScreenY(editorState.scanlines[py]), py);
    }
}

// Damaged files: the document keeps what was read before the damage (shown as it saves), and the
// file's bytes are kept in the first free one of "kurvel.save.damaged", ".1" ... ".100".
struct DamageCase {
    const char* name;
    // A std::string rather than a C string, because one case holds a NUL byte in the middle; that
    // case passes its length of 16 explicitly, since the text would otherwise end at the NUL.
    std::string file;
    const char* saved;
};

const DamageCase kDamageCases[] = {
    {"empty file", "", "1\n0\n0\n"},
    {"only white space", " \r\n\t\n", "1\n0\n0\n"},
    {"nothing but the spline count", "1", "1\n0\n0\n"},
    {"cut short before a spline's count", "2\n1\n0.1 0.2\n", "1\n1\n0.100000 0.200000\n0\n"},
    {"cut short between points", "1\n3\n0.1 0.2\n", "1\n1\n0.100000 0.200000\n0\n"},
    {"cut short inside a point", "1\n3\n0.1 0.2\n0.3", "1\n1\n0.100000 0.200000\n0\n"},
    {"cut short before the scanline count", "2\n0\n1\n0.1 0.2\n", "2\n0\n1\n0.100000 0.200000\n0\n"},
    {"cut short in the scanlines", "1\n0\n3\n0.5\n0.25\n", "1\n0\n2\n0.500000\n0.250000\n"},
    {"text for the spline count", "splines\n1\n0\n0\n", "1\n0\n0\n"},
    {"text for a spline's count", "2\n0\nmany\n0.1 0.2\n0\n", "1\n0\n0\n"},
    {"text for an x", "1\n2\n0.1 0.2\nx 0.4\n0\n", "1\n1\n0.100000 0.200000\n0\n"},
    {"text for a y", "1\n2\n0.1 0.2\n0.3 y\n0\n", "1\n1\n0.100000 0.200000\n0\n"},
    {"text for the scanline count", "1\n0\nlines\n0.5\n", "1\n0\n0\n"},
    {"text for a height", "1\n0\n2\n0.5\nhigh\n", "1\n0\n1\n0.500000\n"},
    {"a NUL byte for a height", std::string("1\n0\n2\n0.5\n\0 0.7\n", 16), "1\n0\n1\n0.500000\n"},
    {"negative spline count", "-1\n0\n", "1\n0\n0\n"},
    {"negative point count", "2\n1\n0.1 0.2\n-3\n0.3 0.4\n0\n", "1\n1\n0.100000 0.200000\n0\n"},
    {"negative scanline count", "1\n0\n-2\n0.5\n", "1\n0\n0\n"},
    {"spline count just past the int range", "2147483648\n0\n0\n", "1\n0\n0\n"},
    {"point count of twenty digits", "2\n0\n99999999999999999999\n0.1 0.2\n0\n", "1\n0\n0\n"},
    {"scanline count far below the int range", "1\n0\n-99999999999999999999\n", "1\n0\n0\n"},
    {"huge spline count with few splines", "2147483647\n0\n1\n0.1 0.2\n", "2\n0\n1\n0.100000 0.200000\n0\n"},
    {"huge point count with few points", "1\n2147483647\n0.1 0.2\n0.3 0.4\n",
     "1\n2\n0.100000 0.200000\n0.300000 0.400000\n0\n"},
    {"huge scanline count with few heights", "1\n0\n2000000000\n0.5\n", "1\n0\n1\n0.500000\n"},
    // What strtod takes and what it leaves: the bytes it looked at but left are read again, and fail.
    {"an exponent mark without digits", "1\n2\n0.5 1e+ 2\n0\n", "1\n1\n0.500000 1.000000\n0\n"},
    {"a hexadecimal prefix without digits", "1\n2\n0.5 0x\n0.25\n", "1\n1\n0.500000 0.000000\n0\n"},
    {"infinity cut short", "1\n2\n0.5 infinit\n0\n", "1\n1\n0.500000 inf\n0\n"},
    {"nan with an unclosed payload", "1\n0\n2\nnan(12 0.5\n", "1\n0\n1\nnan\n"},
    {"a point alone", "1\n0\n1\n.\n", "1\n0\n0\n"},
    // Whatever stands after the document, it is kept aside with the file; the next save writes the
    // document as far as its counts go.
    {"an extra scanline whose count was not updated", "1\n0\n1\n0.5\n0.75\n", "1\n0\n1\n0.500000\n"},
    {"a note at the end", "1\n0\n1\n0.5\nthe goblet, second try\n", "1\n0\n1\n0.500000\n"},
    {"text right behind the last count", "1\n0\n0junk", "1\n0\n0\n"},
    {"two save files joined", "1\n1\n0.1 0.2\n0\n1\n1\n0.3 0.4\n1\n0.5\n", "1\n1\n0.100000 0.200000\n0\n"},
    // The third spline's count and points are read as the scanline count and heights; what is left over
    // tells that the counts are wrong.
    {"a third spline added by hand while the count says 2", "2\n1\n0.1 0.2\n1\n0.3 0.4\n2\n0.5 0.6\n0.7 0.8\n1\n0.25\n",
     "2\n1\n0.100000 0.200000\n1\n0.300000 0.400000\n2\n0.500000\n0.600000\n"},
    {"a Ctrl-Z byte after the document", "1\n0\n1\n0.5\n\x1a", "1\n0\n1\n0.500000\n"},
    {"a nan's unclosed payload at the very end", "1\n0\n1\nnan(7", "1\n0\n1\nnan\n"},
    {"a NUL byte after the document", std::string("1\n0\n0\n\0", 7), "1\n0\n0\n"},
};

TEST_F(SaveFileTest, DamagedFileKeepsWhatWasReadAndIsKeptAside) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        editorState = EditorState{};
        writeWholeFile("kurvel.save", c.file);
        // An older copy is never overwritten: the next free name takes the new one.
        writeWholeFile("kurvel.save.damaged", "an older copy\n");
        // Frees the name the previous case's copy took, so each case expects the same ".1". In the
        // first case there is nothing to remove and the failure is ignored.
        unlink("kurvel.save.damaged.1");
        EXPECT_EQ(outputOf(loadDocument), "Damaged save file `kurvel.save', kept as `kurvel.save.damaged.1'\n");
        // The copy must hold the file's own bytes, not the document as it would be saved; the
        // comparison covers the NUL byte case as well.
        EXPECT_EQ(fileText("kurvel.save.damaged.1"), c.file);
        EXPECT_EQ(fileText("kurvel.save.damaged"), "an older copy\n");
        EXPECT_FALSE(editorState.splines.empty());
        EXPECT_EQ(editorState.currentSpline, 0);
        // Once the copy exists, saving over the damaged file goes through without a message.
        EXPECT_EQ(savedDocument(), c.saved);
    }
}

TEST_F(SaveFileTest, DamagedCopyGetsTheOriginalsModeAndNeverFollowsALink) {
    writeWholeFile("victim", "the victim's bytes\n");
    // The link leads to an existing file, so writing through it would change "victim". Its name
    // has to count as taken, which sends the copy to ".1".
    ASSERT_EQ(symlink("victim", "kurvel.save.damaged"), 0);
    writeWholeFile("kurvel.save", "1\n1\n0.1 0.2\n");
    // The mode is set by chmod, which the umask does not affect, so the copy can be compared with
    // exactly 0640.
    ASSERT_EQ(chmod("kurvel.save", 0640), 0);
    EXPECT_EQ(outputOf(loadDocument), "Damaged save file `kurvel.save', kept as `kurvel.save.damaged.1'\n");
    EXPECT_EQ(fileText("victim"), "the victim's bytes\n");
    EXPECT_EQ(fileText("kurvel.save.damaged.1"), "1\n1\n0.1 0.2\n");
    struct stat info {};
    ASSERT_EQ(stat("kurvel.save.damaged.1", &info), 0);
    // The mask drops the file-type bits and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SaveFileTest, DamagedFileThatCannotBeKeptAsideIsNeverReplaced) {
    writeWholeFile("kurvel.save", "1\n1\n0.1 0.2\n");
    // Every name a copy could take is in use.
    ASSERT_EQ(mkdir("kurvel.save.damaged", 0755), 0);
    // With the plain name above, this takes all 101 names. Folders are used because a folder
    // cannot be opened for writing as a file.
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(mkdir(("kurvel.save.damaged." + std::to_string(i)).c_str(), 0755), 0);
    EXPECT_EQ(outputOf(loadDocument), "Cannot write to `kurvel.save.damaged'\n");
    ASSERT_EQ(editorState.splines.size(), 1u);
    EXPECT_EQ(editorState.splines[0].size(), 1u);
    EXPECT_EQ(outputOf(saveDocument),
              "Cannot write to `kurvel.save'\nSaved the edits to `kurvel.save.unsaved' instead\n");
    EXPECT_EQ(fileText("kurvel.save"), "1\n1\n0.1 0.2\n");
    EXPECT_EQ(fileText("kurvel.save.unsaved"), "1\n1\n0.100000 0.200000\n0\n");
}

TEST_F(SaveFileTest, StandInsTakeTheNextFreeNameAndSayWhenAllAreTaken) {
    ASSERT_EQ(mkdir("kurvel.save", 0755), 0);
    writeWholeFile("kurvel.save.unsaved", "earlier edits\n");
    loadDocument();
    EXPECT_EQ(outputOf(saveDocument),
              "Cannot write to `kurvel.save'\nSaved the edits to `kurvel.save.unsaved.1' instead\n");
    EXPECT_EQ(fileText("kurvel.save.unsaved"), "earlier edits\n");
    for (int i = 2; i <= 100; ++i) ASSERT_EQ(mkdir(("kurvel.save.unsaved." + std::to_string(i)).c_str(), 0755), 0);
    // With every name beside it taken, the stand-in goes to the user's state folder, named after the save
    // file's whole path.
    const std::string state = std::getenv("XDG_STATE_HOME");
    const std::string aside = state + "/kurvel/" + replaceAll(work.path, "/", "%") + "%kurvel.save.unsaved";
    EXPECT_EQ(outputOf(saveDocument), "Cannot write to `kurvel.save'\nSaved the edits to `" + aside + "' instead\n");
    EXPECT_EQ(fileText(aside.c_str()), "1\n0\n0\n");
    EXPECT_EQ(outputOf(saveDocument), "Cannot write to `kurvel.save'\nSaved the edits to `" + aside + ".1' instead\n");
    // Where neither the state folder nor the temporary folder can take one either, the line says so.
    const std::string temporary = std::getenv("TMPDIR");
    writeWholeFile("not-a-folder", "");
    ASSERT_EQ(setenv("XDG_STATE_HOME", (work.path + "/not-a-folder/state").c_str(), 1), 0);
    ASSERT_EQ(setenv("TMPDIR", (work.path + "/not-a-folder").c_str(), 1), 0);
    const std::string lost = outputOf(saveDocument);
    ASSERT_EQ(setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
    ASSERT_EQ(setenv("TMPDIR", temporary.c_str(), 1), 0);
    EXPECT_EQ(lost,
              "Cannot write to `kurvel.save'\nCannot write to `kurvel.save.unsaved' either: the edits are lost\n");
    unlink(aside.c_str());
    unlink((aside + ".1").c_str());
}

// In a folder whose path leaves room in one name for the state folder's first stand-in and no more, the
// numbered ones still fit: the number is part of the cut name.
TEST_F(SaveFileTest, StandInsInTheStateFolderFitOneNameHoweverLongThePath) {
    const std::size_t room = 255 - std::string("%kurvel.save.unsaved").size();
    ASSERT_LT(work.path.size() + 2, room);
    const std::string deep = work.path + "/" + std::string(room - work.path.size() - 1, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    const std::string left = changeFolder(deep);
    ASSERT_EQ(mkdir("kurvel.save", 0755), 0);
    for (int i = 0; i <= 100; ++i)
        ASSERT_EQ(mkdir((std::string("kurvel.save.unsaved") + (i ? "." + std::to_string(i) : "")).c_str(), 0755), 0);
    loadDocument();
    const std::string folder = std::string(std::getenv("XDG_STATE_HOME")) + "/kurvel/";
    const std::string first = folder + replaceAll(deep, "/", "%") + "%kurvel.save.unsaved";
    ASSERT_EQ(first.size() - folder.size(), 255u);
    EXPECT_EQ(outputOf(saveDocument), "Cannot write to `kurvel.save'\nSaved the edits to `" + first + "' instead\n");
    const std::string second = outputOf(saveDocument);
    const std::string saved = "Cannot write to `kurvel.save'\nSaved the edits to `" + folder;
    ASSERT_EQ(second.rfind(saved, 0), 0u) << second;
    const std::string name = second.substr(
        saved.size() - folder.size(), second.size() - saved.size() + folder.size() - std::string("' instead\n").size());
    EXPECT_EQ(name.substr(name.size() - std::string(".unsaved.1").size()), ".unsaved.1");
    EXPECT_LE(name.size() - folder.size(), 255u);
    EXPECT_EQ(fileText(name.c_str()), "1\n0\n0\n");
    changeFolder(left);
    unlink(first.c_str());
    unlink(name.c_str());
}

// A working folder deleted while the editor ran has no path any more; the stand-in is named after the
// path it had at start-up, so that an editor started in a folder of that path again names it.
TEST_F(SaveFileTest, StandInForADeletedWorkingFolderIsNamedAgainAtStartUp) {
    const std::string gone = work.path + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    const std::string left = changeFolder(gone);
    EXPECT_EQ(outputOf(loadDocument), "");
    editorState.splines[0] = {{0.5, 0.25}};
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    const std::string aside =
        std::string(std::getenv("XDG_STATE_HOME")) + "/kurvel/" + replaceAll(gone, "/", "%") + "%kurvel.save.unsaved";
    EXPECT_EQ(outputOf(saveDocument), "Cannot write to `kurvel.save'\nSaved the edits to `" + aside + "' instead\n");
    EXPECT_EQ(fileText(aside.c_str()), "1\n1\n0.500000 0.250000\n0\n");

    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    editorState = EditorState{};
    EXPECT_EQ(outputOf(loadDocument), "Left by an earlier run: `" + aside + "'\n");
    changeFolder(left);
    unlink(aside.c_str());
}

// True for a whole document, false at the first damage; the values read up to there stay in the
// two lists.
bool readText(const std::string& text, SplineList& splines, ScanlineList& scanlines) {
    return readDocumentString(text, splines, scanlines);
}

// At start-up one line names the stand-ins and the in-place path's backups an earlier run left (the
// line that named them then may have gone to a terminal that was closed); nothing else counts.
TEST_F(SaveFileTest, StartUpNamesWhatAnEarlierRunLeft) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        std::vector<const char*> folders;
        const char* line;
    };
    const Case cases[] = {
        {"nothing left", {"kurvel.save.damaged", "kurvel.save.unsavedx", "kurvel.save.unsaved.101"}, {}, ""},
        {"stand-ins",
         {"kurvel.save.unsaved", "kurvel.save.unsaved.3"},
         {"kurvel.save.unsaved.1"},
         "Left by an earlier run: `kurvel.save.unsaved', `kurvel.save.unsaved.3'\n"},
        {"a backup beside the save file",
         {"kurvel.save.kurvel-backup"},
         {},
         "Left by an earlier run: `kurvel.save.kurvel-backup'\n"},
        {"a backup of the scan-info file (a kill during F5)",
         {"scaninfo.txt.kurvel-backup"},
         {},
         "Left by an earlier run: `scaninfo.txt.kurvel-backup'\n"},
        {"a backup of the mesh (a kill during F6's mesh tool)",
         {"sor.obj.kurvel-backup"},
         {},
         "Left by an earlier run: `sor.obj.kurvel-backup'\n"},
        {"both",
         {"kurvel.save.unsaved.100", "kurvel.save.kurvel-backup"},
         {},
         "Left by an earlier run: `kurvel.save.unsaved.100', `kurvel.save.kurvel-backup'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchWorkingFolder folder;
        editorState = EditorState{};
        // A readable save file, so that whatever loadDocument prints comes from the leftovers
        // alone.
        writeWholeFile("kurvel.save", "1\n0\n0\n");
        for (const char* name : c.files) writeWholeFile(name, "1\n1\n0.5 0.25\n0\n");
        for (const char* name : c.folders) ASSERT_EQ(mkdir(name, 0755), 0);
        EXPECT_EQ(outputOf(loadDocument), c.line);
        // Naming them changes nothing.
        for (const char* name : c.files) EXPECT_EQ(fileText(name), "1\n1\n0.5 0.25\n0\n");
        // The leftovers hold a point and kurvel.save does not, so this shows that none of them was
        // loaded in its place.
        EXPECT_EQ(savedDocument(), "1\n0\n0\n");
    }

    // A stand-in in the user's state folder counts too; a link, or another user's file, under a
    // stand-in's name does not: in a shared folder anyone may make one.
    ScratchWorkingFolder folder;
    editorState = EditorState{};
    writeWholeFile("kurvel.save", "1\n0\n0\n");
    const std::string state = std::string(std::getenv("XDG_STATE_HOME"));
    // The folder may already exist from another test, which is as good as having made it.
    ASSERT_EQ(mkdir(state.c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(mkdir((state + "/kurvel").c_str(), 0700) == 0 || errno == EEXIST, true);
    const std::string aside = state + "/kurvel/" + replaceAll(folder.path, "/", "%") + "%kurvel.save.unsaved.2";
    writeWholeFile(aside, "1\n1\n0.5 0.25\n0\n");
    // The link leads to a regular file, so a check that followed links would count it.
    ASSERT_EQ(symlink("kurvel.save", "kurvel.save.unsaved"), 0);
    // Only root can give a file to another user, so this part is left out in an ordinary run.
    if (geteuid() == 0) {
        writeWholeFile("kurvel.save.unsaved.1", "planted\n");
        ASSERT_EQ(chown("kurvel.save.unsaved.1", kUserA, kSharedGroup), 0);
    }
    EXPECT_EQ(outputOf(loadDocument), "Left by an earlier run: `" + aside + "'\n");
    unlink(aside.c_str());
}

TEST(SaveFileText, ReaderReportsDamageAndKeepsTheValuesBeforeIt) {
    SplineList splines;
    ScanlineList scanlines;
    EXPECT_TRUE(readText("2\n1\n0.5 0.25\n0\n1\n-1\n", splines, scanlines));
    ASSERT_EQ(splines.size(), 2u);
    ASSERT_EQ(splines[0].size(), 1u);
    // 0.5 and 0.25 are exact in binary, so plain equality is the right comparison.
    EXPECT_EQ(splines[0][0].x, 0.5);
    EXPECT_EQ(splines[0][0].y, 0.25);
    EXPECT_TRUE(splines[1].empty());
    EXPECT_EQ(scanlines, ScanlineList{-1.0});

    splines.clear();
    scanlines.clear();
    // The second point has an x and no y, so it is dropped whole, and the scanline count is never
    // reached.
    EXPECT_FALSE(readText("1\n2\n0.5 0.25\n0.75", splines, scanlines));
    ASSERT_EQ(splines.size(), 1u);
    EXPECT_EQ(splines[0].size(), 1u);
    EXPECT_TRUE(scanlines.empty());
}

// Numbers longer than any document holds (thousands of digits, zeros or exponent digits) read as strtod
// reads them from the whole text, bit for bit, though the reader holds only a part of them.
TEST(SaveFileText, LongNumbersReadAsStrtodReadsThemWhole) {
    // The digits repeat 0741852963, so a reader that loses or repeats a piece of a long number is
    // likely to change its value.
    const std::string zeros(5000, '0'), nines(3000, '9'), digits = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i) text += static_cast<char>('0' + (i * 7) % 10);
        return text;
    }();
    // Digits and exponent have to be weighed together: "0.", 5000 zeros and "1e5000" is 0.1, and a
    // 1 with 5000 zeros and "e-5000" is 1. Others overflow to infinity, fall near the smallest
    // subnormal double, or hide a nan payload behind leading zeros.
    const std::string numbers[] = {
        "0." + zeros + "1e5000",
        "-" + zeros + "3.25",
        "1" + zeros + "e-5000",
        digits,
        "0." + digits + "e-300",
        "1." + nines + "e308",
        "4.9406564584124654" + zeros + "1e-324",
        "2.4703282292062327" + zeros + "e-324",
        "2.4703282292062327" + zeros + "1e-324",
        "0x1." + std::string(1000, 'f') + "p-1074",
        "0x" + zeros + "1p" + std::string(30, '9'),
        "1e-" + std::string(40, '9'),
        "-0." + zeros + "e" + std::string(30, '9'),
        "nan(" + zeros + "17)",
        "-nan(0x" + zeros + "ff)",
        "nan(" + std::string(100, '9') + ")",
        "nan(" + zeros + "8)",
    };
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 40));
        SplineList splines;
        ScanlineList scanlines;
        // The number is given twice, ended once by a newline and once by a blank. The second is
        // the one compared, so the reader must also have stopped at the right place after the
        // first.
        ASSERT_TRUE(readText("1\n0\n2\n" + number + "\n" + number + " ", splines, scanlines));
        ASSERT_EQ(scanlines.size(), 2u);
        const double expected = std::strtod(number.c_str(), nullptr);
        // Compared as bits because nan is not equal to itself, while 0.0 and -0.0 are equal
        // although their signs differ.
        std::uint64_t expectedBits, readBits;
        std::memcpy(&expectedBits, &expected, sizeof expected);
        std::memcpy(&readBits, &scanlines[1], sizeof readBits);
        EXPECT_EQ(readBits, expectedBits);
    }
}

TEST(SaveFileText, CountsAreNeverTakenAtFaceValueForMemory) {
    // A count near the int limit with a handful of values behind it: the lists grow with the values.
    SplineList splines;
    ScanlineList scanlines;
    // Promises 2147483647 heights and gives three. Reserving room for that count would ask for
    // about 16 GiB of doubles.
    std::string text = "1\n0\n" + std::to_string(INT_MAX) + "\n0.5 0.25 0.125\n";
    EXPECT_FALSE(readText(text, splines, scanlines));
    EXPECT_EQ(scanlines.size(), 3u);
    // The bound is loose on purpose: it allows for whatever way the vector grows and still rules
    // out a reservation made from the count.
    EXPECT_LT(scanlines.capacity(), 1000u);
}

}  // namespace
