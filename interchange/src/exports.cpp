// The C interface of brellinrecords.h over the C++ one; nothing throws out.
#include <algorithm>
#include <cstring>

#include "brellinrecords.h"
#include "records.h"

namespace {

using brellin::records::Format;

// Decode casts an accepted value straight to Format, so this range check is all that stands
// between a C integer and the enum.
bool knownFormat(int32_t format) {
    return format >= BRELLINREC_FORMAT_AUTO && format <= BRELLINREC_FORMAT_ANSI;
}

// Capacity is checked before out is touched, so on failure nothing is written and *length keeps
// the 0 set at entry. A negative capacity is refused first because casting it to size_t would make
// it huge. For example, 300 bytes into capacity 256 give BUFFER_TOO_SMALL.
int32_t copyOut(const std::vector<uint8_t>& bytes, uint8_t* out, int32_t capacity, int32_t* length) {
    if (capacity < 0 || bytes.size() > static_cast<std::size_t>(capacity)) {
        return BRELLINREC_BUFFER_TOO_SMALL;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    *length = static_cast<int32_t>(bytes.size());
    return BRELLINREC_OK;
}

// The body returns its own status; any exception it throws becomes a status here, so none crosses
// the extern "C" boundary.
template <typename Body>
int32_t guarded(Body body) {
    try {
        return body();
    } catch (...) {
        // Only an allocation can fail here; the C side gets a status.
        return BRELLINREC_BUFFER_TOO_SMALL;
    }
}

}  // namespace

extern "C" {

BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Encode(const uint8_t* engineTemplate, int32_t templateLength, int32_t format,
                                            int32_t width, int32_t height, int32_t resolutionDpi,
                                            int32_t fingerPosition, uint8_t* record, int32_t capacity,
                                            int32_t* recordLength) {
    // Zeroing first gives every later failure, including the checks below, a defined length of 0
    // whenever the pointer exists.
    if (recordLength != nullptr) *recordLength = 0;
    if (engineTemplate == nullptr || record == nullptr || recordLength == nullptr) return BRELLINREC_NULL_ARGUMENT;
    // Only ISO and ANSI are accepted here, since a record must be written in one named standard;
    // the width, height and finger position are left for encodeRecord to check.
    if (templateLength < 0 || (format != BRELLINREC_FORMAT_ISO && format != BRELLINREC_FORMAT_ANSI)) {
        return BRELLINREC_BAD_ARGUMENT;
    }
    return guarded([&] {
        brellin::records::EncodeSettings settings;
        settings.format = static_cast<Format>(format);
        settings.width = width;
        settings.height = height;
        // A resolution of 0 stands for the engine's 500 dpi; other values are passed on unchecked.
        settings.resolutionDpi = resolutionDpi == 0 ? 500 : resolutionDpi;
        settings.fingerPosition = fingerPosition;
        const auto encoded = brellin::records::encodeRecord(
            {engineTemplate, static_cast<std::size_t>(templateLength)}, settings);
        // The C++ Status values are the C statuses, so a failure's status is returned as is and
        // its message is dropped.
        if (!encoded.outcome.ok()) return static_cast<int32_t>(encoded.outcome.status);
        return copyOut(encoded.bytes, record, capacity, recordLength);
    });
}

BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Decode(const uint8_t* record, int32_t recordLength, int32_t format,
                                            int32_t viewIndex, int32_t templateSize, uint8_t* engineTemplate,
                                            int32_t capacity, int32_t* templateLength) {
    if (templateLength != nullptr) *templateLength = 0;
    if (record == nullptr || engineTemplate == nullptr || templateLength == nullptr) {
        return BRELLINREC_NULL_ARGUMENT;
    }
    // Unlike Encode, Decode accepts the whole known range, auto included, because decodeRecord can
    // tell the format from the bytes. viewIndex and templateSize are checked there.
    if (recordLength < 0 || !knownFormat(format)) return BRELLINREC_BAD_ARGUMENT;
    return guarded([&] {
        brellin::records::DecodeSettings settings;
        settings.format = static_cast<Format>(format);
        settings.viewIndex = viewIndex;
        settings.templateSize = templateSize;
        const auto decoded =
            brellin::records::decodeRecord({record, static_cast<std::size_t>(recordLength)}, settings);
        if (!decoded.outcome.ok()) return static_cast<int32_t>(decoded.outcome.status);
        return copyOut(decoded.bytes, engineTemplate, capacity, templateLength);
    });
}

BRELLINREC_API int32_t BRELLINREC_CALL BrellinRecord_Detect(const uint8_t* bytes, int32_t length, int32_t* format) {
    // Auto is written before the checks, so a caller with a valid pointer never reads an old
    // value.
    if (format != nullptr) *format = BRELLINREC_FORMAT_AUTO;
    if (bytes == nullptr || format == nullptr) return BRELLINREC_NULL_ARGUMENT;
    if (length < 0) return BRELLINREC_BAD_ARGUMENT;
    *format = static_cast<int32_t>(brellin::records::detectFormat({bytes, static_cast<std::size_t>(length)}));
    return BRELLINREC_OK;
}

// The returned texts are string literals that live for the whole program, so the caller neither
// frees nor copies them.
BRELLINREC_API const char* BRELLINREC_CALL BrellinRecord_StatusText(int32_t status) {
    return brellin::records::statusText(status);
}

}  // extern "C"
