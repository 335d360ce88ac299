// Receives the working rasters and figures of an extraction after each
// driver step, by name (for the stage-dump tool and tests). The driver
// calls it only when one is given.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brellin {

class ExtractionObserver {
public:
    virtual ~ExtractionObserver() = default;
    // name: e.g. "03_prenorm"; pixels: width x height bytes as the engine holds them.
    virtual void onRaster(std::string_view name, int32_t width, int32_t height,
                          std::span<const uint8_t> pixels) = 0;
    // name: e.g. "15_deviation"; text: the value as it should be written.
    virtual void onValue(std::string_view name, std::string_view text) = 0;
    // name: e.g. "21_template"; bytes: a record as the engine holds it.
    virtual void onBytes(std::string_view name, std::span<const uint8_t> bytes) = 0;
};

}  // namespace brellin
