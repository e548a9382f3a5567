// goblet_example_test.cpp -- the goblet example holds what the editor and kurvex make of its save file
// (its scan-info file, its coefficient file and the point list), and POV-Ray turns it into a goblet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "editor_state.h"
#include "save_file.h"
#include "scan_info_export.h"
#include "sor_export.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// Checks the goblet example's stored files against fresh output from the code that makes them. Two
// tests load the saved document through the shared editorState inside a scratch folder and compare
// the scan-info and coefficient files byte for byte; another runs the kurvex binary on the stored
// scan-info file and compares its point list the same way. The remaining tests look at the shape
// itself: the numbers in the scan-info lines, and a small POV-Ray picture measured row by row.
const std::string kExample = std::string(SOURCE_DIR) + "/examples/goblet";

// Uses EXPECT because gtest's ASSERT macros need a void function. A failed read is therefore
// recorded, but the caller carries on with whatever bytes it got.
std::string exampleFile(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(readWholeFile(kExample + "/" + name, bytes)) << name;
    return bytes;
}

TEST(GobletExample, ScanInfoIsWhatTheEditorWritesForTheSavedGoblet) {
    ScratchDir folder;
    writeWholeFile(folder.file("kurvel.save"), exampleFile("kurvel.save"));
    // The load and write calls below name no folder, so the current folder has to be the scratch
    // one before they run.
    const std::string previous = changeFolder(folder.path);
    editorState = EditorState{};
    loadDocument();
    // Copied before the global state is cleared, so the checks on splines and scanlines still have
    // the loaded document.
    const EditorState document = editorState;
    writeScanInfo();
    editorState = EditorState{};
    // Restored ahead of the first ASSERT, which would leave the test early and strand later tests
    // in the scratch folder.
    changeFolder(previous);

    // A real object: the outside and the inside profile, right of the axis, scanlines over the height.
    ASSERT_EQ(document.splines.size(), 2u);
    for (const ControlSpline& spline : document.splines) {
        EXPECT_GE(spline.size(), 8u);
        EXPECT_LE(spline.size(), 16u);
        for (const ControlPoint& p : spline) EXPECT_GT(p.x, 0.0);
    }
    EXPECT_GE(document.scanlines.size(), 20u);
    EXPECT_LE(document.scanlines.size(), 40u);

    std::string written;
    ASSERT_TRUE(readWholeFile(folder.file("scaninfo.txt"), written));
    EXPECT_EQ(written, exampleFile("scaninfo.txt"));
}

TEST(GobletExample, CoefficientFileIsWhatTheEditorWritesForTheSavedGoblet) {
    ScratchDir folder;
    writeWholeFile(folder.file("kurvel.save"), exampleFile("kurvel.save"));
    const std::string previous = changeFolder(folder.path);
    editorState = EditorState{};
    loadDocument();
    writeSorFile("test.sor");
    editorState = EditorState{};
    changeFolder(previous);

    std::string written;
    ASSERT_TRUE(readWholeFile(folder.file("test.sor"), written));
    EXPECT_EQ(written, exampleFile("test.sor"));
    // Both splines have a curve, each on a line of its own after the scanline range.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3);
}

TEST(GobletExample, InsideRunsWithinTheOutsideWhereverBothAreCut) {
    std::istringstream lines(exampleFile("scaninfo.txt"));
    std::string line;
    int cutBoth = 0;
    while (std::getline(lines, line)) {
        double height = 0, outside = 0, inside = 0;
        int hits = 0, first = -1, second = -1;
        int fields =
            std::sscanf(line.c_str(), "%lf %d %d %lf %d %lf", &height, &hits, &first, &outside, &second, &inside);
        // A scanline cutting one profile has four fields and one cutting both has six, so a line
        // with no cut, which stops after its count, fails here.
        ASSERT_GE(fields, 4) << line;
        EXPECT_EQ(first, 0) << line;
        EXPECT_GT(outside, 0.0) << line;
        if (hits == 2) {
            ASSERT_EQ(fields, 6) << line;
            EXPECT_EQ(second, 1) << line;
            EXPECT_GT(inside, 0.0) << line;
            EXPECT_LT(inside, outside) << line;
            ++cutBoth;
        }
    }
    // Without this, a file where no scanline cuts both profiles would pass with the inside never
    // compared.
    EXPECT_GT(cutBoth, 0);
}

TEST(GobletExample, PointListIsWhatKurvexWritesForIt) {
    ScratchDir folder;
    ProcessResult run = runProcess(KURVEX_BINARY, {kExample + "/scaninfo.txt", folder.file("goblet.inc")});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "");
    std::string written;
    ASSERT_TRUE(readWholeFile(folder.file("goblet.inc"), written));
    EXPECT_EQ(written, exampleFile("goblet.inc"));
}

// Gold, not the gray floor or the blue sky.
bool isGold(std::uint32_t colour) {
    // The shift binds tighter than the mask. Signed values let red minus blue go negative for sky;
    // 0xC89632 gives 200 - 50 = 150 and counts as gold, while any pure gray gives 0.
    int red = static_cast<int>(colour >> 16 & 0xFF), blue = static_cast<int>(colour & 0xFF);
    return red > 80 && red - blue > 50;
}

TEST(GobletExample, SceneRendersAGobletWithCupStemAndFoot) {
    ScratchDir folder;
    writeWholeFile(folder.file("goblet.pov"), exampleFile("goblet.pov"));
    ProcessResult convert = runProcess(KURVEX_BINARY, {kExample + "/scaninfo.txt", folder.file("goblet.inc")});
    ASSERT_EQ(convert.exitStatus, 0) << convert.output;
    const std::string povray = findProgram("povray");
    ASSERT_FALSE(povray.empty()) << "povray is not installed (scripts/install-deps)";
    ProcessResult render =
        runProcess(povray, {"+Igoblet.pov", "+Orender.ppm", "+FP", "+W160", "+H120", "-A", "-D", "-V"}, folder.path,
                   {"HOME=" + folder.path});
    ASSERT_EQ(render.exitStatus, 0) << render.errorOutput;
    std::string bytes;
    ASSERT_TRUE(readWholeFile(folder.file("render.ppm"), bytes));
    Image image;
    ASSERT_TRUE(parsePpm(bytes, image));
    // The loops below use fixed bounds of 160 by 120, so a different size must stop the test here.
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 120);

    // The width of the gold on each row: wide at the cup, narrow at the stem below it, wider again
    // at the foot; nothing gold at the sides of the picture.
    std::vector<int> span(120, 0);
    for (int row = 0; row < 120; ++row) {
        int left = -1, right = -1;
        for (int column = 0; column < 160; ++column) {
            if (!isGold(image.at(column, row))) continue;
            if (left < 0) left = column;
            right = column;
        }
        if (left >= 0) {
            EXPECT_GT(left, 15) << "row " << row;
            EXPECT_LT(right, 145) << "row " << row;
            // Counts from the first to the last gold pixel, gaps included: columns 60 to 99 give
            // 40. A row without gold stays 0.
            span[static_cast<std::size_t>(row)] = right - left + 1;
        }
    }
    int cupRow = 0;
    for (int row = 0; row < 120; ++row)
        if (span[static_cast<std::size_t>(row)] > span[static_cast<std::size_t>(cupRow)]) cupRow = row;
    int stemRow = cupRow;
    // Searches downward from the cup only, and skips empty rows, since a 0 below the foot would
    // otherwise pass for the stem.
    for (int row = cupRow; row < 120; ++row)
        if (span[static_cast<std::size_t>(row)] > 0 &&
            span[static_cast<std::size_t>(row)] < span[static_cast<std::size_t>(stemRow)])
            stemRow = row;
    int foot = 0;
    for (int row = stemRow; row < 120; ++row) foot = std::max(foot, span[static_cast<std::size_t>(row)]);
    const int cup = span[static_cast<std::size_t>(cupRow)], stem = span[static_cast<std::size_t>(stemRow)];
    EXPECT_GT(cup, 40) << "the cup";
    EXPECT_GT(stemRow, cupRow + 10);
    // Multiplying avoids integer division: a cup 41 wide allows a stem of at most 10.
    EXPECT_LT(stem * 4, cup) << "the stem, row " << stemRow;
    EXPECT_GT(foot, stem * 3) << "the foot";
    EXPECT_GT(image.at(80, cupRow), 0u);
}

}  // namespace
