// scan_info_reader.cpp -- scan-info lines "height count curve radius ..." into one point list per curve.
#include "scan_info_reader.h"

#include <cerrno>

#include "number_reader.h"
#include "platform.h"

namespace {

// kurvex's texts, which its callers tell apart by their bytes.
bool refuse(ScanInfoRefusal refusal, const char* path) {
    switch (refusal) {
        case ScanInfoRefusal::None:
            return true;
        case ScanInfoRefusal::Unreadable:
        case ScanInfoRefusal::OutOfMemory:
            std::printf("No such file: `%s'\n", path);
            break;
        case ScanInfoRefusal::TooManyCurves:
            std::printf("Too much curves (no more than 2 are supported)\n");
            break;
        case ScanInfoRefusal::BadCurveIndex:
            std::printf("Bad curve index in `%s'\n", path);
            break;
    }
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

ScanInfoRefusal scanPoints(std::FILE* input, ScanInfoPointSink sink, void* context) {
    ByteSource source = makeByteSource(input);
    double height = 0.0;
    // A count or a pair that is not all there (a file cut short, text) ends the reading; everything
    // before it counts.
    bool lineComplete = true;
    while (lineComplete && scanDouble(source, height) == NumberScan::Converted) {
        int hitCount = 0;
        if (!readInt(source, hitCount)) break;
        if (hitCount > kScanInfoCurveCount) return ScanInfoRefusal::TooManyCurves;
        for (int hit = 0; hit < hitCount; ++hit) {
            int curve = 0;
            double x = 0.0;
            if (!readInt(source, curve) || scanDouble(source, x) != NumberScan::Converted) {
                lineComplete = false;
                break;
            }
            if (curve >= kScanInfoCurveCount) return ScanInfoRefusal::TooManyCurves;
            if (curve < 0) return ScanInfoRefusal::BadCurveIndex;
            sink(context, curve, ProfilePoint{x, height});
        }
    }
    // A stream that fails part way (or a folder opened as a file) is unreadable, not short.
    return source.readFailed ? ScanInfoRefusal::Unreadable : ScanInfoRefusal::None;
}

ScanInfoRefusal scanFile(const char* path, ScanInfoPointSink sink, void* context) {
    errno = 0;
    std::FILE* input = openForReading(path);
    // A stream takes memory of its own. Said, not thrown: where there is too little for a stream there
    // is too little to unwind a throw.
    if (!input) return errno == ENOMEM ? ScanInfoRefusal::OutOfMemory : ScanInfoRefusal::Unreadable;
    const ScanInfoRefusal refusal = scanPoints(input, sink, context);
    std::fclose(input);
    return refusal;
}

}  // namespace

bool readScanInfoCurves(const char* path, ScanInfoCurves& curves) {
    return refuse(readScanInfoCurvesQuietly(path, curves), path);
}

ScanInfoRefusal readScanInfoCurvesQuietly(const char* path, ScanInfoCurves& curves) {
    curves = ScanInfoCurves{};
    const ScanInfoRefusal refusal = scanFile(path, keepPoint, &curves);
    if (refusal != ScanInfoRefusal::None) curves = ScanInfoCurves{};
    return refusal;
}

bool readScanInfoPoints(std::FILE* input, const char* path, ScanInfoPointSink sink, void* context) {
    return refuse(scanPoints(input, sink, context), path);
}

bool readScanInfoPoints(const char* path, ScanInfoPointSink sink, void* context) {
    return refuse(scanFile(path, sink, context), path);
}

ScanInfoRefusal readScanInfoPointsQuietly(const char* path, ScanInfoPointSink sink, void* context) {
    return scanFile(path, sink, context);
}
