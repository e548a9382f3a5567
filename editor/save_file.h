// save_file.h -- keeps the document in "kurvel.save" between runs.
#pragma once

#include <string>

#include "editor_state.h"

// Fills splines and scanlines from "kurvel.save" in the working directory, or starts as clearAll
// when there is none. Afterwards the document has at least one spline, spline 0 is current and
// nothing is dragged. A damaged file is copied to "kurvel.save.damaged" first and reported.
void loadDocument();
// Writes splines and scanlines to "kurvel.save", replacing it only once the new file is complete;
// on failure reports it and leaves the old file as it was.
void saveDocument();

// Reads a document from the text of a save file into the two (empty) lists. Numbers are separated
// by any white space; a count is a decimal integer from 0 to INT_MAX, a value anything "%lf" reads.
// Returns false when the text is damaged: it ends early, or holds something other than a number, or
// a negative or out-of-range count, where a number is due. The lists then hold every value read
// before the damage (a spline whose own count is bad is not added; a point needs both x and y).
// Whatever follows the last scanline is not read. Nothing is reserved ahead of the values.
bool readDocumentText(const std::string& text, SplineList& splines, ScanlineList& scanlines);
