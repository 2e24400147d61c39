/*
 * Checks that the free byte count is the product of three drive figures, stops at the 64-bit
 * maximum, and is above zero for the working drive.
 */
#include "download/win32/FreeSpace.h"

#include <gtest/gtest.h>

TEST(FreeSpace, IsTheProductOfTheDriveFiguresIn64BitsAndSaturates) {
    EXPECT_EQ(FreeBytesOf(512, 8, 1000), 4096000u);
    EXPECT_EQ(FreeBytesOf(4096, 128, 0xFFFFFFFFu), 4096ull * 128 * 0xFFFFFFFFull);
    EXPECT_EQ(FreeBytesOf(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), ~0ull);
    EXPECT_EQ(FreeBytesOf(0, 8, 1000), 0u);
}

TEST(FreeSpace, TheWorkingDriveTellsItsFreeBytes) {
    uint64_t freeBytes = 0;
    ASSERT_TRUE(WorkingDriveFreeBytes(freeBytes));
    EXPECT_GT(freeBytes, 0u);
}
