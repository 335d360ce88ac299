/*
 * Reads the extraction and template-format options, runs one extraction on the live, card copy or
 * card 600 path, and encodes the result as template file bytes. On the live path, runExtraction
 * calls extractImage with a zeroed buffer of templateSize bytes. The card paths use a new engine
 * session and a kCardTemplateSize buffer, and they pass through a PictureKeeper that forwards
 * every observer call. The Extraction's picture is the image the template coordinates refer to;
 * templateFileBytes takes a record's width and height from it. extractionStatusText turns the
 * status into the text the commands print.
 */
#include "brellin/extraction.h"

#include "card_images.h"
#include "extract/driver.h"
#include "session.h"
#include "template.h"

namespace fcc::cli {
namespace {

// Passes everything on and keeps the resampled card image.
class PictureKeeper : public brellin::ExtractionObserver {
public:
    // next may be null, in which case the calls are only inspected and not forwarded.
    explicit PictureKeeper(brellin::ExtractionObserver* next) : next_(next) {}
    void onRaster(std::string_view name, int32_t width, int32_t height, std::span<const uint8_t> pixels) override {
        // Only the raster named 00_resampled is copied; if it is reported more than once, the last
        // copy is kept.
        if (name == "00_resampled") resampled = imageio::GreyImage{width, height, {pixels.begin(), pixels.end()}};
        if (next_) next_->onRaster(name, width, height, pixels);
    }
    void onValue(std::string_view name, std::string_view text) override {
        if (next_) next_->onValue(name, text);
    }
    void onBytes(std::string_view name, std::span<const uint8_t> bytes) override {
        if (next_) next_->onBytes(name, bytes);
    }
    imageio::GreyImage resampled;

private:
    brellin::ExtractionObserver* next_;
};

}  // namespace

ExtractPath extractPathOption(const Arguments& args) {
    if (args.has("--card-copy") && args.has("--card600"))
        throw UsageError("--card-copy and --card600 exclude each other");
    if (args.has("--card-copy")) return ExtractPath::CardCopy;
    if (args.has("--card600")) return ExtractPath::Card600;
    return ExtractPath::Live;
}

// A new ExtractionContext is made for each call, so separate runs share no engine state through
// this function.
Extraction runExtraction(const imageio::GreyImage& image, ExtractPath path, int32_t templateSize,
                         brellin::ExtractionObserver* observer) {
    Extraction result;
    brellin::ExtractionContext context;
    if (path == ExtractPath::Live) {
        result.record.assign(static_cast<std::size_t>(templateSize), 0);
        result.status = brellin::extractImage(context, image.pixels, image.width, image.height, templateSize,
                                              result.record, result.length, observer);
        result.picture = image;
        return result;
    }
    result.record.assign(brellin::kCardTemplateSize, 0);
    brellin::EngineSession session;
    PictureKeeper keeper(observer);
    if (path == ExtractPath::CardCopy) {
        result.status = brellin::cardTemplate(session, context, image.pixels, image.width, image.height,
                                              result.record, &keeper);
        // The copy drops an odd last column and row.
        result.picture.width = image.width & ~1;
        result.picture.height = image.height & ~1;
        for (int32_t y = 0; y < result.picture.height; ++y)
            for (int32_t x = 0; x < result.picture.width; ++x) result.picture.pixels.push_back(image.at(x, y));
    } else {
        result.status = brellin::cardTemplate600(session, context, image.pixels, image.width, image.height,
                                                 result.record, &keeper);
        // If the driver never reports 00_resampled, the picture stays a default-constructed image.
        result.picture = std::move(keeper.resampled);
    }
    // On the card paths the length is derived from the header: 32 bytes plus 4 per minutia. For
    // example, 20 minutiae give 112. On the live path, extractImage sets the length itself.
    result.length = 32 + 4 * static_cast<int32_t>(result.record[brellin::kMinutiaCountOffset]);
    return result;
}

TemplateOutput templateOutputOption(const Arguments& args) {
    TemplateOutput output;
    const std::string format = args.value("--format").value_or("native");
    if (format == "iso") output.format = brellin::records::Format::Iso2005;
    else if (format == "ansi") output.format = brellin::records::Format::Ansi2004;
    else if (format != "native")
        throw UsageError("option --format: expected native, iso or ansi, got '" + format + "'");
    // Whether the options were given is what counts here, so even an explicit --dpi 500 is refused
    // for native output.
    if (output.format == brellin::records::Format::Native && (args.has("--dpi") || args.has("--finger")))
        throw UsageError("--dpi and --finger belong to --format iso or ansi");
    // dpi must lie between 50 and 10000 (default 500), and finger between 0 and 10 (default 0).
    output.dpi = static_cast<int32_t>(args.number("--dpi", 500, 50, 10000));
    output.fingerPosition = static_cast<int32_t>(args.number("--finger", 0, 0, 10));
    return output;
}

const char* templateFileExtension(brellin::records::Format format) {
    switch (format) {
        case brellin::records::Format::Iso2005: return "iso";
        case brellin::records::Format::Ansi2004: return "ansi";
        // The default case covers Native, which gives tpl.
        default: return "tpl";
    }
}

std::vector<uint8_t> templateFileBytes(const Extraction& extraction, const TemplateOutput& output) {
    // A native template is returned whole, including any zero bytes after its minutiae.
    if (output.format == brellin::records::Format::Native) return extraction.record;
    brellin::records::EncodeSettings settings;
    settings.format = output.format;
    // The record's size comes from the picture: for card copy it is the even-cut image, and for
    // card 600 it is the resampled image.
    settings.width = extraction.picture.width;
    settings.height = extraction.picture.height;
    settings.resolutionDpi = output.dpi;
    settings.fingerPosition = output.fingerPosition;
    const brellin::records::EncodedRecord record = brellin::records::encodeRecord(extraction.record, settings);
    // An encoding failure is thrown as an ImageError, which main reports with the error status.
    if (!record.outcome.ok()) throw imageio::ImageError("cannot write the template as a record: " + record.outcome.message);
    return record.bytes;
}

std::string extractionStatusText(int32_t status) {
    switch (status) {
        case 0: return "template made";
        // Only the statuses listed here have their own text; every other status reads as a general
        // extraction failure.
        case -1: return "engine session already configured";
        case 102: return "engine session never configured";
        case 106: return "engine session not configured";
        case 107: return "the image failed the ridge period gate";
        case 108: return "image size outside the accepted range";
        default: return "extraction failed";
    }
}

}  // namespace fcc::cli
