// The extraction driver: one grey image of the configured size in, one
// minutia template out, through the fixed list of stages.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extract/direction_field.h"
#include "extract/observer.h"
#include "extract/ridge_period.h"
#include "session.h"

namespace brellin {

enum ExtractionStatus : int32_t {
    kExtractOk = 0,
    kExtractNeverConfigured = 102,
    kExtractNotConfigured = 106,
    kExtractPeriodGate = 107,
    // The session's size is outside the accepted range (see
    // acceptableSession), or the image or template buffer is shorter than
    // the session's sizes. Nothing is read or written.
    kExtractBadInput = 108,
};

// Working rasters of one extraction. One context serves one extraction at a
// time; separate contexts may run on separate threads. The rasters keep
// their capacity between calls (nothing else carries over: every call
// writes each byte before a stage reads it).
class ExtractionContext {
public:
    // image: width x height bytes of the session; templateOut: at least
    // templateSize bytes; lengthOut: 32 + 4 x minutiae.
    int32_t extract(const EngineSession& session, std::span<const uint8_t> image,
                    std::span<uint8_t> templateOut, int32_t& lengthOut,
                    ExtractionObserver* observer = nullptr);

    // Figures of the last extraction.
    double periodDeviation() const { return periodDeviation_; }
    int32_t periodGateFigure() const { return periodGateFigure_; }
    int32_t qualityFigure() const { return qualityFigure_; }

private:
    void decimate(int32_t halfWidth, int32_t halfHeight, int32_t paddedWidth);

    std::vector<uint8_t> padded_;
    std::vector<uint8_t> half_;
    std::vector<uint8_t> directions_;
    std::vector<uint8_t> blocks_;
    std::vector<uint8_t> periods_;
    std::vector<uint8_t> work_;
    std::vector<uint8_t> labelScratch_;
    DirectionFieldScratch directionScratch_;
    RidgePeriodScratch periodScratch_;
    double periodDeviation_ = 0.0;
    int32_t periodGateFigure_ = 0;
    int32_t qualityFigure_ = 0;
};

// The block direction byte quantised into the eight 22.5-degree classes, or 8.
uint8_t directionClass(uint8_t blockDirection);

// Share (0..255) of foreground pixels that lie on a ridge border.
int32_t qualityFigure(int32_t paddedWidth, int32_t paddedHeight, std::span<const uint8_t> ridgeMap,
                      std::span<const uint8_t> directions);

// qualityFigure for ridge maps that hold only 0 and 200 (as makeRidgeMap
// leaves them), faster: there a 3 x 3 sum lies between the two limits
// exactly when the window holds both values.
int32_t qualityFigureOfRidgeMap(int32_t paddedWidth, int32_t paddedHeight,
                                std::span<const uint8_t> ridgeMap,
                                std::span<const uint8_t> directions);

// The ridge period gate's figure (20..100) from the period deviation.
int32_t periodGateFigure(double periodDeviation);
inline bool passesPeriodGate(int32_t figure) { return figure <= 70; }

// ExtractionContext::extract as a free function.
int32_t extractTemplate(const EngineSession& session, ExtractionContext& context,
                        std::span<const uint8_t> image, std::span<uint8_t> templateOut,
                        int32_t& lengthOut, ExtractionObserver* observer = nullptr);

// One whole bracket on a session of its own: configure for width x height at
// 500 dpi with the given template size, extract, release. Returns the
// extraction status (0, 107, or 108 for a refused size or short buffer).
int32_t extractImage(ExtractionContext& context, std::span<const uint8_t> image, int32_t width,
                     int32_t height, int32_t templateSize, std::span<uint8_t> templateOut,
                     int32_t& lengthOut, ExtractionObserver* observer = nullptr);

}  // namespace brellin
