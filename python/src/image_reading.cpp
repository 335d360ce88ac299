// brellin.read_image: image files through the tools' readers.
#include "brellin_parts.h"
#include "common/cli/command_line.h"

namespace fcc::python {

imageio::GreyImage readImageFile(const std::string& path, const std::optional<std::string>& rawSize) {
    return cli::loadImage(path, rawSize);
}

void addImageReading(py::module_& module) {
    module.def(
        "read_image",
        [](py::object path, std::optional<std::string> size) {
            const std::optional<std::string> name = pathOf(path);
            if (!name) throw ModuleError("read_image: expected a path (str or os.PathLike)");
            imageio::GreyImage image;
            {
                py::gil_scoped_release release;
                image = readImageFile(*name, size);
            }
            return arrayFromGrey(image.width, image.height, image.pixels);
        },
        py::arg("path"), py::kw_only(), py::arg("size") = py::none(),
        R"(Reads an image file as `brellin extract` reads it.

BMP, PGM/PPM, PNG, TIFF and JPEG are told by their first bytes; colour
becomes grey as the tools make it. With ``size="WxH"`` the file is taken
as bare grey bytes of that size (``brellin extract --size``).

Returns a 2-D ``uint8`` array, rows top to bottom.
Raises ``brellin.Error`` (status None) naming the file and the reason when
it is missing, unreadable, cut short or of an unsupported kind.)");
}

}  // namespace fcc::python
