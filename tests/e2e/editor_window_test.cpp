// editor_window_test.cpp -- the real editor in a real X window, used with mouse and keys as a person
// would: what the window shows, what the console says and which files the user is left with.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "clicked_document.h"
#include "drawn_frame.h"
#include "editor_state.h"
#include "renderer.h"
#include "ring_on_black.h"
#include "scan_info_export.h"
#include "sdl_runtime.h"
#include "sor_export.h"
#include "test_support.h"
#include "window_harness.h"

namespace {

// World units per pixel, the double nearest 1/300.
const double r = 1.0 / 300.0;

const std::uint32_t kBlack = 0x000000;

// Runs op in a scratch working folder with the document in the editor state, then restores both.
void withDocument(const SplineList& splines, const ScanlineList& scanlines, const std::string& folder,
                  const std::function<void()>& op) {
    const std::string previous = changeFolder(folder);
    editorState = EditorState{};
    editorState.splines = splines;
    editorState.scanlines = scanlines;
    op();
    editorState = EditorState{};
    changeFolder(previous);
}

// The scan-info file the editor's own export code gives for a document.
std::string expectedScanInfo(const SplineList& splines, const ScanlineList& scanlines) {
    ScratchDir folder;
    std::string bytes;
    withDocument(splines, scanlines, folder.path, [] { writeScanInfo(); });
    EXPECT_TRUE(readWholeFile(folder.file("scaninfo.txt"), bytes));
    return bytes;
}

// The SOR coefficient file the editor's own export code gives for a document.
std::string expectedSorFile(const SplineList& splines, const ScanlineList& scanlines) {
    ScratchDir folder;
    std::string bytes;
    const std::string path = folder.file("test.sor");
    withDocument(splines, scanlines, folder.path, [&path] { writeSorFile(path.c_str()); });
    EXPECT_TRUE(readWholeFile(path, bytes));
    return bytes;
}

std::string hex(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", colour);
    return text;
}

std::string at(int column, int row) { return "(" + std::to_string(column) + ", " + std::to_string(row) + ")"; }

// The two dashed axes, dashes of four: column 320 from the top, row 420 from the left.
std::string axesDashed(const Image& shot, int fromRow, int toRow, int fromColumn, int toColumn) {
    for (int row = fromRow; row < toRow; ++row) {
        std::uint32_t want = row == 420 || (row / 4) % 2 == 0 ? kAxisColour : kBlack;
        if (shot.at(320, row) != want) return "vertical axis at " + at(320, row) + " is " + hex(shot.at(320, row));
    }
    for (int column = fromColumn; column < toColumn; ++column) {
        std::uint32_t want = (column / 4) % 2 == 0 ? kAxisColour : kBlack;
        if (shot.at(column, 420) != want)
            return "horizontal axis at " + at(column, 420) + " is " + hex(shot.at(column, 420));
    }
    return "";
}

// Rows holding at least one pixel of colour between the two columns (both included).
std::vector<int> rowsWith(const Image& shot, std::uint32_t colour, int fromColumn, int toColumn) {
    std::vector<int> rows;
    for (int row = 0; row < shot.height; ++row) {
        for (int column = fromColumn; column <= toColumn; ++column) {
            if (shot.at(column, row) == colour) {
                rows.push_back(row);
                break;
            }
        }
    }
    return rows;
}

std::string describeRows(const std::vector<int>& rows) {
    if (rows.empty()) return "none";
    return std::to_string(rows.size()) + " rows from " + std::to_string(rows.front()) + " to " +
           std::to_string(rows.back());
}

// A curve of colour between the two columns on the rows firstRow to lastRow and on no other row. Rows
// within three of a ringed point may show the ring blended over the curve's only pixel there.
std::string curveRows(const Image& shot, std::uint32_t colour, int fromColumn, int toColumn, int firstRow, int lastRow,
                      const std::vector<int>& ringRows = {}) {
    std::vector<int> rows = rowsWith(shot, colour, fromColumn, toColumn);
    std::vector<int> wanted;
    for (int row = firstRow; row <= lastRow; ++row) {
        bool underRing = false;
        for (int ringRow : ringRows) underRing = underRing || (row != ringRow && std::abs(row - ringRow) <= 3);
        if (!underRing) wanted.push_back(row);
    }
    std::vector<int> outside, missing;
    for (int row : rows)
        if (row < firstRow || row > lastRow) outside.push_back(row);
    for (int row : wanted)
        if (!std::binary_search(rows.begin(), rows.end(), row)) missing.push_back(row);
    if (outside.empty() && missing.empty()) return "";
    std::string complaint = hex(colour) + " in columns " + std::to_string(fromColumn) + "-" + std::to_string(toColumn) +
                            ", expected on the rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
                            ":";
    if (!outside.empty()) complaint += " found on " + describeRows(outside);
    if (!missing.empty())
        complaint += " missing on " + describeRows(missing) + ", first " + std::to_string(missing.front());
    return complaint;
}

// The 9 x 9 square around a point: its ring on black, or all black.
std::string ringAround(const Image& shot, Pixel p, bool ring) {
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            std::uint32_t want = ring ? ringOnBlack(dx, dy) : kBlack;
            std::uint32_t got = shot.at(p.px + dx, p.py + dy);
            if (got != want)
                return at(p.px + dx, p.py + dy) + " near the point at " + at(p.px, p.py) + " is " + hex(got) +
                       ", expected " + hex(want);
        }
    }
    return "";
}

// A full-width dashed scanline, dashes of two, checked left of the vertical axis.
std::string scanlineDashed(const Image& shot, int row) {
    for (int column = 0; column < 320; ++column) {
        std::uint32_t want = (column / 2) % 2 == 0 ? kScanlineColour : kBlack;
        if (shot.at(column, row) != want)
            return "scanline at " + at(column, row) + " is " + hex(shot.at(column, row)) + ", expected " + hex(want);
    }
    return "";
}

std::string nowhere(const Image& shot, std::uint32_t colour, int fromColumn, int toColumn) {
    std::vector<int> rows = rowsWith(shot, colour, fromColumn, toColumn);
    if (rows.empty()) return "";
    return hex(colour) + " in columns " + std::to_string(fromColumn) + "-" + std::to_string(toColumn) + " on " +
           describeRows(rows) + ", expected none";
}

std::string firstComplaint(std::initializer_list<std::string> complaints) {
    for (const std::string& c : complaints)
        if (!c.empty()) return c;
    return "";
}

void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

void makeExecutable(const std::string& path, const std::string& content) {
    writeWholeFile(path, content);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Each test runs on both SDL 1.2 runtimes: the classic library and sdl12-compat.
class EditorWindow : public ::testing::TestWithParam<SdlRuntime> {
protected:
    void SetUp() override {
        ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
        work = scratch.file("editor");
        makeFolder(work);
    }
    // Starts the editor on the test's runtime and checks that it runs there.
    ::testing::AssertionResult start(EditorSession& editor, const std::string& binary, const std::string& console) {
        ::testing::AssertionResult started = editor.start(binary, work, console, runtimeEnvironment(GetParam()));
        if (!started) return started;
        return runsOn(editor.pid(), GetParam());
    }

    ScratchDir scratch;
    VirtualDisplay display;
    std::string work;  // the editor's working folder
};

TEST_P(EditorWindow, EditingSessionLeavesEveryFileTheClicksImply) {
    // The editor's neighbours as F6 and F7 expect them: the renderer's data folder beside the working
    // folder, and a mesh tool that turns scaninfo.txt into sor.obj.
    makeFolder(scratch.file("develop"));
    makeFolder(scratch.file("develop/glint"));
    makeFolder(scratch.file("develop/glint/data"));
    makeExecutable(work + "/meshel", "#!/bin/sh\n{ echo 'mesh of'; cat scaninfo.txt; } > sor.obj\n");

    EditorSession editor(display);
    ASSERT_TRUE(start(editor, KURVEL_BINARY, scratch.file("console.txt")));

    // The outside profile, clicked out of height order.
    const Pixel a{430, 400}, b{470, 300}, c{455, 350}, d{440, 200}, e{450, 250}, f{470, 150}, g{460, 120};
    for (Pixel p : {b, a, c, f, e, d, g}) {
        ASSERT_TRUE(editor.moveTo(p.px, p.py));
        ASSERT_TRUE(editor.click(1));
    }
    // Drag d 15 pixels left and 15 down; the point follows the mouse's movement.
    ASSERT_TRUE(editor.moveTo(d.px, d.py));
    ASSERT_TRUE(editor.drag(d.px - 15, d.py + 15));
    // Delete the top point.
    ASSERT_TRUE(editor.moveTo(g.px, g.py));
    ASSERT_TRUE(editor.click(3));

    // A second spline, the inside profile, then back to the first.
    ASSERT_TRUE(editor.key("F1"));
    const Pixel i0{400, 390}, i1{420, 330}, i2{425, 270}, i3{415, 210}, i4{405, 170};
    for (Pixel p : {i2, i0, i4, i1, i3}) {
        ASSERT_TRUE(editor.moveTo(p.px, p.py));
        ASSERT_TRUE(editor.click(1));
    }
    ASSERT_TRUE(editor.key("F2"));

    ControlPoint dragged = pointAt(d);
    dragged.x += -15 * r;
    dragged.y += -15 * r;
    const SplineList splines = {
        {pointAt(a), pointAt(c), pointAt(b), pointAt(e), dragged, pointAt(f)},
        {pointAt(i0), pointAt(i1), pointAt(i2), pointAt(i3), pointAt(i4)},
    };
    const Pixel draggedPixel{d.px - 15, d.py + 15};
    const std::vector<int> ringRows = {a.py, c.py, b.py, e.py, draggedPixel.py, f.py};

    Image shot;
    // Spline 0 is current: its curve yellow from its second point's row (350) up to its
    // second-to-last point's row (215), rings around its points; spline 1 gray from 330 up to 210.
    EXPECT_TRUE(editor.waitForFrame(
        [&](const Image& s) {
            return firstComplaint({
                axesDashed(s, 0, 480, 0, 640),
                curveRows(s, kCurrentCurveColour, 321, 639, draggedPixel.py, c.py, ringRows),
                nowhere(s, kCurrentCurveColour, 0, 320),
                curveRows(s, kCurveColour, 0, 639, i3.py, i1.py),
                ringAround(s, a, true),
                ringAround(s, f, true),
                ringAround(s, g, false),   // deleted
                ringAround(s, i0, false),  // not the current spline
                sameFrame(s, expectedFrame(splines, {}, View{0, false, false, editor.pointerY()})),
            });
        },
        shot));
    for (Pixel p : {c, b, e, draggedPixel}) {
        EXPECT_EQ(shot.at(p.px + 2, p.py), kRingHalfOnBlack) << "ring right of " << at(p.px, p.py);
        EXPECT_EQ(shot.at(p.px, p.py), kCurrentCurveColour) << "curve through " << at(p.px, p.py);
    }

    // Line mode: clicks place scanlines where the mouse is released.
    ASSERT_TRUE(editor.key("F4"));
    const std::vector<int> scanlineRows = {380, 240, 350, 212, 320, 180, 280};
    for (int row : scanlineRows) {
        ASSERT_TRUE(editor.moveTo(560, row));
        ASSERT_TRUE(editor.click(1));
    }
    ScanlineList scanlines;
    for (int row : scanlineRows) scanlines.push_back(heightAt(row));
    ASSERT_TRUE(editor.moveTo(560, 100));
    // The cursor line solid across the window, the scanlines dashed, every curve gray, no rings.
    EXPECT_TRUE(editor.waitForFrame(
        [&](const Image& s) {
            std::string complaint =
                rowsWith(s, kCursorLineColour, 0, 639) == std::vector<int>{100}
                    ? ""
                    : "the cursor line is on " + describeRows(rowsWith(s, kCursorLineColour, 0, 639));
            for (int column = 0; column < 640 && complaint.empty(); ++column)
                if (s.at(column, 100) != kCursorLineColour)
                    complaint = "the cursor line has a gap at " + at(column, 100);
            for (int row : scanlineRows)
                if (complaint.empty()) complaint = scanlineDashed(s, row);
            return firstComplaint({
                complaint,
                nowhere(s, kCurrentCurveColour, 0, 639),
                curveRows(s, kCurveColour, 0, 639, i3.py, c.py),
                ringAround(s, a, false),
                ringAround(s, f, false),
                sameFrame(s, expectedFrame(splines, scanlines, View{0, false, true, 100})),
            });
        },
        shot));
    ASSERT_TRUE(editor.key("F4"));

    // The exports, each announced on the console.
    ASSERT_TRUE(editor.key("F5", "\nWrote `scaninfo.txt'\n"));
    std::string scanInfo;
    ASSERT_TRUE(readWholeFile(work + "/scaninfo.txt", scanInfo));
    const std::string expectedScan = expectedScanInfo(splines, scanlines);
    EXPECT_EQ(scanInfo, expectedScan);
    // Rows 380 and 180 are crossed by neither spline and give no line; 350 only by spline 0, 212
    // only by spline 1; the rest by both.
    EXPECT_EQ(std::count(expectedScan.begin(), expectedScan.end(), '\n'), 5);

    ASSERT_TRUE(editor.key("F7", "\nWrote `../develop/glint/data/test.sor'\n"));
    std::string sorFile;
    EXPECT_TRUE(readWholeFile(scratch.file("develop/glint/data/test.sor"), sorFile));
    EXPECT_EQ(sorFile, expectedSorFile(splines, scanlines));

    ASSERT_TRUE(editor.key("F6", "\nWrote `scaninfo.txt'\n"));
    std::string mesh;
    EXPECT_TRUE(readWholeFile(scratch.file("develop/glint/data/sor.obj"), mesh)) << "sor.obj was not copied";
    EXPECT_EQ(mesh, "mesh of\n" + expectedScan);

    // Mirror: every curve also drawn on the other side of the vertical axis.
    ASSERT_TRUE(editor.key("F3"));
    EXPECT_TRUE(editor.waitForFrame(
        [&](const Image& s) {
            std::string complaint;
            for (int row = 0; row < 480 && complaint.empty(); ++row) {
                for (int column = 321; column < 640; ++column) {
                    if (s.at(column, row) != kCurrentCurveColour) continue;
                    if (s.at(640 - column, row) != kCurrentCurveColour &&
                        s.at(641 - column, row) != kCurrentCurveColour) {
                        complaint = "no mirror image of the curve pixel at " + at(column, row);
                        break;
                    }
                }
            }
            return firstComplaint({
                complaint,
                curveRows(s, kCurrentCurveColour, 0, 319, draggedPixel.py, c.py),
                sameFrame(s, expectedFrame(splines, scanlines, View{0, true, false, editor.pointerY()})),
            });
        },
        shot));

    ASSERT_TRUE(editor.quitWithEscape());

    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText(splines, scanlines));
    // The key help, the read-outs and messages in the order of the actions, two newlines at the end.
    EXPECT_TRUE(editor.consoleIs("\n\n"));
}

TEST_P(EditorWindow, RestartShowsTheSavedDocumentAndClosingTheWindowSaves) {
    const Pixel p0{380, 380}, p1{400, 330}, p2{410, 280}, p3{395, 230};
    const std::vector<int> scanlineRows = {300, 260};
    {
        EditorSession first(display);
        ASSERT_TRUE(start(first, KURVEL_BINARY, scratch.file("first.txt")));
        for (Pixel p : {p0, p1, p2, p3}) {
            ASSERT_TRUE(first.moveTo(p.px, p.py));
            ASSERT_TRUE(first.click(1));
        }
        ASSERT_TRUE(first.key("F4"));
        for (int row : scanlineRows) {
            ASSERT_TRUE(first.moveTo(560, row));
            ASSERT_TRUE(first.click(1));
        }
        ASSERT_TRUE(first.quitWithEscape());
        EXPECT_TRUE(first.consoleIs("\n\n"));
    }
    const SplineList splines = {{pointAt(p0), pointAt(p1), pointAt(p2), pointAt(p3)}};
    const ScanlineList scanlines = {heightAt(scanlineRows[0]), heightAt(scanlineRows[1])};
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText(splines, scanlines));

    // Started again in the same folder, the editor shows what was saved: the curve from the second
    // point's row to the third's, and the scanlines.
    EditorSession second(display);
    ASSERT_TRUE(start(second, KURVEL_BINARY, scratch.file("second.txt")));
    ASSERT_TRUE(second.moveTo(600, 20));
    Image shot;
    EXPECT_TRUE(second.waitForFrame(
        [&](const Image& s) {
            return firstComplaint({
                curveRows(s, kCurrentCurveColour, 0, 639, p2.py, p1.py, {p0.py, p1.py, p2.py, p3.py}),
                ringAround(s, p0, true),
                scanlineDashed(s, scanlineRows[0]),
                scanlineDashed(s, scanlineRows[1]),
                sameFrame(s, expectedFrame(splines, scanlines, View{0, false, false, 20})),
            });
        },
        shot));

    // F11 takes the scanlines away and leaves the curve.
    ASSERT_TRUE(second.key("F11"));
    EXPECT_TRUE(second.waitForFrame(
        [&](const Image& s) {
            return firstComplaint({
                nowhere(s, kScanlineColour, 0, 639),
                curveRows(s, kCurrentCurveColour, 0, 639, p2.py, p1.py, {p0.py, p1.py, p2.py, p3.py}),
                sameFrame(s, expectedFrame(splines, {}, View{0, false, false, second.pointerY()})),
            });
        },
        shot));

    // Closing the window ends the editor as Escape does, saving the document.
    ASSERT_TRUE(second.requestClose());
    int status = -1;
    ASSERT_TRUE(second.waitForExit(status));
    EXPECT_EQ(status, 0) << second.errors();
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, saveFileText(splines, {}));
    EXPECT_TRUE(second.consoleIs("\n\n"));
}

// A document of seventeen curves, and a spline clicked in after it, then another: each frame of one curve
// more than the frame before is planned into the memory that frame kept, whose sample lists for fewer,
// longer curves have room enough for the offsets of more. The window shows each document as drawn.
TEST_P(EditorWindow, SplinesAddedToADocumentOfManyCurvesShowInTheWindow) {
    // As the save file gives them back: six decimals.
    auto saved = [](Pixel p) {
        ControlPoint point = pointAt(p);
        char text[64];
        std::snprintf(text, sizeof text, "%lf %lf", point.x, point.y);
        std::sscanf(text, "%lf %lf", &point.x, &point.y);
        return point;
    };
    SplineList splines;
    for (int j = 0; j < 17; ++j) {
        const int column = 330 + 15 * j;
        splines.push_back(
            {saved({column, 470}), saved({column + 5, 400}), saved({column - 5, 200}), saved({column, 20})});
    }
    writeWholeFile(work + "/kurvel.save", saveFileText(splines, {}));

    EditorSession editor(display);
    ASSERT_TRUE(start(editor, KURVEL_BINARY, scratch.file("console.txt")));
    Image shot;
    EXPECT_TRUE(editor.waitForFrame(
        [&](const Image& s) {
            return sameFrame(s, expectedFrame(splines, {}, View{0, false, false, 0}));
        },
        shot));
    for (int added = 0; added < 2; ++added) {
        ASSERT_TRUE(editor.key("F1"));
        splines.emplace_back();
        const int column = 600 + 15 * added;
        for (int row : {450, 380, 150, 60}) {
            ASSERT_TRUE(editor.moveTo(column, row));
            ASSERT_TRUE(editor.click(1));
            splines.back().push_back(pointAt({column, row}));
        }
        const int current = static_cast<int>(splines.size()) - 1;
        EXPECT_TRUE(editor.waitForFrame(
            [&](const Image& s) {
                return sameFrame(s, expectedFrame(splines, {}, View{current, false, false, editor.pointerY()}));
            },
            shot))
            << splines.size() << " curves";
    }
    ASSERT_TRUE(editor.quitWithEscape());
    EXPECT_EQ(editor.errors(), "");
    std::string text;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", text));
    EXPECT_EQ(text, saveFileText(splines, {}));
}

TEST_P(EditorWindow, ClearEverythingLeavesTheAxesAndSavesAnEmptyDocument) {
    std::string example;
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", example));
    writeWholeFile(work + "/kurvel.save", example);

    EditorSession editor(display);
    ASSERT_TRUE(start(editor, KURVEL_BINARY, scratch.file("console.txt")));
    Image shot;
    EXPECT_TRUE(editor.waitForFrame(
        [](const Image& s) {
            return rowsWith(s, kCurrentCurveColour, 0, 639).empty() ? "the example's outside profile is not shown" : "";
        },
        shot));

    ASSERT_TRUE(editor.key("F12"));
    // Black but for the two dashed axes.
    std::vector<std::uint32_t> axesOnly(kPixelCount, kBlack);
    for (int row = 0; row < 480; ++row)
        if ((row / 4) % 2 == 0) axesOnly[static_cast<std::size_t>(row) * 640 + 320] = kAxisColour;
    for (int column = 0; column < 640; ++column)
        axesOnly[420 * 640 + static_cast<std::size_t>(column)] = (column / 4) % 2 == 0 ? kAxisColour : kBlack;
    EXPECT_TRUE(editor.waitForFrame([&](const Image& s) { return sameFrame(s, axesOnly); }, shot));

    ASSERT_TRUE(editor.quitWithEscape());
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, "1\n0\n0\n");
    EXPECT_TRUE(editor.consoleIs("\n\n"));
}

// F12 by mistake, Ctrl+Z, Escape: the work of an afternoon is back, in the file byte for byte, and
// the undo printed nothing.
TEST_P(EditorWindow, ClearEverythingThenUndoLeavesTheSaveFileAsItWas) {
    std::string example;
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", example));
    writeWholeFile(work + "/kurvel.save", example);

    EditorSession editor(display);
    ASSERT_TRUE(start(editor, KURVEL_BINARY, scratch.file("console.txt")));
    Image shot;
    auto profileShown = [](const Image& s) {
        return rowsWith(s, kCurrentCurveColour, 0, 639).empty() ? "the example's outside profile is not shown" : "";
    };
    ASSERT_TRUE(editor.waitForFrame(profileShown, shot));
    ASSERT_TRUE(editor.key("F12"));
    EXPECT_TRUE(editor.waitForFrame(
        [](const Image& s) {
            return rowsWith(s, kCurrentCurveColour, 0, 639).empty() ? "" : "a profile is still shown";
        },
        shot));
    ASSERT_TRUE(editor.key("ctrl+z"));
    EXPECT_TRUE(editor.waitForFrame(profileShown, shot));

    ASSERT_TRUE(editor.quitWithEscape());
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, example);
    EXPECT_TRUE(editor.consoleIs("\n\n"));
}

INSTANTIATE_TEST_SUITE_P(, EditorWindow, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

}  // namespace

namespace {

TEST_F(EditorWindow, SpecialFileAsSaveFileNeitherHangsNorIsWrittenInto) {
    struct Special {
        const char* name;
        bool pipe;  // else a link to /dev/zero
    };
    for (const Special& special : {Special{"pipe", true}, Special{"link to /dev/zero", false}}) {
        SCOPED_TRACE(special.name);
        const std::string save = work + "/kurvel.save";
        unlink(save.c_str());
        unlink((work + "/kurvel.save.unsaved").c_str());
        if (special.pipe) {
            ASSERT_EQ(mkfifo(save.c_str(), 0644), 0);
        } else {
            ASSERT_EQ(symlink("/dev/zero", save.c_str()), 0);
        }

        EditorSession editor(display);
        ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file(special.pipe ? "console-pipe" : "console-zero")));
        const auto escape = std::chrono::steady_clock::now();
        ASSERT_TRUE(editor.quitWithEscape());
        // A hang would never end; the sanitized editor's leak check at exit alone takes seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - escape, std::chrono::seconds(KURVEL_SANITIZED ? 10 : 1));

        const std::string console = editor.console();
        EXPECT_NE(console.find("Not a regular file: `kurvel.save', starting with an empty document\n"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("Cannot write to `kurvel.save'\nSaved the edits to `kurvel.save.unsaved' instead\n"),
                  std::string::npos)
            << console;
        std::string unsaved;
        ASSERT_TRUE(readWholeFile(work + "/kurvel.save.unsaved", unsaved));
        EXPECT_EQ(unsaved, "1\n0\n0\n");
        struct stat info {};
        ASSERT_EQ(lstat(save.c_str(), &info), 0);
        EXPECT_TRUE(special.pipe ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    }
}

}  // namespace

namespace {

// The ways a session can end besides Escape and the window's close button.
enum class Ending {
    Signal,       // the signal sent to the editor
    Ignored,      // the signal sent to an editor started under nohup; Escape ends it afterwards
    DisplayLost,  // the X server killed
    Stuck,        // the X server stopped, so that the editor waits inside Xlib, then the signal
};

struct EndCase {
    const char* name;
    Ending ending;
    int signal;
    int exitStatus;         // the status it ends with, or -1 when it ends by a signal
    int terminatingSignal;  // that signal (a core where the limit allows)
    bool saves;             // the edits reach the save file and the console gets its closing lines
};

// Each row: how the session ends, the status the editor ends with, and whether the save file holds
// the edits (else the document of the earlier session).
const EndCase kEndCases[] = {
    {"SIGTERM", Ending::Signal, SIGTERM, 0, 0, true},
    {"SIGINT", Ending::Signal, SIGINT, 0, 0, true},
    {"SIGHUP", Ending::Signal, SIGHUP, 0, 0, true},
    {"SIGHUP under nohup", Ending::Ignored, SIGHUP, 0, 0, true},
    {"the X server killed", Ending::DisplayLost, 0, 1, 0, true},
    {"SIGQUIT", Ending::Signal, SIGQUIT, -1, SIGQUIT, true},
    // Waiting on a display that does not answer, the editor is saved by its keeper.
    {"SIGQUIT, the X server stopped", Ending::Stuck, SIGQUIT, -1, SIGQUIT, true},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

std::string letters(const char* text) {
    std::string name;
    for (const char* p = text; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

// A virtual display of its own and an empty working folder for the editor.
class OnItsOwnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startVirtualDisplay(display, scratch.file("xvfb.log")));
        work = scratch.file("editor");
        makeFolder(work);
    }
    ScratchDir scratch;
    VirtualDisplay display;
    std::string work;
};

class EditorEnd : public OnItsOwnDisplay, public ::testing::WithParamInterface<std::tuple<EndCase, SdlRuntime>> {};

TEST_P(EditorEnd, SavesTheEditsAndEndsWithItsStatus) {
    const EndCase& c = std::get<0>(GetParam());
    const SdlRuntime& runtime = std::get<1>(GetParam());
    // A document from an earlier session, which the edits must replace.
    writeWholeFile(work + "/kurvel.save", "1\n0\n0\n");

    EditorSession editor(display);
    const std::string launcher = c.ending == Ending::Ignored ? findProgram("nohup") : "";
    ASSERT_TRUE(c.ending != Ending::Ignored || !launcher.empty()) << "nohup is not installed";
    ASSERT_TRUE(editor.start(KURVEL_BINARY, work, scratch.file("console.txt"), runtimeEnvironment(runtime), launcher));
    ASSERT_TRUE(runsOn(editor.pid(), runtime));
    const Pixel points[] = {{380, 380}, {400, 330}, {410, 280}, {395, 230}};
    for (Pixel p : points) {
        ASSERT_TRUE(editor.moveTo(p.px, p.py));
        ASSERT_TRUE(editor.click(1));
    }
    ASSERT_TRUE(editor.key("F4"));
    ASSERT_TRUE(editor.moveTo(560, 300));
    ASSERT_TRUE(editor.click(1));

    switch (c.ending) {
        case Ending::Signal:
            ASSERT_EQ(kill(editor.pid(), c.signal), 0);
            break;
        case Ending::Ignored:
            ASSERT_EQ(kill(editor.pid(), c.signal), 0);
            // Still there and still editing: the mirror key is applied, then Escape ends the session.
            ASSERT_TRUE(editor.key("F3"));
            ASSERT_TRUE(editor.finalKey("Escape"));
            break;
        case Ending::DisplayLost: {
            ASSERT_EQ(kill(display.server.pid(), SIGKILL), 0);
            int serverStatus = 0;
            ASSERT_TRUE(display.server.waitForExit(serverStatus));
            break;
        }
        case Ending::Stuck:
            ASSERT_EQ(kill(display.server.pid(), SIGSTOP), 0);
            std::string cpuTicks;
            ASSERT_TRUE(pollUntil([&] { return sleepsWithoutProcessorTime(editor.pid(), cpuTicks); }))
                << "the editor does not wait for X";
            ASSERT_EQ(kill(editor.pid(), c.signal), 0);
            break;
    }
    int status = 0;
    const bool ended = static_cast<bool>(editor.waitForEnd(status));
    if (c.ending == Ending::Stuck) kill(display.server.pid(), SIGCONT);
    ASSERT_TRUE(ended) << editor.errors();
    if (c.exitStatus >= 0) {
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << editor.errors();
        EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << editor.errors();
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with status " << WEXITSTATUS(status) << "\n" << editor.errors();
        EXPECT_EQ(WTERMSIG(status), c.terminatingSignal);
    }

    if (c.ending != Ending::DisplayLost) {
        EXPECT_EQ(editor.errors(), "");
    }

    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    if (c.saves) {
        EXPECT_EQ(saved,
                  saveFileText({{pointAt(points[0]), pointAt(points[1]), pointAt(points[2]), pointAt(points[3])}},
                               {heightAt(300)}));
        EXPECT_TRUE(editor.consoleIs("\n\n"));
    } else {
        EXPECT_EQ(saved, "1\n0\n0\n");
        EXPECT_TRUE(editor.consoleIs(""));
    }
    // Saved in place: no file but the document, its console files aside, and a core where the limit
    // allowed one.
    for (const std::string& entry : folderEntries(work))
        EXPECT_TRUE(entry == "kurvel.save" || entry.rfind("core", 0) == 0) << entry;
}

// Started without standard output (a shell's '>&-'), the editor's connection to the display would take
// descriptor 1 and the key help and read-outs would be written into the X stream, which hangs the
// editor: no signal would end it, and nothing would be saved. It ends on SIGTERM as ever, saving.
class EditorWithoutConsole : public OnItsOwnDisplay, public ::testing::WithParamInterface<SdlRuntime> {};

TEST_P(EditorWithoutConsole, StillEndsOnSigtermAndSaves) {
    const SdlRuntime& runtime = GetParam();
    writeWholeFile(work + "/kurvel.save", "1\n4\n0.1 0.1\n0.2 0.3\n0.25 0.5\n0.2 0.7\n1\n0.4");
    ChildSetup setup;
    setup.workingDir = work;
    setup.environment = runtimeEnvironment(runtime);
    setup.environment.push_back("DISPLAY=" + display.name);
    setup.environment.push_back("SDL_VIDEODRIVER=x11");
    setup.noStdout = true;
    setup.diesWithTest = true;
    const int errors = open(scratch.file("errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(errors, 0);
    const pid_t editor = spawnChild(KURVEL_BINARY, {}, setup, errors, errors);
    close(errors);
    std::string window;
    ASSERT_TRUE(pollUntil([&] {
        ProcessResult search =
            runOnDisplay(display, "xdotool", {"search", "--onlyvisible", "--pid", std::to_string(editor)});
        window = search.output.substr(0, search.output.find('\n'));
        return search.exitStatus == 0 && !window.empty();
    })) << "no window appeared";
    // Read-outs, each a line the editor prints.
    for (int x = 100; x <= 500; x += 50)
        ASSERT_EQ(
            runOnDisplay(display, "xdotool", {"mousemove", "--sync", "--window", window, std::to_string(x), "200"})
                .exitStatus,
            0);
    // Time for the editor to take the motions and print their read-outs, where the fault lay.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(kill(editor, SIGTERM), 0);
    int status = 0;
    const bool ended = pollUntil([&] { return waitpid(editor, &status, WNOHANG) == editor; });
    if (!ended) kill(editor, SIGKILL);
    ASSERT_TRUE(ended) << "SIGTERM did not end the editor";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string saved;
    ASSERT_TRUE(readWholeFile(work + "/kurvel.save", saved));
    EXPECT_EQ(saved, "1\n4\n0.100000 0.100000\n0.200000 0.300000\n0.250000 0.500000\n0.200000 0.700000\n1\n0.400000\n");
}

INSTANTIATE_TEST_SUITE_P(, EditorWithoutConsole, testing::ValuesIn(kSdlRuntimes), runtimeTestName);

INSTANTIATE_TEST_SUITE_P(, EditorEnd, testing::Combine(testing::ValuesIn(kEndCases), testing::ValuesIn(kSdlRuntimes)),
                         [](const testing::TestParamInfo<std::tuple<EndCase, SdlRuntime>>& info) {
                             return letters(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
