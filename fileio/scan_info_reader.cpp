// scan_info_reader.cpp -- scan-info lines "height count curve radius ..." into one point list per curve.
#include "scan_info_reader.h"

#include "number_reader.h"

namespace {

bool refuse(const char* message, const char* path, ScanInfoCurves& curves) {
    std::printf(message, path);
    curves = ScanInfoCurves{};
    return false;
}

// A count or index that is well formed but out of range still says what it means: saturated, it is
// too many curves, a bad index or no points, where wrapping would have read another number entirely.
bool readInt(ByteSource& source, int& value) {
    NumberScan scan = scanInt(source, value);
    return scan == NumberScan::Converted || scan == NumberScan::OutOfRange;
}

}  // namespace

bool readScanInfoCurves(const char* path, ScanInfoCurves& curves) {
    curves = ScanInfoCurves{};
    std::FILE* input = std::fopen(path, "r");
    if (!input) {
        std::printf("No such file: `%s'\n", path);
        return false;
    }
    bool accepted = readScanInfoCurvesStream(input, path, curves);
    std::fclose(input);
    return accepted;
}

bool readScanInfoCurvesStream(std::FILE* input, const char* path, ScanInfoCurves& curves) {
    curves = ScanInfoCurves{};
    ByteSource source = makeByteSource(input);
    double height = 0.0;
    // A count or a pair that is not all there (a file cut short, text) ends the reading; everything
    // before it counts.
    bool lineComplete = true;
    while (lineComplete && scanDouble(source, height) == NumberScan::Converted) {
        int hitCount = 0;
        if (!readInt(source, hitCount)) break;
        if (hitCount > kScanInfoCurveCount)
            return refuse("Too much curves (no more than 2 are supported)\n", path, curves);
        for (int hit = 0; hit < hitCount; ++hit) {
            int curve = 0;
            double x = 0.0;
            if (!readInt(source, curve) || scanDouble(source, x) != NumberScan::Converted) {
                lineComplete = false;
                break;
            }
            if (curve >= kScanInfoCurveCount)
                return refuse("Too much curves (no more than 2 are supported)\n", path, curves);
            if (curve < 0) return refuse("Bad curve index in `%s'\n", path, curves);
            curves.curve[curve].push_back(ProfilePoint{x, height});
        }
    }
    // A stream that fails part way (or a folder opened as a file) is unreadable, not short.
    if (source.readFailed) return refuse("No such file: `%s'\n", path, curves);
    return true;
}
