/*
 * Pins how core::Value compares: numbers by value whatever their kind, strings apart from numbers,
 * containers by their contents; missing keys read as null.
 */
#include <gtest/gtest.h>

#include "platform/core/Value.h"

TEST(CoreValue, NumbersCompareByValueAcrossKinds) {
    EXPECT_EQ(core::Value(1), core::Value(1.0));
    EXPECT_EQ(core::Value(true), core::Value(1));
    EXPECT_FALSE(core::Value("1") == core::Value(1));
    core::Dictionary d{{"a", core::Array{1, "x"}}};
    EXPECT_EQ(core::Value(d), core::Value(core::Dictionary{{"a", core::Array{1.0, "x"}}}));
    EXPECT_TRUE(core::Value(d)["missing"].isNull());
}
