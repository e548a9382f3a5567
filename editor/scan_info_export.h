// scan_info_export.h -- writes "scaninfo.txt" and hands it to the outside mesh tool.
#pragma once

// The scan-info file F5 and F6 write in the working folder.
constexpr const char* kScanInfoFileName = "scaninfo.txt";

// One spline crossing one scanline.
struct ScanHit {
    int splineIndex = -1;  // position in the spline list, counting the splines the export skips
    double x = 0.0;        // the spline's radius at the scanline's height, world units
};

// F5: the radius of every spline of four or more points at every scanline it crosses, one line per
// crossed scanline in ascending height. Reports "Wrote" only once the file is complete and in place.
void writeScanInfo();
// F6: writeScanInfo, then the mesh tool and the copy of its mesh (outside_paths.h); both always run.
void exportMesh();
