// scan_info_export.h -- writes "scaninfo.txt" and hands it to the outside mesh tool.
#pragma once

// F5: the radius of every spline of four or more points at every scanline it crosses.
void writeScanInfo();
// F6: writeScanInfo, then "./meshel", then "cp sor.obj ../develop/glint/data".
void exportMesh();
