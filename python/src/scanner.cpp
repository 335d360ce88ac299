// kestrom.Scanner: the bridge's device session as a context manager.
#include <kestrom.h>

#include <cstdlib>
#include <mutex>

#include "device.h"
#include "kestrom_parts.h"

namespace fcc::python {
namespace {

class Scanner;

// The module's scanner session (one per process, as in the bridge) and the
// Scanner object that has it open.
struct SessionState {
    kestrom::ScannerSession session;
    std::mutex mutex;  // guards owner
    const Scanner* owner = nullptr;
};

SessionState& sessionState() {
    static SessionState state;
    return state;
}

[[noreturn]] void raiseStatus(int32_t status, const std::string& what) {
    throw ModuleError(what + ": " + bridgeStatusText(status), status);
}

class Scanner {
public:
    explicit Scanner(const std::optional<std::string>& device) {
        if (!device) return;  // KESTROM_SCANNER decides when opening
        choice_ = kestrom::parseDeviceChoice(device->c_str());
        if (!choice_ || device->empty())
            throw ModuleError("device: expected \"auto\", \"reader\" or \"simulated\", got \"" + *device + "\"");
        explicit_ = true;
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner() {
        if (open_) closeDevice();
    }

    void open() {
        if (open_) return;
        SessionState& state = sessionState();
        {
            std::lock_guard lock(state.mutex);
            if (state.owner != nullptr) raiseStatus(KESTROM_DEVICE_BUSY, "open");
            state.owner = this;
        }
        const std::optional<kestrom::DeviceChoice> choice =
            explicit_ ? choice_ : kestrom::parseDeviceChoice(std::getenv(kestrom::kDeviceChoiceVariable));
        int32_t status = 0;
        {
            py::gil_scoped_release release;
            status = state.session.open(choice);
            if (status != KESTROM_SUCCESS) state.session.close();  // the session stays made after a failed opening
        }
        if (status != KESTROM_SUCCESS) {
            std::lock_guard lock(state.mutex);
            state.owner = nullptr;
            raiseStatus(status, "open");
        }
        open_ = true;
    }

    void close() {
        if (!open_) return;
        int32_t status = 0;
        {
            py::gil_scoped_release release;
            status = closeDevice();
        }
        if (status != KESTROM_SUCCESS) raiseStatus(status, "close");
    }

    py::array_t<uint8_t> scan(int32_t timeoutMs) {
        if (!open_) raiseStatus(KESTROM_DEVICE_NOT_OPENED, "scan");
        std::vector<uint8_t> image(KESTROM_SCAN_BYTES, 0);
        int32_t status = 0;
        {
            py::gil_scoped_release release;
            status = sessionState().session.scan(image.data(), timeoutMs);
        }
        if (status != KESTROM_SUCCESS) raiseStatus(status, "scan");
        return arrayFromGrey(KESTROM_SCAN_WIDTH, KESTROM_SCAN_HEIGHT, image);
    }

    bool isOpen() const { return open_; }

private:
    int32_t closeDevice() {
        SessionState& state = sessionState();
        const int32_t status = state.session.close();
        if (status != KESTROM_DEVICE_BUSY) {
            open_ = false;
            std::lock_guard lock(state.mutex);
            state.owner = nullptr;
        }
        return status;
    }

    std::optional<kestrom::DeviceChoice> choice_;
    bool explicit_ = false;
    bool open_ = false;
};

}  // namespace

void addScanner(py::module_& module) {
    py::class_<Scanner>(module, "Scanner", R"(The scanner through the bridge's device session.

    with kestrom.Scanner("simulated") as scanner:
        image = scanner.scan(timeout_ms=5000)   # 292 x 248 uint8 array

device: "auto" (a reader, the simulated scanner only when none is
attached), "reader" or "simulated"; None (the default) follows
KESTROM_SCANNER as every program does. The block opens the device and
closes it when it ends, also when an exception leaves it. One Scanner may
have the device open at a time in a process; another one's open() raises
kestrom.Error with DEVICE_BUSY.)")
        .def(py::init<const std::optional<std::string>&>(), py::arg("device") = py::none())
        .def("open", &Scanner::open, "Opens the device; raises kestrom.Error with the bridge's status.")
        .def("close", &Scanner::close, "Closes the device (nothing when it is not open).")
        .def("scan", &Scanner::scan, py::arg("timeout_ms") = 5000,
             R"(Waits for a finger and returns its 292 x 248 uint8 image.
Raises kestrom.Error with the bridge's status: CAPTURE_TIMEOUT,
USER_CANCEL, DEVICE_BUSY (another scan of the process runs),
DEVICE_NOT_OPENED. The GIL is released while the scan waits.)")
        .def_property_readonly("is_open", &Scanner::isOpen, "True while this Scanner has the device open.")
        .def("__enter__", [](Scanner& scanner) -> Scanner& {
            scanner.open();
            return scanner;
        }, py::return_value_policy::reference)
        .def("__exit__", [](Scanner& scanner, py::handle, py::handle, py::handle) {
            scanner.close();
            return false;
        });
}

}  // namespace fcc::python
