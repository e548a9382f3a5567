// save_file.h -- keeps the document in "kurvel.save" between runs.
#pragma once

#include <cstdio>

#include "editor_state.h"

// Fills splines and scanlines from "kurvel.save" in the working directory, or starts as clearAll
// when there is none. Afterwards the document has at least one spline, spline 0 is current and
// nothing is dragged. A damaged file is copied to "kurvel.save.damaged" first and reported; a file
// that cannot be read is reported and kept. Stand-ins and backups an earlier run left are named first.
void loadDocument();
// Writes splines and scanlines to "kurvel.save", replacing it only once the new file is complete and
// only when it is still the file loadDocument read (or still missing); otherwise, and on failure, the
// edits go to a stand-in "kurvel.save.unsaved" and one line says so. A second call compares with what
// the first one wrote.
void saveDocument();

// Reads a document from a save file's stream into the two (empty) lists, as strtol and strtod would
// read the whole text, without holding more of it than one number. Numbers are separated
// by any white space; a count is a decimal integer from 0 to INT_MAX, a value anything "%lf" reads.
// Returns false when the text is damaged: it ends early, or holds something other than a number, or
// a negative or out-of-range count, where a number is due, or anything but white space after the last
// scanline. The lists then hold every value read before the damage (a spline whose own count is bad is
// not added; a point needs both x and y). Nothing is reserved ahead of the values.
bool readDocumentText(std::FILE* text, SplineList& splines, ScanlineList& scanlines);
