// The parts of the kestrom module: the card check, the scanner.
#pragma once

#include "common.h"

namespace fcc::python {

// The bridge's text of a status (no GIL needed).
std::string bridgeStatusText(int32_t status);

void addCardCheck(py::module_& module);
void addScanner(py::module_& module);

}  // namespace fcc::python
