// editor_state.h -- the editor's records, its one global state, and the pixel/world mapping.
#pragma once

#include <cmath>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "document.h"
#include "file_layer.h"
#include "undo_history.h"

struct SDL_Surface;
struct FramePlan;  // renderer.cpp

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kPixelCount = kScreenWidth * kScreenHeight;  // 307200 pixels, 1228800 bytes
constexpr int kOriginColumn = 320;                         // pixel column of world x = 0
constexpr int kOriginRow = 420;                            // pixel row of world y = 0

// World units per pixel: the double nearest 1/300. Every pixel-to-world conversion multiplies by it
// instead of dividing by 300, so a pixel row always maps to the same height, bit for bit.
constexpr double kWorldPerPixel = 1.0 / 300.0;
constexpr double kPixelsPerWorld = 300.0;

// The off-screen frame: 640 x 480 pixels 0x00RRGGBB, row-major, row 0 at the top.
// Empty until allocateFrameBuffer gives it its kPixelCount pixels.
struct FrameBuffer {
    std::vector<std::uint32_t> pixels;
};

// Who has taken the shut-down save: nobody yet, the main thread (at the end of its loop, or at an exit
// from inside a library), or the keeper (after an ending signal the main thread did not answer in time).
enum class SaveTaker { Nobody, MainThread, Keeper };

// Everything the editor knows: the document (splines, scanlines) and the editing state around it.
// Exactly one exists (editorState); it belongs to the editor's main thread, with one exception: after an
// ending signal, the keeper thread (end_signals_posix.cpp) may read the document and save it, holding
// documentLock. So the main thread holds documentLock while it changes the document or the save's
// bookkeeping, never while it waits for anything else. Start values are the default member
// initializers, so `editorState = EditorState{};` restores the start state.
struct EditorState {
    SplineList splines;
    ScanlineList scanlines;
    int currentSpline = 0;  // spline receiving new points; always names a spline after start-up
    int dragSpline = -1;    // drag target (dragSpline, dragPoint); (-1, -1) when nothing is dragged
    int dragPoint = -1;
    bool mirror = false;    // also draw every curve mirrored about x = 0
    bool lineMode = false;  // clicks place scanlines; the cursor height is shown as a line
    bool quitRequested = false;
    // The first ending signal (SIGHUP, SIGINT, SIGTERM, SIGQUIT or SIGXCPU) that has arrived, 0 while none
    // has. The main loop turns it into a quit request; the keeper saves if the main thread does not come.
    volatile std::sig_atomic_t endSignal = 0;
    // The document is loaded and not yet saved back. An exit from inside a library (Xlib's, when the
    // display is lost) saves it while this holds; taking the save clears it, so a run saves at most once.
    bool saveDue = false;
    SaveTaker saveTaker = SaveTaker::Nobody;
    bool saveDone = false;  // the taker's save has finished
    // The save file must not be replaced at shut-down: it is not a regular file, or it is damaged and
    // no copy of it could be made. The edits then go to a file of their own.
    bool keepSaveFile = false;
    // The save file's whole path at start-up: a stand-in is named after it when the working folder has
    // been deleted since, so that a start-up in a folder of that path names it again.
    std::string saveFilePath;
    mode_t saveFileMode = 0;        // the save file's permission bits as read, for the copies made of it
    FileIdentity saveFileIdentity;  // what was read of it, to tell at shut-down whether someone else changed it
    UndoHistory history;            // the changes Ctrl+Z takes back and Ctrl+Y puts back; never saved
    bool frameOutOfMemory = false;  // the last frame could not be drawn for want of memory, and said so
    double cursorX = 0.0;           // world position of the mouse at the last motion event
    double cursorY = 0.0;
    SDL_Surface* screen = nullptr;  // the 640 x 480 x 32 window surface; owned by SDL
    FrameBuffer frameBuffer;        // owned by main
    // The memory of the last frame's plan, which the next frame plans into anew, so that a frame of the
    // same document asks for no memory; nothing in it is read before the frame rewrites it. Null before
    // the first frame and after a frame that ran out of memory or planned more than is worth keeping.
    std::shared_ptr<FramePlan> framePlan;
};

extern EditorState editorState;
// Guards the document and the save's bookkeeping between the main thread and the keeper (see above).
extern std::mutex documentLock;

// Appends an empty spline and makes it current.
void newSpline();
// Empties the document to one empty spline and switches mirror, line mode and dragging off.
void clearAll();

// Pixel to world: x = (px - 320) r, y = (py - 420)(-r), with r = kWorldPerPixel.
void screenToWorld(int px, int py, double& x, double& y);

// World to pixel as doubles: floor(x 300 + 320 + 0.5) and floor(y (-300) + 420 + 0.5).
// The results may be non-finite or far outside the window; see pixelInRange.
inline double worldToScreenX(double x) { return std::floor(x * kPixelsPerWorld + kOriginColumn + 0.5); }
inline double worldToScreenY(double y) { return std::floor(y * -kPixelsPerWorld + kOriginRow + 0.5); }

// True when a screen coordinate (from worldToScreenX/Y) is finite and in 0 .. limit-1,
// the only case in which it may be converted to an integer.
inline bool pixelInRange(double coordinate, int limit) { return coordinate >= 0.0 && coordinate < limit; }
