// sor_export.h -- writes the squared-radius cubics of every spline for the outside renderer.
#pragma once

// The scanlines' height range, then one line per spline of four or more points. Reports "Wrote"
// only once the file is complete and in place; on failure the old file stays as it was.
// F7 passes kSorFilePath (outside_paths.h).
void writeSorFile(const char* path);
