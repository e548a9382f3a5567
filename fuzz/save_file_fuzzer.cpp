// save_file_fuzzer.cpp -- any bytes as a save file: the reader ends, keeps only values the file holds, and
// whatever it keeps saves and reads back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "editor_state.h"
#include "fuzz_support.h"
#include "save_file.h"

namespace {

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
    const bool intact = readDocumentText(text, splines, scanlines);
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
    FUZZ_CHECK(readDocumentText(saved, splinesAgain, scanlinesAgain));
    FUZZ_CHECK(splinesAgain.size() == splines.size() && scanlinesAgain.size() == scanlines.size());
    FUZZ_CHECK(savedForm(splinesAgain, scanlinesAgain) == saved);
    (void)intact;
    return 0;
}
