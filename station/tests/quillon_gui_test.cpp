#include <gtest/gtest.h>
TEST(QuillonWindow, Placeholder) { GTEST_SKIP(); }
