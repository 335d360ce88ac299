// The kestrom Python module: the card check and the scanner of the bridge.
#include "kestrom_parts.h"

PYBIND11_MODULE(kestrom, module) {
    namespace python = fcc::python;
    module.doc() = R"(Kestrom, the scanner bridge, for Python: the card check of ``kestrom
check`` and the scanner's device session. Every call into the bridge
releases the GIL.)";
    python::addErrorType(module, "kestrom.Error",
                         "A bridge status that ends a call (text: the bridge's status text), or bad input "
                         "(status None).");
    python::addCardCheck(module);
    python::addScanner(module);
}
