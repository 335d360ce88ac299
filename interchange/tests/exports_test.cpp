// The C interface of the shared library: a round trip, detection, statuses
// and the caller's buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brellinrecords.h"

namespace {

// A 400-byte template of a 300 x 200 image with 8 minutiae (x falling).
std::vector<uint8_t> smallTemplate() {
    // A zero-filled 400-byte buffer. Only the header bytes set below and the eight entries differ
    // from zero.
    std::vector<uint8_t> t(400, 0);
    // Byte 13 holds the entry count. The next bytes put the centre at (150, 100), half of 300 x
    // 200, and byte 19 sets a limit of 80.
    t[13] = 8;
    t[14] = 150;
    t[16] = 100;
    t[19] = 80;
    for (int k = 0; k < 8; ++k) {
        // Entries take 4 bytes each from offset 32, so the eight fill bytes 32 to 63 and the rest
        // stays zero.
        uint8_t* e = t.data() + 32 + 4 * k;
        e[0] = static_cast<uint8_t>((k * 15) << 1 | (k & 1));
        e[1] = static_cast<uint8_t>(100 - 10 * k);
        e[2] = static_cast<uint8_t>(5 * k);
        e[3] = k == 0 ? 0 : 0x40;  // y negative (0 has no sign)
    }
    return t;
}

TEST(Exports, RoundTripThroughBothStandards) {
    const auto t = smallTemplate();
    // Each standard in turn is encoded, detected, then decoded with automatic detection, so the
    // decoder has to recognise each record from its bytes alone.
    for (const int32_t format : {BRELLINREC_FORMAT_ISO, BRELLINREC_FORMAT_ANSI}) {
        std::vector<uint8_t> record(BRELLINREC_MAX_RECORD_SIZE);
        int32_t recordLength = -1;
        ASSERT_EQ(BrellinRecord_Encode(t.data(), 400, format, 300, 200, 0, 0, record.data(),
                                       static_cast<int32_t>(record.size()), &recordLength),
                  BRELLINREC_OK);
        int32_t detected = -1;
        EXPECT_EQ(BrellinRecord_Detect(record.data(), recordLength, &detected), BRELLINREC_OK);
        EXPECT_EQ(detected, format);
        std::vector<uint8_t> back(BRELLINREC_MAX_TEMPLATE_SIZE);
        int32_t length = -1;
        ASSERT_EQ(BrellinRecord_Decode(record.data(), recordLength, BRELLINREC_FORMAT_AUTO, 0, 0, back.data(),
                                       static_cast<int32_t>(back.size()), &length),
                  BRELLINREC_OK);
        ASSERT_EQ(length, 400);
        // Only bytes from 32 on are compared. The entries must come back byte for byte, while
        // header bytes before them may differ.
        EXPECT_EQ(std::memcmp(back.data() + 32, t.data() + 32, 400 - 32), 0);
    }
}

TEST(Exports, StatusesForBadCalls) {
    const auto t = smallTemplate();
    uint8_t out[BRELLINREC_MAX_RECORD_SIZE];
    // Set to 7 so that the next check can see the failing call reset it to 0.
    int32_t length = 7;
    EXPECT_EQ(BrellinRecord_Encode(nullptr, 400, BRELLINREC_FORMAT_ISO, 300, 200, 0, 0, out, 900, &length),
              BRELLINREC_NULL_ARGUMENT);
    EXPECT_EQ(length, 0);
    // A 10-byte output cannot hold a record, since the 24-byte ISO header alone is longer.
    EXPECT_EQ(BrellinRecord_Encode(t.data(), 400, BRELLINREC_FORMAT_ISO, 300, 200, 0, 0, out, 10, &length),
              BRELLINREC_BUFFER_TOO_SMALL);
    EXPECT_EQ(BrellinRecord_Encode(t.data(), 400, BRELLINREC_FORMAT_NATIVE, 300, 200, 0, 0, out, 900, &length),
              BRELLINREC_BAD_ARGUMENT);
    // The odd size 301 x 201 still encodes, because 301 / 2 and 201 / 2 round down to the stored
    // centre (150, 100).
    EXPECT_EQ(BrellinRecord_Encode(t.data(), 400, BRELLINREC_FORMAT_ANSI, 301, 201, 500, 0, out, 900, &length),
              BRELLINREC_OK);
    // Ten bytes that begin like a record but stop before the header, so the decoder reports
    // truncation rather than a foreign file.
    const uint8_t junk[] = {'F', 'M', 'R', 0, ' ', '2', '0', 0, 0, 0};
    EXPECT_EQ(BrellinRecord_Decode(junk, sizeof junk, BRELLINREC_FORMAT_AUTO, 0, 0, out, 600, &length),
              BRELLINREC_TRUNCATED);
    // Format 9 is no defined format, and it is refused before the template bytes are read as a
    // record.
    EXPECT_EQ(BrellinRecord_Decode(t.data(), 400, 9, 0, 0, out, 600, &length), BRELLINREC_BAD_ARGUMENT);
    EXPECT_STRNE(BrellinRecord_StatusText(BRELLINREC_TRUNCATED), BrellinRecord_StatusText(BRELLINREC_OK));
    // Any number outside the defined statuses gets this fixed text.
    EXPECT_STREQ(BrellinRecord_StatusText(-5), "unknown status");
}

}  // namespace
