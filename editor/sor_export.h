// sor_export.h -- writes the squared-radius cubics of every spline for the outside renderer.
#pragma once

// F7 passes "../develop/glint/data/test.sor".
void writeSorFile(const char* path);
