// Engine template to record.
#include <string>

#include "engine_template.h"
#include "minutia_mapping.h"
#include "minutiae_record.h"

namespace brellin::records {
namespace {

// Record coordinates and sizes are 14-bit, so sides run 1..16383.
constexpr int32_t kMaxRecordSide = 0x3FFF;  // 14-bit coordinates
constexpr int32_t kMaxFingerPosition = 10;

EncodedRecord failure(Status status, std::string message) {
    EncodedRecord result;
    result.outcome = {status, std::move(message)};
    return result;
}

}  // namespace

// Checks run in order: format, image size, resolution, finger position, template contents, centre,
// then each minutia; the first failure is returned and no record is written.
EncodedRecord encodeRecord(std::span<const uint8_t> engineTemplate, const EncodeSettings& settings) {
    if (settings.format != Format::Iso2005 && settings.format != Format::Ansi2004) {
        return failure(kBadArgument, "a record is written as ISO 19794-2:2005 or ANSI 378-2004");
    }
    if (settings.width < 1 || settings.height < 1 || settings.width > kMaxRecordSide ||
        settings.height > kMaxRecordSide) {
        return failure(kBadArgument, "image size " + std::to_string(settings.width) + " x " +
                                         std::to_string(settings.height) + " is outside 1..16383");
    }
    const int32_t resolution = pixelsPerCentimetre(settings.resolutionDpi);
    // The dpi must be positive and its per-centimetre value fit 16 bits; the same value is written
    // for both axes.
    if (settings.resolutionDpi < 1 || resolution < 1 || resolution > 0xFFFF) {
        return failure(kBadArgument, "resolution " + std::to_string(settings.resolutionDpi) +
                                         " dpi is outside what a record holds");
    }
    if (settings.fingerPosition < 0 || settings.fingerPosition > kMaxFingerPosition) {
        return failure(kBadArgument, "finger position " + std::to_string(settings.fingerPosition) +
                                         " is outside 0..10");
    }
    const TemplateContents contents = readTemplate(engineTemplate);
    if (!contents.outcome.ok()) {
        return failure(contents.outcome.status, contents.outcome.message);
    }
    // Columns are rebuilt as x + centre, so the centre must be exactly half the size rounded down:
    // width 521 needs centreX 260.
    if (contents.centreX != settings.width / 2 || contents.centreY != settings.height / 2) {
        return failure(kBadTemplate, "the template's centre (" + std::to_string(contents.centreX) + ", " +
                                         std::to_string(contents.centreY) + ") is not that of a " +
                                         std::to_string(settings.width) + " x " + std::to_string(settings.height) +
                                         " image");
    }

    MinutiaeRecord record;
    record.format = settings.format;
    record.width = static_cast<uint16_t>(settings.width);
    record.height = static_cast<uint16_t>(settings.height);
    record.resolutionX = static_cast<uint16_t>(resolution);
    record.resolutionY = static_cast<uint16_t>(resolution);
    FingerView& view = record.views.emplace_back();
    view.fingerPosition = static_cast<uint8_t>(settings.fingerPosition);
    // Image quality 0..255 to 0..100, rounded: 255 gives 100, 128 gives (12800 + 127) / 255 = 50.
    view.fingerQuality = static_cast<uint8_t>((contents.imageQuality * 100 + 127) / 255);
    for (std::size_t k = 0; k < contents.minutiae.size(); ++k) {
        const Minutia& m = contents.minutiae[k];
        const int32_t column = m.x + contents.centreX;
        const int32_t row = m.y + contents.centreY;
        // One entry off the image fails the whole encode, naming its index.
        if (column < 0 || row < 0 || column >= settings.width || row >= settings.height) {
            return failure(kBadTemplate, "template entry " + std::to_string(k) + " at (" + std::to_string(m.x) +
                                             ", " + std::to_string(m.y) + ") from the centre lies outside the image");
        }
        RecordMinutia& out = view.minutiae.emplace_back();
        out.type = m.ending ? kTypeRidgeEnding : kTypeBifurcation;
        out.x = static_cast<uint16_t>(column);
        out.y = static_cast<uint16_t>(row);
        // Direction converted to the chosen format's angle units.
        out.angle = settings.format == Format::Iso2005 ? isoAngle(m.direction) : ansiAngle(m.direction);
        out.quality = 0;  // the engine rates no single minutia
    }
    EncodedRecord result;
    result.bytes = writeRecord(record);
    return result;
}

}  // namespace brellin::records
