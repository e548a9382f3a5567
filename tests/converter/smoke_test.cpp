/*
 * Checks that kurvex.h compiles and a default-constructed outline holds no points.
 */
#include <gtest/gtest.h>
#include "kurvex.h"
TEST(Converter, Builds) { ProfileOutline o; EXPECT_TRUE(o.empty()); }
