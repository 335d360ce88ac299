// Names of the formats and texts of the statuses.
#include "records.h"

namespace brellin::records {

// Values without a case, Unknown included, give "unknown".
const char* formatName(Format format) {
    switch (format) {
        case Format::Native: return "native";
        case Format::Iso2005: return "iso";
        case Format::Ansi2004: return "ansi";
        default: return "unknown";
    }
}

// The parameter is a plain int32_t, so C callers can pass any integer. Each Status has a fixed
// literal, and any other value gives "unknown status" rather than null.
const char* statusText(int32_t status) {
    switch (status) {
        case kOk: return "success";
        case kNullArgument: return "a required pointer is null";
        case kBadArgument: return "an argument is out of range";
        case kBufferTooSmall: return "the output buffer is too small";
        case kNotARecord: return "neither an engine template nor a finger minutiae record";
        // The quoted " 20" is the only version the reader accepts.
        case kUnknownVersion: return "unknown record version (only \" 20\" is read)";
        case kTruncated: return "the record is truncated";
        case kLengthMismatch: return "the record's declared length differs from its size";
        case kNoFingerView: return "the record holds no finger view";
        case kNoSuchView: return "no finger view with that index";
        case kZeroImageSize: return "the record's image size is zero";
        case kZeroResolution: return "the record's resolution is zero";
        case kImageTooLarge: return "the image is too large for an engine template";
        case kCountBeyondBytes: return "a count in the record runs past its bytes";
        case kMinutiaOutside: return "a minutia lies outside the image";
        case kBadMinutia: return "a minutia has a reserved type or an angle out of range";
        case kTrailingBytes: return "bytes follow the last finger view";
        case kBadTemplate: return "the engine template is malformed or does not fit the image";
        default: return "unknown status";
    }
}

}  // namespace brellin::records
