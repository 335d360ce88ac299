// The five comparisons of libbrellin's C interface, with their names and
// arguments in Python form, over the same internal engine calls. Each
// calling thread has an engine of its own, as in the library.
#include "brellin_parts.h"
#include "engine.h"

namespace fcc::python {
namespace {

brellin::Engine& threadEngine() {
    thread_local brellin::Engine engine;
    return engine;
}

// A live image of the one size an export takes (the C interface reads that
// many bytes whatever it is given; here a wrong size is refused).
imageio::GreyImage liveImage(py::handle object, int32_t width, int32_t height) {
    imageio::GreyImage image = greyImageFromObject(object, "live");
    if (image.width != width || image.height != height)
        throw ModuleError("live: expected a " + std::to_string(height) + " x " + std::to_string(width) +
                          " array (rows x columns), got " + std::to_string(image.height) + " x " +
                          std::to_string(image.width));
    return image;
}

brellin::ImageRef refOf(const imageio::GreyImage& image) {
    return {image.pixels.data(), image.width, image.height};
}

py::tuple compareThree(py::handle live, py::handle card1, py::handle card2, int32_t liveWidth, int32_t liveHeight) {
    const imageio::GreyImage l = liveImage(live, liveWidth, liveHeight);
    const imageio::GreyImage c1 = greyImageFromObject(card1, "card1");
    const imageio::GreyImage c2 = greyImageFromObject(card2, "card2");
    int32_t grade1 = 0, grade2 = 0, grade3 = 0;
    int32_t status = 0;
    {
        py::gil_scoped_release release;
        status = brellin::compareThree(threadEngine(), refOf(l), refOf(c1), refOf(c2), &grade1, &grade2, &grade3);
    }
    return py::make_tuple(status, grade1, grade2, grade3);
}

py::tuple compareWithCard(py::handle live, py::handle card, int32_t liveWidth, int32_t liveHeight) {
    const imageio::GreyImage l = liveImage(live, liveWidth, liveHeight);
    const imageio::GreyImage c = greyImageFromObject(card, "card");
    int32_t grade = 0;
    int32_t status = 0;
    {
        py::gil_scoped_release release;
        status = brellin::compareWithCard(threadEngine(), refOf(l), refOf(c), &grade);
    }
    return py::make_tuple(status, grade);
}

}  // namespace

void addExports(py::module_& module) {
    module.def(
        "Compare3FP", [](py::handle live, py::handle card1, py::handle card2) { return compareThree(live, card1, card2, 248, 292); },
        py::arg("live"), py::arg("card1"), py::arg("card2"),
        R"(Compare3FP of brellin.h: live a 292 x 248 array (rows x columns), card1 and
card2 card images of any size. Returns (status, grade1, grade2, grade3):
grade1 card 2 against card 1, grade2 card 1 against live, grade3 card 2
against live, grades 0..100; status 0 or the export's status (200, 201,
202, 300 to 302). Bad arrays raise brellin.Error.)");
    module.def(
        "Compare3FP2", [](py::handle live, py::handle card1, py::handle card2) { return compareThree(live, card1, card2, 260, 300); },
        py::arg("live"), py::arg("card1"), py::arg("card2"),
        "As Compare3FP with a live image of 300 x 260 (rows x columns).");
    module.def(
        "CompareLiveFPwithIDCardFP", [](py::handle live, py::handle card) { return compareWithCard(live, card, 248, 292); },
        py::arg("live"), py::arg("card"),
        R"(CompareLiveFPwithIDCardFP of brellin.h: live a 292 x 248 array, card a
card image of any size. Returns (status, grade): the grade 0..100 of the
card against live; status 0, 200, 202 or 303.)");
    module.def(
        "CompareLiveFPwithIDCardFP2", [](py::handle live, py::handle card) { return compareWithCard(live, card, 260, 300); },
        py::arg("live"), py::arg("card"), "As CompareLiveFPwithIDCardFP with a live image of 300 x 260.");
    module.def(
        "CompareLiveFPwithIDCardFP600",
        [](py::handle live, py::handle card) {
            const imageio::GreyImage l = greyImageFromObject(live, "live");
            const imageio::GreyImage c = greyImageFromObject(card, "card");
            int32_t score = 0;
            int32_t status = 0;
            {
                py::gil_scoped_release release;
                status = brellin::compareWithCard600(threadEngine(), refOf(l), refOf(c), &score);
            }
            return py::make_tuple(status, score);
        },
        py::arg("live"), py::arg("card"),
        R"(CompareLiveFPwithIDCardFP600 of brellin.h: live a 500 dpi image and card a
600 dpi card image, 2-D arrays of any size (the sizes are the arrays').
Returns (status, score): the raw score 0..9999; status 0, 200, 202 or 303.)");
}

}  // namespace fcc::python
