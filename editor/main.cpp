// main.cpp -- kurvel, the profile editor: start-up, main loop, shut-down.
// SDL.h so that, where the platform needs SDL's entry shim, main becomes the function it calls.
#include <SDL.h>

#include "command_line.h"
#include "console_output.h"
#include "program_support.h"
#include "save_file.h"
#include "window_loop.h"

int main(int argc, char** argv) {
    // Standard streams: started with one closed, the display connection or a file would take its number,
    // and the key help would be written into it.
    keepStandardStreamsOpen();
    // Write signals: a closed console pipe or a file-size limit must fail a write, not end the editor
    // before the save.
    ignoreWriteSignals();
    // --help or --version alone: the text, with no window opened and no file touched.
    int informationStatus = 0;
    if (answerInformationRequest(argc, argv, informationStatus)) return informationStatus;
    // Console: what the editor prints is written at once or dropped, never waited for.
    keepConsoleFromWaiting();
    // Ending signals: hang-up, interrupt, terminate, quit and the CPU-time limit end the editor as Escape
    // does, saving, whatever the editor is waiting on.
    catchEndSignals();
    // Window: SDL video and the 640 x 480 x 32 window. Without them there is nothing to edit, so the
    // document is neither loaded nor saved.
    if (!openWindow()) return 1;
    // Frame buffer: every frame is drawn into it.
    allocateFrameBuffer();
    // Key help.
    printControls();
    // Document: from the save file, or an empty one.
    loadDocument();
    // Save at exit: a lost display ends the process inside Xlib, which still saves the document.
    saveDocumentAtExit();
    // Main loop: events and frames until the user quits or an ending signal arrives.
    runMainLoop();
    // Closing lines and save: the cursor read-out line ended, the document back to the save file.
    endConsoleAndSave();
    // Release the frame buffer.
    releaseFrameBuffer();
    // Close SDL.
    closeWindow();
    // SIGQUIT's and SIGXCPU's own end, a core where enabled, now that the document is safe.
    passOnQuitSignal();
    return 0;
}
