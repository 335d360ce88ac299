#include "common.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

namespace fcc::python {
namespace {

// The module's Error class; made once when the module is imported and kept
// for the life of the process (as Python keeps the module).
PyObject* g_errorType = nullptr;

void raiseError(const std::string& message, std::optional<int32_t> status) {
    py::object type = py::reinterpret_borrow<py::object>(g_errorType);
    py::object error = type(message);
    error.attr("status") = status ? py::object(py::int_(*status)) : py::object(py::none());
    PyErr_SetObject(g_errorType, error.ptr());
}

// The checked array behind an image object: numpy's view of it, uint8 only.
py::array uint8Array(py::handle object, const char* what, int dimensions) {
    py::array array;
    try {
        array = py::array::ensure(object);
    } catch (const py::error_already_set&) {
        array = py::array();
    }
    if (!array) {
        PyErr_Clear();
        throw ModuleError(std::string(what) + ": expected a numpy array or an object with the buffer protocol, got " +
                          std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    }
    const py::dtype dtype = array.dtype();
    if (dtype.kind() != 'u' || dtype.itemsize() != 1)
        throw ModuleError(std::string(what) + ": expected dtype uint8, got " + std::string(py::str(py::handle(dtype))));
    if (array.ndim() != dimensions)
        throw ModuleError(std::string(what) + ": expected a " + std::to_string(dimensions) + "-D array, got " +
                          std::to_string(array.ndim()) + "-D");
    for (int axis = 0; axis < dimensions; ++axis) {
        if (array.shape(axis) == 0) throw ModuleError(std::string(what) + ": the array is empty");
    }
    if (array.shape(0) > imageio::kMaxSide || array.shape(1) > imageio::kMaxSide)
        throw ModuleError(std::string(what) + ": an image side is larger than " + std::to_string(imageio::kMaxSide));
    return array;
}

// The array's bytes, rows top to bottom without padding (copied from any strides).
std::vector<uint8_t> contiguousBytes(const py::array& array) {
    const auto contiguous = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!contiguous) throw py::error_already_set();
    const auto* data = static_cast<const uint8_t*>(contiguous.data());
    return std::vector<uint8_t>(data, data + contiguous.size());
}

}  // namespace

void addErrorType(py::module_& module, const char* qualifiedName, const char* doc) {
    g_errorType = PyErr_NewExceptionWithDoc(qualifiedName, doc, PyExc_ValueError, nullptr);
    if (g_errorType == nullptr) throw py::error_already_set();
    py::handle type(g_errorType);
    type.attr("status") = py::none();
    module.add_object("Error", type);
    py::register_local_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const ModuleError& e) {
            raiseError(e.what(), e.status());
        } catch (const imageio::ImageError& e) {
            raiseError(e.what(), std::nullopt);
        }
    });
}

imageio::GreyImage greyImageFromObject(py::handle object, const char* what) {
    const py::array array = uint8Array(object, what, 2);
    imageio::GreyImage image;
    image.height = static_cast<int32_t>(array.shape(0));
    image.width = static_cast<int32_t>(array.shape(1));
    image.pixels = contiguousBytes(array);
    return image;
}

RgbRaster rgbImageFromObject(py::handle object, const char* what) {
    const py::array array = uint8Array(object, what, 3);
    if (array.shape(2) != 3)
        throw ModuleError(std::string(what) + ": expected an H x W x 3 array (red, green, blue), got " +
                          std::to_string(array.shape(2)) + " values per pixel");
    RgbRaster image;
    image.height = static_cast<int32_t>(array.shape(0));
    image.width = static_cast<int32_t>(array.shape(1));
    image.rgb = contiguousBytes(array);
    return image;
}

py::array_t<uint8_t> arrayFromGrey(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    py::array_t<uint8_t> array({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
    if (!pixels.empty()) std::memcpy(array.mutable_data(), pixels.data(), pixels.size());
    return array;
}

std::optional<std::string> pathOf(py::handle object) {
    if (py::isinstance<py::str>(object)) return object.cast<std::string>();
    if (py::hasattr(object, "__fspath__")) {
        const py::object path = object.attr("__fspath__")();
        if (py::isinstance<py::str>(path)) return path.cast<std::string>();
        if (py::isinstance<py::bytes>(path)) return path.cast<std::string>();
    }
    return std::nullopt;
}

std::size_t workerCount(const py::object& threads, std::size_t items) {
    std::size_t count = 0;
    if (threads.is_none()) {
        count = std::max(1u, std::thread::hardware_concurrency());
    } else {
        const auto asked = threads.cast<int64_t>();
        if (asked < 1 || asked > 256) throw ModuleError("threads: expected 1 to 256 or None, got " + std::to_string(asked));
        count = static_cast<std::size_t>(asked);
    }
    return std::max<std::size_t>(1, std::min(count, items));
}

void runParallel(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(workers);
    auto worker = [&](std::size_t self) {
        try {
            for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
        } catch (...) {
            failures[self] = std::current_exception();
            next.store(count);  // the others stop at their next item
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(worker, t);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running and this one share the work.
    }
    worker(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace fcc::python
