// save_file.h -- keeps the document in "kurvel.save" between runs.
#pragma once

// Fills splines and scanlines from "kurvel.save" in the working directory, or starts as clearAll
// when there is none. Afterwards the document has at least one spline.
void loadDocument();
// Writes splines and scanlines to "kurvel.save", replacing it only once the new file is complete.
void saveDocument();
