// scan_info_reader.h -- reads a scan-info file (the editor's F5/F6 export) into its curves, for every
// program that consumes one.
#pragma once

#include <cstdio>
#include <vector>

#include "number_reader.h"

// One pair of a scan-info line: a curve's radius at the line's height.
struct ProfilePoint {
    double x = 0.0;  // radius, world units
    double y = 0.0;  // height, world units
};

using CurvePoints = std::vector<ProfilePoint>;

constexpr int kScanInfoCurveCount = 2;

// Each curve's points in file order.
struct ScanInfoCurves {
    CurvePoints curve[kScanInfoCurveCount];
};

// Why a scan-info file was refused.
enum class ScanInfoRefusal {
    None,           // accepted
    Unreadable,     // missing, a folder, or failing part way
    TooManyCurves,  // a third curve, or more than two pairs on a line
    BadCurveIndex,  // a negative curve index
    OutOfMemory,    // no memory to open it with; readScanInfoCurves says "No such file" as for Unreadable
};

// Reads the scan-info file at path. On refusal prints its one-line message ("No such file: `%s'",
// "Too much curves (no more than 2 are supported)", "Bad curve index in `%s'"), leaves curves empty and
// returns false. A line cut short, or bytes that are not a number where one is due, end the reading;
// everything before them counts. A count or index outside the range of int is taken at its saturated
// value: too many curves, a bad index, or (negative) no points.
bool readScanInfoCurves(const char* path, ScanInfoCurves& curves);

// The same without a word: the refusal, for a program that says it in a wording of its own.
ScanInfoRefusal readScanInfoCurvesQuietly(const char* path, ScanInfoCurves& curves);

// Receives each point the moment it is read, in file order, with its curve (0 or 1).
using ScanInfoPointSink = void (*)(void* context, int curve, const ProfilePoint& point);

// The reading itself, for a consumer that keeps the points its own way rather than in two vectors: the
// same points, messages and result as readScanInfoCurves, from an open stream (path is only quoted in
// messages). On refusal the sink has already received the points before the refused one; the consumer
// drops them.
bool readScanInfoPoints(std::FILE* input, const char* path, ScanInfoPointSink sink, void* context);

// The same from the file at path, with readScanInfoCurves's message when it cannot be opened.
bool readScanInfoPoints(const char* path, ScanInfoPointSink sink, void* context);

// The same without a word: the refusal, for a program that says it in a wording of its own.
ScanInfoRefusal readScanInfoPointsQuietly(const char* path, ScanInfoPointSink sink, void* context);

// Where the points of a file read in parts go: part k's to keep(contexts[k], ...), each part's in file
// order, the parts in file order one after another. drop(contexts[k]) forgets every point part k received.
struct ScanInfoParts {
    ScanInfoPointSink keep = nullptr;
    void (*drop)(void* context) = nullptr;
    void* const* contexts = nullptr;
    int count = 1;  // parts wanted, at least 1: one stretch of the file each, read at the same time
    // The fewest bytes a stretch may have: each part keeps a little memory of its own, which must stay
    // small beside what its points take.
    long long shortestStretch = 8ll << 20;
};

// The same points, messages and result as readScanInfoPoints(path, ...), read in up to parts.count
// stretches at once where the file allows it (a regular file on a system that reads at an offset), each
// on a thread of its own, else as one. A stretch begins after a line feed; one whose first number is not
// where the stretch before it ends its last line is read again, as part of that one. On success kept
// receives how many parts hold points, the first ones (the rest have been dropped). Throws
// std::bad_alloc, after every thread has ended, where a part that counts ran out of memory.
bool readScanInfoPointsInParts(const char* path, const ScanInfoParts& parts, int& kept);

// The same over a ByteFile, for a reader that has the bytes another way; threads as useThreads says.
bool readScanInfoPointsInParts(const ByteFile& file, const char* path, const ScanInfoParts& parts, bool useThreads,
                               int& kept);
