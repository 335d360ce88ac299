// The brellin Python module: the engine's extraction and matching, the
// tools' image readers and the records code, for Python programs.
#include "brellin_parts.h"

PYBIND11_MODULE(brellin, module) {
    namespace python = fcc::python;
    module.doc() = R"(Brellin, the fingerprint engine, for Python.

Images are 2-D uint8 numpy arrays; templates, records and scores are the
bytes and numbers the command-line tool ``brellin`` gives for the same
input. Every call into the engine releases the GIL.)";
    python::addErrorType(module, "brellin.Error",
                         "Bad input or an engine refusal. `status` is the engine's status, or None for input "
                         "that never reached the engine (unreadable files, wrong arrays, bad records).");
    python::addImageReading(module);
    python::addTemplates(module);
    python::addMatching(module);
    python::addExports(module);
    python::addBatch(module);
}
