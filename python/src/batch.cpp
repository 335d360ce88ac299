// brellin.extract_many and brellin.match_many: many extractions or
// comparisons on worker threads of our own, the GIL released throughout.
#include <variant>

#include "brellin_parts.h"

namespace fcc::python {
namespace {

// status holds the engine's status; it is empty for failures that never reached the engine, such
// as unreadable files.
struct Failure {
    std::string message;
    std::optional<int32_t> status;
};

// Anything other than the two words throws ModuleError. The caller checks this before reading any
// input.
bool raiseOnFailure(const std::string& errors) {
    if (errors == "raise") return true;
    if (errors == "none") return false;
    throw ModuleError("errors: expected \"raise\" or \"none\", got \"" + errors + "\"");
}

}  // namespace

void addBatch(py::module_& module) {
    module.def(
        "extract_many",
        [](py::iterable images, int32_t templateSize, const std::string& path, py::object threads,
           const std::string& errors) {
            // All three arguments are checked before the inputs are read, so a bad argument throws
            // before any array is copied.
            const cli::ExtractPath road = extractPathOf(path);
            const int32_t size = checkedTemplateSize(templateSize);
            const bool raise = raiseOnFailure(errors);
            // Arrays are copied now; files are read by the workers.
            std::vector<std::variant<imageio::GreyImage, std::string>> inputs;
            // Paths are stored as strings; anything else is converted to an image here, while the
            // GIL is still held. An image is named by its index, which is inputs.size() before it
            // is added, e.g. "image 0".
            for (py::handle item : images) {
                if (auto file = pathOf(item)) inputs.emplace_back(std::move(*file));
                else inputs.emplace_back(greyImageFromObject(item, ("image " + std::to_string(inputs.size())).c_str()));
            }
            const std::size_t workers = workerCount(threads, inputs.size());
            // The worker lambda writes only slot i of each vector, so the slots need no lock.
            std::vector<std::optional<Template>> templates(inputs.size());
            std::vector<std::optional<Failure>> failures(inputs.size());
            {
                // The workers touch no Python object, because every array was converted above.
                py::gil_scoped_release release;
                runParallel(inputs.size(), workers, [&](std::size_t i) {
                    const std::string* file = std::get_if<std::string>(&inputs[i]);
                    try {
                        // Files are read here with no raw size, inside the worker.
                        if (file) templates[i] = extractTemplate(readImageFile(*file, std::nullopt), road, size);
                        else templates[i] = extractTemplate(std::get<imageio::GreyImage>(inputs[i]), road, size);
                    } catch (const ModuleError& e) {
                        // The message is prefixed with the file path or "image i", and the
                        // engine's status is kept for the raised error.
                        failures[i] = Failure{(file ? *file : "image " + std::to_string(i)) + ": " + e.what(), e.status()};
                    } catch (const imageio::ImageError& e) {
                        // A file that cannot be read keeps its own message and carries no status.
                        failures[i] = Failure{e.what(), std::nullopt};
                    }
                });
            }
            py::list result;
            // Results are gathered only after every worker has finished. With "raise", the first
            // failure in input order throws and discards every template already made.
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                if (failures[i]) {
                    if (raise) throw ModuleError(failures[i]->message, failures[i]->status);
                    result.append(py::none());
                } else {
                    result.append(py::cast(std::move(*templates[i])));
                }
            }
            return result;
        },
        py::arg("images"), py::kw_only(), py::arg("template_size") = 400, py::arg("path") = "live",
        py::arg("threads") = py::none(), py::arg("errors") = "raise",
        R"(Extracts many images at once; returns a list of brellin.Template in input order.

images: an iterable of 2-D uint8 arrays (as for extract) and image file
  paths (str or os.PathLike, read by the workers as read_image reads them).
template_size, path: as for extract.
threads: worker threads (1 to 256; None: one per processor).
errors: "raise" raises brellin.Error for the first image (in input order)
  that gives no template or cannot be read; "none" puts None in its place.

Every result equals what extract returns for that image alone. The GIL is
released while the workers run.)");

    module.def(
        "match_many",
        [](py::iterable pairs, py::object threads) {
            std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> inputs;
            for (py::handle item : pairs) {
                // str and bytes are sequences too, so they are excluded explicitly; anything whose
                // length is not 2 is refused along with them.
                if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item) ||
                    py::isinstance<py::bytes>(item) || py::len(item) != 2)
                    throw ModuleError("pair " + std::to_string(inputs.size()) + ": expected two templates");
                const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
                const std::string name = "pair " + std::to_string(inputs.size());
                // engineTemplateOf needs the GIL, so every record is read here, before the workers
                // start. A failing one is named, e.g. "pair 3, second".
                inputs.emplace_back(engineTemplateOf(pair[0], (name + ", first").c_str()),
                                    engineTemplateOf(pair[1], (name + ", second").c_str()));
            }
            const std::size_t workers = workerCount(threads, inputs.size());
            // Each outcome starts at zero and is overwritten only by the worker for its own index.
            std::vector<MatchOutcome> outcomes(inputs.size());
            {
                py::gil_scoped_release release;
                runParallel(inputs.size(), workers,
                            [&](std::size_t i) { outcomes[i] = compareTemplates(inputs[i].first, inputs[i].second); });
            }
            py::list result;
            // Refusals stay inside each outcome's status, so this loop never throws for an engine
            // result.
            for (const MatchOutcome& outcome : outcomes) result.append(py::cast(outcome));
            return result;
        },
        py::arg("pairs"), py::kw_only(), py::arg("threads") = py::none(),
        R"(Compares many pairs at once; returns a list of brellin.Match in input order.

pairs: an iterable of (first, second), each a brellin.Template or bytes as
  for match (records are read before the workers start; a bad one raises
  brellin.Error naming its pair).
threads: worker threads (1 to 256; None: one per processor).

Every result equals what match returns for that pair alone. The GIL is
released while the workers run.)");
}

}  // namespace fcc::python
