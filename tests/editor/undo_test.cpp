// undo_test.cpp -- Ctrl+Z and Ctrl+Y through SDL's event queue under the dummy video driver: each change
// taken back and made again, long random sessions against a plain model, and the saved bytes after them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editor_state.h"
#include "input.h"
#include "save_file.h"
#include "sdl_events.h"
#include "test_support.h"
#include "window_loop.h"

// The ".Compat" run: SDL 2 keeps memory it never frees (see main_loop_test.cpp).
extern "C" int __lsan_is_turned_off() {
    // LeakSanitizer calls this hook before it looks for leaks, and a nonzero result turns the
    // check off. An unset LD_LIBRARY_PATH gives a null path and so 0, which leaves leak checking
    // on for the ordinary run.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path && std::strstr(path, SDL12_COMPAT_DIR) ? 1 : 0;
}

namespace {

using Events = std::vector<SDL_Event>;

// The undo helper holds the left Ctrl and the redo helper the right one, so both modifier bits are
// exercised; the second redo form adds Shift to Ctrl+Z.
SDL_Event keyDown(SDLKey key, SDLMod modifiers = KMOD_NONE) { return keyEvent(SDL_KEYDOWN, key, modifiers); }
SDL_Event undoKey() { return keyDown(SDLK_z, KMOD_LCTRL); }
SDL_Event redoKey() { return keyDown(SDLK_y, KMOD_RCTRL); }
SDL_Event shiftRedoKey() { return keyDown(SDLK_z, static_cast<SDLMod>(KMOD_LCTRL | KMOD_LSHIFT)); }
SDL_Event motion(int x, int y, int xrel, int yrel) { return motionEvent(x, y, xrel, yrel); }
SDL_Event press(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { return buttonEvent(SDL_MOUSEBUTTONDOWN, button, x, y); }
SDL_Event release(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { return buttonEvent(SDL_MOUSEBUTTONUP, button, x, y); }

// Takes its left side by value, so a chain of sums keeps extending one vector. A bare brace list
// cannot be an operand in C++, which is why the sessions below spell out Events{...} on either
// side of a plus.
Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The count must not be negative: the cast would turn it into a huge size. Zero gives an empty
// list, which the loop over undo counts relies on for its first round.
Events times(int n, const SDL_Event& event) { return Events(static_cast<std::size_t>(n), event); }
Events click(int x, int y, Uint8 button = SDL_BUTTON_LEFT) { return {press(x, y, button), release(x, y, button)}; }

// Through SDL's own queue, which holds 128 events: pushed in batches, each drained by handleEvents.
void deliver(const Events& events) {
    // Flushing at 100 keeps each batch below the queue's 128 places. With 250 events the loop
    // drains twice and the call after it handles the last 50. An assertion that fails here leaves
    // this function but not the test that called it.
    std::size_t queued = 0;
    // Iterates by copy because SDL_PushEvent takes a pointer to a non-const event.
    for (SDL_Event event : events) {
        ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
        if (++queued == 100) {
            handleEvents();
            queued = 0;
        }
    }
    handleEvents();
}

// Doubles in hexadecimal, so that every bit, the sign of zero and a NaN's sign count.
std::string describe(const SplineList& splines, const ScanlineList& scanlines) {
    std::string text;
    // A double in %a form takes at most 24 characters, as in -0x1.fffffffffffffp+1023, so two of
    // them with brackets and spaces stay far below 128.
    char buffer[128];
    for (std::size_t i = 0; i < splines.size(); ++i) {
        // Every spline gets a line with its index even when it holds no points, so an empty spline
        // and a point that moved to a neighbouring spline both show up as a difference in the
        // text.
        text += "spline " + std::to_string(i) + ":";
        for (const ControlPoint& p : splines[i]) {
            std::snprintf(buffer, sizeof buffer, " (%a %a)", p.x, p.y);
            text += buffer;
        }
        text += "\n";
    }
    text += "scanlines:";
    for (double h : scanlines) {
        std::snprintf(buffer, sizeof buffer, " %a", h);
        text += buffer;
    }
    return text + "\n";
}

// A document as a user could have edited it by hand: a spline out of height order holding a NaN height,
// an empty spline between, a scanline at -0.
const char* const kHandEdited =
    "3\n"
    "3\n0.100000 0.100000\n0.200000 0.300000\n0.150000 0.600000\n"
    "0\n"
    "4\n0.300000 0.500000\n0.250000 0.200000\n0.350000 -nan\n0.050000 0.200000\n"
    "2\n0.200000\n-0.000000\n";

// Fresh from the window the whole program shares; every session runs in a scratch working folder.
class Undo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps a driver already set in the environment. This has to come
        // before the window is opened, since SDL reads the variable when its video subsystem
        // starts.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(openWindow());
        allocateFrameBuffer();
    }
    static void TearDownTestSuite() {
        releaseFrameBuffer();
        closeWindow();
    }
    // Events still queued from opening the window or from a test that stopped early would be
    // handled as part of this session, so they are polled and thrown away.
    void SetUp() override {
        resetState();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {}
    }
    void TearDown() override {
        // GoogleTest allows one capture of standard output at a time; one left open here would
        // make the next test's capture abort the program.
        if (capturing) captured();
        resetState();
    }

    // Standard output, kept off the test log; a failed assertion that leaves a test early leaves the
    // capture to TearDown.
    static void capture() {
        testing::internal::CaptureStdout();
        capturing = true;
    }
    static std::string captured() {
        capturing = false;
        return testing::internal::GetCapturedStdout();
    }
    // Static because the capture functions are, so that the static run() can use them. It mirrors
    // whether GoogleTest's own global capture is open, and must change together with it.
    static inline bool capturing = false;

    static void resetState() {
        // The screen and the frame buffer belong to the whole suite, so they are carried across
        // the assignment of a fresh state. Everything else, the document, the modes, the drag and
        // the history, goes back to its defaults. Without this, the next test would draw into a
        // window state that has lost its surface.
        SDL_Surface* screen = editorState.screen;
        FrameBuffer frameBuffer = std::move(editorState.frameBuffer);
        editorState = EditorState{};
        editorState.screen = screen;
        editorState.frameBuffer = std::move(frameBuffer);
    }

    // What a session leaves behind, copied out so that it outlives the scratch folder and the
    // editor state.
    struct Session {
        std::string saved;    // kurvel.save after the shut-down's save
        std::string console;  // everything printed from the load to the save
        int currentSpline = -1;
    };

    // One run of the editor: start-up's load of saveFile (nullptr: none), the events, shut-down's save.
    static Session run(const char* saveFile, const Events& events) {
        // The order matters: a clean state, then the scratch folder, then the save file inside it,
        // and only then the capture, so that the console text covers the load, the events and the
        // save. Each call is a run of its own, which lets a test compare several sessions from the
        // same start.
        resetState();
        Session session;
        ScratchWorkingFolder folder;
        if (saveFile) writeWholeFile("kurvel.save", saveFile);
        capture();
        loadDocument();
        deliver(events);
        // Read before the state is reset below, which would put the default back.
        session.currentSpline = editorState.currentSpline;
        saveDocument();
        session.console = captured();
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(readWholeFile("kurvel.save", session.saved));
        resetState();
        return session;
    }

    // No line on the console: only the cursor read-outs, which never end one.
    static bool printedNoLine(const Session& session) { return session.console.find('\n') == std::string::npos; }

    EditorState& g = editorState;
};

// One row of the table: the session is before followed by change, and pressing undo as many times
// as changes says must give the loaded bytes. Moving among splines with F2 goes into before, or
// after the change, since it is not a step of the history.
struct ChangeCase {
    const char* name;
    Events before;  // not changes: the current spline set up
    Events change;
    int changes;  // how many steps the change events make
    int currentAfterUndo;
    int currentAfterRedo;
};

// Pixels of kHandEdited's points: (0.1, 0.1) at (350, 390), (0.2, 0.3) at (380, 330), (0.15, 0.6) at
// (365, 240); spline 2's (0.3, 0.5) at (410, 270) and (0.25, 0.2) at (395, 360).
const ChangeCase kChangeCases[] = {
    {"AddBetweenTwoPoints", {}, click(370, 300), 1, 0, 0},
    {"AddToASplineOutOfOrderWithANaN",
     {keyDown(SDLK_F2), keyDown(SDLK_F2)},
     click(420, 300) + Events{keyDown(SDLK_F2)},
     1,
     2,
     2},
    {"AddToTheEmptySpline", {keyDown(SDLK_F2)}, click(200, 100) + Events{keyDown(SDLK_F2)}, 1, 1, 1},
    {"AddAndDragInOneGesture",
     {},
     Events{press(300, 200)} + times(4, motion(303, 198, 3, -2)) + Events{release(312, 192)},
     1,
     0,
     0},
    {"DeleteAPoint", {keyDown(SDLK_F2)}, click(380, 330, SDL_BUTTON_RIGHT), 1, 0, 0},
    {"DeleteFromTheOtherSpline", {}, click(395, 360, SDL_BUTTON_RIGHT), 1, 2, 2},
    {"DragAPoint",
     {keyDown(SDLK_F2)},
     Events{press(365, 240)} + times(5, motion(366, 239, 1, -1)) + Events{motion(360, 250, -6, 11), release(360, 250)},
     1,
     0,
     0},
    {"DragThenDeleteTheHeldPoint",
     {},
     Events{press(350, 390), motion(355, 390, 5, 0), motion(360, 390, 5, 0)} + click(360, 390, SDL_BUTTON_RIGHT) +
         Events{release(360, 390)},
     1,
     0,
     0},
    {"DragPastANeighbourThenAdd",
     {},
     Events{press(350, 390), motion(350, 320, 0, -70), release(350, 320)} + click(250, 150),
     2,
     0,
     0},
    {"NewSpline", {keyDown(SDLK_F2)}, {keyDown(SDLK_F1)}, 1, 1, 3},
    {"ScanlineOnTheAxisRow", {keyDown(SDLK_F4)}, click(100, 420) + Events{keyDown(SDLK_F4)}, 1, 0, 0},
    {"ScanlineWhileAPointIsHeld",
     {},
     Events{press(350, 390), motion(350, 385, 0, -5), keyDown(SDLK_F4)} + click(10, 10) +
         Events{keyDown(SDLK_F4), motion(350, 380, 0, -5), release(350, 380)},
     3,
     0,
     0},
    {"ClearScanlines", {}, {keyDown(SDLK_F11)}, 1, 0, 0},
    {"ClearEverything", {keyDown(SDLK_F2)}, {keyDown(SDLK_F12)}, 1, 1, 0},
    {"ClearEverythingWhileDragging",
     {},
     Events{press(380, 330), motion(390, 330, 10, 0), keyDown(SDLK_F12), motion(400, 330, 10, 0)} +
         Events{release(400, 330)},
     2,
     0,
     0},
};

// GoogleTest finds this by the type of its argument and prints the case's name in failure messages
// in place of the struct's raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one Undo already derives from.
class EachChange : public Undo, public testing::WithParamInterface<ChangeCase> {};

TEST_P(EachChange, UndoneGivesTheLoadedBytesAndRedoneTheChangedOnes) {
    const ChangeCase& c = GetParam();
    const Session changed = run(kHandEdited, c.before + c.change);
    // Guards the checks below: if the events missed their target pixels, an undo that does nothing
    // would pass as a correct one.
    ASSERT_NE(changed.saved, kHandEdited) << "the events changed nothing";
    EXPECT_TRUE(printedNoLine(changed)) << changed.console;

    const Session undone = run(kHandEdited, c.before + c.change + times(c.changes, undoKey()));
    EXPECT_EQ(undone.saved, kHandEdited);
    // The undo selects the spline its change belongs to. In NewSpline, F2 makes spline 1 current
    // and F1 appends spline 3: the undo must give 1 and the redo 3. In DeleteFromTheOtherSpline
    // the current spline starts at 0, yet both directions end on 2, where the point was deleted.
    EXPECT_EQ(undone.currentSpline, c.currentAfterUndo);
    EXPECT_TRUE(printedNoLine(undone)) << undone.console;

    // Nothing left to undo: the extra presses do nothing.
    EXPECT_EQ(run(kHandEdited, c.before + c.change + times(c.changes + 3, undoKey())).saved, kHandEdited);

    // Both key forms must behave alike. Two presses more than there are changes show that a redo
    // past the end does nothing.
    for (const SDL_Event& redo : {redoKey(), shiftRedoKey()}) {
        const Session redone =
            run(kHandEdited, c.before + c.change + times(c.changes, undoKey()) + times(c.changes + 2, redo));
        EXPECT_EQ(redone.saved, changed.saved);
        EXPECT_EQ(redone.currentSpline, c.currentAfterRedo);
        EXPECT_TRUE(printedNoLine(redone)) << redone.console;
        // A redone change has to be undoable once more, which fails if the redo does not restore
        // everything its record needs.
        EXPECT_EQ(run(kHandEdited, c.before + c.change + times(c.changes, undoKey()) + times(c.changes, redo) +
                                       times(c.changes, undoKey()))
                      .saved,
                  kHandEdited);
    }
}

// The empty first argument leaves the suite without a prefix. The case names become part of the
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(, EachChange, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(Undo, EveryStepOfASessionComesBackInTurn) {
    // Each prefix of the session, saved, against the same session with the later steps undone.
    const Events steps[] = {
        click(370, 300),
        {keyDown(SDLK_F1)},
        click(200, 200),
        Events{press(200, 200), motion(210, 190, 10, -10), release(210, 190)},
        click(380, 330, SDL_BUTTON_RIGHT),
        Events{keyDown(SDLK_F4)} + click(50, 50) + Events{keyDown(SDLK_F4)},
        {keyDown(SDLK_F11)},
        {keyDown(SDLK_F12)},
        click(330, 400),
    };
    const std::size_t count = sizeof steps / sizeof steps[0];
    // Entry i is the save after the first i steps, entry 0 being the untouched document. Undoing n
    // of the nine steps must therefore give entry 9 - n: with two undone, the last click and F12,
    // it is entry 7, the save just after F11. This holds only while each entry of steps makes
    // exactly one change; the F4 presses around the scanline click make none.
    std::vector<std::string> prefixSaves;
    Events all;
    prefixSaves.push_back(run(kHandEdited, all).saved);
    for (const Events& step : steps) {
        all = all + step;
        prefixSaves.push_back(run(kHandEdited, all).saved);
    }
    for (std::size_t undos = 0; undos <= count; ++undos) {
        SCOPED_TRACE(testing::Message() << undos << " undone");
        EXPECT_EQ(run(kHandEdited, all + times(static_cast<int>(undos), undoKey())).saved, prefixSaves[count - undos]);
    }
    EXPECT_EQ(prefixSaves[0], kHandEdited);
}

TEST_F(Undo, ANewChangeAfterAnUndoDropsWhatCouldHaveBeenRedone) {
    // The second click is undone and could be redone until F11 clears the scanlines. From then on
    // the three redo presses must find nothing, so the result equals a session in which that click
    // never took place.
    const Session session = run(kHandEdited, click(370, 300) + click(200, 100) + Events{undoKey()} +
                                                 Events{keyDown(SDLK_F11)} + times(3, redoKey()));
    const Session expected = run(kHandEdited, click(370, 300) + Events{keyDown(SDLK_F11)});
    EXPECT_EQ(session.saved, expected.saved);
    // Back through the new change and the first one: the point undone before them stays gone.
    EXPECT_EQ(run(kHandEdited, click(370, 300) + click(200, 100) + Events{undoKey(), keyDown(SDLK_F11)} +
                                   times(2, undoKey()) + times(5, redoKey()))
                  .saved,
              expected.saved);
}

TEST_F(Undo, PlainLettersAndOtherKeysUndoNothing) {
    const Session changed = run(kHandEdited, click(370, 300));
    // Near misses of the shortcuts: the letters without Ctrl, Shift in its place, Ctrl with other
    // keys, and the release of Z with Ctrl held. If one of them undid something, the added point
    // would be missing from the save.
    const Events ignored = {keyDown(SDLK_z),
                            keyDown(SDLK_y),
                            keyDown(SDLK_z, KMOD_LSHIFT),
                            keyDown(SDLK_u, KMOD_LCTRL),
                            keyDown(SDLK_BACKSPACE, KMOD_LCTRL),
                            keyDown(SDLK_F8),
                            keyDown(SDLK_F9),
                            keyDown(SDLK_F10),
                            keyEvent(SDL_KEYUP, SDLK_z, KMOD_LCTRL)};
    const Session session = run(kHandEdited, click(370, 300) + ignored);
    EXPECT_EQ(session.saved, changed.saved);
    EXPECT_EQ(session.console, "");
}

TEST_F(Undo, ModesAndViewStayAsTheyAreWhileTheCurrentSplineFollows) {
    ScratchWorkingFolder folder;
    writeWholeFile("kurvel.save", kHandEdited);
    capture();
    loadDocument();
    // The loaded document has two scanlines, so the click in line mode makes the third. Line mode
    // is switched off again here and on again in the next batch, which gives the undo a mode it
    // must leave alone.
    deliver(Events{keyDown(SDLK_F3), keyDown(SDLK_F4)} + click(100, 100) + Events{keyDown(SDLK_F4)});
    ASSERT_EQ(g.scanlines.size(), 3u);
    deliver({keyDown(SDLK_F2), keyDown(SDLK_F4), undoKey()});
    EXPECT_EQ(g.scanlines.size(), 2u);
    EXPECT_TRUE(g.mirror);
    EXPECT_TRUE(g.lineMode);
    EXPECT_EQ(g.currentSpline, 1) << "a scanline is in no spline: the current one stays";
    // F12 switches mirror and line mode off; its undo brings back the document, not the modes.
    deliver({keyDown(SDLK_F12)});
    EXPECT_FALSE(g.mirror);
    EXPECT_FALSE(g.lineMode);
    // Mirror is switched on after F12 had switched it off, so the undo that follows would show it
    // if it restored either the modes from before the clear or those just after it.
    deliver({keyDown(SDLK_F3), undoKey()});
    EXPECT_TRUE(g.mirror);
    EXPECT_FALSE(g.lineMode);
    EXPECT_EQ(g.currentSpline, 1);
    EXPECT_EQ(captured(), "");
}

TEST_F(Undo, AnUndoEndsTheDragInProgressAndTakesItBack) {
    ScratchWorkingFolder folder;
    writeWholeFile("kurvel.save", kHandEdited);
    capture();
    loadDocument();
    const ControlPoint start = g.splines[0][1];
    // No release is delivered: the press grabs the point at (0.2, 0.3) and the undo arrives while
    // it is still held. The moved position is noted first, to compare with the redo.
    deliver({press(380, 330), motion(383, 328, 3, -2), motion(386, 326, 3, -2)});
    const ControlPoint moved = g.splines[0][1];
    deliver({undoKey()});
    EXPECT_EQ(g.dragSpline, -1);
    EXPECT_EQ(g.dragPoint, -1);
    EXPECT_TRUE(sameBits(g.splines[0][1], start));
    // The point is let go: the rest of the gesture moves nothing, and its release is no change.
    deliver({motion(390, 320, 4, -6), release(390, 320)});
    EXPECT_TRUE(sameBits(g.splines[0][1], start));
    // This also checks the release above: had it been recorded as a new change, it would have
    // dropped the undone drag and there would be nothing to redo.
    deliver({redoKey()});
    EXPECT_TRUE(sameBits(g.splines[0][1], moved));
    captured();
}

TEST_F(Undo, NothingToUndoLeavesEvenAHeldPointHeld) {
    ScratchWorkingFolder folder;
    writeWholeFile("kurvel.save", kHandEdited);
    capture();
    loadDocument();
    const ControlPoint start = g.splines[0][0];
    // The press grabs a point but moves nothing, so the history is empty in both directions and
    // neither key may end the drag.
    deliver({press(350, 390), undoKey(), redoKey()});
    EXPECT_EQ(g.dragSpline, 0);
    EXPECT_EQ(g.dragPoint, 0);
    deliver({motion(353, 390, 3, 0)});
    // Compared exactly, not within a tolerance: the editor must reach the same double as this one
    // sum.
    EXPECT_EQ(g.splines[0][0].x, start.x + 3 * kWorldPerPixel);
    // Now the drag has changed something, so an undo takes it back.
    deliver({undoKey()});
    EXPECT_TRUE(sameBits(g.splines[0][0], start));
    EXPECT_EQ(g.dragSpline, -1);
    captured();
}

TEST_F(Undo, ClearEverythingOnTheGobletThenUndoGivesTheGobletsBytes) {
    std::string goblet;
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", goblet));
    // F2 makes spline 1 current and F12 falls back to spline 0, so finding 1 at the end shows that
    // the undo restored the selection along with the document.
    const Session session = run(goblet.c_str(), {keyDown(SDLK_F2), keyDown(SDLK_F12), undoKey()});
    EXPECT_EQ(session.saved, goblet);
    EXPECT_EQ(session.currentSpline, 1);
    EXPECT_EQ(session.console, "");
    // The save of a cleared document: one spline, with no points, and no scanlines.
    EXPECT_EQ(run(goblet.c_str(), {keyDown(SDLK_F12), undoKey(), redoKey()}).saved, "1\n0\n0\n");
}

TEST_F(Undo, HistoryIsNotSavedAndStartsEmptyEachRun) {
    ScratchWorkingFolder folder;
    writeWholeFile("kurvel.save", kHandEdited);
    capture();
    loadDocument();
    deliver({keyDown(SDLK_F12)});
    saveDocument();
    // Stands for the end of the first run. Two loads have to share one folder here, which run()
    // cannot do because it makes a new one for each session.
    resetState();
    loadDocument();
    deliver({undoKey()});
    saveDocument();
    captured();
    std::string saved;
    ASSERT_TRUE(readWholeFile("kurvel.save", saved));
    EXPECT_EQ(saved, "1\n0\n0\n");
    // The save is the only file in the folder, so the history was not written beside it either.
    EXPECT_EQ(folderEntries(folder.path), std::set<std::string>{"kurvel.save"});
}

TEST_F(Undo, UndoAndRedoLeaveTheExportsAlreadyWrittenAsTheyAre) {
    ScratchWorkingFolder folder;
    writeWholeFile("kurvel.save", kHandEdited);
    capture();
    loadDocument();
    deliver({keyDown(SDLK_F5)});
    std::string exported;
    ASSERT_TRUE(readWholeFile("scaninfo.txt", exported));
    const std::set<std::string> files = folderEntries(folder.path);
    const std::string exportLines = captured();
    // A second capture, so that the lines the export printed stay apart from whatever undo and
    // redo print, which must be nothing.
    capture();
    deliver(Events{keyDown(SDLK_F12), undoKey(), redoKey(), undoKey()} + click(370, 300) + Events{undoKey()});
    EXPECT_EQ(captured(), "");
    std::string after;
    ASSERT_TRUE(readWholeFile("scaninfo.txt", after));
    EXPECT_EQ(after, exported);
    EXPECT_EQ(folderEntries(folder.path), files);
    EXPECT_NE(exportLines, "");
}

// A plain model of the editor: the document it should hold after each event, and the documents that
// undo and redo lead to, as snapshots. A drag is one step from press to release; another change while a
// point is held cuts it there; deleting the held point folds the drag into the deletion.
class Model {
public:
    // Snapshot 0 is the loaded document. No step leads to it, so its two spline numbers are never
    // used.
    Model(const SplineList& splines, const ScanlineList& scanlines) {
        doc_.splines = splines;
        doc_.scanlines = scanlines;
        snapshots_.push_back({doc_, -1, -1});
    }

    // Plays one event on the model. Motion changes the held point without taking a step: the drag
    // becomes one when cutDrag compares the document with the last snapshot. Screen y grows
    // downwards and the document's upwards, hence the minus sign. Relative moves are added one by
    // one, since rounding would make a single sum differ in its last bits.
    void apply(const SDL_Event& event) {
        switch (event.type) {
            case SDL_KEYDOWN:
                key(event.key.keysym);
                break;
            case SDL_MOUSEMOTION:
                if (!lineMode_ && holds()) {
                    ControlPoint& p = doc_.splines[dragSpline_][dragPoint_];
                    p.x += event.motion.xrel * kWorldPerPixel;
                    p.y += -event.motion.yrel * kWorldPerPixel;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                button(event.button, event.type == SDL_MOUSEBUTTONDOWN);
                break;
            default:
                break;
        }
    }

    const SplineList& splines() const { return doc_.splines; }
    const ScanlineList& scanlines() const { return doc_.scanlines; }
    int currentSpline() const { return current_; }

private:
    struct Document {
        SplineList splines;
        ScanlineList scanlines;
    };
    struct Snapshot {
        Document doc;       // after the step
        // The number kept with a step is used when that step is left backwards, not when it is
        // reached: undoing from snapshot 3 to 2 reads currentOnUndo of 3, and redoing it reads
        // currentOnRedo of 3.
        int currentOnUndo;  // the current spline when the step is undone; -1: as it is
        int currentOnRedo;
    };

    // The indexes are checked against the document as it stands, because a change made during the
    // drag may have removed the point or its spline.
    bool holds() const {
        return dragSpline_ >= 0 && static_cast<std::size_t>(dragSpline_) < doc_.splines.size() && dragPoint_ >= 0 &&
               static_cast<std::size_t>(dragPoint_) < doc_.splines[dragSpline_].size();
    }
    // Compares bit for bit through the text, so a NaN equals itself and -0 differs from 0. A drag
    // that ends on exactly the bits it started from is therefore no step.
    bool differsFromSnapshot() const {
        return describe(doc_.splines, doc_.scanlines) !=
               describe(snapshots_[at_].doc.splines, snapshots_[at_].doc.scanlines);
    }
    void step(int currentOnUndo, int currentOnRedo) {
        // Drops what could have been redone before adding the new state. With five snapshots and
        // at_ at 2, three are kept, the new one becomes the fourth and at_ moves to 3.
        snapshots_.resize(at_ + 1);
        snapshots_.push_back({doc_, currentOnUndo, currentOnRedo});
        ++at_;
    }
    // Ends the recorded drag; returns whether one was being recorded.
    bool cutDrag() {
        // The flag is returned so that the caller can go on recording after its own change. The
        // drag indexes stay as they are: cutting a drag does not let go of the point. A press that
        // added a point counts as a difference even if the mouse never moved.
        const bool was = recording_;
        if (recording_ && differsFromSnapshot()) step(dragSpline_, dragSpline_);
        recording_ = false;
        return was;
    }
    void resume(bool was) {
        // Called after step(), so the rest of the gesture is measured against the state that
        // includes the interrupting change and becomes a step of its own. The addition has been
        // recorded by then, so what follows is a plain drag.
        recording_ = was && holds();
        adding_ = false;
    }
    void letGo() {
        dragSpline_ = -1;
        dragPoint_ = -1;
    }

    void key(const SDL_keysym& keysym) {
        const bool ctrl = keysym.mod & KMOD_CTRL;
        const bool shift = keysym.mod & KMOD_SHIFT;
        if (keysym.sym == SDLK_z && ctrl) {
            shift ? redo() : undo();
        } else if (keysym.sym == SDLK_y && ctrl) {
            redo();
        } else if (keysym.sym == SDLK_F1) {
            const bool was = cutDrag();
            const int before = current_;
            doc_.splines.emplace_back();
            current_ = static_cast<int>(doc_.splines.size()) - 1;
            step(before, current_);
            resume(was);
        } else if (keysym.sym == SDLK_F2) {
            // Only the selection changes: no step is taken and a drag goes on. The remainder needs
            // at least one spline, which F12 ensures by leaving an empty one behind.
            current_ = (current_ + 1) % static_cast<int>(doc_.splines.size());
        } else if (keysym.sym == SDLK_F4) {
            lineMode_ = !lineMode_;
        } else if (keysym.sym == SDLK_F11 && !doc_.scanlines.empty()) {
            const bool was = cutDrag();
            doc_.scanlines.clear();
            step(-1, -1);
            resume(was);
        } else if (keysym.sym == SDLK_F12) {
            // F12 on a document that is already blank takes no step, so it keeps what can be
            // redone, yet it still ends line mode and lets go of the point.
            const bool cleared = doc_.splines.size() == 1 && doc_.splines[0].empty() && doc_.scanlines.empty();
            if (!cleared) {
                // Has to come before the document is replaced: a drag that moved its point is a
                // step of its own, so a clear during a drag needs two undos to get back to the
                // start.
                cutDrag();
                const int before = current_;
                doc_ = Document{{ControlSpline{}}, {}};
                current_ = 0;
                step(before, 0);
            }
            recording_ = false;
            lineMode_ = false;
            letGo();
        }
    }

    void undo() {
        // Returns before letting go, so an undo with nothing to take back leaves the point held. A
        // drag that has moved counts even at snapshot 0: cutDrag turns it into step 1, which is
        // then undone at once.
        if (at_ == 0 && !(recording_ && differsFromSnapshot())) return;
        cutDrag();
        letGo();
        if (at_ == 0) return;
        const int current = snapshots_[at_].currentOnUndo;
        --at_;
        doc_ = snapshots_[at_].doc;
        if (current >= 0) current_ = current;
    }
    void redo() {
        // A drag that has moved is a new change, so cutDrag records it and drops the steps that
        // could have been redone. The redo then finds itself at the last snapshot and does no more
        // than let go of the point.
        if (at_ + 1 == snapshots_.size() && !(recording_ && differsFromSnapshot())) return;
        cutDrag();
        letGo();
        if (at_ + 1 == snapshots_.size()) return;
        ++at_;
        doc_ = snapshots_[at_].doc;
        if (snapshots_[at_].currentOnRedo >= 0) current_ = snapshots_[at_].currentOnRedo;
    }

    void button(const SDL_MouseButtonEvent& b, bool pressed) {
        if (lineMode_) {
            // In line mode the scanline is added when the left button is released; presses and the
            // other buttons do nothing. A point held since before F4 stays held, so the drag is
            // cut here and resumed afterwards.
            if (pressed || b.button != SDL_BUTTON_LEFT) return;
            const bool was = cutDrag();
            double x = 0.0;
            double y = 0.0;
            screenToWorld(b.x, b.y, x, y);
            doc_.scanlines.push_back(y);
            step(-1, -1);
            resume(was);
            return;
        }
        if (b.button == SDL_BUTTON_LEFT && pressed) {
            // Matters when a press follows a press without a release between them: the earlier
            // drag must become its own step before another point is grabbed.
            cutDrag();
            if (hitTestPoint(doc_.splines, b.x, b.y, dragSpline_, dragPoint_)) {
                recording_ = true;
                adding_ = false;
                return;
            }
            ControlPoint p;
            screenToWorld(b.x, b.y, p.x, p.y);
            ControlSpline& spline = doc_.splines[current_];
            spline.push_back(p);
            // A stable sort puts the new point after those of equal height, which is part of the
            // order the editor is compared with.
            std::stable_sort(spline.begin(), spline.end(), lessByY);
            // Sorting may have moved the new point anywhere in the spline, so it is looked up
            // again at its own pixel and is then held for the rest of the gesture.
            hitTestPoint(doc_.splines, b.x, b.y, dragSpline_, dragPoint_);
            recording_ = true;
            adding_ = true;
        } else if (b.button == SDL_BUTTON_LEFT) {
            cutDrag();
            letGo();
        } else if (b.button == SDL_BUTTON_RIGHT) {
            int s = -1;
            int p = -1;
            if (!hitTestPoint(doc_.splines, b.x, b.y, s, p)) return;
            bool was = false;
            // With no step taken for the drag, the last snapshot still has the point where it was
            // before it moved, so one undo of the deletion puts it back there. If the press added
            // the point, the addition is cut off as a separate step first, and the deletion is a
            // second one.
            if (recording_ && !adding_ && s == dragSpline_ && p == dragPoint_) {
                recording_ = false;  // the deletion takes the drag's place
            } else {
                was = cutDrag();
            }
            doc_.splines[s].erase(doc_.splines[s].begin() + p);
            if (s == dragSpline_ && p == dragPoint_) {
                letGo();
            } else if (s == dragSpline_ && p < dragPoint_) {
                // Points after the deleted one move down by one. Holding point 3 while point 1 is
                // deleted means the held point is now 2; without this the drag would jump to its
                // neighbour.
                --dragPoint_;
            }
            step(s, s);
            resume(was);
        }
    }

    Document doc_;
    // Never empty, and at_ is the index of the state the document is in, apart from an unfinished
    // drag. Entries before it can be undone to, entries after it redone to.
    std::vector<Snapshot> snapshots_;
    std::size_t at_ = 0;
    int current_ = 0;
    bool lineMode_ = false;
    int dragSpline_ = -1;
    int dragPoint_ = -1;
    bool recording_ = false;  // a drag is being recorded
    bool adding_ = false;     // and its press added the point
};

// A user's action as events: pixels near the document's points often enough to grab and delete them.
class RandomUser {
public:
    // The same seed gives the same session with the same standard library, so a failure can be
    // repeated from the seed in its trace.
    explicit RandomUser(unsigned seed) : random_(seed) {}

    Events next(const SplineList& splines) {
        // The weights come from the number of cases: adding or grabbing, dragging, deleting and
        // undoing get two chances in fourteen each, while F1, F2 and F4 get one.
        switch (pick(14)) {
            case 0:
            case 1:
                return click(somewhere(splines));
            case 2:
            case 3: {
                const Pixel from = somewhere(splines);
                Events events{press(from.x, from.y)};
                Pixel at = from;
                // The count is drawn once, from 0 to 5, and each move is -10 to 10 pixels on
                // either axis. With no moves and no interruption the gesture is a plain click.
                for (int i = pick(6); i > 0; --i) events.push_back(moveBy(at, pick(21) - 10, pick(21) - 10));
                Events cut = interruption(splines, at);
                events.insert(events.end(), cut.begin(), cut.end());
                for (int i = pick(4); i > 0; --i) events.push_back(moveBy(at, pick(21) - 10, pick(21) - 10));
                events.push_back(release(at.x, at.y));
                return events;
            }
            case 4:
            case 5:
                return click(somewhere(splines), SDL_BUTTON_RIGHT);
            case 6:
                return {keyDown(SDLK_F1)};
            case 7:
                return {keyDown(SDLK_F2)};
            case 8:
                return {keyDown(SDLK_F4)};
            case 9:
                // F12 comes up in a third of these draws, about once in 42 actions, so that
                // documents have time to grow between clears.
                return {pick(3) == 0 ? keyDown(SDLK_F12) : keyDown(SDLK_F11)};
            case 10:
            case 11:
                return times(1 + pick(3), undoKey());
            case 12:
                return times(1 + pick(2), redoKey());
            default:
                return {shiftRedoKey()};
        }
    }

private:
    struct Pixel {
        int x;
        int y;
    };
    // The distribution includes both ends, hence n - 1; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // The leading colons are needed: inside the class, the plain name finds this member and hides
    // the helper of the same name.
    Events click(Pixel p, Uint8 button = SDL_BUTTON_LEFT) { return ::click(p.x, p.y, button); }
    SDL_Event moveBy(Pixel& at, int dx, int dy) {
        // The pointer stops at the window's edge but the event keeps the full relative move: from
        // x 635 a move of 10 reports x 639 and xrel 10. A dragged point can thus leave the window
        // although the pointer cannot.
        at.x = std::clamp(at.x + dx, 0, 639);
        at.y = std::clamp(at.y + dy, 0, 479);
        return motion(at.x, at.y, dx, dy);
    }
    // Mostly on or beside an existing point, else anywhere in the window.
    Pixel somewhere(const SplineList& splines) {
        std::vector<Pixel> points;
        for (const ControlSpline& spline : splines) {
            for (const ControlPoint& p : spline) {
                const double x = worldToScreenX(p.x);
                const double y = worldToScreenY(p.y);
                // The range check comes before the casts, because converting a NaN or a double
                // outside int's range to int is undefined in C++. Points outside the window are
                // left out, as no click could reach them.
                if (pixelInRange(x, kScreenWidth) && pixelInRange(y, kScreenHeight))
                    points.push_back({static_cast<int>(x), static_cast<int>(y)});
            }
        }
        // Two draws in three aim at an existing point. The emptiness test comes first, since
        // pick(0) would ask for an impossible range.
        if (!points.empty() && pick(3) != 0) {
            Pixel p = points[static_cast<std::size_t>(pick(static_cast<int>(points.size())))];
            // At another point's height now and then: a new point of the same height goes after it.
            p.x = pick(4) == 0 ? pick(kScreenWidth) : std::clamp(p.x + pick(3) - 1, 0, 639);
            // Shifts the height by -1, 0 or 1 pixel, so clicks land beside a point as well as on
            // it.
            p.y = std::clamp(p.y + pick(3) - 1, 0, 479);
            return p;
        }
        return {pick(kScreenWidth), pick(kScreenHeight)};
    }
    // Another change, or an undo, while a point is held.
    Events interruption(const SplineList& splines, const Pixel& held) {
        // Eight draws in ten interrupt the drag, and the other two leave it whole. The splines are
        // those from before the gesture, so a click aimed at the point being dragged may miss it,
        // which is one more case to compare.
        switch (pick(10)) {
            case 0:
                return {keyDown(SDLK_F1)};
            case 1:
                return {keyDown(SDLK_F11)};
            case 2:
                return click(held, SDL_BUTTON_RIGHT);
            case 3:
                return click(somewhere(splines), SDL_BUTTON_RIGHT);
            case 4:
                return Events{keyDown(SDLK_F4)} + click(somewhere(splines)) + Events{keyDown(SDLK_F4)};
            case 5:
                return {undoKey()};
            case 6:
                return {redoKey()};
            case 7:
                return {press(held.x, held.y)};  // a second press: the first release never came
            default:
                return {};
        }
    }

    std::mt19937 random_;
};

TEST_F(Undo, RandomSessionsFollowThePlainModelAndUndoBackToTheLoadedBytes) {
    std::string goblet;
    ASSERT_TRUE(readWholeFile(std::string(SOURCE_DIR) + "/examples/goblet/kurvel.save", goblet));
    const struct {
        const char* name;
        const char* file;
    } starts[] = {{"hand-edited", kHandEdited}, {"goblet", goblet.c_str()}, {"no save file", nullptr}};
    for (const auto& start : starts) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << start.name << ", seed " << seed);
            resetState();
            ScratchWorkingFolder folder;
            if (start.file) writeWholeFile("kurvel.save", start.file);
            capture();
            loadDocument();
            // With no save file the editor must start from, and come back to, one empty spline and
            // no scanlines.
            const std::string loaded = start.file ? start.file : "1\n0\n0\n";
            Model model(g.splines, g.scanlines);
            RandomUser user(seed);
            std::size_t steps = 0;
            for (int action = 0; action < 300; ++action) {
                // The user aims with the model's document, which the check at the end of each
                // action keeps equal to the editor's. The events go to the model one at a time and
                // to the editor through SDL's queue, and the two are compared once both have
                // finished the action.
                const Events events = user.next(model.splines());
                for (const SDL_Event& event : events) model.apply(event);
                deliver(events);
                ++steps;
                ASSERT_EQ(describe(g.splines, g.scanlines), describe(model.splines(), model.scanlines()))
                    << "after action " << action;
                ASSERT_EQ(g.currentSpline, model.currentSpline()) << "after action " << action;
            }
            // To the end of what can be redone; then back to the start and forward again.
            const Events redoAll = times(3000, redoKey());
            for (const SDL_Event& event : redoAll) model.apply(event);
            deliver(redoAll);
            ASSERT_EQ(describe(g.splines, g.scanlines), describe(model.splines(), model.scanlines()));
            const std::string edited = describe(g.splines, g.scanlines);
            // From here the model is left behind: the editor is checked against the loaded bytes
            // at one end and the text noted above at the other.
            deliver(times(3000, undoKey()));
            saveDocument();
            std::string saved;
            ASSERT_TRUE(readWholeFile("kurvel.save", saved));
            EXPECT_EQ(saved, loaded) << "undone back to the start";
            deliver(times(3000, redoKey()));
            EXPECT_EQ(describe(g.splines, g.scanlines), edited) << "redone to the end";
            const std::string console = captured();
            // Cursor read-outs may have been printed, so the console is searched for a line end
            // and not compared with an empty text.
            EXPECT_EQ(console.find('\n'), std::string::npos) << "printed a line: " << console;
            EXPECT_GT(steps, 0u);
        }
    }
}

}  // namespace
