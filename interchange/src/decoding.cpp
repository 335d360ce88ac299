// Record (or engine template) to engine template.
#include <string>

#include "engine_template.h"
#include "minutia_mapping.h"
#include "minutiae_record.h"

namespace brellin::records {
namespace {

// Larger sides give centre-relative magnitudes beyond the template's 9 bits.
constexpr int32_t kMaxTemplateSide = 1023;

// Fills only format and outcome; every other field keeps its default.
DecodedTemplate failure(Format format, Status status, std::string message) {
    DecodedTemplate result;
    result.format = format;
    result.outcome = {status, std::move(message)};
    return result;
}

// A native template is checked in three steps: size exactly 400 or 600, contents readable by
// readTemplate, and the minutiae limit byte equal to the one its size calls for.
DecodedTemplate checkNative(std::span<const uint8_t> bytes) {
    if (bytes.size() != 400 && bytes.size() != 600) {
        return failure(Format::Native, kBadTemplate, "an engine template holds 400 or 600 bytes, this one " +
                                                         std::to_string(bytes.size()));
    }
    const TemplateContents contents = readTemplate(bytes);
    if (!contents.outcome.ok()) {
        return failure(Format::Native, contents.outcome.status, contents.outcome.message);
    }
    if (bytes[kMinutiaLimitOffset] != minutiaLimitFor(static_cast<int32_t>(bytes.size()))) {
        return failure(Format::Native, kBadTemplate, "minutiae limit " + std::to_string(bytes[kMinutiaLimitOffset]) +
                                                         " does not belong to a " + std::to_string(bytes.size()) +
                                                         "-byte template");
    }
    DecodedTemplate result;
    result.format = Format::Native;
    result.bytes.assign(bytes.begin(), bytes.end());
    result.viewCount = 1;
    result.recordMinutiae = static_cast<int32_t>(contents.minutiae.size());
    // The size is rebuilt from the centre, so an odd size comes back one smaller: width 521 gives
    // centre 260 and width 520.
    result.width = 2 * contents.centreX;
    result.height = 2 * contents.centreY;
    return result;
}

}  // namespace

// Steps: choose the format, check the asked size, parse, pick the view, scale the size and
// coordinates to 500 dpi, convert each minutia, trim to the form's limit, then write the template.
DecodedTemplate decodeRecord(std::span<const uint8_t> bytes, const DecodeSettings& settings) {
    Format format = settings.format;
    if (format == Format::Unknown) {
        format = detectFormat(bytes);
    }
    // Checked before the format switch, so a bad size is refused even for native input, whose
    // templateSize is otherwise ignored.
    if (settings.templateSize != 0 && settings.templateSize != 400 && settings.templateSize != 600) {
        return failure(format, kBadArgument, "template size " + std::to_string(settings.templateSize) +
                                                 " is neither 400 nor 600");
    }
    switch (format) {
        case Format::Native: return checkNative(bytes);
        case Format::Iso2005:
        case Format::Ansi2004: break;
        // Includes a detection that matched nothing.
        default:
            return failure(format, kNotARecord,
                           "neither an engine template (400 or 600 bytes) nor a finger minutiae record (\"FMR\")");
    }

    const ParsedRecord parsed = parseRecord(bytes, format);
    if (!parsed.outcome.ok()) {
        return failure(format, parsed.outcome.status, parsed.outcome.message);
    }
    const MinutiaeRecord& record = parsed.record;
    // A negative index is refused as well as one past the last view.
    if (settings.viewIndex < 0 || static_cast<std::size_t>(settings.viewIndex) >= record.views.size()) {
        return failure(format, kNoSuchView, "finger view " + std::to_string(settings.viewIndex) +
                                                " asked for, the record holds " +
                                                std::to_string(record.views.size()));
    }
    const FingerView& view = record.views[static_cast<std::size_t>(settings.viewIndex)];

    const int32_t dpiX = dotsPerInch(record.resolutionX);
    const int32_t dpiY = dotsPerInch(record.resolutionY);
    const int32_t width = scaleTo500(record.width, dpiX);
    const int32_t height = scaleTo500(record.height, dpiY);
    // Both a side above 1023 and a side that scales to 0 give kImageTooLarge.
    if (width > kMaxTemplateSide || height > kMaxTemplateSide || width < 1 || height < 1) {
        return failure(format, kImageTooLarge, "the " + std::to_string(record.width) + " x " +
                                                   std::to_string(record.height) + " image at " +
                                                   std::to_string(dpiX) + " x " + std::to_string(dpiY) +
                                                   " dpi is " + std::to_string(width) + " x " +
                                                   std::to_string(height) +
                                                   " pixels at 500 dpi; an engine template holds 1 to 1023");
    }
    // Rounded down: a 521-pixel width gives centre 260, matching what encodeRecord requires.
    const int32_t centreX = width / 2;
    const int32_t centreY = height / 2;

    std::vector<Candidate> candidates;
    candidates.reserve(view.minutiae.size());
    for (const RecordMinutia& m : view.minutiae) {
        Candidate& c = candidates.emplace_back();
        // Each coordinate is scaled, clamped onto the last pixel, then made centre-relative: width
        // 500, centre 250, a column scaling to 500 becomes 499 and x 249.
        c.minutia.x = std::min(scaleTo500(m.x, dpiX), width - 1) - centreX;
        c.minutia.y = std::min(scaleTo500(m.y, dpiY), height - 1) - centreY;
        c.minutia.direction = format == Format::Iso2005 ? directionFromIso(m.angle) : directionFromAnsi(m.angle);
        c.minutia.ending = isRidgeEnding(m.type);
        // Quality and the raw record angle are kept only to order removals in fitToLimit.
        c.quality = m.quality;
        c.recordAngle = m.angle;
    }
    int32_t templateSize = settings.templateSize;
    if (templateSize == 0) {
        // Automatic size: more minutiae than the 400-byte form holds selects 600.
        templateSize = candidates.size() > static_cast<std::size_t>(minutiaLimitFor(400)) ? 600 : 400;
    }
    const auto limit = static_cast<std::size_t>(minutiaLimitFor(templateSize));
    // droppedMinutiae below counts what this removed.
    const std::vector<Minutia> kept = fitToLimit(candidates, limit);

    DecodedTemplate result;
    result.format = format;
    result.bytes.assign(static_cast<std::size_t>(templateSize), 0);
    encodeTemplate(result.bytes, templateSize, centreX, centreY, kept);
    // Finger quality 0..100 to 0..255, rounded and capped: 50 gives (12750 + 50) / 100 = 128;
    // anything above 100 caps at 255.
    result.bytes[kImageQualityOffset] = static_cast<uint8_t>(std::min(255, (view.fingerQuality * 255 + 50) / 100));
    result.viewCount = static_cast<int32_t>(record.views.size());
    result.fingerPosition = view.fingerPosition;
    result.fingerQuality = view.fingerQuality;
    result.recordMinutiae = static_cast<int32_t>(view.minutiae.size());
    result.droppedMinutiae = static_cast<int32_t>(view.minutiae.size() - kept.size());
    // These are the 500 dpi sizes the template's centre was taken from, not the record's sizes.
    result.width = width;
    result.height = height;
    return result;
}

}  // namespace brellin::records
