// input_test.cpp -- mouse editing, scanline placing, key commands and the cursor read-out,
// driven event by event through applyEvent.
#include <SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "editor_state.h"
#include "input.h"
#include "sdl_events.h"
#include "test_support.h"

namespace {

// Sends a key-down event alone. Tests that need a key release build the event themselves and call
// applyEvent directly.
void key(SDLKey k, SDLMod modifiers = KMOD_NONE) { applyEvent(keyEvent(SDL_KEYDOWN, k, modifiers)); }
// Position and relative movement are independent arguments. Drags are checked against xrel and
// yrel while the cursor is checked against x and y, so a test may pass values that don't agree
// with each other.
void move(int x, int y, int xrel, int yrel) { applyEvent(motionEvent(x, y, xrel, yrel)); }
void press(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { applyEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, button, x, y)); }
void release(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { applyEvent(buttonEvent(SDL_MOUSEBUTTONUP, button, x, y)); }
// Both halves matter. With the left button outside line mode, the press adds or grabs a point and
// the release ends the drag. With the right button, press and release each delete a point in
// reach.
void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    press(x, y, button);
    release(x, y, button);
}

// Converts through the editor's own screenToWorld, so expected points can be compared with exact
// equality instead of a tolerance. Rows count downwards and world heights upwards: row 100 lies
// above row 300.
ControlPoint world(int px, int py) {
    ControlPoint p;
    screenToWorld(px, py, p.x, p.y);
    return p;
}

// Doubles in hexadecimal, so that every bit and the sign of zero count.
std::string describeSplines(const SplineList& splines) {
    std::string text;
    // A double printed with %a takes at most 24 characters, so a pair with its brackets fits
    // easily.
    char buffer[128];
    for (std::size_t i = 0; i < splines.size(); ++i) {
        text += "spline " + std::to_string(i) + ":";
        for (const ControlPoint& p : splines[i]) {
            std::snprintf(buffer, sizeof buffer, " (%a %a)", p.x, p.y);
            text += buffer;
        }
        text += "\n";
    }
    return text;
}

// Everything applyEvent may change.
std::string describe(const EditorState& g) {
    std::string text = describeSplines(g.splines) + "scanlines:";
    char buffer[160];
    for (double h : g.scanlines) {
        std::snprintf(buffer, sizeof buffer, " %a", h);
        text += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "\ncurrent %d drag (%d %d) mirror %d line %d quit %d cursor (%a %a)\n",
                  g.currentSpline, g.dragSpline, g.dragPoint, g.mirror, g.lineMode, g.quitRequested, g.cursorX,
                  g.cursorY);
    return text + buffer;
}

// EXPECT_EQ on doubles is exact but treats 0.0 and -0.0 as equal. Tests that care about the sign
// of zero check std::signbit separately.
void expectPoint(const ControlPoint& actual, double x, double y) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
}

class Input : public testing::Test {
protected:
    // The editor works on one global state, so each test starts by replacing it and adding a
    // single empty spline, which becomes spline 0.
    void SetUp() override {
        editorState = EditorState{};
        newSpline();
        testing::internal::CaptureStdout();  // keeps the cursor read-out off the test log
    }
    void TearDown() override {
        // Ends the capture begun in SetUp. Googletest allows one stdout capture at a time, so a
        // test that reads the output itself must start a new capture before it returns.
        testing::internal::GetCapturedStdout();
        editorState = EditorState{};
    }
    // Stays valid when a test assigns a fresh EditorState, because the assignment changes the
    // contents of the same global object.
    EditorState& g = editorState;
};

TEST_F(Input, PressGrabsAPointExactlyWithinTwoAndAHalfPixels) {
    const int px = 200;
    const int py = 300;
    int grabbed = 0;
    for (int a = -3; a <= 3; ++a) {
        for (int b = -3; b <= 3; ++b) {
            SCOPED_TRACE(testing::Message() << "offset (" << a << ", " << b << ")");
            // Starts again for each offset, because the previous round left a point and an active
            // drag behind.
            editorState = EditorState{};
            newSpline();
            click(px, py);
            press(px + a, py + b);
            const ControlPoint original = world(px, py);
            const ControlPoint pressed = world(px + a, py + b);
            // A reach of 2.5 pixels is 6.25 when squared. Whole-pixel offsets have whole squared
            // distances, so 6 is the largest that hits: (1, 2) gives 5 and grabs, while (2, 2)
            // gives 8 and adds a point.
            if (a * a + b * b <= 6) {
                ++grabbed;
                ASSERT_EQ(g.splines[0].size(), 1u);
                EXPECT_EQ(g.dragSpline, 0);
                EXPECT_EQ(g.dragPoint, 0);
            } else {
                ASSERT_EQ(g.splines[0].size(), 2u);
                ASSERT_EQ(g.dragSpline, 0);
                ASSERT_GE(g.dragPoint, 0);
                // The new point may be at either index. For b = 0 both points have the same
                // height, so the test finds it through dragPoint and takes 1 - dragPoint as the
                // other one.
                ASSERT_LT(g.dragPoint, 2);
                expectPoint(g.splines[0][g.dragPoint], pressed.x, pressed.y);
                expectPoint(g.splines[0][1 - g.dragPoint], original.x, original.y);
                // Points of a spline are kept in order of rising height when one is added.
                EXPECT_LE(g.splines[0][0].y, g.splines[0][1].y);
            }
        }
    }
    // Offsets by squared distance: one of 0, four of 1, four of 2, four of 4 and eight of 5, which
    // makes 21. The count guards against a loop that never reaches the grabbing branch.
    EXPECT_EQ(grabbed, 21);
}

TEST(HitTestPoint, DistanceOfExactlyTheReachIsAMiss) {
    // The largest double below the reach. Together with the reach itself it pins the comparison to
    // a strict "less than", which whole pixels cannot do.
    const double insideReach = std::nextafter(kHitReach, 0.0);
    struct Case {
        const char* name;
        double x;
        bool hit;
    };
    const Case cases[] = {
        {"exactly the reach", kHitReach, false},
        {"just inside", insideReach, true},
        {"exactly the reach, left", -kHitReach, false},
        {"just inside, left", -insideReach, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel (320, 420) is the world origin, so the distance is |x| itself.
        const SplineList splines = {{}, {{c.x, 0.0}}};
        // Start values that no result here could produce. On a miss both must come back untouched;
        // on a hit they become 1 and 0, because spline 0 is empty.
        int splineIndex = 7;
        int pointIndex = 9;
        EXPECT_EQ(hitTestPoint(splines, 320, 420, splineIndex, pointIndex), c.hit);
        EXPECT_EQ(splineIndex, c.hit ? 1 : 7);
        EXPECT_EQ(pointIndex, c.hit ? 0 : 9);
    }
}

TEST(HitTestPoint, MissesWithoutAnyPoints) {
    int splineIndex = 4;
    int pointIndex = 5;
    EXPECT_FALSE(hitTestPoint(SplineList{}, 320, 420, splineIndex, pointIndex));
    // Three splines without points: the search must pass over them without reading a first
    // element.
    EXPECT_FALSE(hitTestPoint(SplineList(3), 320, 420, splineIndex, pointIndex));
    EXPECT_EQ(splineIndex, 4);
    EXPECT_EQ(pointIndex, 5);
}

// Several points within reach of pixel (100, 100): the first in spline order, then point order, wins,
// even when a later one lies nearer. Point (100, 400) is far from the mouse in every case.
struct FirstInReachCase {
    const char* name;
    SplineList splines;
    int spline;
    int point;
};

// In the first case the point at (101, 101) is about 1.4 pixels away and wins over an exact match
// in spline 1. In the second, index 1 at 2 pixels wins over index 2 at distance 0.
std::vector<FirstInReachCase> firstInReachCases() {
    return {
        {"lower spline before a nearer point of a higher spline",
         {{world(100, 400), world(101, 101)}, {world(100, 100)}},
         0,
         1},
        {"lower point index before a nearer later point",
         {{}, {world(100, 400), world(102, 100), world(100, 100)}},
         1,
         1},
        {"empty and far splines are passed over", {{}, {world(100, 400)}, {world(99, 100)}}, 2, 0},
    };
}

TEST_F(Input, LeftPressGrabsTheFirstPointInReachAndKeepsTheCurrentSpline) {
    for (const FirstInReachCase& c : firstInReachCases()) {
        SCOPED_TRACE(c.name);
        g.splines = c.splines;
        g.currentSpline = 0;
        // The previous case ended with a press and no release, so its drag must be cleared by hand
        // before the next one.
        g.dragSpline = -1;
        g.dragPoint = -1;
        press(100, 100);
        EXPECT_EQ(g.dragSpline, c.spline);
        EXPECT_EQ(g.dragPoint, c.point);
        EXPECT_EQ(g.currentSpline, 0);
        // Grabbing alone must neither move the point nor add another.
        EXPECT_EQ(describeSplines(g.splines), describeSplines(c.splines));
    }
}

TEST_F(Input, RightPressDeletesTheFirstPointInReach) {
    for (const FirstInReachCase& c : firstInReachCases()) {
        SCOPED_TRACE(c.name);
        g.splines = c.splines;
        // A press without its release, so that exactly one point goes. A full right click could
        // delete a second one.
        press(100, 100, SDL_BUTTON_RIGHT);
        SplineList expected = c.splines;
        expected[c.spline].erase(expected[c.spline].begin() + c.point);
        // Built from defaults, so the comparison also shows that no drag began and no mode
        // changed. The cursor is copied from the actual state to leave it out of the comparison.
        EditorState want;
        want.splines = expected;
        want.cursorX = g.cursorX;
        want.cursorY = g.cursorY;
        EXPECT_EQ(describe(g), describe(want));
    }
}

// Reach is tested against the points of all splines, but a new point goes to the current one. The
// heights are about 0.40, 0.73 and 1.07 for rows 300, 200 and 100, so the last click lands at
// index 1.
TEST_F(Input, NewPointIsSortedIntoPlaceOnTheCurrentSplineAndDragged) {
    newSpline();                       // spline 1 is current
    g.splines[0] = {world(203, 200)};  // 3 pixels away: out of reach, though next to the click
    click(150, 300);
    click(150, 100);
    press(200, 200);
    ASSERT_EQ(g.splines[1].size(), 3u);
    expectPoint(g.splines[1][0], world(150, 300).x, world(150, 300).y);
    expectPoint(g.splines[1][1], world(200, 200).x, world(200, 200).y);
    expectPoint(g.splines[1][2], world(150, 100).x, world(150, 100).y);
    EXPECT_EQ(g.dragSpline, 1);
    EXPECT_EQ(g.dragPoint, 1);
    EXPECT_EQ(g.splines[0].size(), 1u);
    EXPECT_EQ(g.currentSpline, 1);
}

TEST_F(Input, FirstPressOnAnEmptyDocumentAddsThePoint) {
    press(320, 420);
    ASSERT_EQ(g.splines[0].size(), 1u);
    EXPECT_EQ(g.splines[0][0].x, 0.0);
    EXPECT_EQ(g.splines[0][0].y, 0.0);
    // Row 420 is height zero, and negating the zero row difference gives -0.0. EXPECT_EQ above
    // accepts either zero, so the sign is checked here.
    EXPECT_TRUE(std::signbit(g.splines[0][0].y));
    EXPECT_EQ(g.dragSpline, 0);
    EXPECT_EQ(g.dragPoint, 0);
}

// A save file may hold "nan" heights; adding a point beside them must still sort within bounds.
TEST_F(Input, PressOnASplineWithNaNHeightsAddsAndGrabsThePoint) {
    ControlSpline points;
    // Every third height from k = 0 to 63 is NaN, 22 in all. The others are shuffled: k = 1 gives
    // 0.37 and k = 2 gives 0.10. NaN compares false with everything, which breaks the ordering
    // std::sort relies on and can send it out of bounds.
    for (int k = 0; k < 64; ++k) points.push_back({0.1, k % 3 == 0 ? std::nan("") : (k * 37 % 64) * 0.01});
    g.splines = {points};
    // Column 400 is 80 pixels right of the origin, about 0.27, while the stored points lie at x =
    // 0.1. None is in reach, so the press must add a point.
    press(400, 100);
    ASSERT_EQ(g.splines[0].size(), 65u);
    ASSERT_EQ(g.dragSpline, 0);
    // The place among NaN heights is not fixed, so the test asks only that dragPoint is a valid
    // index and leads to the new point.
    ASSERT_GE(g.dragPoint, 0);
    expectPoint(g.splines[0][g.dragPoint], world(400, 100).x, world(400, 100).y);
    std::size_t nans = 0;
    for (const ControlPoint& p : g.splines[0]) nans += std::isnan(p.y) ? 1 : 0;
    EXPECT_EQ(nans, 22u);
}

TEST_F(Input, DragFollowsTheMouseMovementWithoutResortingUntilRelease) {
    click(200, 300);
    press(200, 200);  // the upper point, index 1
    const ControlPoint start = g.splines[0][1];
    // The position moved by (13, -10) but the relative movement is (3, -2). Only the relative one
    // may shift the point, and a negative yrel raises its height.
    move(213, 190, 3, -2);
    expectPoint(g.splines[0][1], start.x + 3 * kWorldPerPixel, start.y + 2 * kWorldPerPixel);
    // 300 pixels down is one world unit: the height falls from about 0.74 to -0.26, below the
    // other point at 0.40.
    move(200, 400, 0, 300);  // below the other point: the order is not restored
    const ControlPoint dragged = g.splines[0][1];
    EXPECT_LT(dragged.y, g.splines[0][0].y);
    EXPECT_EQ(g.dragPoint, 1);
    release(200, 400);
    EXPECT_EQ(g.dragSpline, -1);
    EXPECT_EQ(g.dragPoint, -1);
    // With the drag over, this movement must do nothing. Index 1 still holds the dragged point, so
    // the release has not reordered the spline either.
    move(100, 100, 50, 50);
    expectPoint(g.splines[0][1], dragged.x, dragged.y);
}

// Press and release each delete the first point in reach, if there is one. With three points in
// reach, the press takes index 0, the release takes the next, and the third survives.
TEST_F(Input, OneRightClickRemovesUpToTwoPointsAndKeepsTheSpline) {
    struct Case {
        const char* name;
        ControlSpline points;
        std::size_t left;
    };
    const Case cases[] = {
        {"two points in reach", {world(100, 100), world(101, 100), world(300, 300)}, 1},
        {"three points in reach", {world(100, 100), world(101, 100), world(100, 101)}, 1},
        {"empty space", {world(300, 300)}, 1},
        {"the only point", {world(100, 100)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The far spline before and the empty one after show that the click touches neither, and
        // that an emptied spline does not shift its neighbours.
        g.splines = {{world(50, 50)}, c.points, {}};
        g.currentSpline = 2;
        click(100, 100, SDL_BUTTON_RIGHT);
        ASSERT_EQ(g.splines.size(), 3u);
        EXPECT_EQ(g.splines[0].size(), 1u);
        EXPECT_EQ(g.splines[1].size(), c.left);
        EXPECT_EQ(g.currentSpline, 2);
        // Picks the two cases that start with three points, where the survivor must be the last.
        if (c.left == 1 && c.points.size() == 3) {
            expectPoint(g.splines[1][0], c.points[2].x, c.points[2].y);
        }
    }
}

TEST_F(Input, DeletingEveryPointLeavesAnEmptySplineInPlace) {
    g.splines = {{world(100, 100)}, {world(200, 200), world(200, 100)}, {world(300, 300)}};
    // The other point is 100 pixels away, so the release finds nothing in reach and each click
    // removes just one point.
    click(200, 200, SDL_BUTTON_RIGHT);
    click(200, 100, SDL_BUTTON_RIGHT);
    ASSERT_EQ(g.splines.size(), 3u);
    EXPECT_TRUE(g.splines[1].empty());
    EXPECT_EQ(g.splines[0].size(), 1u);
    EXPECT_EQ(g.splines[2].size(), 1u);
    EXPECT_EQ(g.currentSpline, 0);
}

// A right click during a drag keeps the drag on the point the user grabbed, or ends it with that point.
TEST_F(Input, RightClickDuringADragKeepsTheGrabbedPoint) {
    struct Case {
        const char* name;
        int grabRow;    // the grabbed point of spline 0: row 300 is index 0, 200 index 1, 100 index 2
        int deleteRow;  // the right click, column 100; column 400 row 200 is spline 1's point
        int deleteColumn;
        int dragPoint;  // afterwards, in spline 0; -1: the drag has ended
    };
    const Case cases[] = {
        {"the grabbed point itself", 200, 200, 100, -1},   {"an earlier point of its spline", 200, 300, 100, 0},
        {"a later point of its spline", 200, 100, 100, 1}, {"a point of another spline", 200, 200, 400, 1},
        {"the first point, grabbed", 300, 300, 100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.splines = {{world(100, 300), world(100, 200), world(100, 100)}, {world(400, 200)}};
        press(100, c.grabRow);
        ASSERT_EQ(g.dragSpline, 0);
        const ControlPoint grabbed = world(100, c.grabRow);
        click(c.deleteColumn, c.deleteRow, SDL_BUTTON_RIGHT);
        EXPECT_EQ(g.dragPoint, c.dragPoint);
        EXPECT_EQ(g.dragSpline, c.dragPoint < 0 ? -1 : 0);
        const SplineList before = g.splines;
        // Moving the mouse shows which point the drag really holds. When the grabbed point was
        // deleted, its successor may now sit at the same index and must not move.
        move(150, 150, 5, -5);
        if (c.dragPoint < 0) {
            EXPECT_EQ(describeSplines(g.splines), describeSplines(before));
        } else {
            expectPoint(g.splines[0][c.dragPoint], grabbed.x + 5 * kWorldPerPixel, grabbed.y + 5 * kWorldPerPixel);
        }
        // Ends any drag that is still active, so the next case starts without one.
        release(150, 150);
    }
}

TEST_F(Input, StaleDragTargetMovesNothing) {
    // The one existing point is {0, 0}. These targets put one index past the end or below zero
    // while the other is valid, so motion has to check both indexes at both ends.
    const std::vector<std::pair<int, int>> targets = {{0, 1}, {1, 0}, {5, 0}, {0, -1}, {-1, 0}};
    for (const auto& target : targets) {
        SCOPED_TRACE(testing::Message() << target.first << ", " << target.second);
        g.splines = {{world(100, 100)}};
        g.dragSpline = target.first;
        g.dragPoint = target.second;
        move(10, 10, 7, 7);
        expectPoint(g.splines[0][0], world(100, 100).x, world(100, 100).y);
    }
}

// Press row and column play no part: pressing at row 300 and releasing at 250 gives 170 / 300,
// about 0.567. Scanlines stay in the order they were placed, unsorted and with duplicates.
TEST_F(Input, LineModeLeftReleasePlacesAScanlineAtTheReleaseRow) {
    g.lineMode = true;
    press(10, 300);
    release(10, 250);
    click(500, 420);
    click(600, 250);
    ASSERT_EQ(g.scanlines.size(), 3u);
    EXPECT_EQ(g.scanlines[0], -((250 - 420) * kWorldPerPixel));
    EXPECT_EQ(g.scanlines[1], 0.0);
    EXPECT_TRUE(std::signbit(g.scanlines[1]));
    EXPECT_EQ(g.scanlines[2], g.scanlines[0]);
    EXPECT_TRUE(g.splines[0].empty());
}

TEST_F(Input, LineModeIgnoresPressesAndOtherButtons) {
    g.splines = {{world(100, 100), world(100, 300)}};
    g.scanlines = {0.5};
    g.lineMode = true;
    // Outside line mode these would add, grab or delete points. The left release is left out
    // because it is the one button event that places a scanline.
    const std::vector<SDL_Event> events = {
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 200),
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN, 100, 100),
        buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELDOWN, 100, 100),
    };
    const std::string before = describe(g);
    for (const SDL_Event& event : events) applyEvent(event);
    EXPECT_EQ(describe(g), before);
}

TEST_F(Input, OtherButtonsDoNothingOutsideLineMode) {
    g.splines = {{world(100, 100)}};
    const std::string before = describe(g);
    // The braces make the list's elements Uint8, the type click takes, instead of int.
    for (Uint8 button : {Uint8{SDL_BUTTON_MIDDLE}, Uint8{SDL_BUTTON_WHEELUP}, Uint8{SDL_BUTTON_WHEELDOWN}}) {
        // One click on a point and one on empty space, to cover both grabbing or deleting and
        // adding.
        click(100, 100, button);
        click(200, 200, button);
    }
    EXPECT_EQ(describe(g), before);
}

// Line mode suspends a drag without ending it, since there the left release places a scanline
// instead.
TEST_F(Input, DragSurvivesLineModeButMovesNothingThere) {
    press(200, 300);
    const ControlPoint start = g.splines[0][0];
    key(SDLK_F4);
    move(205, 305, 5, 5);
    expectPoint(g.splines[0][0], start.x, start.y);
    release(205, 305);  // a scanline, not the end of the drag
    EXPECT_EQ(g.scanlines.size(), 1u);
    EXPECT_EQ(g.dragSpline, 0);
    EXPECT_EQ(g.dragPoint, 0);
    key(SDLK_F4);
    move(208, 303, 3, -2);  // no button held, and still the point follows
    // Measured from the original position: the movement made during line mode is dropped, not
    // saved up and applied later.
    expectPoint(g.splines[0][0], start.x + 3 * kWorldPerPixel, start.y + 2 * kWorldPerPixel);
}

// A new spline is added even though an empty one already exists. It goes at the end, so the
// indexes held by the drag stay correct.
TEST_F(Input, F1AppendsACurrentEmptySplineAndKeepsTheDrag) {
    g.splines = {{world(100, 100)}, {world(200, 200)}, {}};
    g.currentSpline = 0;
    press(200, 200);
    key(SDLK_F1);
    ASSERT_EQ(g.splines.size(), 4u);
    EXPECT_TRUE(g.splines[3].empty());
    EXPECT_EQ(g.currentSpline, 3);
    EXPECT_EQ(g.dragSpline, 1);
    EXPECT_EQ(g.dragPoint, 0);
    press(300, 300);
    EXPECT_EQ(g.splines[3].size(), 1u);
}

TEST_F(Input, F2CyclesTheCurrentSpline) {
    struct Case {
        std::size_t splines;
        std::vector<int> sequence;
    };
    // The expected index after each press: with three splines it goes 1, 2, then wraps to 0. A
    // single spline stays at 0.
    const Case cases[] = {{1, {0, 0, 0}}, {2, {1, 0, 1}}, {3, {1, 2, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splines);
        g.splines.assign(c.splines, ControlSpline{});
        g.currentSpline = 0;
        for (int expected : c.sequence) {
            key(SDLK_F2);
            EXPECT_EQ(g.currentSpline, expected);
        }
    }
}

// With no splines there is nothing to wrap around, and a remainder by the spline count would
// divide by zero.
TEST_F(Input, F2WithoutSplinesChangesNothing) {
    g.splines.clear();
    key(SDLK_F2);
    EXPECT_EQ(g.currentSpline, 0);
}

TEST_F(Input, F3AndF4ToggleMirrorAndLineMode) {
    key(SDLK_F3);
    EXPECT_TRUE(g.mirror);
    EXPECT_FALSE(g.lineMode);
    key(SDLK_F4);
    EXPECT_TRUE(g.lineMode);
    key(SDLK_F3);
    EXPECT_FALSE(g.mirror);
    key(SDLK_F4);
    EXPECT_FALSE(g.lineMode);
}

TEST_F(Input, F11EmptiesTheScanlinesOnly) {
    g.splines = {{world(100, 100)}};
    g.scanlines = {0.25, -1.0, 0.25};
    g.mirror = true;
    key(SDLK_F11);
    EXPECT_TRUE(g.scanlines.empty());
    // Calling clear() on a vector would keep its capacity, so this requires that the memory is
    // given back too.
    EXPECT_EQ(g.scanlines.capacity(), 0u);
    EXPECT_EQ(g.splines[0].size(), 1u);
    EXPECT_TRUE(g.mirror);
    key(SDLK_F11);
    EXPECT_TRUE(g.scanlines.empty());
}

TEST_F(Input, F12WhileDraggingClearsEverythingAndEndsTheDrag) {
    g.splines = {{world(100, 100)}, {world(200, 200)}};
    g.currentSpline = 1;
    g.scanlines = {0.5};
    g.mirror = true;
    press(200, 200);
    // Zero relative movement sets the cursor without moving the grabbed point.
    move(210, 210, 0, 0);
    const double cursorX = g.cursorX;
    const double cursorY = g.cursorY;
    key(SDLK_F12);
    // What F12 must leave: default modes, no scanlines, no drag and one empty spline. The cursor
    // alone carries over, as it describes the mouse and not the document.
    EditorState want;
    want.splines = {{}};
    want.cursorX = cursorX;
    want.cursorY = cursorY;
    EXPECT_EQ(describe(g), describe(want));
    // A drag target left over from before would now point into the cleared document, so this
    // movement must find nothing to drag.
    move(220, 220, 10, 10);
    EXPECT_TRUE(g.splines[0].empty());
}

TEST_F(Input, ModifiersDoNotChangeAKeyCommand) {
    // The export keys F5 to F7 are left out, as they write files.
    const SDLKey keys[] = {SDLK_ESCAPE, SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F11, SDLK_F12};
    const SDLMod modifiers[] = {KMOD_LSHIFT, KMOD_RCTRL, static_cast<SDLMod>(KMOD_LSHIFT | KMOD_LCTRL | KMOD_CAPS),
                                KMOD_LALT};
    // A state in which these commands have something to change: F2 can advance from spline 1 to 2,
    // F11 has a scanline to drop, and F12 has points and a drag to clear.
    auto start = [] {
        EditorState s;
        s.splines = {{{0.1, 0.2}}, {}, {{0.3, 0.4}}};
        s.currentSpline = 1;
        s.scanlines = {0.5};
        s.dragSpline = 2;
        s.dragPoint = 0;
        return s;
    };
    for (SDLKey k : keys) {
        editorState = start();
        key(k);
        const std::string plain = describe(g);
        for (SDLMod m : modifiers) {
            SCOPED_TRACE(testing::Message() << "key " << k << " modifiers " << m);
            // Needed before each press, because the commands build on the current state: a second
            // F3 would switch mirror back off.
            editorState = start();
            key(k, m);
            EXPECT_EQ(describe(g), plain);
        }
    }
}

TEST_F(Input, KeysWithoutACommandAndKeyReleasesDoNothing) {
    g.splines = {{world(100, 100)}, {}};
    g.scanlines = {0.5};
    const std::string before = describe(g);
    const SDLKey idle[] = {SDLK_F8, SDLK_F9,     SDLK_F10,   SDLK_F13,    SDLK_a,
                           SDLK_q,  SDLK_RETURN, SDLK_SPACE, SDLK_LSHIFT, SDLK_DELETE};
    for (SDLKey k : idle) key(k);
    const SDLKey commands[] = {SDLK_ESCAPE, SDLK_F1, SDLK_F2, SDLK_F3,  SDLK_F4,
                               SDLK_F5,     SDLK_F6, SDLK_F7, SDLK_F11, SDLK_F12};
    // Goes round key(), which sends presses. Releases must be ignored, or each keystroke would run
    // its command twice and the toggles would cancel out.
    for (SDLKey k : commands) applyEvent(keyEvent(SDL_KEYUP, k));
    EXPECT_EQ(describe(g), before);
}

TEST_F(Input, KeyCommandsWorkTheSameInLineMode) {
    g.lineMode = true;
    g.scanlines = {0.5};
    key(SDLK_F1);
    key(SDLK_F3);
    key(SDLK_F11);
    EXPECT_EQ(g.splines.size(), 2u);
    EXPECT_EQ(g.currentSpline, 1);
    EXPECT_TRUE(g.mirror);
    EXPECT_TRUE(g.scanlines.empty());
    key(SDLK_ESCAPE);
    EXPECT_TRUE(g.quitRequested);
}

TEST_F(Input, QuitRequestsAreNeverCleared) {
    // The second entry is a lambda called on the spot, since the event's type has to be set after
    // the event is created.
    const std::vector<SDL_Event> quits = {keyEvent(SDL_KEYDOWN, SDLK_ESCAPE), [] {
                                              SDL_Event e{};
                                              e.type = SDL_QUIT;
                                              return e;
                                          }()};
    for (const SDL_Event& quit : quits) {
        editorState = EditorState{};
        newSpline();
        applyEvent(quit);
        EXPECT_TRUE(g.quitRequested);
        // A repeated request must not toggle the flag back, and F12, which resets nearly
        // everything else, must leave it set.
        applyEvent(quit);
        key(SDLK_F12);
        EXPECT_TRUE(g.quitRequested);
    }
}

TEST_F(Input, UnhandledEventTypesDoNothing) {
    g.splines = {{world(100, 100)}};
    const std::string before = describe(g);
    for (Uint8 type : {Uint8{SDL_ACTIVEEVENT}, Uint8{SDL_KEYUP}, Uint8{SDL_JOYAXISMOTION}, Uint8{SDL_SYSWMEVENT},
                       Uint8{SDL_VIDEORESIZE}, Uint8{SDL_VIDEOEXPOSE}, Uint8{SDL_USEREVENT}}) {
        // Zero-initialised before the type is set, so applyEvent never sees leftover bytes from an
        // earlier event.
        SDL_Event event{};
        event.type = type;
        applyEvent(event);
    }
    EXPECT_EQ(describe(g), before);
}

TEST_F(Input, MotionSetsTheCursorAndRewritesTheReadOut) {
    struct Case {
        int x;
        int y;
        double cursorX;
        double cursorY;
        // Needed because -0.0 < 0.0 is false: the sign test below could not otherwise tell that a
        // negative zero is expected.
        bool negativeZeroY;
        const char* readOut;
    };
    // 300 pixels make one world unit, so (620, 120) is 300 right of and 300 above the origin: (1,
    // 1). Row 479 is 59 below it: -59 / 300, about -0.197. The leading carriage return makes each
    // read-out overwrite the last.
    const Case cases[] = {
        {320, 420, 0.0, 0.0, true, "\rX: 0.000, Y: -0.000"},
        {620, 120, 1.0, 1.0, false, "\rX: 1.000, Y: 1.000"},
        {0, 479, -320 * kWorldPerPixel, -(59 * kWorldPerPixel), false, "\rX: -1.067, Y: -0.197"},
        {639, 0, 319 * kWorldPerPixel, 420 * kWorldPerPixel, false, "\rX: 1.063, Y: 1.400"},
    };
    for (bool lineMode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (lineMode ? " in line mode" : ""));
            g.lineMode = lineMode;
            // Closes the running capture and drops its text, so that the next one holds the output
            // of this movement alone.
            testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            move(c.x, c.y, 0, 0);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.readOut);
            // Starts capturing again, both for the next round and for TearDown, which expects an
            // open capture.
            testing::internal::CaptureStdout();
            EXPECT_EQ(g.cursorX, c.cursorX);
            EXPECT_EQ(std::signbit(g.cursorX), c.cursorX < 0.0);
            EXPECT_EQ(g.cursorY, c.cursorY);
            EXPECT_EQ(std::signbit(g.cursorY), c.negativeZeroY || c.cursorY < 0.0);
        }
    }
}

// The editor's working folder beside the outside renderer's data folder, with a stand-in mesh tool
// that succeeds only once the scan-info file is there.
class ExportKeys : public Input {
protected:
    void SetUp() override {
        Input::SetUp();
        // The script's test on scaninfo.txt makes it fail if the editor runs it before writing
        // that file, so F6 must write first and run the tool second.
        writeWholeFile(editorFolder + "/meshel", "#!/bin/sh\ntest -f scaninfo.txt && echo mesh > sor.obj\n");
        ASSERT_EQ(chmod((editorFolder + "/meshel").c_str(), 0755), 0);
    }
    // Must stay declared before the two paths below: members are initialised in declaration order,
    // and both are computed from it.
    ScratchWorkingFolder work{ScratchWorkingFolder::Layout::Editor};
    const std::string editorFolder = work.path;
    const std::string dataFolder = work.dir.file("develop/glint/data");
};

TEST_F(ExportKeys, EachExportKeyWritesItsOwnFiles) {
    struct Case {
        SDLKey key;
        std::set<std::string> editorFiles;
        std::set<std::string> dataFiles;
        const char* console;
    };
    // F5 writes the scan info; F6 also runs the tool and puts its mesh in the data folder; F7
    // writes test.sor there. meshel is in every editor set because SetUp puts it there. F8 to F10
    // do nothing.
    const Case cases[] = {
        {SDLK_F5, {"meshel", "scaninfo.txt"}, {}, "\nWrote `scaninfo.txt'\n"},
        {SDLK_F6, {"meshel", "scaninfo.txt", "sor.obj"}, {"sor.obj"}, "\nWrote `scaninfo.txt'\n"},
        {SDLK_F7, {"meshel"}, {"test.sor"}, "\nWrote `../develop/glint/data/test.sor'\n"},
        {SDLK_F8, {"meshel"}, {}, ""},
        {SDLK_F9, {"meshel"}, {}, ""},
        {SDLK_F10, {"meshel"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        // Removes what an earlier case wrote, so that a leftover file cannot pass for new output.
        // Files that aren't there make std::remove fail, which is harmless here.
        for (const char* name : {"scaninfo.txt", "sor.obj"}) std::remove((editorFolder + "/" + name).c_str());
        for (const char* name : {"sor.obj", "test.sor"}) std::remove((dataFolder + "/" + name).c_str());
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        key(c.key);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        testing::internal::CaptureStdout();
        EXPECT_EQ(folderEntries(editorFolder), c.editorFiles);
        EXPECT_EQ(folderEntries(dataFolder), c.dataFiles);
        std::string copied;
        // Applies to F6. The text "mesh" comes from the script, so finding it in the data folder
        // shows that the tool's own output was copied.
        if (c.dataFiles.count("sor.obj")) {
            ASSERT_TRUE(readWholeFile(dataFolder + "/sor.obj", copied));
            EXPECT_EQ(copied, "mesh\n");
        }
    }
}

}  // namespace
