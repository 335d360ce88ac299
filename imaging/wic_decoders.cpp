// PNG, JPEG and compressed TIFF on Windows, through the Windows Imaging
// Component. The size is checked from the file's own header before WIC sees
// the file, and again from the frame before any pixel is copied. The pixels
// are asked for in a layout that keeps what the codec libraries of the Linux
// build hand over (8-bit grey, 8-bit colour, 16-bit samples, alpha), and
// turned into the same raster with the same arithmetic (on_white.h).
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "decoders.h"
#include "image.h"
#include "on_white.h"

namespace fcc::imageio::detail {
namespace {

// COM for the length of one decode on this thread. A thread that already
// runs COM in another apartment keeps it; WIC works in either.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// One COM reference, released when it goes.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    T** out() {
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    T* pointer_ = nullptr;
};

uint32_t big32(std::span<const uint8_t> b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

// What the PNG header says about the samples.
struct PngKind {
    uint8_t bitDepth = 8;
    bool colour = false;  // RGB or palette
    bool alpha = false;   // an alpha channel or a tRNS chunk
};

PngKind pngKind(std::span<const uint8_t> bytes) {
    PngKind kind;
    kind.bitDepth = bytes[24];
    const uint8_t type = bytes[25];
    kind.colour = (type & 2) != 0;
    kind.alpha = (type & 4) != 0;
    // tRNS lies between the header and the first image data.
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big32(bytes, at);
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) break;
        if (std::memcmp(bytes.data() + at + 4, "tRNS", 4) == 0) kind.alpha = true;
        if (length > bytes.size() - at - 8) break;
        at += std::size_t{12} + length;
    }
    return kind;
}

// The frame size of a JPEG from its first frame header; nothing when none is found.
std::optional<RasterSize> jpegFrameSize(std::span<const uint8_t> bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && at + 9 <= bytes.size())
            return RasterSize{(int32_t{bytes[at + 7]} << 8) | bytes[at + 8], (int32_t{bytes[at + 5]} << 8) | bytes[at + 6]};
        at += 2 + length;
    }
    return std::nullopt;
}

// Width and length of the first TIFF image; nothing when the directory is unreadable.
std::optional<std::pair<int64_t, int64_t>> tiffDeclaredSize(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8) return std::nullopt;
    const bool big = bytes[0] == 'M';
    const auto u16 = [&](std::size_t at) -> uint32_t {
        return big ? (uint32_t{bytes[at]} << 8) | bytes[at + 1] : bytes[at] | (uint32_t{bytes[at + 1]} << 8);
    };
    const auto u32 = [&](std::size_t at) -> uint32_t {
        return big ? (u16(at) << 16) | u16(at + 2) : u16(at) | (u16(at + 2) << 16);
    };
    const std::size_t ifd = u32(4);
    if (ifd > bytes.size() - 2) return std::nullopt;
    const std::size_t entries = u16(ifd);
    if (entries * 12 > bytes.size() - ifd - 2) return std::nullopt;
    int64_t width = -1, height = -1;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        const uint32_t tag = u16(at), type = u16(at + 2);
        if ((tag != 256 && tag != 257) || u32(at + 4) != 1 || (type != 3 && type != 4)) continue;
        (tag == 256 ? width : height) = type == 3 ? u16(at + 8) : u32(at + 8);
    }
    if (width < 0 || height < 0) return std::nullopt;
    return std::make_pair(width, height);
}

std::string hresultText(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// How the frame's pixels are asked for and what they become.
enum class Layout { grey8, bgr24, bgra32, pbgra32, grey16, rgb48, rgba64 };

struct Request {
    Layout layout;
    bool colour;  // three channels in the result
};

const WICPixelFormatGUID& formatOf(Layout layout) {
    switch (layout) {
        case Layout::grey8: return GUID_WICPixelFormat8bppGray;
        case Layout::bgr24: return GUID_WICPixelFormat24bppBGR;
        case Layout::bgra32: return GUID_WICPixelFormat32bppBGRA;
        case Layout::pbgra32: return GUID_WICPixelFormat32bppPBGRA;
        case Layout::grey16: return GUID_WICPixelFormat16bppGray;
        case Layout::rgb48: return GUID_WICPixelFormat48bppRGB;
        case Layout::rgba64: return GUID_WICPixelFormat64bppRGBA;
    }
    return GUID_WICPixelFormat8bppGray;
}

uint32_t bytesPerPixel(Layout layout) {
    switch (layout) {
        case Layout::grey8: return 1;
        case Layout::bgr24: return 3;
        case Layout::bgra32: case Layout::pbgra32: return 4;
        case Layout::grey16: return 2;
        case Layout::rgb48: return 6;
        case Layout::rgba64: return 8;
    }
    return 1;
}

// PNG: the layout of libpng's reading in the Linux build (png_io.cpp).
Request pngRequest(const PngKind& kind) {
    if (kind.bitDepth == 16) {
        if (kind.alpha) return {Layout::rgba64, kind.colour};
        return {kind.colour ? Layout::rgb48 : Layout::grey16, kind.colour};
    }
    if (kind.alpha) return {Layout::bgra32, kind.colour};
    return {kind.colour ? Layout::bgr24 : Layout::grey8, kind.colour};
}

bool isGreyFormat(const WICPixelFormatGUID& f) {
    return IsEqualGUID(f, GUID_WICPixelFormatBlackWhite) || IsEqualGUID(f, GUID_WICPixelFormat2bppGray) ||
           IsEqualGUID(f, GUID_WICPixelFormat4bppGray) || IsEqualGUID(f, GUID_WICPixelFormat8bppGray) ||
           IsEqualGUID(f, GUID_WICPixelFormat16bppGray);
}

bool hasAlpha(const WICPixelFormatGUID& f) {
    return IsEqualGUID(f, GUID_WICPixelFormat32bppBGRA) || IsEqualGUID(f, GUID_WICPixelFormat32bppRGBA) ||
           IsEqualGUID(f, GUID_WICPixelFormat32bppPBGRA) || IsEqualGUID(f, GUID_WICPixelFormat32bppPRGBA) ||
           IsEqualGUID(f, GUID_WICPixelFormat64bppRGBA) || IsEqualGUID(f, GUID_WICPixelFormat64bppPRGBA) ||
           IsEqualGUID(f, GUID_WICPixelFormat64bppBGRA) || IsEqualGUID(f, GUID_WICPixelFormat64bppPBGRA);
}

// TIFF as libtiff's RGBA reading gives it: grey stays grey (8 bits), colour
// comes premultiplied and is laid on white.
Request tiffRequest(const WICPixelFormatGUID& native) {
    if (isGreyFormat(native)) return {Layout::grey8, false};
    return {hasAlpha(native) ? Layout::pbgra32 : Layout::bgr24, true};
}

// JPEG: libjpeg's colour output; a grey file gives equal red, green and blue,
// which the grey conversion turns back into the same grey.
Request jpegRequest(const WICPixelFormatGUID& native) {
    if (IsEqualGUID(native, GUID_WICPixelFormat8bppGray)) return {Layout::grey8, false};
    return {Layout::bgr24, true};
}

uint16_t little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::optional<Layout> layoutOf(const WICPixelFormatGUID& f) {
    for (const Layout layout : {Layout::grey8, Layout::bgr24, Layout::bgra32, Layout::pbgra32, Layout::grey16,
                                Layout::rgb48, Layout::rgba64})
        if (IsEqualGUID(f, formatOf(layout))) return layout;
    return std::nullopt;
}

bool isWide(Layout layout) { return layout == Layout::grey16 || layout == Layout::rgb48 || layout == Layout::rgba64; }

// The copied pixels as the Linux decoders hand them over: red, green and
// blue (or the grey of a grey picture) of 8 bits, laid on white.
void toDecoded(Layout layout, const std::vector<uint8_t>& in, Decoded& out) {
    const std::size_t count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    const std::size_t channels = static_cast<std::size_t>(out.channels);
    out.pixels.resize(count * channels);
    const std::size_t step = bytesPerPixel(layout);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = in.data() + i * step;
        uint8_t rgb[3] = {0, 0, 0};
        switch (layout) {
            case Layout::grey8: rgb[0] = rgb[1] = rgb[2] = p[0]; break;
            case Layout::bgr24:
                rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
                break;
            case Layout::bgra32:
                for (std::size_t c = 0; c < 3; ++c) rgb[c] = pngOnWhite8(p[2 - c], p[3]);
                break;
            case Layout::pbgra32:
                for (std::size_t c = 0; c < 3; ++c) rgb[c] = tiffOnWhite(p[2 - c], p[3]);
                break;
            case Layout::grey16: rgb[0] = rgb[1] = rgb[2] = pngOnWhite16(little16(p), 65535); break;
            case Layout::rgb48:
                for (std::size_t c = 0; c < 3; ++c) rgb[c] = pngOnWhite16(little16(p + 2 * c), 65535);
                break;
            case Layout::rgba64:
                for (std::size_t c = 0; c < 3; ++c) rgb[c] = pngOnWhite16(little16(p + 2 * c), little16(p + 6));
                break;
        }
        uint8_t* dst = out.pixels.data() + i * channels;
        if (channels == 1) dst[0] = rgb[1];
        else dst[0] = rgb[0], dst[1] = rgb[1], dst[2] = rgb[2];
    }
}

enum class Kind { png, tiff, jpeg };

Decoded decodeWithWic(Kind kind, std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    const std::string unreadable = kind == Kind::png    ? "unreadable PNG: "
                                   : kind == Kind::tiff ? "unreadable TIFF: "
                                                        : "unreadable JPEG: ";
    const auto check = [&](HRESULT hr, const char* step) {
        if (FAILED(hr)) fail(name, unreadable + step + " failed (" + hresultText(hr) + ")");
    };
    if (bytes.size() > MAXDWORD) fail(name, unreadable + "the file is too large");

    // The COM scope outlives every reference below.
    ComScope com;
    if (!com.usable()) fail(name, unreadable + "COM could not be started");
    ComRef<IWICImagingFactory> factory;
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.out())),
          "starting the imaging component");
    ComRef<IWICStream> stream;
    check(factory->CreateStream(stream.out()), "creating a stream");
    check(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
          "reading from memory");
    ComRef<IWICBitmapDecoder> decoder;
    check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out()),
          "decoding");
    ComRef<IWICBitmapFrameDecode> frame;
    check(decoder->GetFrame(0, frame.out()), "reading the first frame");
    UINT width = 0, height = 0;
    check(frame->GetSize(&width, &height), "reading the size");
    checkImageSize(width, height, name, limits);
    WICPixelFormatGUID native{};
    check(frame->GetPixelFormat(&native), "reading the pixel format");

    Request request{Layout::grey8, false};
    if (kind == Kind::png) {
        request = pngRequest(pngKind(bytes));
    } else if (kind == Kind::tiff) {
        request = tiffRequest(native);
    } else {
        if (IsEqualGUID(native, GUID_WICPixelFormat32bppCMYK)) fail(name, unreadable + "CMYK JPEG is not supported");
        request = jpegRequest(native);
    }

    // Pixels already in a layout read here are copied as they are; others
    // go through a format converter, to the layout asked for or, when the
    // converter cannot make it, to colour with alpha (which WIC makes of
    // every format), 16 bits a sample for 16-bit samples.
    const auto nativeLayout = layoutOf(native);
    // PNG: any layout of the same sample width (straight alpha, opaque when
    // absent); TIFF and JPEG: the layout asked for.
    const bool direct = nativeLayout && (kind == Kind::png ? isWide(*nativeLayout) == isWide(request.layout) &&
                                                                 *nativeLayout != Layout::pbgra32
                                                           : *nativeLayout == request.layout);
    std::vector<uint8_t> copied;
    const auto copy = [&](IWICBitmapSource* source, Layout layout) {
        // Within the pixel budget: at most 8 bytes x 16384 x 16384, well inside 32 bits.
        const uint64_t stride = uint64_t{width} * bytesPerPixel(layout);
        const uint64_t size = stride * height;
        if (size > 0xFFFFFFFFu) fail(name, unreadable + "the raster is too large");
        copied.assign(static_cast<std::size_t>(size), 0);
        return source->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(size), copied.data());
    };
    const auto convert = [&](Layout layout) {
        ComRef<IWICFormatConverter> converter;
        HRESULT hr = factory->CreateFormatConverter(converter.out());
        if (SUCCEEDED(hr))
            hr = converter->Initialize(frame.get(), formatOf(layout), WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
        return SUCCEEDED(hr) ? copy(converter.get(), layout) : hr;
    };
    Layout layout = request.layout;
    if (direct) {
        layout = *nativeLayout;
        check(copy(frame.get(), layout), "copying the pixels");
    } else if (FAILED(convert(layout))) {
        layout = isWide(layout) ? Layout::rgba64 : Layout::bgra32;
        check(convert(layout), "converting the pixels");
    }
    Decoded out{static_cast<int32_t>(width), static_cast<int32_t>(height), request.colour ? 3 : 1, {}};
    toDecoded(layout, copied, out);
    return out;
}

}  // namespace

Decoded decodePng(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    // The size from the image header, the first chunk, before WIC sees the file.
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        fail(name, "unreadable PNG: no image header");
    checkImageSize(big32(bytes, 16), big32(bytes, 20), name, limits);
    return decodeWithWic(Kind::png, bytes, name, limits);
}

Decoded decodeTiff(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    if (const auto size = tiffDeclaredSize(bytes)) checkImageSize(size->first, size->second, name, limits);
    return decodeWithWic(Kind::tiff, bytes, name, limits);
}

Decoded decodeJpeg(std::span<const uint8_t> bytes, std::string_view name, const ReadLimits& limits) {
    if (const auto size = jpegFrameSize(bytes)) checkImageSize(size->width, size->height, name, limits);
    return decodeWithWic(Kind::jpeg, bytes, name, limits);
}

std::vector<uint8_t> encodePng(const GreyImage&, std::string_view name, PngEncoding) {
    fail(name, "this build writes no PNG (write PGM or BMP)");
}

}  // namespace fcc::imageio::detail
