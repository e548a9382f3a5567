// window_loop.h -- the editor's start-up, main loop and shut-down steps, called in order by main.
#pragma once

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
// Handles events and draws frames until the user quits; the pass that sees the quit still draws.
void runMainLoop();
// Ends the cursor read-out line on the console.
void endConsoleLine();
// Releases editorState.frameBuffer.
void releaseFrameBuffer();
// Closes the window and SDL.
void closeWindow();
