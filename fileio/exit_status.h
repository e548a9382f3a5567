// exit_status.h -- the exit statuses kurvex and meshel share, as the shell sees them; scripts and the
// editor's F6 tell the failures apart by these.
#pragma once

constexpr int kExitDone = 0;
constexpr int kExitUsage = 255;         // the command line is not one the program takes
constexpr int kExitInputRefused = 254;  // the scan-info file is missing or not one to convert
constexpr int kExitOutputFailed = 253;  // the output file could not be written whole
constexpr int kExitOutOfMemory = 252;   // the input needs more memory than the program could have; no output written
