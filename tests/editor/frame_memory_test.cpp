// frame_memory_test.cpp -- running out of memory while a frame is planned, at each of its allocations.
//
// This program makes the n-th request to operator new after it is armed fail, once, so every allocation
// of a frame's planning can be the one that fails, into a new plan or into the one the frame before kept.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editor_state.h"
#include "renderer.h"
#include "window_loop.h"

namespace {

long failingRequest = -1;  // requests still to pass before the one that fails; -1: none fails
bool requestFailed = false;
constexpr std::size_t kHeader = 16;  // keeps the block's alignment

void* allocate(std::size_t size) {
    if (failingRequest == 0) {
        failingRequest = -1;
        requestFailed = true;
        throw std::bad_alloc();
    }
    if (failingRequest > 0) --failingRequest;
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) noexcept {
    if (pointer) std::free(static_cast<char*>(pointer) - kHeader);
}

}  // namespace

#include "replaced_new.h"

namespace {

using Frame = std::vector<std::uint32_t>;

ControlPoint pointAt(int column, int row) {
    double x;
    double y;
    screenToWorld(column, row, x, y);
    return {x, y};
}

// Documents whose frames allocate in every step of planning: several curves (one longer than the fit's
// room on the stack), rings around the current spline, a spline too short for a curve.
SplineList documentOf(int splines, int longPoints) {
    SplineList document;
    for (int j = 0; j < splines; ++j) {
        const int column = 340 + 40 * j;
        document.push_back({pointAt(column, 470), pointAt(column + 10, 400), pointAt(column - 10, 200),
                            pointAt(column, 150), pointAt(column + 5, 20)});
    }
    ControlSpline spline;
    for (int i = 0; i < longPoints; ++i) spline.push_back(pointAt(500 + (i * 13) % 60, 475 - (i * 470) / longPoints));
    document.push_back(spline);
    document.push_back({pointAt(330, 300), pointAt(335, 250)});
    return document;
}

class FrameMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        editorState = EditorState{};
        allocateFrameBuffer();
        editorState.screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 32, 0);
        ASSERT_NE(editorState.screen, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        failingRequest = -1;
        editorState = EditorState{};
        SDL_Quit();
    }
    Frame window() const {
        const auto* pixels = static_cast<const std::uint32_t*>(editorState.screen->pixels);
        return Frame(pixels, pixels + kPixelCount);
    }
    // The window after a frame of `document`, planned from nothing, with memory to spare.
    Frame frameOf(const SplineList& document, int current, bool mirror) {
        EditorState& g = editorState;
        g.framePlan.reset();
        g.splines = document;
        g.currentSpline = current;
        g.mirror = mirror;
        renderFrame();
        return window();
    }
};

// For each allocation of planning a frame, from a new plan and from the plan a frame of a smaller or of
// a larger document kept: where it fails, the window keeps the frame before, the one line says so and
// the plan is let go; the next frame, with memory again, draws the document as a frame with memory to
// spare does, and says nothing.
TEST_F(FrameMemory, EveryFailingAllocationOfPlanningKeepsTheLastFrameAndTheNextFrameDrawsTheDocument) {
    struct Case {
        SplineList before;  // the document of the frame before; empty: no plan kept
        SplineList now;
    };
    const std::vector<Case> cases = {
        {{}, documentOf(3, 300)},
        {documentOf(1, 8), documentOf(4, 400)},
        {documentOf(6, 600), documentOf(2, 300)},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Frame expected = frameOf(cases[c].now, 1, true);
        for (long n = 0;; ++n) {
            EditorState& g = editorState;
            g.framePlan.reset();
            if (!cases[c].before.empty()) {
                g.splines = cases[c].before;
                g.currentSpline = 0;
                g.mirror = false;
                renderFrame();
                ASSERT_NE(g.framePlan, nullptr);
            }
            const Frame last = window();
            g.splines = cases[c].now;
            g.currentSpline = 1;
            g.mirror = true;
            requestFailed = false;
            ::testing::internal::CaptureStdout();
            failingRequest = n;
            renderFrame();
            failingRequest = -1;
            const std::string said = ::testing::internal::GetCapturedStdout();
            if (!requestFailed) {
                // Past the frame's last allocation: it was drawn.
                EXPECT_EQ(said, "") << "case " << c;
                EXPECT_TRUE(window() == expected) << "case " << c;
                EXPECT_GT(n, 3) << "case " << c << ": the frame allocates";
                break;
            }
            EXPECT_EQ(said, "\nOut of memory: the window is not redrawn\n") << "case " << c << ", request " << n;
            EXPECT_TRUE(g.frameOutOfMemory);
            EXPECT_EQ(g.framePlan, nullptr) << "case " << c << ", request " << n;
            EXPECT_TRUE(window() == last) << "case " << c << ", request " << n << ": the window changed";
            ::testing::internal::CaptureStdout();
            renderFrame();
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "case " << c << ", request " << n;
            EXPECT_FALSE(g.frameOutOfMemory);
            ASSERT_TRUE(window() == expected) << "case " << c << ", request " << n;
        }
    }
}

}  // namespace
