// main.cpp -- kurvex <scaninfo> <POVRay_File>: arguments, usage line and exit statuses.
#include <cstdio>

#include "exit_status.h"
#include "program_support.h"
#include "kurvex.h"
#include "platform.h"

// Passes one outline from reader to writer; a refused input returns before the output path is
// touched, so an earlier output file survives it.
int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    usePlatformArguments(argc, argv);
    ignoreWriteSignals();
    // argc counts the program name too, so two arguments make 3.
    if (argc != 3) {
        std::printf("Usage: kurvex <scaninfo> <POVRay_File>\n");
        return kExitUsage;
    }
    ProfileOutline outline;
    if (!readScanInfo(argv[1], outline)) return kExitInputRefused;
    if (!writePointList(argv[2], outline)) return kExitOutputFailed;
    return kExitDone;
}
