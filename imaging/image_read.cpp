/*
 * Reads image files and in-memory bytes into grey rasters. decodeByContent picks a decoder from
 * the leading bytes, each decoder checks its header with checkImageSize before allocating, and
 * toGrey finishes the conversion. Raw grey input skips the decoders and is checked only against
 * the given size and the byte count. The helpers here also parse WIDTHxHEIGHT text, read and write
 * whole files, and build every error as "name: reason" through fail.
 */
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "decoders.h"
#include "grey.h"
#include "image.h"
#include "common/cli/utf8_path.h"

namespace fcc::imageio {

namespace detail {
namespace {

// Formats a size for messages: 248 and 292 give "248x292 pixels".
std::string sizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height) + " pixels";
}

}  // namespace

void fail(std::string_view name, std::string_view reason) {
    throw ImageError(std::string(name) + ": " + std::string(reason));
}

void checkDataFits(std::string_view what, uint64_t needed, std::size_t available, int64_t width, int64_t height,
                   std::string_view name) {
    // Compares the bytes needed with the bytes present. For example, a 100x100 grey PNM needs
    // 10000 bytes, so a file with 9000 after its header is refused.
    if (needed > available)
        fail(name, std::string(what) + " is cut short: " + sizeText(width, height) + " need " + std::to_string(needed) +
                       " bytes, the file has " + std::to_string(available));
}

uint16_t readU16(std::span<const uint8_t> bytes, std::size_t offset) {
    // Little-endian: the bytes 0x34, 0x12 read as 0x1234. The caller keeps offset + 1 (offset + 3
    // in readU32) inside the span.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t readU32(std::span<const uint8_t> bytes, std::size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

Decoded decodeByContent(std::span<const uint8_t> bytes, std::string_view name, std::string_view expected,
                        const ReadLimits& limits) {
    const auto startsWith = [&](std::string_view magic) {
        return bytes.size() >= magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin(),
                          [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
    };
    // Each magic here starts with a different first byte, except the two TIFF byte orders, which
    // lead to the same readers.
    if (startsWith("BM")) return decodeBmp(bytes, name, limits);
    if (startsWith("P5") || startsWith("P2") || startsWith("P6")) return decodePnm(bytes, name, limits);
    if (startsWith("\x89PNG\r\n\x1a\n")) return decodePng(bytes, name, limits);
    // The TIFF magics are given an explicit length of 4 because they contain a zero byte, where a
    // plain string literal would end.
    if (startsWith(std::string_view("II*\0", 4)) || startsWith(std::string_view("MM\0*", 4))) {
        // The in-program reader takes uncompressed 8-bit grey TIFFs. Any TIFF it declines goes to
        // decodeTiff in the codec module.
        if (auto plain = decodePlainTiff(bytes, name, limits)) return std::move(*plain);
        return decodeTiff(bytes, name, limits);
    }
    if (startsWith("\xFF\xD8\xFF")) return decodeJpeg(bytes, name, limits);
    // fail always throws, so the function never ends without a Decoded.
    fail(name, "unrecognised image format (" + std::string(expected) + ")");
}

}  // namespace detail

void checkImageSize(int64_t width, int64_t height, std::string_view name, const ReadLimits& limits) {
    using detail::fail;
    using detail::sizeText;
    // The checks run in this order: empty, wrong exact size, side beyond kMaxSide, pixel budget.
    // Because the side check comes first, the product below has both sides at most 16384 and stays
    // small in int64.
    if (width <= 0 || height <= 0) fail(name, "image has no pixels (" + sizeText(width, height) + ")");
    if (limits.exactSize && (width != limits.exactSize->width || height != limits.exactSize->height))
        fail(name, sizeText(width, height) + ", the image must be " + std::to_string(limits.exactSize->width) +
                       "x" + std::to_string(limits.exactSize->height));
    if (width > kMaxSide || height > kMaxSide)
        fail(name, "image too large, " + sizeText(width, height) + ": a side may have at most " +
                       std::to_string(kMaxSide) + " pixels");
    if (width * height > limits.maxPixels) {
        // The budget is named in megapixels when it is a whole number of millions. 40000000 reads
        // "the 40 megapixel limit"; 1500000 reads "the limit of 1500000 pixels".
        const std::string limit = limits.maxPixels % 1'000'000 == 0
                                      ? "the " + std::to_string(limits.maxPixels / 1'000'000) + " megapixel limit"
                                      : "the limit of " + std::to_string(limits.maxPixels) + " pixels";
        fail(name, "image too large, " + sizeText(width, height) + " exceeds " + limit);
    }
}

RasterSize parseSize(std::string_view text) {
    // bad always throws; its RasterSize return type only lets it be written in return statements.
    const auto bad = [&]() -> RasterSize {
        throw ImageError("invalid size '" + std::string(text) + "' (expected WIDTHxHEIGHT, e.g. 248x292)");
    };
    const auto cross = text.find('x');
    if (cross == std::string_view::npos) return bad();
    RasterSize size;
    const auto w = text.substr(0, cross);
    const auto h = text.substr(cross + 1);
    auto r1 = std::from_chars(w.data(), w.data() + w.size(), size.width);
    auto r2 = std::from_chars(h.data(), h.data() + h.size(), size.height);
    // Each part must be a complete decimal number. "248x292" passes, while "248x292px", "x292",
    // "+248x292", "0x292" and any side above kMaxSide are refused.
    if (w.empty() || h.empty() || r1.ec != std::errc() || r1.ptr != w.data() + w.size() ||
        r2.ec != std::errc() || r2.ptr != h.data() + h.size() || size.width <= 0 ||
        size.height <= 0 || size.width > kMaxSide || size.height > kMaxSide)
        return bad();
    return size;
}

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    // A directory is refused by name first, so the message says what is wrong instead of a generic
    // open or read error.
    if (std::filesystem::is_directory(path, ec))
        throw ImageError(cli::pathToUtf8(path) + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageError(cli::pathToUtf8(path) + ": cannot open file");
    // One read of the whole file when its size is known, else piece by piece.
    std::vector<uint8_t> bytes;
    const auto size = std::filesystem::file_size(path, ec);
    // A single read is used only when the size is known and at most 4 x 16384 x 16384 bytes plus 1
    // MiB. Larger or unsized files go to the chunk loop.
    if (!ec && size <= static_cast<uintmax_t>(4) * kMaxSide * kMaxSide + (1u << 20)) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The vector is trimmed to what was actually read, in case the file shrank after
        // file_size.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad()) throw ImageError(cli::pathToUtf8(path) + ": read error");
        // Returns early only if exactly the expected bytes were read and nothing follows.
        // Otherwise the flags are cleared and the chunk loop appends the rest.
        if (in.gcount() == static_cast<std::streamsize>(size) && in.peek() == std::ifstream::traits_type::eof())
            return bytes;
        in.clear();
    }
    char chunk[65536];
    // The loop also takes the final short chunk, whose read fails but leaves gcount above zero.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad()) throw ImageError(cli::pathToUtf8(path) + ": read error");
    return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw ImageError(cli::pathToUtf8(path) + ": cannot create file");
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failed flush of buffered bytes show up as a write error.
    out.close();
    if (!out) throw ImageError(cli::pathToUtf8(path) + ": write error");
}

namespace {

// Raw grey bytes hold exactly width x height bytes.
void checkRawSize(RasterSize size, uint64_t fileSize, std::string_view name, const ReadLimits& limits) {
    // The given size first passes the same checks as a header size, so a raw size beyond the
    // budget is refused before the byte count is compared.
    checkImageSize(size.width, size.height, name, limits);
    const auto expected = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
    // The byte count must match exactly: for 248x292 the file must be 72416 bytes, neither shorter
    // nor longer.
    if (fileSize != expected)
        detail::fail(name, "raw image of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                               " needs " + std::to_string(expected) + " bytes, file has " + std::to_string(fileSize));
}

}  // namespace

GreyImage decodeGreyImage(std::span<const uint8_t> bytes, std::string_view name, std::optional<RasterSize> rawSize,
                          const ReadLimits& limits) {
    if (rawSize) {
        checkRawSize(*rawSize, bytes.size(), name, limits);
        // The bytes are copied as they stand: one byte per pixel, rows top to bottom.
        return GreyImage{rawSize->width, rawSize->height, {bytes.begin(), bytes.end()}};
    }
    detail::Decoded decoded = detail::decodeByContent(
        bytes, name, "BMP, PGM, PNG, TIFF or JPEG expected; give --size for raw bytes", limits);
    return detail::toGrey(std::move(decoded));
}

GreyImage readGreyImage(const std::filesystem::path& path, std::optional<RasterSize> rawSize,
                        const ReadLimits& limits) {
    if (rawSize) {
        // Refused from the size and the file's length, before the file is read.
        std::error_code ec;
        const auto length = std::filesystem::file_size(path, ec);
        // If the length cannot be taken, the check falls to decodeGreyImage, which makes it on the
        // bytes actually read.
        if (!ec) checkRawSize(*rawSize, length, cli::pathToUtf8(path), limits);
    }
    const auto bytes = readFileBytes(path);
    return decodeGreyImage(bytes, cli::pathToUtf8(path), rawSize, limits);
}

}  // namespace fcc::imageio
