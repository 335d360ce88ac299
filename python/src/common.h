// Pieces shared by the two Python modules: the modules' error types, images
// from Python objects, and the worker threads of the batch calls.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "imaging/image.h"

namespace fcc::python {

namespace py = pybind11;

// Raised in C++, turned into the module's Error (a ValueError) with its
// `status` attribute: the engine's or the bridge's status, or None for bad
// input that never reached them (unreadable files, wrong arrays, bad records).
class ModuleError : public std::runtime_error {
public:
    explicit ModuleError(const std::string& message, std::optional<int32_t> status = std::nullopt)
        : std::runtime_error(message), status_(status) {}
    std::optional<int32_t> status() const { return status_; }

private:
    std::optional<int32_t> status_;
};

// Makes module.Error, a ValueError subclass with a `status` attribute, and
// registers the translation of ModuleError and imageio::ImageError into it
// for the exceptions thrown by this module's functions.
void addErrorType(py::module_& module, const char* qualifiedName, const char* doc);

// A 2-D uint8 array (or any object with the buffer protocol that numpy
// takes as one) copied into a grey image. Other dtypes, other numbers of
// dimensions, empty arrays and sides beyond the readers' limit throw
// ModuleError; non-contiguous arrays are copied like any other.
imageio::GreyImage greyImageFromObject(py::handle object, const char* what);

// An H x W x 3 uint8 array copied into red, green, blue bytes.
struct RgbRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};
RgbRaster rgbImageFromObject(py::handle object, const char* what);

// A grey image as a new 2-D uint8 array (rows top to bottom).
py::array_t<uint8_t> arrayFromGrey(int32_t width, int32_t height, const std::vector<uint8_t>& pixels);

// The filesystem path of a str or os.PathLike object, or nothing for anything else.
std::optional<std::string> pathOf(py::handle object);

// Number of worker threads for a batch: threads (None: the processor count),
// never more than the number of items, at least one.
std::size_t workerCount(const py::object& threads, std::size_t items);

// Runs work(i) for i in [0, count) on `workers` threads of our own; every
// index runs once. work must not touch Python objects (the caller has
// released the GIL). An exception leaving work(i) stops the workers at their
// next item and is rethrown after every thread ended. When no more threads
// can be started, the ones running share the work.
void runParallel(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& work);

}  // namespace fcc::python
