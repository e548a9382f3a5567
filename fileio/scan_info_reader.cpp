// scan_info_reader.cpp -- scan-info lines "height count curve radius ..." into one point list per curve.
#include "scan_info_reader.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

#include "number_reader.h"
#include "platform.h"
#include "program_support.h"
#include "worker_threads.h"

namespace {

// kurvex's texts, which its callers tell apart by their bytes.
bool refuse(ScanInfoRefusal refusal, const char* path) {
    switch (refusal) {
        case ScanInfoRefusal::None:
            return true;
        case ScanInfoRefusal::Unreadable:
        case ScanInfoRefusal::OutOfMemory:
            printMessage("No such file: `%s'\n", path);
            break;
        case ScanInfoRefusal::TooManyCurves:
            std::printf("Too much curves (no more than 2 are supported)\n");
            break;
        case ScanInfoRefusal::BadCurveIndex:
            printMessage("Bad curve index in `%s'\n", path);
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

// How the reading of one stretch of the file ended.
struct StretchRead {
    ScanInfoRefusal refusal = ScanInfoRefusal::None;
    bool reachedStop = false;    // a line's first number began at or after the stop: that line is not read
    long long firstNumber = -1;  // offset of the stretch's first byte after its leading spaces
    long long stoppedAt = 0;     // with reachedStop: offset of that line's first number
};

// A count or a pair that is not all there (a file cut short, text) ends the reading; everything before it
// counts. Lines are read until one begins at or after the offset stopAt.
StretchRead scanLines(ByteSource& source, long long stopAt, ScanInfoPointSink sink, void* context) {
    StretchRead read;
    double height = 0.0;
    bool lineComplete = true;
    while (lineComplete) {
        skipSpaces(source);
        const long long lineStart = bytesTaken(source);
        if (read.firstNumber < 0) read.firstNumber = lineStart;
        if (lineStart >= stopAt) {
            read.reachedStop = true;
            read.stoppedAt = lineStart;
            break;
        }
        if (scanDouble(source, height) != NumberScan::Converted) break;
        int hitCount = 0;
        if (!readInt(source, hitCount)) break;
        if (hitCount > kScanInfoCurveCount) {
            read.refusal = ScanInfoRefusal::TooManyCurves;
            return read;
        }
        for (int hit = 0; hit < hitCount; ++hit) {
            int curve = 0;
            double x = 0.0;
            if (!readInt(source, curve) || scanDouble(source, x) != NumberScan::Converted) {
                lineComplete = false;
                break;
            }
            if (curve >= kScanInfoCurveCount || curve < 0) {
                read.refusal = curve < 0 ? ScanInfoRefusal::BadCurveIndex : ScanInfoRefusal::TooManyCurves;
                return read;
            }
            sink(context, curve, ProfilePoint{x, height});
        }
    }
    // A stream that fails part way (or a folder opened as a file) is unreadable, not short.
    if (source.readFailed) read.refusal = ScanInfoRefusal::Unreadable;
    return read;
}

ScanInfoRefusal scanPoints(std::FILE* input, ScanInfoPointSink sink, void* context) {
    ByteSource source = makeByteSource(input);
    return scanLines(source, std::numeric_limits<long long>::max(), sink, context).refusal;
}

// One stretch [start, stop) of a file read in parts, on a thread of its own or the caller's.
struct Stretch {
    const ByteFile* file = nullptr;
    long long start = 0;
    long long stop = 0;
    ScanInfoPointSink sink = nullptr;
    void* context = nullptr;
    StretchRead read;
    bool outOfMemory = false;
    WorkerThread thread;
    bool onThread = false;
};

void* readStretch(void* stretchPointer) {
    Stretch& stretch = *static_cast<Stretch*>(stretchPointer);
    // Thrown on a thread of its own it would end the process: it is rethrown by the caller, once every
    // thread has ended, if this stretch counts.
    try {
        ByteSource source = makeByteSource(*stretch.file, stretch.start);
        stretch.read = scanLines(source, stretch.stop, stretch.sink, stretch.context);
    } catch (const std::bad_alloc&) {
        stretch.outOfMemory = true;
    }
    return nullptr;
}

// Where a stretch that should begin near offset may begin: after the first line feed at or after it. A
// line longer than the window is left whole to the stretch before.
long long stretchStartNear(const ByteFile& file, long long offset) {
    constexpr std::size_t kWindow = 4096;
    unsigned char window[kWindow];
    const long long got = file.readAt(file.file, offset, window, kWindow);
    for (long long i = 0; i < got; ++i)
        if (window[i] == '\n') return offset + i + 1;
    return -1;
}

// The stretches' points as one reading would have given them: the first stretch that stops the reading
// (or refuses the file) ends it, and a stretch whose first number is not where the one before it stopped
// began inside a line, so the one before reads on in its place.
ScanInfoRefusal scanInParts(const ByteFile& file, const ScanInfoParts& parts, bool useThreads, int& kept) {
    const long long most = parts.shortestStretch > 0 ? file.size / parts.shortestStretch : parts.count;
    const int count = static_cast<int>(std::max(1LL, std::min<long long>(parts.count, most)));
    std::vector<long long> starts{0};
    for (int k = 1; k < count; ++k) {
        const long long start = stretchStartNear(file, file.size / count * k);
        if (start > starts.back() && start < file.size) starts.push_back(start);
    }
    std::vector<Stretch> stretches(starts.size());
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        Stretch& stretch = stretches[k];
        stretch.file = &file;
        stretch.start = starts[k];
        stretch.stop = k + 1 < starts.size() ? starts[k + 1] : std::numeric_limits<long long>::max();
        stretch.sink = parts.keep;
        stretch.context = parts.contexts[k];
    }
    for (std::size_t k = 1; useThreads && k < stretches.size(); ++k)
        stretches[k].onThread = startWorkerThread(stretches[k].thread, readStretch, &stretches[k]);
    for (Stretch& stretch : stretches)
        if (!stretch.onThread) readStretch(&stretch);
    for (Stretch& stretch : stretches)
        if (stretch.onThread) joinWorkerThread(stretch.thread);

    std::size_t last = 0;  // the last stretch that counts
    while (last + 1 < stretches.size() && !stretches[last].outOfMemory && stretches[last].read.reachedStop &&
           stretches[last].read.refusal == ScanInfoRefusal::None &&
           stretches[last + 1].read.firstNumber == stretches[last].read.stoppedAt)
        ++last;
    for (std::size_t k = last + 1; k < stretches.size(); ++k) parts.drop(parts.contexts[k]);
    kept = static_cast<int>(last + 1);
    Stretch& end = stretches[last];
    if (end.outOfMemory) throw std::bad_alloc();
    if (end.read.refusal != ScanInfoRefusal::None || !end.read.reachedStop) return end.read.refusal;
    ByteSource source = makeByteSource(file, end.read.stoppedAt);
    return scanLines(source, std::numeric_limits<long long>::max(), parts.keep, end.context).refusal;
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

bool readScanInfoPointsInParts(const ByteFile& file, const char* path, const ScanInfoParts& parts, bool useThreads,
                               int& kept) {
    return refuse(scanInParts(file, parts, useThreads, kept), path);
}

bool readScanInfoPointsInParts(const char* path, const ScanInfoParts& parts, int& kept) {
    kept = 1;
    errno = 0;
    std::FILE* input = openForReading(path);
    // kurvex names its output when memory runs out, which only its caller knows.
    if (!input && errno == ENOMEM) throw std::bad_alloc();
    if (!input) return refuse(ScanInfoRefusal::Unreadable, path);
    ByteFile file;
    ScanInfoRefusal refusal = ScanInfoRefusal::None;
    try {
        if (parts.count > 1 && byteFileOf(input, file))
            refusal = scanInParts(file, parts, true, kept);
        else
            refusal = scanPoints(input, parts.keep, parts.contexts[0]);
    } catch (const std::bad_alloc&) {
        std::fclose(input);
        throw;
    }
    std::fclose(input);
    return refuse(refusal, path);
}
