// brellin.extract and brellin.Template: extraction on the three roads of
// `brellin extract`, templates to and from bytes and records.
#include "brellin_parts.h"
#include "template.h"

namespace fcc::python {
namespace {

namespace records = brellin::records;

// Minutia kinds in Template.minutiae, as the records code them.
constexpr uint8_t kRidgeEnding = 1;
constexpr uint8_t kBifurcation = 2;

struct MinutiaRow {
    int16_t x;
    int16_t y;
    uint8_t direction;
    uint8_t kind;
};

py::dtype minutiaDtype() {
    py::list names;
    for (const char* name : {"x", "y", "direction", "kind"}) names.append(name);
    py::list formats;
    for (const char* format : {"<i2", "<i2", "u1", "u1"}) formats.append(format);
    py::dict layout;
    layout["names"] = names;
    layout["formats"] = formats;
    layout["offsets"] = py::make_tuple(0, 2, 4, 5);
    layout["itemsize"] = sizeof(MinutiaRow);
    return py::dtype::from_args(layout);
}

py::array minutiaeOf(const Template& t) {
    const std::vector<uint8_t>& bytes = t.file.bytes;
    const auto size = static_cast<int32_t>(bytes.size());
    int32_t count = bytes.size() > brellin::kMinutiaCountOffset ? bytes[brellin::kMinutiaCountOffset] : 0;
    // Never beyond the entries the bytes hold.
    while (count > 0 && brellin::entryOffset(size, count - 1) + brellin::kMinutiaEntrySize > bytes.size()) --count;
    py::array rows(minutiaDtype(), std::vector<py::ssize_t>{count});
    auto* out = static_cast<MinutiaRow*>(rows.mutable_data());
    for (int32_t k = 0; k < count; ++k) {
        const brellin::Minutia m = brellin::decodeMinutia(bytes.data() + brellin::entryOffset(size, k));
        out[k] = MinutiaRow{static_cast<int16_t>(m.x), static_cast<int16_t>(m.y), static_cast<uint8_t>(m.direction),
                            m.ending ? kRidgeEnding : kBifurcation};
    }
    return rows;
}

records::Format recordFormatOf(const std::string& name) {
    if (name == "iso") return records::Format::Iso2005;
    if (name == "ansi") return records::Format::Ansi2004;
    throw ModuleError("format: expected \"iso\" or \"ansi\", got \"" + name + "\"");
}

std::vector<uint8_t> bytesOf(py::handle object, const char* what) {
    if (py::isinstance<py::bytes>(object) || py::isinstance<py::bytearray>(object) ||
        py::isinstance<py::memoryview>(object)) {
        const py::buffer_info info = py::reinterpret_borrow<py::buffer>(object).request();
        if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1)
            throw ModuleError(std::string(what) + ": expected bytes");
        const auto* data = static_cast<const uint8_t*>(info.ptr);
        return std::vector<uint8_t>(data, data + info.size);
    }
    if (py::isinstance<py::array>(object)) {
        const py::array array = py::reinterpret_borrow<py::array>(object);
        if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1 || array.ndim() != 1)
            throw ModuleError(std::string(what) + ": expected bytes or a 1-D uint8 array");
        const auto contiguous = py::array_t<uint8_t, py::array::c_style>::ensure(array);
        const auto* data = static_cast<const uint8_t*>(contiguous.data());
        return std::vector<uint8_t>(data, data + contiguous.size());
    }
    throw ModuleError(std::string(what) + ": expected bytes, got " +
                      std::string(py::str(py::type::handle_of(object).attr("__name__"))));
}

std::string reprOf(const Template& t) {
    const std::vector<uint8_t>& bytes = t.file.bytes;
    const int count = bytes.size() > brellin::kMinutiaCountOffset ? bytes[brellin::kMinutiaCountOffset] : 0;
    return "<brellin.Template " + std::to_string(bytes.size()) + " bytes, " + std::to_string(count) +
           " minutiae, from " + records::formatName(t.file.format) + ">";
}

}  // namespace

cli::ExtractPath extractPathOf(const std::string& name) {
    if (name == "live") return cli::ExtractPath::Live;
    if (name == "card-copy") return cli::ExtractPath::CardCopy;
    if (name == "card600") return cli::ExtractPath::Card600;
    throw ModuleError("path: expected \"live\", \"card-copy\" or \"card600\", got \"" + name + "\"");
}

int32_t checkedTemplateSize(int64_t size) {
    if (size != 256 && size != 400 && size != 600)
        throw ModuleError("template_size: expected 256, 400 or 600, got " + std::to_string(size));
    return static_cast<int32_t>(size);
}

Template extractTemplate(const imageio::GreyImage& image, cli::ExtractPath path, int32_t templateSize) {
    const cli::Extraction result = cli::runExtraction(image, path, templateSize);
    if (result.status != 0)
        throw ModuleError("no template (status " + std::to_string(result.status) + ": " +
                              cli::extractionStatusText(result.status) + ")",
                          result.status);
    Template t;
    t.file.bytes = result.record;
    t.file.format = records::Format::Native;
    t.file.recordMinutiae = result.record[brellin::kMinutiaCountOffset];
    t.picture = imageio::RasterSize{result.picture.width, result.picture.height};
    return t;
}

void addTemplates(py::module_& module) {
    module.attr("RIDGE_ENDING") = kRidgeEnding;
    module.attr("BIFURCATION") = kBifurcation;

    py::class_<Template>(module, "Template", R"(A minutia template of the engine.

``bytes(t)`` is the engine template (256, 400 or 600 bytes) exactly as
``brellin extract`` writes it. Made by ``brellin.extract``,
``Template.from_bytes`` and ``Template.from_record``.)")
        .def_static(
            "from_bytes",
            [](py::handle data) {
                const std::vector<uint8_t> bytes = bytesOf(data, "from_bytes");
                Template t;
                t.file = cli::decodeTemplateBytes(bytes, "engine template");
                if (t.file.format != records::Format::Native)
                    throw ModuleError("from_bytes: this is a record; use Template.from_record");
                return t;
            },
            py::arg("data"),
            "An engine template (400 or 600 bytes) as it is. Raises brellin.Error for anything else.")
        .def_static(
            "from_record",
            [](py::handle data, int32_t view, int32_t templateSize) {
                if (templateSize != 0 && templateSize != 400 && templateSize != 600)
                    throw ModuleError("template_size: expected 400, 600 or 0, got " + std::to_string(templateSize));
                if (view < 0 || view > 255) throw ModuleError("view: expected 0 to 255, got " + std::to_string(view));
                const std::vector<uint8_t> bytes = bytesOf(data, "from_record");
                Template t;
                t.file = cli::decodeTemplateBytes(bytes, "record", view, templateSize);
                return t;
            },
            py::arg("data"), py::arg("view") = 0, py::arg("template_size") = 0,
            R"(An ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004 finger minutiae record
(told by its bytes; an engine template is taken as it is), finger view
``view``, as ``brellin convert --view VIEW`` reads it. By default
(``template_size`` 0, as the command) the smallest engine form that holds
the view's minutiae: 400 bytes for up to 80, else 600 bytes, which holds
140. ``template_size`` 400 or 600 asks for that form. Where a view has more
minutiae than the form holds, those beyond its limit are dropped by the
standards' rule (lowest quality first); ``len(t.minutiae)`` tells what is
kept. Raises brellin.Error naming the fault of a bad record.)")
        .def("__bytes__", [](const Template& t) { return py::bytes(reinterpret_cast<const char*>(t.file.bytes.data()), t.file.bytes.size()); })
        .def("__len__", [](const Template& t) { return t.file.bytes.size(); })
        .def("__eq__", [](const Template& a, const Template& b) { return a.file.bytes == b.file.bytes; })
        .def("__repr__", &reprOf)
        .def_property_readonly("minutiae", &minutiaeOf,
                               R"(The minutiae in the template's order: a structured array with fields
``x``, ``y`` (int16, pixels at 500 dpi from the image centre, y down),
``direction`` (uint8, 128ths of a turn, clockwise on screen) and ``kind``
(uint8, brellin.RIDGE_ENDING or brellin.BIFURCATION).)")
        .def_property_readonly(
            "quality", [](const Template& t) { return t.file.bytes[brellin::kImageQualityOffset]; },
            "The image quality figure 0..255 the template holds.")
        .def_property_readonly(
            "image_size",
            [](const Template& t) -> py::tuple {
                const imageio::RasterSize size = t.picture ? *t.picture
                                                 : t.file.format == records::Format::Native
                                                     ? cli::sizeFromCentre(t.file.bytes)
                                                     : imageio::RasterSize{t.file.width, t.file.height};
                return py::make_tuple(size.width, size.height);
            },
            R"((width, height) of the image a record of this template states: the image
extracted from (after the card paths' cutting or resampling), a record's
own image at 500 dpi, or for engine template bytes twice their centre.)")
        .def(
            "to_record",
            [](const Template& t, const std::string& format, int32_t dpi, std::optional<int32_t> finger,
               std::optional<std::pair<int32_t, int32_t>> imageSize) {
                cli::TemplateOutput output;
                output.format = recordFormatOf(format);
                if (dpi < 50 || dpi > 10000) throw ModuleError("dpi: expected 50 to 10000, got " + std::to_string(dpi));
                if (finger && (*finger < 0 || *finger > 10))
                    throw ModuleError("finger: expected 0 to 10, got " + std::to_string(*finger));
                output.dpi = dpi;
                output.fingerPosition = finger ? *finger : t.file.fingerPosition;
                std::optional<imageio::RasterSize> size = t.picture;
                if (imageSize) {
                    if (imageSize->first <= 0 || imageSize->second <= 0)
                        throw ModuleError("image_size: expected a positive (width, height)");
                    size = imageio::RasterSize{imageSize->first, imageSize->second};
                }
                const std::vector<uint8_t> bytes = cli::convertedTemplateBytes(t.file, output, size);
                return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            py::arg("format"), py::arg("dpi") = 500, py::arg("finger") = py::none(), py::arg("image_size") = py::none(),
            R"(The template as an ISO ("iso") or ANSI ("ansi") finger minutiae record:
the bytes of ``brellin extract --format FORMAT --dpi DPI --finger FINGER``
for an extracted template, of ``brellin convert --format FORMAT`` for one
read from bytes or a record. ``finger`` 0..10 (None: a record's own
finger position, else 0); ``image_size`` (width, height) replaces
``image_size`` as ``--image-size`` does.)");

    module.def(
        "extract",
        [](py::handle image, int32_t templateSize, const std::string& path) {
            const cli::ExtractPath road = extractPathOf(path);
            const int32_t size = checkedTemplateSize(templateSize);
            const imageio::GreyImage grey = greyImageFromObject(image, "image");
            py::gil_scoped_release release;
            return extractTemplate(grey, road, size);
        },
        py::arg("image"), py::kw_only(), py::arg("template_size") = 400, py::arg("path") = "live",
        R"(Extracts the template of a grey image, as ``brellin extract`` does.

image: a 2-D uint8 array (rows top to bottom) or any object with the buffer
  protocol that numpy sees as one; non-contiguous arrays are copied.
template_size: 256, 400 or 600 (the live path; the card paths always make 600).
path: "live" (the image as it is), "card-copy" (``--card-copy``: cut to
  even size) or "card600" (``--card600``: a 600 dpi card image resampled
  to 500 dpi).

Raises brellin.Error: with status None for a wrong dtype, shape or empty
array; with the engine's status when the engine makes no template (107:
the image failed the ridge period gate, 108: size outside 64..1000).
The GIL is released while the engine works.)");
}

}  // namespace fcc::python
