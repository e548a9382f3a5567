// document_text.h -- a save file's text read by the editor's own reader, as the file layer hands it a file.
#pragma once

#include <cstdio>
#include <string>

#include "save_file.h"

// readDocumentText over a stream of text's bytes (fmemopen refuses an empty buffer; /dev/null is empty).
inline bool readDocumentString(const std::string& text, SplineList& splines, ScanlineList& scanlines) {
    std::FILE* stream =
        text.empty() ? std::fopen("/dev/null", "r") : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!stream) return false;
    bool intact = readDocumentText(stream, splines, scanlines);
    std::fclose(stream);
    return intact;
}
