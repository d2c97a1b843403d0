/*
 * Registers one empty test that passes without checking anything.
 */
#include <gtest/gtest.h>
TEST(Gallery, Placeholder) {}
