// undo_memory_test.cpp -- what the undo history costs: memory in proportion to what changed, never a copy
// of the document; its limit; and running out of memory while a change is recorded.
//
// This program counts every byte that operator new hands out and takes back, and can make large
// requests fail, so the tests see the memory the history really holds.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "editor_state.h"
#include "input.h"
#include "sdl_events.h"

namespace {

std::size_t liveBytes = 0;                               // handed out by operator new and not yet deleted
std::size_t peakBytes = 0;                               // the most liveBytes reached
std::size_t failingSize = static_cast<std::size_t>(-1);  // requests of at least this many bytes fail
constexpr std::size_t kHeader = 16;                      // keeps the size, and the block's alignment

void* allocate(std::size_t size) {
    if (size >= failingSize) throw std::bad_alloc();
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return static_cast<char*>(block) + kHeader;
}

void release(void* pointer) noexcept {
    if (!pointer) return;
    char* block = static_cast<char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

#include "replaced_new.h"

namespace {

void key(SDLKey k, SDLMod modifiers = KMOD_NONE) { applyEvent(keyEvent(SDL_KEYDOWN, k, modifiers)); }
void undo() { key(SDLK_z, KMOD_LCTRL); }
void press(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { applyEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, button, x, y)); }
void release(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { applyEvent(buttonEvent(SDL_MOUSEBUTTONUP, button, x, y)); }
void click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    press(x, y, button);
    release(x, y, button);
}
void drag(int x, int y, int dx, int dy) {
    press(x, y);
    applyEvent(motionEvent(x + dx, y + dy, dx, dy));
    release(x + dx, y + dy);
}

bool sameDocument(const SplineList& a, const SplineList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (!sameBits(a[i][j], b[i][j])) return false;
    }
    return true;
}

// A large document below the window: one spline of a million points in height order (16 MB), with room
// to grow so that its own storage never moves, a small spline, and scanlines.
void loadLargeDocument(EditorState& g, std::size_t points) {
    g.splines.assign(2, ControlSpline{});
    g.splines[0].reserve(points + 1000);
    for (std::size_t i = 0; i < points; ++i)
        g.splines[0].push_back({0.5 + static_cast<double>(i % 7) * 1e-3, -100.0 + static_cast<double>(i) * 1e-4});
    g.splines[1] = {{0.1, 0.1}, {0.2, 0.3}};
    g.splines.reserve(64);
    g.scanlines.assign(100000, 0.25);
    g.scanlines.reserve(100000 + 1000);
}

class UndoMemory : public testing::Test {
protected:
    void SetUp() override {
        editorState = EditorState{};
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        failingSize = static_cast<std::size_t>(-1);
        output = testing::internal::GetCapturedStdout();
        editorState = EditorState{};
    }
    std::string output;
    EditorState& g = editorState;
};

// Each change's share of the memory, the record and the list's own bookkeeping, whatever the document.
constexpr std::size_t kBytesPerChange = 2 * sizeof(Change);

TEST_F(UndoMemory, HistoryOfALargeDocumentHoldsWhatChangedNotTheDocument) {
    loadLargeDocument(g, 1000000);
    const SplineList original = g.splines;
    const ScanlineList originalScanlines = g.scanlines;
    const std::size_t before = liveBytes;
    std::size_t changes = 0;
    for (int i = 0; i < 40; ++i, ++changes) click(20 + i * 10, 100);  // added to spline 0 at the top
    for (int i = 0; i < 40; ++i, ++changes) drag(20 + i * 10, 100, 1, 1);
    for (int i = 0; i < 20; ++i, ++changes) click(21 + i * 10, 101, SDL_BUTTON_RIGHT);
    for (int i = 0; i < 5; ++i, ++changes) key(SDLK_F1);
    key(SDLK_F4);
    for (int i = 0; i < 20; ++i, ++changes) click(600, 10 + i);
    key(SDLK_F4);
    EXPECT_LE(liveBytes - before, changes * kBytesPerChange);
    EXPECT_LE(g.history.bytes, changes * kBytesPerChange);
    // F11 and F12 move what they clear into the history: nothing new is held, not even for a moment,
    // the cleared document aside.
    const std::size_t beforeClearing = liveBytes;
    peakBytes = liveBytes;
    key(SDLK_F11);
    key(SDLK_F12);
    changes += 2;
    EXPECT_LE(peakBytes - beforeClearing, 2 * kBytesPerChange + 2 * sizeof(ControlSpline));
    EXPECT_LE(liveBytes - before, changes * kBytesPerChange + 2 * sizeof(ControlSpline));
    EXPECT_GE(g.history.bytes, 1000000 * sizeof(ControlPoint)) << "the history holds the cleared points";
    EXPECT_LE(g.history.bytes, g.history.limitBytes);

    for (std::size_t i = 0; i < changes; ++i) undo();
    EXPECT_TRUE(sameDocument(g.splines, original));
    EXPECT_EQ(g.scanlines.size(), originalScanlines.size());
    EXPECT_TRUE(std::equal(g.scanlines.begin(), g.scanlines.end(), originalScanlines.begin()));
    EXPECT_EQ(output, "");
}

TEST_F(UndoMemory, OldestChangesGoFirstToStayWithinTheLimitAndTheDocumentKeepsThemAll) {
    g.splines.assign(1, ControlSpline{});
    g.history.limitBytes = 50 * kBytesPerChange;
    for (int i = 0; i < 300; ++i) {
        click(10 + (i % 60) * 10, 20 + (i / 60) * 10);
        ASSERT_LE(g.history.bytes, g.history.limitBytes);
    }
    ASSERT_EQ(g.splines[0].size(), 300u);
    const std::size_t kept = g.history.changes.size();
    EXPECT_GE(kept, 40u);
    EXPECT_LT(kept, 300u);
    for (int i = 0; i < 300; ++i) undo();
    // Back as far as the history reaches: the oldest additions stay, the rest are undone.
    EXPECT_EQ(g.splines[0].size(), 300u - kept);
    key(SDLK_y, KMOD_LCTRL);
    EXPECT_EQ(g.splines[0].size(), 301u - kept);
}

TEST_F(UndoMemory, ClearingADocumentLargerThanTheLimitCannotBeUndoneAndFreesIt) {
    const std::size_t before = liveBytes;
    loadLargeDocument(g, 1000000);
    const std::size_t documentBytes = liveBytes - before;
    g.history.limitBytes = 1 << 20;
    click(100, 100);
    key(SDLK_F12);
    EXPECT_TRUE(g.history.changes.empty());
    EXPECT_EQ(g.history.bytes, 0u);
    EXPECT_LT(liveBytes - before, documentBytes / 100) << "the cleared document was kept after all";
    ASSERT_EQ(g.splines.size(), 1u);
    EXPECT_TRUE(g.splines[0].empty());
    undo();
    EXPECT_EQ(g.splines.size(), 1u);
    EXPECT_TRUE(g.splines[0].empty());
    EXPECT_EQ(output, "");
}

TEST_F(UndoMemory, OutOfMemoryWhileRecordingIsOneLineAndTheChangeStillHappens) {
    // A spline out of height order: an addition sorts it anew, and recording the old order needs a copy
    // of the spline (1.6 MB) for a moment, which is refused.
    g.splines.assign(2, ControlSpline{});
    const std::size_t points = 100000;
    g.splines[0].reserve(points + 10);
    for (std::size_t i = 0; i < points; ++i)
        g.splines[0].push_back({2.0, static_cast<double>((i * 7919) % points) * 1e-3 - 200.0});
    g.splines[1] = {{0.1, 0.1}, {0.2, 0.3}};
    click(380, 330, SDL_BUTTON_RIGHT);  // a change in the history before
    ASSERT_EQ(g.history.changes.size(), 1u);
    SplineList expected = g.splines;
    ControlPoint added;
    screenToWorld(200, 100, added.x, added.y);
    expected[0].push_back(added);
    std::stable_sort(expected[0].begin(), expected[0].end(), lessByY);

    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    failingSize = 1 << 20;
    click(200, 100);
    failingSize = static_cast<std::size_t>(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Out of memory: this change and those before it cannot be undone\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(sameDocument(g.splines, expected)) << "the addition did not happen as it would have";
    EXPECT_TRUE(g.history.changes.empty());
    undo();
    EXPECT_TRUE(sameDocument(g.splines, expected)) << "undo went back past the lost change";

    // The history records again from here.
    click(300, 50);
    undo();
    EXPECT_TRUE(sameDocument(g.splines, expected));
}

}  // namespace
