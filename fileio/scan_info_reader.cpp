// scan_info_reader.cpp -- scan-info lines "height count curve radius ..." into one point list per curve.
#include "scan_info_reader.h"

#include "number_reader.h"
#include "platform.h"

namespace {

bool refuse(const char* message, const char* path) {
    std::printf(message, path);
    return false;
}

// A count or index that is well formed but out of range still says what it means: saturated, it is
// too many curves, a bad index or no points, where wrapping would have read another number entirely.
bool readInt(ByteSource& source, int& value) {
    NumberScan scan = scanInt(source, value);
    return scan == NumberScan::Converted || scan == NumberScan::OutOfRange;
}

void keepPoint(void* curves, int curve, const ProfilePoint& point) {
    static_cast<ScanInfoCurves*>(curves)->curve[curve].push_back(point);
}

}  // namespace

bool readScanInfoCurves(const char* path, ScanInfoCurves& curves) {
    curves = ScanInfoCurves{};
    if (readScanInfoPoints(path, keepPoint, &curves)) return true;
    curves = ScanInfoCurves{};
    return false;
}

bool readScanInfoPoints(std::FILE* input, const char* path, ScanInfoPointSink sink, void* context) {
    ByteSource source = makeByteSource(input);
    double height = 0.0;
    // A count or a pair that is not all there (a file cut short, text) ends the reading; everything
    // before it counts.
    bool lineComplete = true;
    while (lineComplete && scanDouble(source, height) == NumberScan::Converted) {
        int hitCount = 0;
        if (!readInt(source, hitCount)) break;
        if (hitCount > kScanInfoCurveCount) return refuse("Too much curves (no more than 2 are supported)\n", path);
        for (int hit = 0; hit < hitCount; ++hit) {
            int curve = 0;
            double x = 0.0;
            if (!readInt(source, curve) || scanDouble(source, x) != NumberScan::Converted) {
                lineComplete = false;
                break;
            }
            if (curve >= kScanInfoCurveCount) return refuse("Too much curves (no more than 2 are supported)\n", path);
            if (curve < 0) return refuse("Bad curve index in `%s'\n", path);
            sink(context, curve, ProfilePoint{x, height});
        }
    }
    // A stream that fails part way (or a folder opened as a file) is unreadable, not short.
    if (source.readFailed) return refuse("No such file: `%s'\n", path);
    return true;
}

bool readScanInfoPoints(const char* path, ScanInfoPointSink sink, void* context) {
    std::FILE* input = openForReading(path);
    if (!input) {
        std::printf("No such file: `%s'\n", path);
        return false;
    }
    bool accepted = readScanInfoPoints(input, path, sink, context);
    std::fclose(input);
    return accepted;
}
