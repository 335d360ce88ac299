/*
 * Checks how statusText turns a bridge status into text. Known statuses give fixed strings and
 * leave the caller's shared string untouched. Any other status is written into that shared string
 * as "UNKNOWN_ERROR [n]", and its c_str() is returned. One shared string serves every call, so
 * each unknown status overwrites the text of the one before.
 */
#include <gtest/gtest.h>

#include <string>

#include "status_text.h"

namespace {

TEST(StatusText, KnownStatusesHaveFixedTexts) {
    // Every known status with its expected text; 515 and 516 both give CAPTURE_TIMEOUT.
    const std::pair<int32_t, const char *> table[] = {
        {0, "FUNCTION_SUCCESS"},         {1, "INVALID_HANDLE"},
        {4, "FUNCTION_FAIL"},            {11, "IDCARD_FINGER_NOT_FOUND"},
        {12, "FINGER_DATA_NOT_FOUND"},   {13, "FINGER_MATCH_FAIL"},
        {14, "FINGER_SCAN_FAIL"},        {231, "DEVICE_NOT_OPENED"},
        {257, "DEVICE_OPEN_FAIL"},       {258, "INVALID_DEVICE_ID"},
        {513, "USER_CANCEL"},            {515, "CAPTURE_TIMEOUT"},
        {516, "CAPTURE_TIMEOUT"},        {16, "DEVICE_BUSY"},
    };
    std::string shared = "untouched";
    for (const auto &[status, text] : table) {
        EXPECT_STREQ(kestrom::statusText(status, shared), text) << status;
    }
    EXPECT_EQ(shared, "untouched"); // known statuses leave the shared text alone
}

// The statuses tried sit next to known ones and at both ends of int32_t, so neighbouring codes and
// the sign are checked to fall through to the framed text.
TEST(StatusText, OtherStatusesAreFramedInTheSharedText) {
    std::string shared;
    for (const int32_t status : {2, 3, 5, 10, 15, 230, 232, 256, 259, 512, 514, 517, -1, 2147483647,
                                 static_cast<int32_t>(-2147483647 - 1)}) {
        const std::string expected = "UNKNOWN_ERROR [" + std::to_string(status) + "]";
        const char *text = kestrom::statusText(status, shared);
        // The pointer itself must be the shared string's buffer, not a copy.
        EXPECT_EQ(text, shared.c_str());
        EXPECT_STREQ(text, expected.c_str());
    }
}

// All three pointers must be equal: the buffer may not move even when the longest text is written
// after a short one.
TEST(StatusText, NextUnknownStatusOverwritesTheSameBuffer) {
    std::string shared;
    const char *first = kestrom::statusText(7, shared);
    const char *second = kestrom::statusText(-2147483647, shared); // the longest text
    const char *third = kestrom::statusText(8, shared);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_STREQ(first, "UNKNOWN_ERROR [8]");
    // A known status in between must not change the buffer, so third still reads the last unknown
    // text.
    EXPECT_STREQ(kestrom::statusText(0, shared), "FUNCTION_SUCCESS");
    EXPECT_STREQ(third, "UNKNOWN_ERROR [8]");
}

} // namespace
