/*
 * Maps bridge status codes to names. Codes in a fixed table get constant strings, and any other
 * code is spelled into a string owned by the caller, whose buffer is returned.
 */
#include "status_text.h"

#include <array>
#include <cstdio>
#include <utility>

namespace kestrom {

namespace {

// The table is searched linearly, and 515 and 516 share one name.
constexpr std::array<std::pair<int32_t, const char *>, 14> kStatusTexts{{
    {0, "FUNCTION_SUCCESS"},
    {1, "INVALID_HANDLE"},
    {4, "FUNCTION_FAIL"},
    {11, "IDCARD_FINGER_NOT_FOUND"},
    {12, "FINGER_DATA_NOT_FOUND"},
    {13, "FINGER_MATCH_FAIL"},
    {14, "FINGER_SCAN_FAIL"},
    {16, "DEVICE_BUSY"},
    {231, "DEVICE_NOT_OPENED"},
    {257, "DEVICE_OPEN_FAIL"},
    {258, "INVALID_DEVICE_ID"},
    {513, "USER_CANCEL"},
    {515, "CAPTURE_TIMEOUT"},
    {516, "CAPTURE_TIMEOUT"},
}};

} // namespace

const char *knownStatusText(int32_t status) {
    for (const auto &[code, text] : kStatusTexts) {
        if (code == status) {
            return text;
        }
    }
    return nullptr;
}

void formatUnknownStatus(int32_t status, std::string &text) {
    // Room for the longest text ("UNKNOWN_ERROR [-2147483648]"), so that the
    // buffer handed out stays the same from call to call.
    text.reserve(32);
    std::array<char, 16> number{};
    // Sixteen bytes hold the longest int32 text: 11 characters plus the terminator.
    std::snprintf(number.data(), number.size(), "%d", static_cast<int>(status));
    text = "UNKNOWN_ERROR [";
    text += number.data();
    text += ']';
}

const char *statusText(int32_t status, std::string &text) {
    if (const char *known = knownStatusText(status)) {
        return known;
    }
    formatUnknownStatus(status, text);
    // This pointer stays valid only until text changes again, for example when the next unknown
    // status is formatted into the same string.
    return text.c_str();
}

} // namespace kestrom
