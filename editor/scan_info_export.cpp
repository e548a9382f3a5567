// scan_info_export.cpp -- placeholder until the export is built.
#include "scan_info_export.h"
void writeScanInfo() {}
void exportMesh() {}
