// kurvex.h -- reads a scan-info file of at most two curves and writes it as a POV-Ray point list.
#pragma once

#include <cstdio>

#include "profile_outline.h"

// Reads the scan-info file at path into outline. On failure prints its one-line message, leaves outline
// empty and returns false.
bool readScanInfo(const char* path, ProfileOutline& outline);

// The same from an open stream; path is only quoted in messages.
bool readScanInfoStream(std::FILE* input, const char* path, ProfileOutline& outline);

// Writes outline as a POV-Ray point list to path. The old file is replaced only by a complete new one;
// returns false, after printing the message, when the file cannot be opened or written completely.
bool writePointList(const char* path, const ProfileOutline& outline);

// The same list to an open stream; false when a write to it failed. Prints nothing.
bool writePointListStream(std::FILE* output, const ProfileOutline& outline);
