// renderer_test.cpp -- the editor's frame, checked pixel by pixel in a FrameBuffer of the test's own.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "frame_bands.h"
#include "renderer.h"
#include "ring_on_black.h"
#include "sor_curve.h"
#include "window_loop.h"

namespace {

constexpr std::uint32_t kStale = 0xDEADBEEF;  // what an earlier frame might have left in the buffer

using Frame = std::vector<std::uint32_t>;

// World height of pixel row `row`, as a mouse click on that row gives it.
double rowHeight(int row) {
    // Column 0 is a dummy argument, because only the height is used. Row 120 gives 1, row 345
    // gives 0.25, and rows below the horizontal axis give negative heights, for example -0.2 for
    // row 480.
    double x;
    double y;
    screenToWorld(0, row, x, y);
    return y;
}

// World x of pixel column `column`, the counterpart of rowHeight. Column 320 is x = 0 and 300
// columns make one world unit, so column 620 gives 1 and columns left of 320 give negative values.
// The column may lie off screen: 680 gives 1.2.
double columnRadius(int column) {
    double x;
    double y;
    screenToWorld(column, 0, x, y);
    return x;
}

// Building points from pixel positions lets a test state its expected pixels as plain columns and
// rows. The height is bit for bit that of the first sample on the row, so range checks at a
// point's own row hit exact equality.
ControlPoint pointAt(int column, int row) { return {columnRadius(column), rowHeight(row)}; }

// The picture of an empty document: dashed axes on black.
Frame axesOnly() {
    // The two loops only set lit pixels, so their order does not matter here. At the crossing, row
    // 420 is in a gap of the vertical axis (420 / 4 = 105, odd) while column 320 is in a dash of
    // the horizontal one (320 / 4 = 80, even).
    Frame f(kPixelCount, 0);
    for (int row = 0; row < kScreenHeight; ++row)
        if ((row / 4) % 2 == 0) f[row * kScreenWidth + 320] = kAxisColour;
    for (int column = 0; column < kScreenWidth; ++column)
        if ((column / 4) % 2 == 0) f[420 * kScreenWidth + column] = kAxisColour;
    return f;
}

// Reports the first few differing pixels instead of one huge failure message.
::testing::AssertionResult sameFrame(const Frame& expected, const std::uint32_t* actual) {
    // Every difference is counted but only the first eight are printed. `actual` must point at
    // kPixelCount readable pixels in rows without padding.
    int differences = 0;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    for (int i = 0; i < kPixelCount; ++i)
        if (expected[i] != actual[i]) {
            if (differences < 8)
                result << "\n  column " << i % kScreenWidth << ", row " << i / kScreenWidth << ": expected 0x"
                       << std::hex << expected[i] << ", got 0x" << actual[i] << std::dec;
            // Counted outside the limit of eight, so the closing total covers the whole frame.
            ++differences;
        }
    if (differences == 0) return ::testing::AssertionSuccess();
    return result << "\n  " << differences << " pixels differ";
}

// The editor's frame buffer, allocated as the editor allocates it, and a fresh start state. It holds
// exactly the frame, so a write outside it is a heap overflow that AddressSanitizer reports.
class Renderer : public ::testing::Test {
protected:
    // The state is a global shared by the tests, so it is rebuilt here with one empty spline for
    // tests to fill as splines[0]. The stale fill makes a pixel that drawFrame fails to clear show
    // up as a difference.
    void SetUp() override {
        editorState = EditorState{};
        editorState.splines.emplace_back();
        allocateFrameBuffer();
        std::fill(pixels(), pixels() + kPixelCount, kStale);
    }
    // Replacing the whole state also drops the frame buffer, the splines and any flags the test
    // set, so nothing carries over into the next test.
    void TearDown() override { editorState = EditorState{}; }
    std::uint32_t* pixels() { return editorState.frameBuffer.pixels.data(); }
    // There is no range check: a column of 640 would read column 0 of the next row, so callers
    // must stay inside the frame.
    std::uint32_t at(int column, int row) { return pixels()[row * kScreenWidth + column]; }
    void clear() { std::fill(pixels(), pixels() + kPixelCount, 0u); }
};

TEST_F(Renderer, EmptyDocumentShowsOnlyTheDashedAxes) {
    std::fill(pixels(), pixels() + kPixelCount, 0x123456u);  // whatever the last frame left
    drawFrame();
    EXPECT_TRUE(sameFrame(axesOnly(), pixels()));
}

// Draws the two axes one at a time to show which one owns the shared pixel. Row 420 is in the
// vertical line's run 420 / 4 = 105, an odd run and so a gap; only the horizontal line lights it.
TEST_F(Renderer, AxesCrossingIsSetByTheHorizontalAxis) {
    clear();
    drawDashedLine(pixels(), 1, 320, kAxisColour, 4);
    EXPECT_EQ(at(320, 420), 0u) << "row 420 falls in a gap of the vertical axis";
    drawDashedLine(pixels(), 0, 420, kAxisColour, 4);
    EXPECT_EQ(at(320, 420), kAxisColour);
}

TEST_F(Renderer, DashedLinesDrawEveryOtherRunOfDashLength) {
    // A dash of 0 means a solid line. The long dashes test a run cut off by the end of the line:
    // 300 on a row lights columns 0 to 299 and 600 to 639, 479 on a column leaves out only row
    // 479, and 640 or 1000 leaves no gap at all.
    const struct {
        int axis;
        int position;
        int dash;
    } cases[] = {{0, 0, 4}, {0, 479, 2}, {0, 200, 0}, {0, 17, 1},  {0, 33, 3},  {0, 50, 640},  {0, 60, 300},
                 {1, 0, 4}, {1, 639, 2}, {1, 100, 0}, {1, 101, 1}, {1, 102, 7}, {1, 103, 479}, {1, 104, 1000}};
    for (const auto& t : cases) {
        clear();
        drawDashedLine(pixels(), t.axis, t.position, 0xABCDEF, t.dash);
        Frame expected(kPixelCount, 0);
        int length = t.axis == 0 ? kScreenWidth : kScreenHeight;
        for (int n = 0; n < length; ++n)
            if (t.dash == 0 || (n / t.dash) % 2 == 0) {
                // On axis 0 the position is a row and n runs over columns; on axis 1 the position
                // is a column and n runs over rows.
                int index = t.axis == 0 ? t.position * kScreenWidth + n : n * kScreenWidth + t.position;
                expected[index] = 0xABCDEF;
            }
        EXPECT_TRUE(sameFrame(expected, pixels())) << "axis " << t.axis << " at " << t.position << " dash " << t.dash;
    }
}

TEST_F(Renderer, DashedLinesLeaveTheGapsUnchanged) {
    // The background is not black, so a gap painted black instead of being skipped would be
    // noticed. The last columns follow the same rule: 636 / 2 = 318 is even and lit, 638 / 2 = 319
    // is odd and left alone.
    std::fill(pixels(), pixels() + kPixelCount, 0x010203u);
    drawDashedLine(pixels(), 0, 5, 0xFFFFFF, 2);
    for (int column : {0, 1, 4, 5, 636, 637}) EXPECT_EQ(at(column, 5), 0xFFFFFFu) << column;
    for (int column : {2, 3, 6, 7, 638, 639}) EXPECT_EQ(at(column, 5), 0x010203u) << column;
}

TEST_F(Renderer, DashedLinesOutsideTheBufferDrawNothing) {
    // Positions just outside matter because a bare index would still land in the buffer: column
    // 640 of one row is column 0 of the next. The extreme values would overflow an int if
    // multiplied by the row width before the range check. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const struct {
        int axis;
        int position;
    } cases[] = {{0, -1}, {0, 480}, {0, -100000}, {0, 2147483647}, {1, -1}, {1, 640}, {1, -2147483647 - 1}};
    for (const auto& t : cases) {
        clear();
        drawDashedLine(pixels(), t.axis, t.position, 0xFFFFFF, 0);
        EXPECT_TRUE(sameFrame(Frame(kPixelCount, 0), pixels())) << "axis " << t.axis << " at " << t.position;
    }
}

TEST_F(Renderer, ScanlineAtHeightZeroOverwritesTheAxisOnlyInItsOwnDashes) {
    editorState.scanlines = {0.0};
    drawFrame();
    for (int column = 0; column < kScreenWidth; ++column) {
        // The pattern repeats every eight columns: 0 and 1 are scanline, 2 and 3 show the axis
        // through the scanline's gap, 4 and 5 are scanline again, and 6 and 7 are gaps of both and
        // stay black.
        std::uint32_t expected = (column / 2) % 2 == 0 ? kScanlineColour : (column / 4) % 2 == 0 ? kAxisColour : 0u;
        ASSERT_EQ(at(column, 420), expected) << "column " << column;
    }
}

TEST_F(Renderer, ScanlinesDrawAtTheRowOfTheirHeight) {
    // Includes the first and last rows of the frame, which must still be drawn. Scanlines also
    // replace the vertical axis where they cross it, since column 320 falls in one of their dashes
    // (320 / 2 = 160, even).
    editorState.scanlines = {rowHeight(0), rowHeight(479), rowHeight(100), 0.25};
    drawFrame();
    Frame expected = axesOnly();
    for (int row : {0, 479, 100, 345})  // 0.25 world units above the axis: row 420 - 75
        for (int column = 0; column < kScreenWidth; ++column)
            if ((column / 2) % 2 == 0) expected[row * kScreenWidth + column] = kScanlineColour;
    EXPECT_TRUE(sameFrame(expected, pixels()));
}

TEST_F(Renderer, ScanlinesOffScreenOrNotFiniteDrawNothing) {
    // The first two heights miss the frame by a single row. The huge ones become row numbers
    // beyond the range of int (5e15 gives about -1.5e18), and converting such a value or a NaN to
    // int is undefined, so the range has to be checked while the row is still a double.
    editorState.scanlines = {rowHeight(-1), rowHeight(480), 1e300, -1e300, INFINITY, -INFINITY, NAN, 5e15, -5e15};
    drawFrame();
    EXPECT_TRUE(sameFrame(axesOnly(), pixels()));
}

TEST_F(Renderer, CursorLineIsSolidOverScanlinesAndUnderCurves) {
    // A constant-radius spline at column 400 from row 300 to row 200; scanline and cursor on row 250.
    editorState.splines[0] = {pointAt(400, 400), pointAt(400, 300), pointAt(400, 200), pointAt(400, 100)};
    editorState.scanlines = {rowHeight(250)};
    // Line mode turns on the cursor line, and it also makes the curve grey and removes the rings,
    // which is why column 400 is expected in kCurveColour although the spline is the current one.
    editorState.lineMode = true;
    editorState.cursorY = rowHeight(250);
    drawFrame();
    for (int column = 0; column < kScreenWidth; ++column)
        ASSERT_EQ(at(column, 250), column == 400 ? kCurveColour : kCursorLineColour) << "column " << column;

    editorState.lineMode = false;
    drawFrame();
    EXPECT_EQ(at(0, 250), kScanlineColour) << "no cursor line outside line mode";
}

TEST_F(Renderer, CursorLineOffScreenDrawsNothing) {
    editorState.lineMode = true;
    // Each pass reuses the buffer of the one before, so a cursor line drawn by mistake is reported
    // with the height that caused it.
    for (double y : {rowHeight(-1), rowHeight(480), double(NAN), double(INFINITY), -1e300}) {
        editorState.cursorY = y;
        drawFrame();
        EXPECT_TRUE(sameFrame(axesOnly(), pixels())) << "cursor at " << y;
    }
}

TEST_F(Renderer, FourPointSplineDrawsFromSecondPointRowToThirdInclusive) {
    editorState.splines[0] = {pointAt(400, 400), pointAt(400, 300), pointAt(400, 200), pointAt(400, 100)};
    editorState.splines.emplace_back();
    editorState.currentSpline = 1;  // no rings, so the curve stands alone
    drawFrame();
    Frame expected = axesOnly();
    // Both end rows depend on exact equality. There are four samples per row, and on row 300 only
    // the first, k = 1200, is in range: it has the second point's own height, while 1201 to 1203
    // lie below it. With a strict comparison row 300 would be lost.
    for (int row = 200; row <= 300; ++row) expected[row * kScreenWidth + 400] = kCurveColour;
    EXPECT_TRUE(sameFrame(expected, pixels()));
}

TEST_F(Renderer, SplinesOfFewerThanFourPointsDrawNoCurveButGetRings) {
    const Frame axes = axesOnly();
    for (int count = 1; count <= 3; ++count) {
        editorState.splines[0].clear();
        // The points are 40 columns and 60 rows apart and clear of both axes, so the rings neither
        // overlap nor touch anything else, and the changed pixels can simply be counted as 28 per
        // point.
        for (int i = 0; i < count; ++i) editorState.splines[0].push_back(pointAt(100 + 40 * i, 100 + 60 * i));
        drawFrame();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(at(100 + 40 * i + 2, 100 + 60 * i), kRingHalfOnBlack) << count << " points, ring " << i;
            EXPECT_EQ(at(100 + 40 * i, 100 + 60 * i), 0u) << count << " points, ring " << i;
        }
        int changed = 0;
        for (int i = 0; i < kPixelCount; ++i) changed += pixels()[i] != axes[i];
        EXPECT_EQ(changed, 28 * count) << count << " points: rings only, no curve";
    }
}

TEST_F(Renderer, MirrorColumnsComeFromMinusXWithTheSameRounding) {
    // Constant radius between rows 420 and 120 (heights -0 and 1): the curve's value is x itself, bit for bit.
    const struct {
        // The mirrored column is floor(-300x + 320.5), not the reflection of the drawn column. For
        // 0.005 the offset is 1.5: floor(322) = 322 on the right and floor(319) = 319 on the left,
        // where reflecting 322 about 320 would give 318.
        double x;
        int column;
        int mirrored;
    } cases[] = {{1.0 / 30, 330, 310}, {0.005, 322, 319}};
    for (const auto& t : cases) {
        ControlSpline spline = {
            {t.x, rowHeight(450)}, {t.x, rowHeight(420)}, {t.x, rowHeight(120)}, {t.x, rowHeight(60)}};
        // Checks the premise of the second case. If the curve's value were a hair below 0.005, the
        // right-hand column would be 321, and the test would no longer exercise a tie.
        double value = evaluateSorCurve(buildSorCurve(spline, true), 0.5);
        if (t.x == 0.005) {
            ASSERT_EQ(value * 300, 1.5) << "the case on the rounding boundary";
        }

        editorState.splines[0] = spline;
        editorState.lineMode = true;  // no rings
        editorState.cursorY = 1e9;    // and no cursor line
        for (bool mirror : {false, true}) {
            editorState.mirror = mirror;
            drawFrame();
            Frame expected = axesOnly();
            // The curve covers the axes where they meet, and row 420 is included because its
            // height of -0 compares equal to the second point's.
            for (int row = 120; row <= 420; ++row) {
                expected[row * kScreenWidth + t.column] = kCurveColour;
                if (mirror) expected[row * kScreenWidth + t.mirrored] = kCurveColour;
            }
            EXPECT_TRUE(sameFrame(expected, pixels())) << "x = " << t.x << ", mirror " << mirror;
        }
    }
}

TEST_F(Renderer, CurveColumnsOutsideTheBufferAreClipped) {
    // x = 1.2 lies at column 680, off screen; its mirror image at column -40 also; x = 1 at 620 / 20.
    for (double x : {1.2, 1.0}) {
        // Without clipping, column 680 would wrap to column 40 of the next row and column -40 to
        // column 600 of the row before, so the whole frame is compared and not just the area near
        // the edges.
        editorState.splines[0] = {{x, rowHeight(300)}, {x, rowHeight(250)}, {x, rowHeight(150)}, {x, rowHeight(100)}};
        editorState.lineMode = true;
        editorState.cursorY = 1e9;
        editorState.mirror = true;
        drawFrame();
        Frame expected = axesOnly();
        if (x == 1.0)
            for (int row = 150; row <= 250; ++row) {
                expected[row * kScreenWidth + 620] = kCurveColour;
                expected[row * kScreenWidth + 20] = kCurveColour;
            }
        EXPECT_TRUE(sameFrame(expected, pixels())) << "x = " << x;
    }
}

TEST_F(Renderer, RingOnBlackHasTwentyEightPixelsWithTheirWeights) {
    clear();
    drawPointRing(pixels(), columnRadius(100), rowHeight(200), kRingColour);
    // The window is wider than the ring, whose farthest pixels are three columns or rows from the
    // centre, so the pixels around it are checked too. The count below covers the rest of the
    // buffer.
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
            EXPECT_EQ(at(100 + dx, 200 + dy), ringOnBlack(dx, dy)) << "offset " << dx << "," << dy;
        }
    int lit = 0;
    for (int i = 0; i < kPixelCount; ++i) lit += pixels()[i] != 0;
    // A pixel belongs to the ring when its distance from the centre is between 1.5 and 3.5. The
    // squared offsets that qualify are 4, 5, 8, 9 and 10, with 4 + 8 + 4 + 4 + 8 = 28 pixels.
    EXPECT_EQ(lit, 28);
}

// A ring blends over whatever lies under it exactly as blendColor does, pixel by pixel: over random
// colours, towards colours with every channel from 0 to 255.
TEST_F(Renderer, RingBlendsEachPixelUnderItAsBlendColor) {
    std::mt19937 random(7);
    const RingWeights weights = makeRingWeights();
    for (std::uint32_t colour : {kRingColour, 0x000000u, 0xFFFFFFu, 0x00FF00u, 0x80017Fu}) {
        for (int round = 0; round < 50; ++round) {
            for (int i = 0; i < kPixelCount; ++i) pixels()[i] = random() & (round % 2 ? 0xFFFFFFu : 0xFFFFFFFFu);
            Frame before(pixels(), pixels() + kPixelCount);
            drawPointRing(pixels(), columnRadius(300), rowHeight(240), colour);
            Frame expected = before;
            // The ring's pixels in the order makeRingWeights gives their weights.
            int n = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
                    if (!(std::fabs(d - 2.5) < 1)) continue;
                    std::uint32_t& pixel = expected[(240 + dy) * kScreenWidth + 300 + dx];
                    pixel = blendColor(pixel, weights.weight[n++], colour);
                }
            ASSERT_EQ(n, kRingPixels);
            ASSERT_TRUE(sameFrame(expected, pixels()))
                << "colour 0x" << std::hex << colour << std::dec << ", round " << round;
        }
    }
}

TEST_F(Renderer, RingCentresOnTheRoundedPixel) {
    // A point a little off the centre of pixel (100, 200) still rings around that pixel.
    clear();
    // The offsets amount to 0.4 of a pixel in each direction: the column comes to 100.4 and the
    // row to 200.4, since a lower height is a larger row. Both round back to (100, 200).
    drawPointRing(pixels(), columnRadius(100) + 0.4 / 300, rowHeight(200) - 0.4 / 300, kRingColour);
    EXPECT_EQ(at(102, 200), kRingHalfOnBlack);
    EXPECT_EQ(at(98, 200), kRingHalfOnBlack);
    EXPECT_EQ(at(100, 202), kRingHalfOnBlack);
    EXPECT_EQ(at(100, 198), kRingHalfOnBlack);
}

// The one place the tests spell the colours out: every other expectation names the editor's constants.
TEST(FrameColours, AreTheEditorsPalette) {
    EXPECT_EQ(kAxisColour, 0x777777u);
    EXPECT_EQ(kScanlineColour, 0x333333u);
    EXPECT_EQ(kCursorLineColour, 0x661111u);
    EXPECT_EQ(kCurrentCurveColour, 0xFFFF22u);
    EXPECT_EQ(kCurveColour, 0xAAAAAAu);
    EXPECT_EQ(kRingColour, 0xEEEEEEu);
}

TEST(SampleHeights, TableHoldsTheRuntimeHeightsBitForBit) {
    // Heights are compared for equality with control points, so a table entry that is off by one
    // bit could add or lose a row at the end of a curve.
    for (int k = 0; k < kSampleCount; ++k) {
        volatile int index = k;  // keeps the compiler from folding this side too
        double runtime = -((index * 0.25 - 420) * 0.0033333333333333335);
        // A byte comparison is stricter than ==, which would accept 0 in place of -0.
        ASSERT_EQ(std::memcmp(&kSampleHeights.height[k], &runtime, sizeof runtime), 0) << "k = " << k;
    }
    EXPECT_EQ(kSampleHeights.height[4 * 100], rowHeight(100)) << "a sample of row r has the height of a click on r";
    EXPECT_TRUE(std::signbit(kSampleHeights.height[1680])) << "row 420 is the height -0";
}

TEST(BlendColor, MixesChannelsTruncatesAndClamps) {
    // Each channel is base + (colour - base) * weight, cut to an integer and limited to 0..255.
    // For example, weight 0.25 from green to red gives 63.75 and 191.25, so 0x3F and 0xBF. The
    // three weights with square roots are those of ring pixels at squared offsets 5, 8 and 10:
    // over black they give 175, 159 and 80.
    const struct {
        std::uint32_t base;
        double weight;
        std::uint32_t colour;
        std::uint32_t expected;
    } cases[] = {
        {0x000000, 0.5, 0xEEEEEE, 0x777777},
        {0xFFFF22, 0.5, 0xEEEEEE, 0xF6F688},  // 246, 246, 136
        {0x000000, 1 - (2.5 - std::sqrt(5.0)), 0xEEEEEE, 0xAFAFAF},
        {0x000000, 1 - (std::sqrt(8.0) - 2.5), 0xEEEEEE, 0x9F9F9F},
        {0x000000, 1 - (std::sqrt(10.0) - 2.5), 0xEEEEEE, 0x505050},
        {0x123456, 0.0, 0xABCDEF, 0x123456},
        {0x123456, 1.0, 0xABCDEF, 0xABCDEF},
        {0xFF123456, 0.0, 0xEEABCDEF, 0x123456},  // the top byte of either is ignored
        {0x00FF00, 0.25, 0xFF0000, 0x3FBF00},
        {0xFF00FF, 2.0, 0x00FF00, 0x00FF00},  // -255 and 510 clamp to 0 and 255
        {0x00FF00, -1.0, 0xFF00FF, 0x00FF00},
        {0x808080, NAN, 0xFFFFFF, 0x000000},  // no defined mix: black rather than undefined behaviour
        {0x808080, INFINITY, 0xFFFFFF, 0x000000},
    };
    for (const auto& t : cases)
        EXPECT_EQ(blendColor(t.base, t.weight, t.colour), t.expected)
            << std::hex << t.base << " " << t.weight << " " << t.colour;
}

TEST_F(Renderer, RingBlendsOverTheCurrentCurve) {
    // Constant radius at column 400 from row 300 (second point) up to row 200 (third point).
    editorState.splines[0] = {pointAt(400, 400), pointAt(400, 300), pointAt(400, 200), pointAt(400, 100)};
    // The spline is the current one and line mode is off, so the curve is yellow and the rings are
    // blended over it. Rings drawn before the curves would be covered by it at row 298.
    drawFrame();
    EXPECT_EQ(at(400, 250), kCurrentCurveColour);
    EXPECT_EQ(at(400, 298), 0xF6F688u) << "ring at weight 0.5 over the curve";
    EXPECT_EQ(at(400, 302), kRingHalfOnBlack) << "ring at weight 0.5 over black, below the curve";
    EXPECT_EQ(at(400, 300), kCurrentCurveColour) << "the ring leaves its centre alone";
}

TEST_F(Renderer, OverlappingRingsBlendTwiceTheLaterOverTheEarlier) {
    clear();
    // Points three columns apart: pixel (101, 102) is at squared offset 5 from the first, 8 from the second.
    drawPointRing(pixels(), columnRadius(100), rowHeight(100), 0xFF0000);
    // This call reads back what the first ring left, so the result depends on the order: the
    // earlier colour keeps only the part that the later weight leaves, 187 * 0.3284 = 61.
    drawPointRing(pixels(), columnRadius(103), rowHeight(100), 0x0000FF);
    // Red 0.7361 of the way over black: 187; then blue 0.6716 of the way over that.
    EXPECT_EQ(at(101, 102), (61u << 16) | 171u);

    // The same overlap through drawFrame, which must take the points in index order. Both rings
    // have the same grey, so one value fits all three channels.
    editorState.splines[0] = {pointAt(100, 100), pointAt(103, 100)};
    drawFrame();
    // 175 from the first ring, then 0.6716 of the way to 238: 217.
    EXPECT_EQ(at(101, 102), 217 * 0x010101u);
    // The weights are swapped at this pixel: the first ring is at squared offset 8 and gives 159,
    // then the second at offset 5 goes 0.7361 of the way to 238, which is again 217 after
    // truncation.
    EXPECT_EQ(at(102, 102), 217 * 0x010101u);
}

TEST_F(Renderer, RingsAtTheEdgesAreClipped) {
    // The last four centres are three pixels off screen, the farthest at which a ring still shows:
    // from column -3 only the offset dx = 3 reaches column 0, with dy from -1 to 1, so three
    // pixels are lit.
    const struct {
        int column;
        int row;
    } cases[] = {{0, 0}, {639, 479}, {1, 478}, {639, 0}, {-3, 240}, {642, 240}, {320, -3}, {320, 482}};
    for (const auto& t : cases) {
        clear();
        drawPointRing(pixels(), columnRadius(t.column), rowHeight(t.row), kRingColour);
        Frame expected(kPixelCount, 0);
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                int column = t.column + dx;
                int row = t.row + dy;
                // Tested before the index is formed, because a column of -1 would otherwise set
                // the last pixel of the row above.
                if (column < 0 || column >= kScreenWidth || row < 0 || row >= kScreenHeight) continue;
                expected[row * kScreenWidth + column] = ringOnBlack(dx, dy);
            }
        EXPECT_TRUE(sameFrame(expected, pixels())) << "ring at " << t.column << "," << t.row;
    }
}

TEST_F(Renderer, RingsFarOutsideOrNotFiniteDrawNothing) {
    // The first four centres are one pixel beyond the last visible position: from column -4 the
    // ring ends at column -1, and from 643 it starts at 640. The others are not finite or lie far
    // beyond the frame, up to pixel numbers no int can hold.
    const struct {
        double x;
        double y;
    } cases[] = {{columnRadius(-4), 0.0},
                 {columnRadius(643), 0.0},
                 {0.0, rowHeight(-4)},
                 {0.0, rowHeight(483)},
                 {1e300, 0.0},
                 {0.0, -1e300},
                 {NAN, 0.0},
                 {0.0, NAN},
                 {INFINITY, 0.0},
                 {0.0, -INFINITY},
                 {5e15, 5e15},
                 {-1e10, 0.5}};
    for (const auto& t : cases) {
        clear();
        drawPointRing(pixels(), t.x, t.y, kRingColour);
        EXPECT_TRUE(sameFrame(Frame(kPixelCount, 0), pixels())) << "point " << t.x << "," << t.y;
    }
}

// Rings drawn band by band, each band with only the rings sorted into it, blend as the rings drawn one
// after another over the whole frame: overlapping ones (the later over the earlier, on a background of
// every colour, where the order shows), rings across a band's edge or the frame's, and centres far off or
// not finite, which reach no band.
TEST_F(Renderer, RingsSortedIntoBandsBlendAsRingAfterRingOverTheWholeFrame) {
    const double kOdd[] = {-4,  -3,  -2,  0,   2,   3,   13,  15,    16,     18,  19,       460,
                           463, 464, 476, 479, 481, 482, 483, 1e300, -1e300, NAN, INFINITY, -INFINITY};
    std::mt19937 random(20270106);
    auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    RingLookup lookup;
    makeRingLookup(makeRingWeights(), kRingColour, lookup);
    Frame background(kPixelCount);
    Frame expected(kPixelCount);
    for (int document = 0; document < 200; ++document) {
        std::vector<RingCentre> centres(integer(0, 80));
        // Clustered, so that rings overlap, around a row near a band's edge.
        const int row = 16 * integer(0, 30) + integer(-3, 3);
        for (RingCentre& centre : centres) {
            centre = {static_cast<double>(integer(-5, 644)), static_cast<double>(row + integer(-6, 6))};
            if (integer(0, 9) == 0) centre.column = static_cast<double>(integer(300, 306));
            if (integer(0, 9) == 0) centre.row = kOdd[integer(0, std::size(kOdd) - 1)];
            if (integer(0, 19) == 0) centre.column = kOdd[integer(0, std::size(kOdd) - 1)];
        }
        for (std::uint32_t& pixel : background) pixel = static_cast<std::uint32_t>(random()) & 0xFFFFFF;
        expected = background;
        drawRingRows(expected.data(), centres, lookup, kWholeFrame);
        RingBands bands;
        sortRingsIntoBands(centres, bands);
        std::copy(background.begin(), background.end(), pixels());
        for (RowBand band : kBandsBottomUp) drawRingBand(pixels(), bands, lookup, band);
        ASSERT_TRUE(sameFrame(expected, pixels())) << "document " << document;
    }
}

TEST_F(Renderer, NonFiniteCurveValuesDrawNothing) {
    const ControlSpline cases[] = {
        // x < 0 at the second point: its square root is NaN, and so is every value of the one segment.
        {pointAt(400, 400), {-0.1, rowHeight(300)}, pointAt(400, 200), pointAt(400, 100)},
        // Equal heights two points apart: an infinite slope, non-finite coefficients.
        {pointAt(400, 300), pointAt(400, 250), pointAt(400, 200), pointAt(410, 250)},
        // Radii so large that the curve lies far off screen or overflows.
        {{1e300, rowHeight(400)}, {1e300, rowHeight(300)}, {1e308, rowHeight(200)}, {1e300, rowHeight(100)}},
        {{INFINITY, rowHeight(400)},
         {INFINITY, rowHeight(300)},
         {INFINITY, rowHeight(200)},
         {INFINITY, rowHeight(100)}},
        // NaN heights: nothing passes the range check.
        {pointAt(400, 400), {0.2, NAN}, pointAt(400, 200), pointAt(400, 100)},
        {pointAt(400, 400), pointAt(400, 300), {0.2, NAN}, pointAt(400, 100)},
    };
    // Line mode hides the rings, which would otherwise appear around the finite points, and the
    // far cursor hides the cursor line. With mirroring on, the negated value has to be rejected as
    // well.
    editorState.lineMode = true;
    editorState.cursorY = 1e9;
    editorState.mirror = true;
    for (const ControlSpline& spline : cases) {
        editorState.splines[0] = spline;
        drawFrame();
        EXPECT_TRUE(sameFrame(axesOnly(), pixels()))
            << "spline with second point " << spline[1].x << "," << spline[1].y;
    }
}

TEST_F(Renderer, SplineWhoseSecondPointLiesAboveItsNextToLastDrawsNoCurve) {
    // The second point's height is about 0.73 and the next-to-last's 0.4, so no sample is both at
    // or above the first and at or below the second. The range is empty and is not turned round.
    editorState.splines[0] = {pointAt(300, 400), pointAt(350, 200), pointAt(380, 300), pointAt(300, 100)};
    editorState.lineMode = true;
    editorState.cursorY = 1e9;
    drawFrame();
    EXPECT_TRUE(sameFrame(axesOnly(), pixels()));
}

TEST_F(Renderer, LineModeDrawsEveryCurveGreyAndNoRings) {
    editorState.splines = {
        {pointAt(400, 400), pointAt(400, 300), pointAt(400, 200), pointAt(400, 100)},
        {pointAt(500, 400), pointAt(500, 300), pointAt(500, 200), pointAt(500, 100)},
    };
    // The current spline is the second one, to show that line mode ignores the selection when it
    // picks colours. The second half leaves line mode with the same document, and the yellow and
    // the rings come back for that spline only.
    editorState.currentSpline = 1;
    editorState.cursorY = 1e9;
    editorState.lineMode = true;
    drawFrame();
    Frame expected = axesOnly();
    for (int row = 200; row <= 300; ++row) {
        expected[row * kScreenWidth + 400] = kCurveColour;
        expected[row * kScreenWidth + 500] = kCurveColour;
    }
    EXPECT_TRUE(sameFrame(expected, pixels()));

    editorState.lineMode = false;
    drawFrame();
    EXPECT_EQ(at(400, 250), kCurveColour);
    EXPECT_EQ(at(500, 250), kCurrentCurveColour);
    EXPECT_EQ(at(502, 400), kRingHalfOnBlack) << "rings around the current spline's points";
    EXPECT_EQ(at(402, 400), 0u) << "no rings around the other spline's points";
}

TEST_F(Renderer, CurvesCoverScanlinesAndAxes) {
    // A constant-radius curve on column 320, right over the vertical axis, through a scanline on row 250.
    const double x = 1e-9;  // x 300 + 320.5 stays below 321
    editorState.splines[0] = {{x, rowHeight(400)}, {x, rowHeight(300)}, {x, rowHeight(200)}, {x, rowHeight(100)}};
    editorState.scanlines = {rowHeight(250)};
    // Selecting an empty spline keeps the curve grey and free of rings. The scanline has a dash at
    // column 320, so row 250 tests the curve against the scanline, and rows such as 200 test it
    // against a dash of the axis.
    editorState.splines.emplace_back();
    editorState.currentSpline = 1;
    drawFrame();
    for (int row = 200; row <= 300; ++row) ASSERT_EQ(at(320, row), kCurveColour) << "row " << row;
}

TEST_F(Renderer, RingPassDrawsNothingWhenTheCurrentIndexNamesNoSpline) {
    // Two points are too few for a curve, so a ring is the only thing that could appear if an
    // index were wrongly accepted. Index 1 is the first one past the end.
    editorState.splines[0] = {pointAt(100, 100), pointAt(200, 200)};
    for (int index : {-1, 1, 7}) {
        editorState.currentSpline = index;
        drawFrame();
        EXPECT_TRUE(sameFrame(axesOnly(), pixels())) << "current spline " << index;
    }
}

// The frame exactly as the drawing algorithm reads, without any shortcut: every sample tested, every
// dash pixel by division, every value by the linear search. The renderer must match it pixel for pixel.
void referenceFrame(const EditorState& g, std::uint32_t* p) {
    // Positions stay doubles until they have passed the range test. NaN fails every comparison and
    // huge values fail one of them, so the casts only see values that fit.
    auto put = [&](double column, double row, std::uint32_t colour) {
        if (column >= 0 && column < kScreenWidth && row >= 0 && row < kScreenHeight)
            p[static_cast<int>(row) * kScreenWidth + static_cast<int>(column)] = colour;
    };
    auto line = [&](int axis, double position, std::uint32_t colour, int dash) {
        for (int n = 0; n < (axis == 0 ? kScreenWidth : kScreenHeight); ++n)
            if (dash == 0 || (n / dash) % 2 == 0) {
                if (axis == 0)
                    put(n, position, colour);
                else
                    put(position, n, colour);
            }
    };
    for (int i = 0; i < kPixelCount; ++i) p[i] = 0;
    // The drawing order is part of the expected result, since later steps overwrite earlier ones:
    // vertical axis, horizontal axis, scanlines, cursor line, curves in index order, then rings.
    line(1, 320, kAxisColour, 4);
    line(0, 420, kAxisColour, 4);
    for (double h : g.scanlines) line(0, std::floor(h * -300.0 + 420 + 0.5), kScanlineColour, 2);
    if (g.lineMode) line(0, std::floor(g.cursorY * -300.0 + 420 + 0.5), kCursorLineColour, 0);
    for (std::size_t j = 0; j < g.splines.size(); ++j) {
        const ControlSpline& s = g.splines[j];
        if (s.size() < 4) continue;
        std::uint32_t colour =
            !g.lineMode && static_cast<int>(j) == g.currentSpline ? kCurrentCurveColour : kCurveColour;
        SorCurve curve = buildSorCurve(s, true);
        // 1920 is 480 rows with four samples each. A steep curve has its four samples in one
        // column, while a flatter one can light up to four columns of the row.
        for (int k = 0; k < 1920; ++k) {
            double y = -((k * 0.25 - 420) * 0.0033333333333333335);
            // Written as a negated "in range" test so that a NaN height in either bound skips the
            // sample; testing for "below or above" would let it through.
            if (!(s[1].y <= y && y <= s[s.size() - 2].y)) continue;
            double x = evaluateSorCurve(curve, y);
            if (!std::isfinite(x)) continue;
            put(std::floor(x * 300.0 + 320 + 0.5), k / 4, colour);
            if (g.mirror) put(std::floor(x * -300.0 + 320 + 0.5), k / 4, colour);
        }
    }
    // The size is cast to int so that the comparison is signed; against an unsigned size, a
    // negative index would turn into a huge number.
    if (!g.lineMode && g.currentSpline >= 0 && g.currentSpline < static_cast<int>(g.splines.size()))
        for (const ControlPoint& point : g.splines[g.currentSpline]) {
            double px = std::floor(point.x * 300.0 + 320 + 0.5);
            double py = std::floor(point.y * -300.0 + 420 + 0.5);
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    double column = px + dx;
                    double row = py + dy;
                    if (!(column >= 0 && column < kScreenWidth && row >= 0 && row < kScreenHeight)) continue;
                    // Distance from a circle of radius 2.5 around the centre pixel. The weight
                    // falls from 1 on the circle to 0 one pixel away, so offset (2, 0) gets 0.5
                    // and the centre, at 2.5, gets nothing.
                    double m = std::fabs(std::sqrt(static_cast<double>(dx * dx + dy * dy)) - 2.5);
                    if (m < 1) {
                        // A reference, because the blend needs the colour already there. This is
                        // how overlapping rings and rings over curves add up.
                        std::uint32_t& pixel = p[static_cast<int>(row) * kScreenWidth + static_cast<int>(column)];
                        pixel = blendColor(pixel, 1 - m, kRingColour);
                    }
                }
        }
}

// Documents with the awkward cases mixed in: points on exact pixel rows (shared heights, ties), dragged
// points out of order, negative and huge radii, points off screen, invalid current indexes.
EditorState randomDocument(std::mt19937& random) {
    // The helpers share one generator, so adding, removing or reordering a draw changes everything
    // that follows, including all later documents.
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    EditorState g;
    // At least one spline is needed, because the usual choice of current index below draws from 0
    // to splineCount - 1.
    int splineCount = integer(1, 6);
    for (int j = 0; j < splineCount; ++j) {
        ControlSpline spline;
        // One spline in five has 0 to 5 points, which covers the empty one and those too short for
        // a curve; the rest have 4 to 40.
        int count = chance(0.2) ? integer(0, 5) : integer(4, 40);
        bool onRows = chance(0.5);
        for (int i = 0; i < count; ++i) {
            ControlPoint point;
            // A few radii are negative, which leads to NaN in the curve. Most are at most 1,
            // column 620 at the right, and some reach 3, column 1220 and well off screen.
            point.x = chance(0.05) ? -uniform(0, 0.3) : uniform(0, chance(0.1) ? 3.0 : 1.0);
            point.y = onRows ? rowHeight(integer(-20, 500)) : uniform(-0.3, 1.5);
            // Only x is ever made NaN. The sort below compares y, and a NaN there would break the
            // ordering std::sort requires.
            if (chance(0.01)) point.x = NAN;
            spline.push_back(point);
        }
        if (!chance(0.15))
            std::sort(spline.begin(), spline.end(),
                      [](const ControlPoint& a, const ControlPoint& b) { return a.y < b.y; });
        else if (count > 2 && chance(0.5))
            std::swap(spline[1], spline[count - 2]);
        g.splines.push_back(spline);
    }
    int scanlineCount = integer(0, 30);
    for (int i = 0; i < scanlineCount; ++i)
        g.scanlines.push_back(chance(0.7) ? rowHeight(integer(-5, 485)) : uniform(-1, 2));
    // One document in ten draws from a range that goes past both ends, so the index may or may not
    // name a spline.
    g.currentSpline = chance(0.1) ? integer(-2, splineCount + 2) : integer(0, splineCount - 1);
    g.mirror = chance(0.5);
    g.lineMode = chance(0.3);
    g.cursorY = chance(0.8) ? rowHeight(integer(-3, 483)) : uniform(-1, 2);
    return g;
}

TEST_F(Renderer, FrameEqualsTheStraightforwardDrawingOnRandomDocuments) {
    // The fixed seed repeats the same documents on each run with the same standard library, so the
    // document number in a failure is enough to find the case again. The standard leaves the
    // distributions' algorithms open, so another library may produce other documents.
    std::mt19937 random(20240611);
    Frame reference(kPixelCount);
    for (int document = 0; document < 300; ++document) {
        // Assigning a random document replaces the whole state, including the frame buffer, so the
        // buffer is taken out first and put back afterwards. It still holds the previous picture,
        // which makes each pass also check that drawFrame clears it.
        FrameBuffer lastFrame = std::move(editorState.frameBuffer);
        editorState = randomDocument(random);
        editorState.frameBuffer = std::move(lastFrame);
        drawFrame();
        referenceFrame(editorState, reference.data());
        ASSERT_TRUE(sameFrame(reference, pixels())) << "document " << document;
    }
}

// Frames one after another as the editor draws them, each of another document, into the plan the frame
// before kept (its curves' arrays longer or shorter than the next frame's need, more or fewer of them):
// nothing of the frame before shows.
TEST_F(Renderer, FramesPlannedIntoTheLastFramesPlanEqualTheStraightforwardDrawing) {
    std::mt19937 random(20270105);
    Frame reference(kPixelCount);
    for (int document = 0; document < 300; ++document) {
        FrameBuffer lastFrame = std::move(editorState.frameBuffer);
        std::shared_ptr<FramePlan> lastPlan = std::move(editorState.framePlan);
        editorState = randomDocument(random);
        editorState.frameBuffer = std::move(lastFrame);
        editorState.framePlan = std::move(lastPlan);
        drawFrame();
        ASSERT_TRUE(editorState.framePlan != nullptr) << "document " << document << ": the plan was not kept";
        referenceFrame(editorState, reference.data());
        ASSERT_TRUE(sameFrame(reference, pixels())) << "document " << document;
    }
}

// Frames of one curve more than the frame before, or of many more or fewer: the more curves a frame
// has, the fewer rows their sample lists take, so the lists of the frame before may hold room enough
// for the offsets of more curves than they were made for. Each frame, planned into the plan the frame
// before kept, draws what the straightforward drawing draws, and reaches no memory past what its plan
// holds (which the sanitize build checks).
TEST_F(Renderer, FramesOfMoreCurvesThanTheFrameBeforeEqualTheStraightforwardDrawing) {
    std::vector<std::vector<int>> curveCounts = {{17, 18},   {18, 19},   {24, 25, 26, 27},
                                                 {128, 129}, {256, 257}, {1, 300, 2, 299}};
    std::vector<int> rising;
    for (int count = 1; count <= 60; ++count) rising.push_back(count);
    curveCounts.push_back(rising);
    Frame reference(kPixelCount);
    for (std::size_t sequence = 0; sequence < curveCounts.size(); ++sequence) {
        editorState.framePlan.reset();
        for (int count : curveCounts[sequence]) {
            editorState.splines.clear();
            for (int j = 0; j < count; ++j) {
                const int column = 330 + (j * 7) % 300;
                editorState.splines.push_back({pointAt(column, 479), pointAt(column + 5, 400 + j % 40),
                                               pointAt(column - 5, 100 - j % 50), pointAt(column, 0)});
            }
            editorState.currentSpline = count - 1;
            editorState.mirror = count % 2 == 0;
            drawFrame();
            ASSERT_TRUE(editorState.framePlan != nullptr) << "sequence " << sequence << ", " << count << " curves";
            referenceFrame(editorState, reference.data());
            ASSERT_TRUE(sameFrame(reference, pixels())) << "sequence " << sequence << ", " << count << " curves";
        }
    }
}

// A document edited from frame to frame as a user and a damaged file might: splines added and removed,
// shortened and lengthened, the current one changed, mirror and line mode toggled, a point dragged past
// its neighbours and back, splines pushed part way out of the window, coordinates set to NaN, infinities,
// heights at and around 2^64, tiny and signed zeros, and now and then hundreds of splines at once. Every
// frame is planned into the plan the frame before kept and draws what the straightforward drawing draws.
TEST_F(Renderer, FramesOfADocumentEditedBetweenFramesEqualTheStraightforwardDrawing) {
    std::mt19937 random(20270106);
    auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    const double kOdd[] = {NAN,
                           -NAN,
                           INFINITY,
                           -INFINITY,
                           0x1p64,
                           std::nextafter(0x1p64, 0.0),
                           std::nextafter(0x1p64, INFINITY),
                           -0x1p64,
                           0x1p63,
                           1e-310,
                           0.0,
                           -0.0,
                           1e300,
                           -1e300};
    auto odd = [&] { return kOdd[integer(0, static_cast<int>(sizeof kOdd / sizeof kOdd[0]) - 1)]; };
    auto risingSpline = [&](int count) {
        ControlSpline spline;
        double y = uniform(-0.2, 0.5);
        for (int i = 0; i < count; ++i) {
            spline.push_back({uniform(0.0, 1.1), y});
            y += integer(0, 5) == 0 ? 0.0 : uniform(0.0, 3.0 / count);
        }
        return spline;
    };
    EditorState& g = editorState;
    g.splines = {risingSpline(10)};
    Frame reference(kPixelCount);
    ControlPoint dragged{};
    int draggedSpline = -1;
    int draggedPoint = 0;
    for (int frame = 0; frame < 2500; ++frame) {
        std::vector<ControlSpline>& splines = g.splines;
        if (draggedSpline >= 0) {
            // Back where it was.
            if (static_cast<std::size_t>(draggedSpline) < splines.size() &&
                static_cast<std::size_t>(draggedPoint) < splines[draggedSpline].size())
                splines[draggedSpline][draggedPoint] = dragged;
            draggedSpline = -1;
        }
        const int j = splines.empty() ? 0 : integer(0, static_cast<int>(splines.size()) - 1);
        switch (integer(0, 11)) {
            case 0:
                splines.push_back(risingSpline(integer(0, 60)));
                break;
            case 1:
                if (!splines.empty()) splines.erase(splines.begin() + j);
                break;
            case 2:
                if (!splines.empty() && !splines[j].empty())
                    splines[j].resize(static_cast<std::size_t>(integer(0, static_cast<int>(splines[j].size()) - 1)));
                break;
            case 3:
                if (!splines.empty()) {
                    ControlSpline more = risingSpline(integer(1, 300));
                    const double top = splines[j].empty() ? 0.0 : splines[j].back().y;
                    for (ControlPoint& point : more) point.y += top - more.front().y;
                    splines[j].insert(splines[j].end(), more.begin(), more.end());
                }
                break;
            case 4:
                g.currentSpline = integer(-1, static_cast<int>(splines.size()));
                break;
            case 5:
                g.mirror = !g.mirror;
                break;
            case 6:
                g.lineMode = !g.lineMode;
                g.cursorY = uniform(-0.2, 1.5);
                break;
            case 7:
                if (!splines.empty() && splines[j].size() >= 3) {
                    draggedSpline = j;
                    draggedPoint = integer(0, static_cast<int>(splines[j].size()) - 1);
                    dragged = splines[j][draggedPoint];
                    splines[j][draggedPoint].y =
                        splines[j][integer(0, static_cast<int>(splines[j].size()) - 1)].y + uniform(-0.01, 0.01);
                }
                break;
            case 8:
                if (!splines.empty())
                    for (ControlPoint& point : splines[j]) point.x += uniform(-1.5, 1.5);
                break;
            case 9:
                if (!splines.empty() && !splines[j].empty()) {
                    ControlPoint& point = splines[j][integer(0, static_cast<int>(splines[j].size()) - 1)];
                    (integer(0, 1) == 0 ? point.x : point.y) = odd();
                }
                break;
            case 10:
                if (integer(0, 9) == 0) {
                    const int count = integer(100, 700);
                    for (int n = 0; n < count; ++n) splines.push_back(risingSpline(integer(3, 8)));
                } else if (splines.size() > 40) {
                    splines.resize(static_cast<std::size_t>(integer(0, 40)));
                }
                break;
            case 11:
                g.scanlines.push_back(uniform(-0.2, 1.5));
                break;
        }
        drawFrame();
        referenceFrame(g, reference.data());
        ASSERT_TRUE(sameFrame(reference, pixels())) << "frame " << frame << ", " << splines.size() << " splines";
    }
}

// The plan of a frame whose curves hold more than a megabyte is let go after it; the next frame plans
// anew and draws the same.
TEST_F(Renderer, APlanOfAHugeCurveIsNotKept) {
    ControlSpline spline;
    for (int i = 0; i < 40000; ++i) spline.push_back({0.5, rowHeight(479) + i * (1.7 / 40000)});
    editorState.splines[0] = spline;
    Frame first(kPixelCount);
    drawFrame();
    EXPECT_TRUE(editorState.framePlan == nullptr);
    std::copy(pixels(), pixels() + kPixelCount, first.begin());
    std::fill(pixels(), pixels() + kPixelCount, kStale);
    drawFrame();
    EXPECT_TRUE(sameFrame(first, pixels()));
    Frame reference(kPixelCount);
    referenceFrame(editorState, reference.data());
    EXPECT_TRUE(sameFrame(reference, pixels()));
}

// A plan that holds more than a megabyte in the passes and spare curves themselves, not in their arrays
// (thousands of splines that draw no curve, or whose curves leave no sample on screen), is let go after
// its frame as well; a document of a few such splines keeps its plan. Each frame draws the document.
TEST_F(Renderer, APlanOfThousandsOfSplinesWithoutCurvesIsNotKept) {
    struct Case {
        int splines;
        int points;  // per spline: 3 draws no curve; 4 a curve above the window
        bool kept;
    };
    const Case cases[] = {{20000, 3, false}, {20000, 4, false}, {30, 3, true}, {30, 4, true}};
    Frame reference(kPixelCount);
    for (const Case& c : cases) {
        editorState.framePlan.reset();
        editorState.splines.assign(static_cast<std::size_t>(c.splines), ControlSpline{});
        for (int j = 0; j < c.splines; ++j)
            for (int i = 0; i < c.points; ++i)
                editorState.splines[j].push_back(
                    {0.1 + 0.001 * (j % 500), (c.points == 3 ? rowHeight(300) : rowHeight(-50)) + 0.01 * i});
        for (int frame = 0; frame < 2; ++frame) {
            std::fill(pixels(), pixels() + kPixelCount, kStale);
            drawFrame();
            EXPECT_EQ(editorState.framePlan != nullptr, c.kept) << c.splines << " splines of " << c.points;
            referenceFrame(editorState, reference.data());
            ASSERT_TRUE(sameFrame(reference, pixels())) << c.splines << " splines of " << c.points;
        }
    }
}

// Curves of the document drawn alone, each in a colour of its own, in bands bottom up as the renderer
// draws them or as one whole frame.
void drawCurvesAlone(const EditorState& g, CurveLanes lanes, bool banded, Frame& frame) {
    std::fill(frame.begin(), frame.end(), 0u);
    std::vector<CurvePass> curves;
    for (std::size_t j = 0; j < g.splines.size(); ++j) {
        CurvePass pass;
        if (g.splines[j].size() >= 4 && startCurvePass(g.splines[j], 0x100u + static_cast<std::uint32_t>(j), pass))
            curves.push_back(std::move(pass));
    }
    if (!banded) return drawCurveRows(frame.data(), curves, g.mirror, kWholeFrame, lanes);
    for (RowBand band : kBandsBottomUp) drawCurveRows(frame.data(), curves, g.mirror, band, lanes);
}

// Every register width this build and processor offer sets the pixels one sample at a time sets: on the
// random documents (curves that leave the window part way, knots out of order, segments changing
// between the samples of one register) and on long profiles with a short segment every few rows.
TEST_F(Renderer, WideCurveSamplingSetsThePixelsOfTheScalarSampling) {
    if (!curveLanesAvailable(CurveLanes::sse2) && !curveLanesAvailable(CurveLanes::avx))
        GTEST_SKIP() << "this build samples one at a time only";
    std::mt19937 random(20270103);
    Frame scalar(kPixelCount);
    Frame wide(kPixelCount);
    for (int document = 0; document < 400; ++document) {
        EditorState g = randomDocument(random);
        if (document % 4 == 0) {
            ControlSpline spline;
            int count = std::uniform_int_distribution<int>(40, 160)(random);
            for (int i = 0; i < count; ++i)
                spline.push_back(pointAt(340 + (i * 37) % 200, 475 - (i * 470) / (count - 1)));
            g.splines.push_back(spline);
        }
        for (bool banded : {true, false}) {
            drawCurvesAlone(g, CurveLanes::scalar, banded, scalar);
            for (CurveLanes lanes : {CurveLanes::sse2, CurveLanes::avx, CurveLanes::avx512}) {
                if (!curveLanesAvailable(lanes)) continue;
                drawCurvesAlone(g, lanes, banded, wide);
                ASSERT_TRUE(sameFrame(scalar, wide.data()))
                    << "document " << document << ", lanes " << static_cast<int>(lanes) << (banded ? ", banded" : "");
            }
        }
    }
}

// Where a knot sits among the sample heights: on the height of sample k, or `between` of the way from it
// up to the height of sample k - 1 (0 < between < 1).
struct KnotPlace {
    int k;
    double between;
};
double knotHeight(KnotPlace place) {
    const double low = kSampleHeights.height[place.k];
    return place.between == 0.0 ? low : low + place.between * (kSampleHeights.height[place.k - 1] - low);
}

// A spline with its knots at `places`, bottom up, and radii that wave around column `column` (and leave
// the window where `column` lies near its edge).
ControlSpline splineAtKnots(const std::vector<KnotPlace>& places, int column) {
    ControlSpline spline;
    for (std::size_t i = 0; i < places.size(); ++i)
        spline.push_back({columnRadius(column + static_cast<int>(60 * std::sin(0.7 * static_cast<double>(i)))),
                          knotHeight(places[i])});
    return spline;
}

// The listed sampling (AVX-512) at the edges the random documents seldom meet: runs of one sample, segments
// wholly between two samples or of no height, knots on a sample's height (which belongs to the segment
// below), runs that end exactly on a band's edge, curves that leave the window part way or turn NaN, and
// windows of the whole frame and of sixteen, five, two and one bands, whose edges cut runs and registers; in bands bottom up and as one
// whole frame, with and without the mirror image, against one sample at a time.
TEST_F(Renderer, ListedCurveSamplingSetsThePixelsOfTheScalarSamplingAtRunAndWindowEdges) {
    if (!curveLanesAvailable(CurveLanes::avx512)) GTEST_SKIP() << "this processor has no AVX-512";
    std::vector<KnotPlace> oneSampleRuns = {{1900, 0}, {1850, 0}, {1849, 0}, {1848, 0.5}, {1847, 0.5}};
    for (int k = 1800; k > 1500; k -= 3) oneSampleRuns.push_back({k, k % 2 == 0 ? 0.0 : 0.25});
    oneSampleRuns.push_back({1400, 0});
    oneSampleRuns.push_back({1300, 0});
    std::vector<KnotPlace> betweenSamples = {{1700, 0}, {1650, 0}};
    for (int k = 1600; k > 1200; k -= 16) {
        betweenSamples.push_back({k, 0.2});
        betweenSamples.push_back({k, 0.6});  // a segment wholly between samples k and k - 1
        betweenSamples.push_back({k, 0.6});  // and one of no height
    }
    betweenSamples.push_back({1100, 0});
    betweenSamples.push_back({1000, 0});
    std::vector<KnotPlace> bandEdges = {{1919, 0}, {1916, 0}};
    for (int band = 29; band >= 2; --band) {
        bandEdges.push_back({64 * band, 0});        // the run above ends at the band's edge
        bandEdges.push_back({64 * band - 1, 0.5});  // and here the band's first sample is a run of one
    }
    bandEdges.push_back({40, 0});
    bandEdges.push_back({1, 0});
    const std::vector<std::vector<ControlSpline>> documents = {
        {splineAtKnots(oneSampleRuns, 400)},
        {splineAtKnots(betweenSamples, 450), splineAtKnots(oneSampleRuns, 200)},
        {splineAtKnots(bandEdges, 380), splineAtKnots(bandEdges, 600), splineAtKnots(betweenSamples, 300)},
        {splineAtKnots(bandEdges, 330), splineAtKnots(oneSampleRuns, 620), splineAtKnots(betweenSamples, 340)},
    };
    auto draw = [](const std::vector<ControlSpline>& splines, bool mirror, CurveLanes lanes, std::size_t listCurves,
                   bool banded, Frame& frame) {
        std::fill(frame.begin(), frame.end(), 0u);
        std::vector<CurvePass> curves;
        for (std::size_t j = 0; j < splines.size(); ++j) {
            CurvePass pass;
            ASSERT_TRUE(startCurvePass(splines[j], 0x100u + static_cast<std::uint32_t>(j), pass));
            ASSERT_TRUE(pass.rising) << "spline " << j;
            curves.push_back(std::move(pass));
        }
        CurveSampleLists lists;
        prepareCurveSampleLists(lists, std::max(listCurves, curves.size()));
        if (!banded) return drawCurveRows(frame.data(), curves, mirror, kWholeFrame, lists, lanes);
        for (RowBand band : kBandsBottomUp) drawCurveRows(frame.data(), curves, mirror, band, lists, lanes);
    };
    Frame scalar(kPixelCount);
    Frame listed(kPixelCount);
    for (std::size_t document = 0; document < documents.size(); ++document)
        for (bool mirror : {false, true}) {
            draw(documents[document], mirror, CurveLanes::scalar, 0, true, scalar);
            // Room for as few curves' lists as these need (a window of the whole frame), or for as many as
            // leave windows of 16, 5, 2 and 1 bands.
            for (std::size_t listCurves :
                 {std::size_t{0}, std::size_t{32}, std::size_t{100}, std::size_t{200}, std::size_t{512}})
                for (bool banded : {true, false}) {
                    draw(documents[document], mirror, CurveLanes::avx512, listCurves, banded, listed);
                    ASSERT_TRUE(sameFrame(scalar, listed.data()))
                        << "document " << document << (mirror ? ", mirrored" : "") << ", lists for " << listCurves
                        << " curves" << (banded ? ", banded" : "");
                }
        }
}

// A spline for the fits to disagree on: points near the window's rows and columns with NaNs of either
// sign and other payloads, both zeros, infinities and negative radii (whose square roots are NaN) mixed
// in, ties, and heights out of order.
ControlSpline oddSpline(std::mt19937& random) {
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    auto chance = [&](double p) { return uniform(0, 1) < p; };
    const double kOdd[] = {
        NAN, -NAN, std::copysign(std::nan("0x123"), -1.0), std::nan("0x55"), 0.0, -0.0, INFINITY, -INFINITY, -0.25};
    auto odd = [&] { return kOdd[std::uniform_int_distribution<int>(0, 8)(random)]; };
    const double oddShare = chance(0.3) ? 0.0 : uniform(0.02, 0.3);
    const bool sorted = chance(0.7);
    const int count = std::uniform_int_distribution<int>(4, 70)(random);
    ControlSpline spline;
    double y = rowHeight(std::uniform_int_distribution<int>(380, 479)(random));
    for (int i = 0; i < count; ++i) {
        if (sorted)
            y = chance(0.15) ? y : y + uniform(0.0, 0.05);  // otherwise a tie with the point below
        else
            y = chance(0.15) ? y : uniform(-0.2, 1.4);
        ControlPoint point{chance(0.1) ? -0.0 : uniform(0.0, 1.2), y};
        if (chance(oddShare)) point.x = odd();
        if (chance(oddShare / 2)) point.y = odd();
        spline.push_back(point);
    }
    return spline;
}

// The frame draws its curves with the fit that takes several segments a register, which may give a NaN
// of the other sign where the scalar fit gives a NaN: every such value must place no pixel alike, so the
// curves set the pixels the scalar fit's curves set, with every register width of the sampling.
TEST_F(Renderer, CurvesOfTheLaneFitSetThePixelsOfTheScalarFit) {
    std::mt19937 random(20270104);
    Frame scalarFit(kPixelCount);
    Frame laneFit(kPixelCount);
    for (int document = 0; document < 600; ++document) {
        std::vector<ControlSpline> splines(std::uniform_int_distribution<int>(1, 4)(random));
        for (ControlSpline& spline : splines) spline = oddSpline(random);
        const bool mirror = document % 2 != 0;
        for (CurveLanes lanes : {CurveLanes::scalar, CurveLanes::sse2, CurveLanes::avx, CurveLanes::avx512}) {
            if (!curveLanesAvailable(lanes)) continue;
            for (Frame* frame : {&scalarFit, &laneFit}) {
                std::fill(frame->begin(), frame->end(), 0u);
                std::vector<CurvePass> curves;
                for (std::size_t j = 0; j < splines.size(); ++j) {
                    CurvePass pass;
                    if (!startCurvePass(splines[j], 0x100u + static_cast<std::uint32_t>(j), pass)) continue;
                    if (frame == &scalarFit) {
                        pass.curve = buildSorCurve(splines[j], true);
                        pass.search = startSorSearch(pass.curve);
                    }
                    curves.push_back(std::move(pass));
                }
                for (RowBand band : kBandsBottomUp) drawCurveRows(frame->data(), curves, mirror, band, lanes);
            }
            ASSERT_TRUE(sameFrame(scalarFit, laneFit.data()))
                << "document " << document << ", lanes " << static_cast<int>(lanes);
        }
    }
}

TEST_F(Renderer, RenderFrameCopiesTheFrameToTheWindowSurface) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* screen = SDL_SetVideoMode(640, 480, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    // The fill and the comparison below treat the surface as one block of 640 * 4 * 480 = 1228800
    // bytes, which holds only if the rows have no padding.
    ASSERT_EQ(screen->pitch, 2560);
    // A known non-black fill, so that pixels never copied to the surface differ from the expected
    // frame.
    std::memset(screen->pixels, 0x5A, 1228800);
    editorState.screen = screen;
    editorState.splines[0] = {pointAt(400, 400), pointAt(420, 300), pointAt(380, 200), pointAt(400, 100)};
    editorState.scanlines = {rowHeight(250), 0.0};
    editorState.mirror = true;
    renderFrame();
    Frame expected(kPixelCount);
    referenceFrame(editorState, expected.data());
    EXPECT_TRUE(sameFrame(expected, pixels()));
    EXPECT_TRUE(sameFrame(expected, static_cast<const std::uint32_t*>(screen->pixels)));
    // SDL owns the surface and frees it in SDL_Quit, so the global pointer is cleared first and is
    // never left dangling.
    editorState.screen = nullptr;
    SDL_Quit();
}

}  // namespace
