// limit_steps.h -- a converter run under every address-space limit between the lowest it completes
// under and the one at which the dynamic loader cannot map it: each run in between must end with the
// out-of-memory line and status and leave the old output as it was.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exit_status.h"
#include "test_support.h"

// runUnder(limit) runs the program once with that limit, its output file at outputPath freshly holding
// stale. The lowest limit it completes under is found to a page by halving (it must complete under
// 256 MiB); the limits below it are then tried page by page down to the loader's failure.
inline void expectOneLineUnderEveryLimitBelowTheWork(const std::function<ProcessResult(unsigned long long)>& runUnder,
                                                     const std::string& outputPath, const std::string& outputName,
                                                     const std::string& stale) {
    constexpr unsigned long long kPage = 4096;
    unsigned long long refused = 1ull << 20, done = 256ull << 20;
    ASSERT_EQ(runUnder(done).exitStatus, kExitDone);
    while (done - refused > kPage) {
        const unsigned long long middle = (refused + done) / 2 / kPage * kPage;
        (runUnder(middle).exitStatus == kExitDone ? done : refused) = middle;
    }
    // Status 127 with nothing printed is the loader's, before the program runs.
    int outOfMemory = 0;
    for (unsigned long long limit = done - kPage; limit > kPage; limit -= kPage) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " bytes, " << (done - limit) << " below the work");
        const ProcessResult result = runUnder(limit);
        if (result.exitStatus == kExitDone) continue;
        if (result.exitStatus == 127 && result.output.empty()) break;
        EXPECT_EQ(result.output, "Out of memory: `" + outputName + "' not written\n");
        EXPECT_EQ(result.errorOutput, "");
        EXPECT_EQ(result.exitStatus, kExitOutOfMemory);
        std::string kept;
        ASSERT_TRUE(readWholeFile(outputPath, kept));
        EXPECT_EQ(kept, stale);
        ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0) << "no limit between the start-up and the work was tried";
}
