// window_loop.h -- the editor's start-up, main loop and shut-down steps, called in order by main.
#pragma once

// Lets SIGHUP, SIGINT, SIGTERM, SIGQUIT and SIGXCPU end the editor as Escape does: their handler
// records the signal in editorState.endSignal for the main loop, and starts the keeper, which saves
// the document itself (saveOnEndSignal) when the main thread has not taken the save within a moment,
// then ends the process. A signal ignored when the editor started (nohup, a background job) stays
// ignored; the caught ones are unblocked. A second SIGQUIT takes its default action at once.
// (end_signals_posix.cpp; on Windows, Ctrl+C, Ctrl+Break and the console's close: end_signals_windows.cpp)
void catchEndSignals();
// Initialises SDL video and opens the 640 x 480 x 32 window into editorState.screen. On failure
// prints one line saying why, leaves SDL closed and returns false.
bool openWindow();
// True when SDL, finding no display, fell back to a driver that shows the user no window although the
// user chose none (chosenDriver is SDL_VIDEODRIVER, null or empty when unset; activeDriver is the one
// SDL took).
bool isNoDisplayFallback(const char* chosenDriver, const char* activeDriver);
// Allocates editorState.frameBuffer; running out of memory ends the program.
void allocateFrameBuffer();
// Prints the key help.
void printControls();
// From now on until the shut-down save, an exit() from anywhere (Xlib ends the process when the
// display is lost) first ends the console line and saves the document, as the shut-down does.
void saveDocumentAtExit();
// Handles events and draws frames until the user quits or an ending signal arrives; the pass that
// sees the quit still draws.
void runMainLoop();
// Ends the cursor read-out line on the console.
void endConsoleLine();
// The shut-down's closing lines and save: endConsoleLine, then saveDocument, unless the document is
// already saved (or was never loaded), so that it is saved at most once per run. When the keeper has
// taken the save, it waits for the keeper to end the process and does not return.
void endConsoleAndSave();
// The keeper's save, under documentLock: the closing lines and saveDocument, unless the main thread
// has taken the save or nothing is loaded (then false).
bool saveOnEndSignal();
// Tells the keeper that the main thread is through, and waits for it to end the process.
[[noreturn]] void waitForTheKeepersEnd();
// After an ending SIGQUIT or SIGXCPU, ends the editor by that signal's default action (a core where
// enabled); after anything else, returns. (end_signals_posix.cpp; on Windows it lets a waiting console handler return:
// end_signals_windows.cpp)
void passOnQuitSignal();
// Releases editorState.frameBuffer.
void releaseFrameBuffer();
// Closes the window and SDL.
void closeWindow();
