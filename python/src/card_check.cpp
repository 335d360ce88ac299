// kestrom.check: the card check of `kestrom check` on files or arrays.
#include <kestrom.h>

#include <stdexcept>

#include "cardcheck/card_check.h"
#include "kestrom_parts.h"
#include "status_text.h"

namespace fcc::python {
namespace {

struct CheckOutcome {
    int32_t status = 0;
    std::string text;
    int32_t score = 0;
    bool match = false;
};

}  // namespace

std::string bridgeStatusText(int32_t status) {
    std::string unknown;
    return kestrom::statusText(status, unknown);
}

void addCardCheck(py::module_& module) {
    py::class_<CheckOutcome>(module, "Check", "The answer of a card check, as `kestrom check` prints it.")
        .def_readonly("status", &CheckOutcome::status,
                      "The bridge's status: 0 match, 13 no match, 11, 12 or 14 when the card or the live image gave no template.")
        .def_readonly("text", &CheckOutcome::text, "The bridge's text of the status (FUNCTION_SUCCESS, FINGER_MATCH_FAIL, ...).")
        .def_readonly("score", &CheckOutcome::score, "The raw score 0..9999.")
        .def_readonly("match", &CheckOutcome::match, "True when status is 0 (a raw score above 1600).")
        .def("__repr__", [](const CheckOutcome& c) {
            return "<kestrom.Check " + c.text + " score=" + std::to_string(c.score) + ">";
        });

    module.def(
        "check",
        [](py::handle card, int32_t layout, py::handle live) {
            if (layout < 1 || layout > 4) throw ModuleError("layout: expected 1 to 4, got " + std::to_string(layout));
            const std::optional<std::string> cardPath = pathOf(card);
            const std::optional<std::string> livePath = pathOf(live);
            imageio::ColourImage cardImage;
            imageio::GreyImage liveImage;
            if (!cardPath) {
                RgbRaster raster = rgbImageFromObject(card, "card");
                cardImage = imageio::ColourImage{raster.width, raster.height, std::move(raster.rgb)};
            }
            if (!livePath) {
                liveImage = greyImageFromObject(live, "live");
                if (liveImage.width != KESTROM_SCAN_WIDTH || liveImage.height != KESTROM_SCAN_HEIGHT)
                    throw ModuleError("live: expected a 292 x 248 array (rows x columns), got " +
                                      std::to_string(liveImage.height) + " x " + std::to_string(liveImage.width));
            }
            CheckOutcome outcome;
            {
                py::gil_scoped_release release;
                if (cardPath) cardImage = imageio::readCardScanFile(*cardPath);
                if (livePath) liveImage = cardcheck::readLiveImageFile(*livePath);
                cardcheck::CardCheckResult result{};
                try {
                    result = cardcheck::runCardCheck(cardImage, layout, liveImage);
                } catch (const imageio::ImageError& e) {
                    throw imageio::ImageError((cardPath ? *cardPath : std::string("card")) + ": " + e.what());
                }
                outcome.status = result.status;
                outcome.score = result.score;
                outcome.text = bridgeStatusText(result.status);
                outcome.match = result.status == KESTROM_SUCCESS;
            }
            return outcome;
        },
        py::arg("card"), py::arg("layout"), py::arg("live"),
        R"(The card check of ``kestrom check --card CARD --layout LAYOUT --live LIVE``.

card: a card scan file (BMP, PNG, TIFF, JPEG, read by its content) or an
  H x W x 3 uint8 array (red, green, blue; rows top to bottom).
layout: the card layout 1 to 4.
live: a live image file (as ``--live`` reads it; ``.raw`` files are bare
  248 x 292 bytes) or a 292 x 248 uint8 array.

Returns a kestrom.Check (status, text, score, match): no match is an
answer, not an error. Raises kestrom.Error (status None) for unreadable
files, wrong arrays, a layout other than 1 to 4, or a card scan with no
room for the layout's window. The GIL is released during the check.)");

    module.def(
        "status_text", [](int32_t status) { return bridgeStatusText(status); }, py::arg("status"),
        "The bridge's text of a status (Finger_Error): FUNCTION_SUCCESS, FINGER_MATCH_FAIL, ..., "
        "UNKNOWN_ERROR [n] for others.");
}

}  // namespace fcc::python
