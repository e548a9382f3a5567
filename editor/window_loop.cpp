// window_loop.cpp -- the editor's start-up, main loop and shut-down steps: the window, the frame buffer,
// the console and the loop of events and frames.
#include "window_loop.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "console_output.h"
#include "editor_state.h"
#include "event_queue.h"
#include "input.h"
#include "platform.h"
#include "renderer.h"
#include "save_file.h"

namespace {

// How long the end of a run waits for the console to take the closing lines, once the document is safe.
constexpr int kConsoleSettleMilliseconds = 1000;

extern "C" void saveBeforeExit() { endConsoleAndSave(); }

// SDL's last resort without a display is libcaca, which takes over the terminal while SDL merely
// probes it, and ends the whole process when TERM names no known terminal. Its null output keeps
// the probe silent; the fallback is refused afterwards anyway.
void silenceTextModeProbe(std::string& saved, bool& wasSet) {
    const char* old = std::getenv("CACA_DRIVER");
    wasSet = old != nullptr;
    if (wasSet) saved = old;
    setEnvironment("CACA_DRIVER", "null");
}

void restoreTextModeSetting(const std::string& saved, bool wasSet) {
    if (wasSet) {
        setEnvironment("CACA_DRIVER", saved.c_str());
    } else {
        unsetEnvironment("CACA_DRIVER");
    }
}

// sdl12-compat numbers its releases from 1.2.50 on, above every release of the classic library.
bool runsOnSdl2() {
    const SDL_version* linked = SDL_Linked_Version();
    return linked && linked->major == 1 && linked->minor == 2 && linked->patch >= 50;
}

// Under sdl12-compat, SDL 2 draws the window through OpenGL, and Mesa's driver reserves gigabytes of
// address space and hundreds of megabytes of data (a stack for each of its threads, one a core); under
// a limit on either (ulimit -v, ulimit -d) it crashes inside glXCreateContext or SDL_Flip (a
// segmentation fault, an abort, or Xlib's exit on a refused context) with no line of ours. SDL 2's own
// software renderer and window framebuffer need none of it, and copy the screen surface to the window
// pixel for pixel as the OpenGL path does. Both hints are needed: the window framebuffer picks an
// accelerated renderer of its own otherwise. A value the user set stays. Returns the names set, for
// dropSoftwareDrawing.
std::vector<const char*> keepSdl2ToSoftwareDrawing() {
    std::vector<const char*> set;
    if (!memoryLimited() || !runsOnSdl2()) return set;
    const char* const hints[][2] = {{"SDL_RENDER_DRIVER", "software"}, {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};
    for (const auto& hint : hints) {
        if (std::getenv(hint[0])) continue;
        setEnvironment(hint[0], hint[1]);
        set.push_back(hint[0]);
    }
    return set;
}

// SDL 2 reads the hints when the window opens; F6's commands, which inherit the environment, never
// see them.
void dropSoftwareDrawing(const std::vector<const char*>& set) {
    for (const char* name : set) unsetEnvironment(name);
}

}  // namespace

bool isNoDisplayFallback(const char* chosenDriver, const char* activeDriver) {
    if (chosenDriver && *chosenDriver) return false;
    if (!activeDriver) return false;
    // The classic library draws on the terminal (libcaca, aalib); under sdl12-compat SDL 2 opens a
    // window nobody can see (offscreen) or none at all (dummy), and the editor would run unseen.
    for (const char* fallback : {"caca", "aalib", "offscreen", "dummy"})
        if (std::strcmp(activeDriver, fallback) == 0) return true;
    return false;
}

bool openWindow() {
    // SDL 2 takes an empty SDL_VIDEODRIVER as no choice, the classic library as a driver named "",
    // which it never finds. Dropping it gives both runtimes SDL 2's reading.
    const char* chosenDriver = std::getenv("SDL_VIDEODRIVER");
    if (chosenDriver && !*chosenDriver) {
        unsetEnvironment("SDL_VIDEODRIVER");
        chosenDriver = nullptr;
    }
    bool userChose = chosenDriver != nullptr;
    std::string savedSetting;
    bool settingWasSet = false;
    if (!userChose) silenceTextModeProbe(savedSetting, settingWasSet);
    // No parachute: SDL 1.2's crash handler calls into X from a signal handler, which hangs on Xlib's
    // lock instead of rescuing anything.
    int initResult = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE);
    if (!userChose) restoreTextModeSetting(savedSetting, settingWasSet);
    if (initResult != 0) {
        std::printf("Cannot open the 640x480 window: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    // No press, release or key is lost to SDL's 128-event queue, however long an export keeps the
    // editor from its events; from before the window opens, so that every event of it takes that way.
    keepEveryEvent();
    char driverName[32] = "";
    const char* activeDriver = SDL_VideoDriverName(driverName, sizeof driverName);
    if (isNoDisplayFallback(chosenDriver, activeDriver)) {
        std::printf("Cannot open the 640x480 window: no graphical display found (is DISPLAY set?)\n");
        SDL_Quit();
        return false;
    }
    const std::vector<const char*> softwareDrawing = keepSdl2ToSoftwareDrawing();
    editorState.screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, 32, SDL_SWSURFACE);
    dropSoftwareDrawing(softwareDrawing);
    if (!editorState.screen) {
        std::printf("Cannot open the 640x480 window: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    return true;
}

void allocateFrameBuffer() {
    // The zeros are never shown: every frame clears the buffer first.
    editorState.frameBuffer.pixels.assign(kPixelCount, 0);
}

void printControls() {
    std::printf("Controls:\n");
    std::printf("F1 - new spline\n");
    std::printf("F2 - cycle splines\n");
    std::printf("F3 - toggle mirror\n");
    std::printf("F4 - toggle line mode\n");
    std::printf("F5 - output scaninfo\n");
    std::printf("F6 - output mesh to glint\n");
    std::printf("F7 - output sor object to glint\n");
    std::printf("F11 - clear scanlines\n");
    std::printf("F12 - clear everything\n");
    std::printf("\nUse LMB to create new control point or drag existing point\n");
    std::printf("Use RMB to delete a control point\n");
}

void saveDocumentAtExit() {
    {
        std::lock_guard<std::mutex> hold(documentLock);
        editorState.saveDue = true;
    }
    std::atexit(saveBeforeExit);
}

void runMainLoop() {
    // The flag is looked at only before a pass, so the pass that sets it still applies every queued
    // event and draws the result. An ending signal counts as a quit seen in the next pass, as Escape.
    while (!editorState.quitRequested) {
        if (editorState.endSignal != 0) editorState.quitRequested = true;
        handleEvents();
        renderFrame();
    }
}

void endConsoleLine() {
    std::printf("\n\n");
    std::fflush(stdout);
}

void endConsoleAndSave() {
    EditorState& g = editorState;
    bool keeperSaved = false;
    {
        std::lock_guard<std::mutex> hold(documentLock);
        if (g.saveDue) {
            g.saveDue = false;
            g.saveTaker = SaveTaker::MainThread;
        } else if (g.saveTaker == SaveTaker::Keeper) {
            keeperSaved = true;
        } else {
            return;
        }
    }
    // The keeper has saved (the lock waited for it) and ends the process with the status due.
    if (keeperSaved) waitForTheKeepersEnd();
    // Only the keeper reads the document meanwhile, and only to wait for this save, so no lock is held.
    endConsoleLine();
    saveDocument();
    {
        std::lock_guard<std::mutex> hold(documentLock);
        g.saveDone = true;
    }
    settleConsole(kConsoleSettleMilliseconds);
}

bool saveOnEndSignal() {
    EditorState& g = editorState;
    std::lock_guard<std::mutex> hold(documentLock);
    if (!g.saveDue) return false;
    g.saveDue = false;
    g.saveTaker = SaveTaker::Keeper;
    endConsoleLine();
    saveDocument();
    g.saveDone = true;
    return true;
}

void releaseFrameBuffer() {
    // Swapped with an empty vector: clear() would keep the memory.
    std::vector<std::uint32_t>().swap(editorState.frameBuffer.pixels);
}

void closeWindow() {
    // The surface belongs to SDL and goes with it.
    editorState.screen = nullptr;
    SDL_Quit();
    // Events of a closed window mean nothing to a window opened later.
    pendingEvents = PendingEvents{};
}
