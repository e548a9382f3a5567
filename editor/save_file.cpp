// save_file.cpp -- keeps the document in "kurvel.save": written at shut-down, read at start-up.
#include "save_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "safe_file.h"

namespace {

const char* const kSaveFileName = "kurvel.save";
const char* const kDamagedCopyName = "kurvel.save.damaged";

// Walks the save file's text number by number, as a stream reader does: white space separates, and
// each read takes the longest number at the front and leaves the rest for the next read.
struct NumberReader {
    const char* next;
    const char* end;
};

bool skipToNumber(NumberReader& in) {
    while (in.next < in.end && std::isspace(static_cast<unsigned char>(*in.next))) ++in.next;
    return in.next < in.end;
}

// Counts are read with a range check: a count that does not fit an int is damage, not a wrap-around.
bool readCount(NumberReader& in, int& count) {
    if (!skipToNumber(in)) return false;
    char* after = nullptr;
    errno = 0;
    long value = std::strtol(in.next, &after, 10);
    if (after == in.next || errno == ERANGE || value < 0 || value > INT_MAX) return false;
    in.next = after;
    count = static_cast<int>(value);
    return true;
}

// Anything "%lf" takes is a value, "nan" and "inf" included: the editor writes them itself.
bool readValue(NumberReader& in, double& value) {
    if (!skipToNumber(in)) return false;
    char* after = nullptr;
    double read = std::strtod(in.next, &after);
    if (after == in.next) return false;
    in.next = after;
    value = read;
    return true;
}

// The whole file, or false when there is none or it cannot be read.
bool readSaveFile(std::string& text) {
    std::FILE* file = std::fopen(kSaveFileName, "rt");
    if (!file) return false;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

}  // namespace

bool readDocumentText(const std::string& text, SplineList& splines, ScanlineList& scanlines) {
    // c_str() ends in a NUL, so the number parsers stop at the end of the text at the latest.
    NumberReader in{text.c_str(), text.c_str() + text.size()};
    int splineCount = 0;
    if (!readCount(in, splineCount)) return false;
    for (int i = 0; i < splineCount; ++i) {
        int pointCount = 0;
        if (!readCount(in, pointCount)) return false;
        splines.emplace_back();
        for (int j = 0; j < pointCount; ++j) {
            ControlPoint point;
            if (!readValue(in, point.x) || !readValue(in, point.y)) return false;
            splines.back().push_back(point);
        }
    }
    int scanlineCount = 0;
    if (!readCount(in, scanlineCount)) return false;
    for (int i = 0; i < scanlineCount; ++i) {
        double height = 0.0;
        if (!readValue(in, height)) return false;
        scanlines.push_back(height);
    }
    return true;
}

void loadDocument() {
    EditorState& g = editorState;
    std::string text;
    if (!readSaveFile(text)) {
        clearAll();
        return;
    }
    SplineList splines;
    ScanlineList scanlines;
    bool intact = readDocumentText(text, splines, scanlines);
    g.splines = std::move(splines);
    g.scanlines = std::move(scanlines);
    g.currentSpline = 0;
    g.dragSpline = -1;
    g.dragPoint = -1;
    if (g.splines.empty()) newSpline();
    if (intact) return;
    // The next save replaces the damaged file with what could be read of it, so the original
    // bytes are kept aside first.
    bool kept = replaceFile(kDamagedCopyName, [&text](std::FILE* file) {
        std::fwrite(text.data(), 1, text.size(), file);
    });
    if (kept)
        std::printf("Damaged save file `%s', kept as `%s'\n", kSaveFileName, kDamagedCopyName);
    else
        std::printf("Cannot write to `%s'\n", kDamagedCopyName);
}

void saveDocument() {
    const EditorState& g = editorState;
    bool written = replaceFile(kSaveFileName, [&](std::FILE* file) {
        std::fprintf(file, "%u\n", static_cast<unsigned>(g.splines.size()));
        for (const ControlSpline& spline : g.splines) {
            std::fprintf(file, "%u\n", static_cast<unsigned>(spline.size()));
            for (const ControlPoint& point : spline) std::fprintf(file, "%lf %lf\n", point.x, point.y);
        }
        std::fprintf(file, "%u\n", static_cast<unsigned>(g.scanlines.size()));
        for (double height : g.scanlines) std::fprintf(file, "%lf\n", height);
    });
    if (!written) std::printf("Cannot write to `%s'\n", kSaveFileName);
}
