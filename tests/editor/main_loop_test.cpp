// main_loop_test.cpp -- the start-up, loop and shut-down steps under SDL's dummy video driver,
// with events queued through SDL_PushEvent.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor_state.h"
#include "input.h"
#include "renderer.h"
#include "sdl_events.h"
#include "test_support.h"
#include "window_loop.h"

// The ".Compat" run (sdl12-compat first on LD_LIBRARY_PATH): SDL 2 keeps memory it never frees, so
// LeakSanitizer is off there, as for every sanitized editor on that runtime; it stays on for the classic
// library, where the same editor code runs. Unused outside a sanitized build.
extern "C" int __lsan_is_turned_off() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::strstr(path, SDL12_COMPAT_DIR) ? 1 : 0;
}

namespace {

const std::uint32_t kUntouched = 0xDEADBEEF;

SDL_Event keyDown(SDLKey key) { return keyEvent(SDL_KEYDOWN, key); }
SDL_Event windowClose() { return quitEvent(); }
SDL_Event motion(int x, int y, int xrel, int yrel) { return motionEvent(x, y, xrel, yrel); }
SDL_Event leftButton(Uint8 type, int x, int y) { return buttonEvent(type, SDL_BUTTON_LEFT, x, y); }

void push(std::vector<SDL_Event> events) {
    for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
}

bool queueIsEmpty() {
    SDL_Event event;
    return SDL_PollEvent(&event) == 0;
}

std::uint32_t framePixel(int x, int y) { return editorState.frameBuffer.pixels[y * kScreenWidth + x]; }

// The window the whole program shares; each test starts from an empty document in it.
class MainLoop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(openWindow());
        allocateFrameBuffer();
    }
    static void TearDownTestSuite() {
        releaseFrameBuffer();
        closeWindow();
    }
    void SetUp() override {
        ASSERT_NE(editorState.screen, nullptr);
        SDL_Surface* screen = editorState.screen;
        FrameBuffer frameBuffer = std::move(editorState.frameBuffer);
        editorState = EditorState{};
        editorState.screen = screen;
        editorState.frameBuffer = std::move(frameBuffer);
        newSpline();
        while (!queueIsEmpty()) {}
        testing::internal::CaptureStdout();
    }
    void TearDown() override { output = testing::internal::GetCapturedStdout(); }
    std::string output;
    EditorState& g = editorState;
};

TEST_F(MainLoop, WindowIs640By480With32BitPixelsInOneBlock) {
    const SDL_Surface* screen = g.screen;
    EXPECT_EQ(screen->w, 640);
    EXPECT_EQ(screen->h, 480);
    EXPECT_EQ(screen->format->BitsPerPixel, 32);
    EXPECT_EQ(screen->pitch, 2560);
}

TEST_F(MainLoop, HandleEventsAppliesTheWholeQueueInOrder) {
    // An empty queue: the pass returns without waiting for an event (the loop must go on drawing) and
    // changes nothing.
    handleEvents();
    EXPECT_EQ(g.splines.size(), 1u);
    EXPECT_TRUE(g.splines[0].empty());

    push({leftButton(SDL_MOUSEBUTTONDOWN, 200, 300), motion(203, 298, 3, -2), leftButton(SDL_MOUSEBUTTONUP, 203, 298),
          keyDown(SDLK_F1), leftButton(SDL_MOUSEBUTTONDOWN, 100, 100), keyDown(SDLK_F2)});
    handleEvents();
    EXPECT_TRUE(queueIsEmpty());
    ASSERT_EQ(g.splines.size(), 2u);
    ASSERT_EQ(g.splines[0].size(), 1u);
    EXPECT_EQ(g.splines[0][0].x, (200 - 320) * kWorldPerPixel + 3 * kWorldPerPixel);
    EXPECT_EQ(g.splines[0][0].y, (300 - 420) * -kWorldPerPixel + 2 * kWorldPerPixel);
    ASSERT_EQ(g.splines[1].size(), 1u);
    EXPECT_EQ(g.splines[1][0].x, (100 - 320) * kWorldPerPixel);
    EXPECT_EQ(g.currentSpline, 0);
    EXPECT_EQ(g.dragSpline, 1);
    EXPECT_EQ(g.dragPoint, 0);
    EXPECT_FALSE(g.quitRequested);
}

// The pass in which the user quits still applies everything queued behind the request and draws it.
TEST_F(MainLoop, QuitRequestEndsTheLoopAfterOneMoreFullPass) {
    struct Case {
        const char* name;
        std::vector<SDL_Event> quit;  // queued before F12
        int signal;                   // noted by the signal handler before the loop starts
    };
    // A hang-up, interrupt, terminate or quit signal ends the editor as Escape does.
    const Case cases[] = {{"Escape", {keyDown(SDLK_ESCAPE)}, 0},
                          {"window close", {windowClose()}, 0},
                          {"SIGHUP", {}, SIGHUP},
                          {"SIGTERM", {}, SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.splines = {{{0.1, 0.1}, {0.2, 0.3}, {0.25, 0.6}, {0.1, 0.9}}, {{-0.2, 0.5}}};
        g.currentSpline = 1;
        g.scanlines = {(100 - 420) * -kWorldPerPixel};
        g.lineMode = true;
        g.mirror = true;
        g.cursorY = (150 - 420) * -kWorldPerPixel;
        g.dragSpline = 0;
        g.dragPoint = 2;
        g.quitRequested = false;
        g.endSignal = c.signal;
        std::fill(g.frameBuffer.pixels.begin(), g.frameBuffer.pixels.end(), kUntouched);
        push(c.quit);
        push({keyDown(SDLK_F12)});
        runMainLoop();
        EXPECT_TRUE(g.quitRequested);
        EXPECT_TRUE(queueIsEmpty());
        ASSERT_EQ(g.splines.size(), 1u);
        EXPECT_TRUE(g.splines[0].empty());
        EXPECT_TRUE(g.scanlines.empty());
        EXPECT_FALSE(g.lineMode);
        EXPECT_FALSE(g.mirror);
        EXPECT_EQ(g.dragSpline, -1);
        // The frame shows the cleared document: black apart from the two dashed axes, no scanline,
        // no cursor line, no curve.
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                std::uint32_t expected = 0;
                if (y == 420 && (x / 4) % 2 == 0) expected = kAxisColour;
                if (x == 320 && y != 420 && (y / 4) % 2 == 0) expected = kAxisColour;
                ASSERT_EQ(framePixel(x, y), expected) << "pixel " << x << ", " << y;
            }
        }
        // and it reached the window.
        EXPECT_EQ(std::memcmp(g.screen->pixels, g.frameBuffer.pixels.data(), kPixelCount * sizeof(std::uint32_t)), 0);
    }
}

TEST_F(MainLoop, ConsoleShowsTheKeyHelpThenTheCursorLineThenTwoNewlines) {
    printControls();
    push({motion(620, 120, 0, 0), motion(320, 420, 0, 0), keyDown(SDLK_ESCAPE)});
    runMainLoop();
    endConsoleLine();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kKeyHelp) +
                                                          "\rX: 1.000, Y: 1.000"
                                                          "\rX: 0.000, Y: -0.000"
                                                          "\n\n");
    testing::internal::CaptureStdout();
}

// Whichever way the editor ends (the shut-down, or an exit from inside Xlib afterwards or instead),
// the closing lines and the save happen once, and only for a loaded document.
TEST_F(MainLoop, ClosingLinesAndSaveHappenOncePerRun) {
    ScratchDir folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    g.splines = {{{0.25, 0.5}}};
    endConsoleAndSave();
    EXPECT_TRUE(folderEntries(folder.path).empty()) << "saved a document that was never loaded";

    g.saveDue = true;
    endConsoleAndSave();
    g.splines = {{}};
    endConsoleAndSave();
    EXPECT_FALSE(g.saveDue);
    std::string saved;
    EXPECT_TRUE(readWholeFile(folder.file("kurvel.save"), saved));
    EXPECT_EQ(saved, "1\n1\n0.250000 0.500000\n0\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(chdir(previous), 0);
}

TEST(NoDisplayFallback, RefusedOnlyWhenTheUserChoseNoDriver) {
    struct Case {
        const char* chosen;
        const char* active;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, "caca", true},
        {"", "caca", true},
        {nullptr, "aalib", true},
        {"", "aalib", true},
        {"caca", "caca", false},
        {"aalib", "aalib", false},
        {nullptr, "x11", false},
        {nullptr, "fbcon", false},
        {nullptr, "dummy", true},
        {"dummy", "dummy", false},
        {nullptr, nullptr, false},
        {nullptr, "cacao", false},
        // SDL 2's fallbacks under sdl12-compat, and its real displays.
        {nullptr, "offscreen", true},
        {"", "offscreen", true},
        {"offscreen", "offscreen", false},
        {"", "dummy", true},
        {nullptr, "wayland", false},
        {nullptr, "kmsdrm", false},
        {nullptr, "offscreen2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.chosen ? c.chosen : "(unset)") << " / "
                                        << (c.active ? c.active : "(none)"));
        EXPECT_EQ(isNoDisplayFallback(c.chosen, c.active), c.refused);
    }
}

}  // namespace
