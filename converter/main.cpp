// main.cpp -- kurvex <scaninfo> <POVRay_File>: arguments, usage line and exit statuses.
#include <cstdio>
#include <new>

#include "exit_status.h"
#include "program_support.h"
#include "kurvex.h"
#include "platform.h"

int main(int argc, char** argv) {
    keepStandardStreamsOpen();
    usePlatformArguments(argc, argv);
    ignoreWriteSignals();
    if (argc != 3) {
        std::printf("Usage: kurvex <scaninfo> <POVRay_File>\n");
        return kExitUsage;
    }
    endAsOutOfMemoryWhereAThrowFails(argv[2]);
    // The library throws when memory runs out, and an uncaught throw aborts with its own lines: the
    // one place it is caught, before the output is touched (the lists grow while the file is read).
    try {
        ProfileOutline outline;
        if (!readScanInfo(argv[1], outline)) return kExitInputRefused;
        if (!writePointList(argv[2], outline)) return kExitOutputFailed;
    } catch (const std::bad_alloc&) {
        printMessage("Out of memory: `%s' not written\n", argv[2]);
        return kExitOutOfMemory;
    }
    return kExitDone;
}
