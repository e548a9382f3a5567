// main.cpp -- kurvex <scaninfo> <POVRay_File>: arguments, usage line and exit statuses.
#include <cstdio>

#include "file_layer.h"
#include "kurvex.h"
#include "platform.h"

namespace {

constexpr int kConverted = 0;
constexpr int kUsage = -1;         // the shell sees 255
constexpr int kInputRefused = -2;  // 254
constexpr int kOutputFailed = -3;  // 253

}  // namespace

int main(int argc, char** argv) {
    usePlatformArguments(argc, argv);
    ignoreWriteSignals();
    if (argc != 3) {
        std::printf("Usage: kurvex <scaninfo> <POVRay_File>\n");
        return kUsage;
    }
    ProfileOutline outline;
    if (!readScanInfo(argv[1], outline)) return kInputRefused;
    if (!writePointList(argv[2], outline)) return kOutputFailed;
    return kConverted;
}
