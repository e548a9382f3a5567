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
    std::string text;
    auto readAll = [&text](std::FILE* file) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
    };
    if (readRegularFile(path, readAll) != FileRead::Read) return false;
    return readDocumentText(text, editorState.splines, editorState.scanlines);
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
    if (std::strcmp(argv[1], "save") == 0)
        saveDocument();
    else if (std::strcmp(argv[1], "scaninfo") == 0)
        writeScanInfo();
    else if (std::strcmp(argv[1], "sor") == 0)
        writeSorFile("../develop/glint/data/test.sor");
    else
        return 2;
    return 0;
}
