// brellin.match: two templates or records, the matcher's verdict as
// `brellin match` prints it.
#include "brellin_parts.h"
#include "grade.h"
#include "match/matcher.h"

namespace fcc::python {

std::vector<uint8_t> engineTemplateOf(py::handle object, const char* what) {
    if (py::isinstance<Template>(object)) return object.cast<const Template&>().file.bytes;
    if (py::isinstance<py::bytes>(object) || py::isinstance<py::bytearray>(object) ||
        py::isinstance<py::memoryview>(object)) {
        const py::buffer_info info = py::reinterpret_borrow<py::buffer>(object).request();
        if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1)
            throw ModuleError(std::string(what) + ": expected contiguous bytes");
        const auto* data = static_cast<const uint8_t*>(info.ptr);
        return cli::decodeTemplateBytes(std::span<const uint8_t>(data, static_cast<std::size_t>(info.size)), what).bytes;
    }
    throw ModuleError(std::string(what) + ": expected a brellin.Template or bytes, got " +
                      std::string(py::str(py::type::handle_of(object).attr("__name__"))));
}

MatchOutcome compareTemplates(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    const brellin::MatchResult result = brellin::matchTemplates(first, second);
    return {result.status, result.score, result.pairCount, brellin::scoreGrade(result.score)};
}

void addMatching(py::module_& module) {
    py::class_<MatchOutcome>(module, "Match", "The matcher's verdict on two templates, as `brellin match` prints it.")
        .def_readonly("status", &MatchOutcome::status, "0 when the comparison ran, else the matcher's status.")
        .def_readonly("score", &MatchOutcome::score, "Raw score 0..9999 (a card check matches above 1600).")
        .def_readonly("pairs", &MatchOutcome::pairs, "Matched minutia pairs.")
        .def_readonly("grade", &MatchOutcome::grade, "Grade 0, 10, ..., 100 of the score.")
        .def("__eq__", [](const MatchOutcome& a, const MatchOutcome& b) {
            return a.status == b.status && a.score == b.score && a.pairs == b.pairs && a.grade == b.grade;
        })
        .def("__repr__", [](const MatchOutcome& m) {
            return "<brellin.Match status=" + std::to_string(m.status) + " score=" + std::to_string(m.score) +
                   " pairs=" + std::to_string(m.pairs) + " grade=" + std::to_string(m.grade) + ">";
        });

    module.def(
        "match",
        [](py::handle first, py::handle second) {
            const std::vector<uint8_t> a = engineTemplateOf(first, "first");
            const std::vector<uint8_t> b = engineTemplateOf(second, "second");
            py::gil_scoped_release release;
            return compareTemplates(a, b);
        },
        py::arg("first"), py::arg("second"),
        R"(Compares two templates both ways, as ``brellin match FIRST SECOND``.

Each is a brellin.Template or bytes: an engine template (400 or 600 bytes)
or an ISO/IEC 19794-2 or ANSI 378 record, told by its bytes (a record's
first finger view, in the smallest engine form that holds it).
Returns a brellin.Match (status, score, pairs, grade). Raises brellin.Error
for bytes that are neither a template nor a good record.
The GIL is released while the matcher works.)");
}

}  // namespace fcc::python
