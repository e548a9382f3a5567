// scan_info_reader.h -- reads a scan-info file (the editor's F5/F6 export) into its curves, for every
// program that consumes one.
#pragma once

#include <cstdio>
#include <vector>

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

// Reads the scan-info file at path. On refusal prints its one-line message ("No such file: `%s'",
// "Too much curves (no more than 2 are supported)", "Bad curve index in `%s'"), leaves curves empty and
// returns false. A line cut short, or bytes that are not a number where one is due, end the reading;
// everything before them counts. A count or index outside the range of int is taken at its saturated
// value: too many curves, a bad index, or (negative) no points.
bool readScanInfoCurves(const char* path, ScanInfoCurves& curves);

// The same from an open stream; path is only quoted in messages.
bool readScanInfoCurvesStream(std::FILE* input, const char* path, ScanInfoCurves& curves);
