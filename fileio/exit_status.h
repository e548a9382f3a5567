// exit_status.h -- the exit statuses kurvex and meshel share; scripts and the editor's F6 tell the
// failures apart by these. They are -1, -2, -3 and -4: a POSIX shell sees their low byte (255, 254, 253, 252),
// while Windows keeps all 32 bits, so %ERRORLEVEL% shows the negative numbers themselves.
#pragma once

#ifdef _WIN32
constexpr int kExitDone = 0;
constexpr int kExitUsage = -1;         // the command line is not one the program takes
constexpr int kExitInputRefused = -2;  // the scan-info file is missing or not one to convert
constexpr int kExitOutputFailed = -3;  // the output file could not be written whole
constexpr int kExitOutOfMemory = -4;   // the input needs more memory than the program could have; no output written
#else
constexpr int kExitDone = 0;
constexpr int kExitUsage = 255;
constexpr int kExitInputRefused = 254;
constexpr int kExitOutputFailed = 253;
constexpr int kExitOutOfMemory = 252;
#endif
