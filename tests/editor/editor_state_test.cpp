// editor_state_test.cpp -- resetting and extending the document, and the pixel/world mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_state.h"

namespace {

// The editor functions work on the one global editorState, so this fixture puts a fresh value into
// it before and after each test; no test sees splines, flags or drag indices left by another. The
// tests fill the state directly, call clearAll or newSpline, and check the result through the same
// object.
class EditorStateTest : public testing::Test {
protected:
    void SetUp() override { editorState = EditorState{}; }
    void TearDown() override { editorState = EditorState{}; }
    // Bound to the global itself, not a copy. SetUp assigns into that object, so the reference
    // stays valid.
    EditorState& g = editorState;
};

TEST_F(EditorStateTest, ClearAllLeavesOneEmptySplineAndKeepsCursorAndQuit) {
    g.splines = {{{0.1, 0.2}, {0.3, 0.4}}, {}, {{0.5, 0.6}}};
    g.scanlines = {0.25, 0.5};
    g.currentSpline = 2;
    g.dragSpline = 2;
    g.dragPoint = 0;
    g.mirror = true;
    g.lineMode = true;
    g.quitRequested = true;
    g.cursorX = -0.75;
    g.cursorY = -0.0;
    clearAll();
    ASSERT_EQ(g.splines.size(), 1u);
    EXPECT_TRUE(g.splines[0].empty());
    EXPECT_EQ(g.currentSpline, 0);
    EXPECT_TRUE(g.scanlines.empty());
    // Emptying the vector with clear() would normally keep its capacity, so this also requires the
    // storage to be released.
    EXPECT_EQ(g.scanlines.capacity(), 0u);
    EXPECT_FALSE(g.mirror);
    EXPECT_FALSE(g.lineMode);
    EXPECT_EQ(g.dragSpline, -1);
    EXPECT_EQ(g.dragPoint, -1);
    EXPECT_TRUE(g.quitRequested);
    EXPECT_EQ(g.cursorX, -0.75);
    EXPECT_EQ(g.cursorY, 0.0);
    // -0.0 == 0.0 holds, so only the sign bit shows that the cursor was left untouched.
    EXPECT_TRUE(std::signbit(g.cursorY));
}

TEST_F(EditorStateTest, ClearAllOnAnEmptyListMakesOneSpline) {
    clearAll();
    ASSERT_EQ(g.splines.size(), 1u);
    EXPECT_TRUE(g.splines[0].empty());
    EXPECT_EQ(g.currentSpline, 0);
    EXPECT_FALSE(g.quitRequested);
}

TEST_F(EditorStateTest, NewSplineAppendsWhileAnEarlierSplineIsCurrent) {
    // With spline 0 of three current, the new one must land at index 3, not at 1. Existing indices
    // then keep their meaning, so the drag of spline 1 survives.
    g.splines = {{{0.1, 0.2}}, {{0.3, 0.4}}, {{0.5, 0.6}}};
    g.currentSpline = 0;
    g.dragSpline = 1;
    g.dragPoint = 0;
    newSpline();
    ASSERT_EQ(g.splines.size(), 4u);
    EXPECT_TRUE(g.splines[3].empty());
    EXPECT_EQ(g.currentSpline, 3);
    EXPECT_EQ(g.splines[0][0].x, 0.1);
    EXPECT_EQ(g.splines[1][0].x, 0.3);
    EXPECT_EQ(g.splines[2][0].x, 0.5);
    EXPECT_EQ(g.dragSpline, 1);
    EXPECT_EQ(g.dragPoint, 0);
}

TEST(ScreenToWorld, MapsThroughTheOriginAtColumn320Row420) {
    struct Case {
        int px;
        int py;
        double x;
        double y;
    };
    // 300 pixels make one world unit and y grows upwards: row 120 gives -((120 - 420) / 300) = 1.
    // Row 420 gives -0.0, because the zero product is negated.
    const Case cases[] = {
        {320, 420, 0.0, -0.0},
        {620, 120, 1.0, 1.0},
        {20, 720, -1.0, -1.0},
        {0, 0, -320 * kWorldPerPixel, 420 * kWorldPerPixel},
        {639, 479, 319 * kWorldPerPixel, -(59 * kWorldPerPixel)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << ", " << c.py);
        // 9.0 is outside the expected results, so an output left unwritten fails.
        double x = 9.0;
        double y = 9.0;
        screenToWorld(c.px, c.py, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(std::signbit(x), std::signbit(c.x));
        EXPECT_EQ(std::signbit(y), std::signbit(c.y));
    }
}

// Heights placed with the mouse, read out on the console and sampled by the renderer are all
// -((row - 420) r); they must agree bit for bit, and every window pixel must map back to itself.
TEST(ScreenToWorld, AgreesWithTheNegatedProductAndRoundTripsEveryPixel) {
    for (int py = 0; py < kScreenHeight; ++py) {
        for (int px = 0; px < kScreenWidth; ++px) {
            double x = 0.0;
            double y = 0.0;
            screenToWorld(px, py, x, y);
            // The equality below cannot tell 0.0 from -0.0, which matters at row 420.
            ASSERT_EQ(std::signbit(y), std::signbit(-((py - 420) * kWorldPerPixel))) << py;
            ASSERT_EQ(y, -((py - 420) * kWorldPerPixel)) << py;
            ASSERT_EQ(worldToScreenX(x), px) << px;
            ASSERT_EQ(worldToScreenY(y), py) << py;
        }
    }
}

}  // namespace
