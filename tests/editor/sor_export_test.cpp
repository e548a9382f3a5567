// sor_export_test.cpp -- the SOR coefficient file's exact bytes and its message.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "editor_state.h"
#include "save_file.h"
#include "sor_export.h"
#include "test_support.h"

namespace {

// Relative to the working folder, so it reaches the scratch copy of the tree only while the
// fixture's folder is current.
const char* const kPath = "../develop/glint/data/test.sor";

// Each test runs with "run" in a fresh scratch folder as the editor's working folder, beside the
// renderer's "develop/glint/data" folder.
class SorExportTest : public ::testing::Test {
protected:
    // The editor state is one global shared by all tests in the process; resetting it on both
    // sides keeps splines and scanlines from leaking between them.
    void SetUp() override { editorState = EditorState{}; }
    void TearDown() override { editorState = EditorState{}; }

    // Writes the file and returns its text; the message must be the success message.
    static std::string exported() {
        // Capture has to begin before the write, as the message is printed during it.
        testing::internal::CaptureStdout();
        writeSorFile(kPath);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("\nWrote `") + kPath + "'\n");
        std::string text;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(readWholeFile(kPath, text));
        return text;
    }

    // Built with the fixture object before SetUp runs and destroyed after TearDown, so the folder
    // is there for the whole test.
    ScratchWorkingFolder work{ScratchWorkingFolder::Layout::Editor};
    const ScratchDir& dir = work.dir;
};

// The squared radius 1, 4, 9, 4, 1 at the heights 0 to 4: whole-number cubics.
const ControlSpline kBulge = {{1, 0}, {2, 1}, {3, 2}, {2, 3}, {1, 4}};
// The line holds the segment count (4 for five points), the inner knots 1 to 3 with five decimals,
// then four coefficients with twelve decimals for each of the two inner segments.
const char* const kBulgeLine =
    "4 1.00000 2.00000 3.00000 -6.000000000000 25.000000000000 -28.000000000000 13.000000000000 "
    "6.000000000000 -47.000000000000 116.000000000000 -83.000000000000\n";
// Constant radius 0.5: one inner segment of squared radius 0.25.
const ControlSpline kTube = {{0.5, 0}, {0.5, 1}, {0.5, 2}, {0.5, 3}};
const char* const kTubeLine = "3 1.00000 2.00000 0.000000000000 0.000000000000 0.000000000000 0.250000000000\n";
// Without scanlines the range comes out reversed, a huge lower bound above its own negative, so no
// height falls inside it.
const char* const kEmptyRange =
    "999999999999999967336168804116691273849533185806555472917961779471295845921727862608739868455469056.00000 "
    "-999999999999999967336168804116691273849533185806555472917961779471295845921727862608739868455469056.00000\n";

// The file member is the complete expected text, compared byte for byte.
struct SorCase {
    const char* name;
    SplineList splines;
    ScanlineList scanlines;
    std::string file;
};

// The first line is the smallest and largest scanline in whatever order they were given: 0.25,
// -0.5, 0.125 gives -0.50000 0.25000. Splines of fewer than four points are skipped, and the rest
// keep their order.
const SorCase kSorCases[] = {
    {"worked example", {kBulge}, {3.25, 0.5}, std::string("0.50000 3.25000\n") + kBulgeLine},
    {"scanlines in the other order", {kBulge}, {0.5, 3.25}, std::string("0.50000 3.25000\n") + kBulgeLine},
    {"four points: one group of four", {kTube}, {1}, std::string("1.00000 1.00000\n") + kTubeLine},
    {"short splines between long ones leave no line",
     {{}, kBulge, {{1, 0}, {1, 1}, {1, 2}}, {}, kTube, {{2, 2}}},
     {0.25, -0.5, 0.125},
     std::string("-0.50000 0.25000\n") + kBulgeLine + kTubeLine},
    {"no spline of four points", {{{1, 0}, {1, 1}, {1, 2}}, {}}, {0.5}, "0.50000 0.50000\n"},
    {"no splines at all", {}, {2, -1, 1}, "-1.00000 2.00000\n"},
    {"no scanlines", {kTube}, {}, std::string(kEmptyRange) + kTubeLine},
    {"nothing at all", {}, {}, kEmptyRange},
};

TEST_F(SorExportTest, WritesTheRangeThenOneLinePerLongSpline) {
    for (const SorCase& c : kSorCases) {
        SCOPED_TRACE(c.name);
        // Both lists are replaced for every case, since the fixture resets the state only once per
        // test.
        editorState.splines = c.splines;
        editorState.scanlines = c.scanlines;
        EXPECT_EQ(exported(), c.file);
    }
}

TEST_F(SorExportTest, EqualHeightsBoundingASegmentGiveNotANumber) {
    // The radius is 1 throughout, so only the repeated height 0.1 can cause trouble.
    editorState.splines = {{{1, 0}, {1, 0.1}, {1, 0.1}, {1, 0.3}, {1, 0.5}}};
    std::istringstream lines(exported());
    std::string range, line;
    std::getline(lines, range);
    std::getline(lines, line);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // One count, three inner knots and two groups of four coefficients make 12. It must be an
    // ASSERT, as the checks below index up to word 11.
    ASSERT_EQ(words.size(), 12u) << line;
    EXPECT_EQ(words[0], "4");
    EXPECT_EQ(words[1], "0.10000");
    EXPECT_EQ(words[2], "0.10000");
    EXPECT_EQ(words[3], "0.30000");
    // The printed sign of a NaN varies, so both spellings pass.
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(words[i] == "nan" || words[i] == "-nan") << words[i];
    // The constant term of the second inner segment: its neighbour's NaN does not reach it, and a
    // constant radius of 1 squares to 1.
    EXPECT_EQ(words[11], "1.000000000000");
}

TEST_F(SorExportTest, WorkedExampleDocumentGivesItsFile) {
    std::string save, expected;
    ASSERT_TRUE(readWholeFile(FIXTURES_DIR "/editor/worked_example.save", save));
    ASSERT_TRUE(readWholeFile(FIXTURES_DIR "/editor/worked_example.sor", expected));
    // loadDocument reads this name from the working folder, so the fixture is copied there first.
    writeWholeFile("kurvel.save", save);
    loadDocument();
    EXPECT_EQ(exported(), expected);
}

TEST_F(SorExportTest, ReplacesAnOlderFileWholly) {
    // Much longer than the new text, so any part of the old file left behind would show in the
    // comparison.
    writeWholeFile(kPath, std::string(5000, 'x'));
    editorState.splines = {kTube};
    editorState.scanlines = {1};
    EXPECT_EQ(exported(), std::string("1.00000 1.00000\n") + kTubeLine);
}

}  // namespace
