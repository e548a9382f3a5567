#include <gtest/gtest.h>
#include "test_support.h"
TEST(KurvexCli, Runs) { EXPECT_EQ(runProcess(KURVEX_BINARY, {}).exitStatus, 0); }
