// main.cpp -- kurvel, the profile editor: start-up, main loop, shut-down.
// SDL.h so that, where the platform needs SDL's entry shim, main becomes the function it calls.
#include <SDL.h>

#include "program_support.h"
#include "save_file.h"
#include "window_loop.h"

int main(int, char**) {
    // 0. A closed console pipe or a file-size limit must fail a write, not end the editor before the
    //    save.
    ignoreWriteSignals();
    // 1-2. SDL video and the 640 x 480 x 32 window. Without them there is nothing to edit, so the
    //      document is neither loaded nor saved.
    if (!openWindow()) return 1;
    // 3. The frame buffer every frame is drawn into.
    allocateFrameBuffer();
    // 4. The key help.
    printControls();
    // 5. The document from the save file, or an empty one.
    loadDocument();
    // 6. Events and frames until the user quits.
    runMainLoop();
    // 7. End the cursor read-out line.
    endConsoleLine();
    // 8. The document back to the save file.
    saveDocument();
    // 9. Release the frame buffer.
    releaseFrameBuffer();
    // 10. Close SDL.
    closeWindow();
    return 0;
}
