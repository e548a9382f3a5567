// sor_export.cpp -- placeholder until the export is built.
#include "sor_export.h"
void writeSorFile(const char*) {}
