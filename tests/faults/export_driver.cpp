// export_driver.cpp -- the editor's file writers in a process of their own, started as the editor starts:
// with SIGPIPE and SIGXFSZ ignored by the program itself, so that a test can put the process under a
// file-size limit, a closed console, another user or a full disk, as it would the editor.
//   export_driver save DOCUMENT       the document in DOCUMENT, saved as kurvel.save
//   export_driver load-save           kurvel.save loaded (copied aside when damaged), then saved (start and end)
//   export_driver scaninfo DOCUMENT   F5: scaninfo.txt
//   export_driver sor DOCUMENT        F7: ../develop/glint/data/test.sor
#include <cstdio>
#include <cstring>
#include <string>

#include "editor_state.h"
#include "file_layer.h"
#include "program_support.h"
#include "save_file.h"
#include "scan_info_export.h"
#include "sor_export.h"

namespace {

bool loadFrom(const char* path) {
    bool intact = false;
    FileRead read = readRegularFile(path, [&intact](std::FILE* file) {
        intact = readDocumentText(file, editorState.splines, editorState.scanlines);
    });
    return read == FileRead::Read && intact;
}

// kurvel.save as loadDocument would have found it, so that saveDocument replaces it as the editor would.
void noteSaveFile() {
    EditorState& g = editorState;
    g.saveFileMode = newFileMode();
    FileRead read = readRegularFile(
        "kurvel.save", [](std::FILE*) {}, &g.saveFileMode, &g.saveFileIdentity);
    g.keepSaveFile = read == FileRead::NotRegular || read == FileRead::CannotRead;
}

}  // namespace

int main(int argc, char** argv) {
    ignoreWriteSignals();
    if (argc == 2 && std::strcmp(argv[1], "load-save") == 0) {
        loadDocument();
        saveDocument();
        return 0;
    }
    if (argc != 3 || !loadFrom(argv[2])) {
        std::fprintf(stderr, "usage: export_driver save|scaninfo|sor DOCUMENT, or export_driver load-save\n");
        return 2;
    }
    if (std::strcmp(argv[1], "save") == 0) {
        noteSaveFile();
        saveDocument();
    } else if (std::strcmp(argv[1], "scaninfo") == 0)
        writeScanInfo();
    else if (std::strcmp(argv[1], "sor") == 0)
        writeSorFile("../develop/glint/data/test.sor");
    else
        return 2;
    return 0;
}
