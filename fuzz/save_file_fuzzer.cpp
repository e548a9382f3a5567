// save_file_fuzzer.cpp -- any bytes as a save file: the stream reader takes exactly what strtol and strtod
// take from the whole text, keeps only values the file holds, and whatever it keeps saves and reads back
// to the same bytes.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor_state.h"
#include "fuzz_support.h"
#include "save_file.h"

namespace {

// The document read from the whole text at once, with strtol and strtod: what the stream reader must
// match, value for value and bit for bit.
struct WholeTextReader {
    const char* next;
    const char* end;

    bool skipToNumber() {
        while (next < end && (*next == ' ' || (*next >= '\t' && *next <= '\r'))) ++next;
        return next < end;
    }
    bool count(int& value) {
        if (!skipToNumber()) return false;
        char* after = nullptr;
        errno = 0;
        long read = std::strtol(next, &after, 10);
        if (after == next || errno == ERANGE || read < 0 || read > INT_MAX) return false;
        next = after;
        value = static_cast<int>(read);
        return true;
    }
    bool number(double& value) {
        if (!skipToNumber()) return false;
        char* after = nullptr;
        double read = std::strtod(next, &after);
        if (after == next) return false;
        next = after;
        value = read;
        return true;
    }
};

bool readWholeText(const std::string& text, SplineList& splines, ScanlineList& scanlines) {
    // c_str() ends in a NUL, so strtol and strtod stop at the end of the text at the latest.
    WholeTextReader in{text.c_str(), text.c_str() + text.size()};
    int splineCount = 0;
    if (!in.count(splineCount)) return false;
    for (int i = 0; i < splineCount; ++i) {
        int pointCount = 0;
        if (!in.count(pointCount)) return false;
        splines.emplace_back();
        for (int j = 0; j < pointCount; ++j) {
            ControlPoint point;
            if (!in.number(point.x) || !in.number(point.y)) return false;
            splines.back().push_back(point);
        }
    }
    int scanlineCount = 0;
    if (!in.count(scanlineCount)) return false;
    for (int i = 0; i < scanlineCount; ++i) {
        double height = 0.0;
        if (!in.number(height)) return false;
        scanlines.push_back(height);
    }
    // Only white space may follow the document.
    return !in.skipToNumber();
}

bool sameDocument(const SplineList& a, const ScanlineList& as, const SplineList& b, const ScanlineList& bs) {
    if (a.size() != b.size() || as.size() != bs.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (bitsOf(a[i][j].x) != bitsOf(b[i][j].x) || bitsOf(a[i][j].y) != bitsOf(b[i][j].y)) return false;
    }
    for (std::size_t i = 0; i < as.size(); ++i)
        if (bitsOf(as[i]) != bitsOf(bs[i])) return false;
    return true;
}

// readDocumentText over a stream of the bytes.
bool readStream(const std::uint8_t* data, std::size_t size, SplineList& splines, ScanlineList& scanlines) {
    std::FILE* stream = streamOver(data, size);
    FUZZ_CHECK(stream != nullptr);
    const bool intact = readDocumentText(stream, splines, scanlines);
    std::fclose(stream);
    return intact;
}

// The document in the save file's own form, as saveDocument writes it.
std::string savedForm(const SplineList& splines, const ScanlineList& scanlines) {
    std::string text;
    char line[1024];
    auto add = [&text, &line](int length) { text.append(line, static_cast<std::size_t>(length)); };
    add(std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(splines.size())));
    for (const ControlSpline& spline : splines) {
        add(std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(spline.size())));
        for (const ControlPoint& point : spline) add(std::snprintf(line, sizeof line, "%lf %lf\n", point.x, point.y));
    }
    add(std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(scanlines.size())));
    for (double height : scanlines) add(std::snprintf(line, sizeof line, "%lf\n", height));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SplineList splines;
    ScanlineList scanlines;
    const bool intact = readStream(data, size, splines, scanlines);
    SplineList wholeSplines;
    ScanlineList wholeScanlines;
    FUZZ_CHECK(readWholeText(text, wholeSplines, wholeScanlines) == intact);
    FUZZ_CHECK(sameDocument(splines, scanlines, wholeSplines, wholeScanlines));
    // loadDocument's fallback: a document without a spline gets one empty spline.
    if (splines.empty()) splines.emplace_back();
    FUZZ_CHECK(!splines.empty());

    // Every value is one the file holds, and there cannot be more of them than the file has room for:
    // each number takes at least one byte and one separator.
    const NumbersInText numbers(text);
    std::size_t valueCount = scanlines.size();
    for (const ControlSpline& spline : splines) {
        valueCount += 2 * spline.size();
        for (const ControlPoint& point : spline) FUZZ_CHECK(numbers.holds(point.x) && numbers.holds(point.y));
    }
    for (double height : scanlines) FUZZ_CHECK(numbers.holds(height));
    FUZZ_CHECK(valueCount + splines.size() <= size / 2 + 1);

    // What was read saves to a file that reads back whole, to a document that saves to the same bytes.
    const std::string saved = savedForm(splines, scanlines);
    SplineList splinesAgain;
    ScanlineList scanlinesAgain;
    FUZZ_CHECK(
        readStream(reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size(), splinesAgain, scanlinesAgain));
    FUZZ_CHECK(splinesAgain.size() == splines.size() && scanlinesAgain.size() == scanlines.size());
    FUZZ_CHECK(savedForm(splinesAgain, scanlinesAgain) == saved);
    return 0;
}
