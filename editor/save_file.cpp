// save_file.cpp -- keeps the document in "kurvel.save": written at shut-down, read at start-up.
#include "save_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "file_layer.h"

namespace {

const char* const kSaveFileName = "kurvel.save";
const char* const kDamagedCopyName = "kurvel.save.damaged";
const char* const kUnsavedCopyName = "kurvel.save.unsaved";
// Copies beyond base.100 would only pile up; by then the user has been told a hundred times.
constexpr int kMaxNumberedCopies = 100;
// The mode of the save file as read, for the copies made of it and of the document.
mode_t saveFileMode = 0;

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

// Writes the document in the save file's format.
bool writeDocument(std::FILE* file) {
    const EditorState& g = editorState;
    std::fprintf(file, "%u\n", static_cast<unsigned>(g.splines.size()));
    for (const ControlSpline& spline : g.splines) {
        std::fprintf(file, "%u\n", static_cast<unsigned>(spline.size()));
        for (const ControlPoint& point : spline) std::fprintf(file, "%lf %lf\n", point.x, point.y);
    }
    std::fprintf(file, "%u\n", static_cast<unsigned>(g.scanlines.size()));
    for (double height : g.scanlines) std::fprintf(file, "%lf\n", height);
    return true;
}

// Creates the first free name of base, base.1 ... base.100 exclusively (never through a link, never
// over an existing file) and writes content into it. name receives the name written, or base when
// none could be.
bool createNumberedFile(const char* base, mode_t mode, const ContentWriter& writeContent, std::string& name) {
    for (int number = 0; number <= kMaxNumberedCopies; ++number) {
        name = base;
        if (number > 0) name += "." + std::to_string(number);
        FileWrite result = createNewFile(name.c_str(), mode, writeContent);
        if (result == FileWrite::Written) return true;
        if (result != FileWrite::NameTaken) break;
    }
    name = base;
    return false;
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
    g.keepSaveFile = false;
    saveFileMode = newFileMode();
    std::string text;
    FileRead read = readRegularFile(
        kSaveFileName,
        [&text](std::FILE* file) {
            char buffer[4096];
            for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, count);
        },
        &saveFileMode);
    if (read == FileRead::NotRegular) {
        // A pipe or device here would hang the start or read without end; it is not a document, and
        // nothing is ever written into it.
        std::printf("Not a regular file: `%s', starting with an empty document\n", kSaveFileName);
        g.keepSaveFile = true;
    }
    if (read != FileRead::Read) {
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
    // The next save replaces the damaged file with what could be read of it, so the original bytes
    // are kept aside first, under a name of their own; until they are, the original stays.
    std::string copyName;
    bool kept = createNumberedFile(
        kDamagedCopyName, saveFileMode,
        [&text](std::FILE* file) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); }, copyName);
    if (kept) {
        std::printf("Damaged save file `%s', kept as `%s'\n", kSaveFileName, copyName.c_str());
    } else {
        std::printf("Cannot write to `%s'\n", copyName.c_str());
        g.keepSaveFile = true;
    }
}

void saveDocument() {
    const EditorState& g = editorState;
    if (!g.keepSaveFile && replaceFile(kSaveFileName, writeDocument, Targets::RegularFilesOnly) == FileWrite::Written)
        return;
    std::printf("Cannot write to `%s'\n", kSaveFileName);
    // The edits go to a new file of their own beside it, readable by whom the save file was.
    std::string name;
    if (createNumberedFile(kUnsavedCopyName, saveFileMode, writeDocument, name))
        std::printf("Saved the edits to `%s' instead\n", name.c_str());
    else
        std::printf("Cannot write to `%s' either: the edits are lost\n", kUnsavedCopyName);
}
