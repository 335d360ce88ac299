// Test helper: plays the finger for libfprint's virtual image reader. The
// reader listens on the socket named by FP_VIRTUAL_IMAGE once it is opened;
// the feeder connects from a thread of its own and sends one image.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// A finger-like picture: rings of ridges 9 pixels apart, cut by a few white
// gaps so that the reader finds ridge endings in it (without minutiae it
// asks for another try).
inline std::vector<uint8_t> fingerLike(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double dx = x - width / 2.0;
            const double dy = y - height / 2.0;
            const double radius = std::sqrt(dx * dx + dy * dy);
            double value = 128.0 + 110.0 * std::sin(radius * 2.0 * M_PI / 9.0);
            // White dots every 32 pixels break the ridges they sit on.
            const int32_t cx = (x % 32) - 16;
            const int32_t cy = (y % 32) - 16;
            if (cx * cx + cy * cy < 16) {
                value = 250.0;
            }
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value);
        }
    }
    return pixels;
}


// A socket path of its own for the reader, set in FP_VIRTUAL_IMAGE; the
// variable is removed again at the end.
class VirtualReaderSocket {
public:
    VirtualReaderSocket() {
        static int counter = 0;
        path_ = "/tmp/fcc-vimg-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sock";
        ::setenv("FP_VIRTUAL_IMAGE", path_.c_str(), 1);
    }
    ~VirtualReaderSocket() {
        ::unsetenv("FP_VIRTUAL_IMAGE");
        ::unlink(path_.c_str());
    }
    VirtualReaderSocket(const VirtualReaderSocket &) = delete;
    VirtualReaderSocket &operator=(const VirtualReaderSocket &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

class VirtualImageFeeder {
public:
    // Connects to path (waiting up to 5 s for the reader to listen) and, after
    // delay, sends the image; the connection stays open until destruction.
    VirtualImageFeeder(const std::string &path, int32_t width, int32_t height, std::vector<uint8_t> pixels,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(50))
        : thread_([this, path, width, height, pixels = std::move(pixels), delay] {
              run(path, width, height, pixels, delay);
          }) {}
    ~VirtualImageFeeder() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    VirtualImageFeeder(const VirtualImageFeeder &) = delete;
    VirtualImageFeeder &operator=(const VirtualImageFeeder &) = delete;

    bool sent() const { return sent_; }

private:
    void run(const std::string &path, int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
             std::chrono::milliseconds delay) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
                break;
            }
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd_ < 0) {
            return;
        }
        std::this_thread::sleep_for(delay);
        const int32_t size[2]{width, height};
        sent_ = writeAll(size, sizeof(size)) && writeAll(pixels.data(), pixels.size());
    }

    bool writeAll(const void *data, size_t length) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        while (length > 0) {
            const ssize_t written = ::write(fd_, bytes, length);
            if (written <= 0) {
                return false;
            }
            bytes += written;
            length -= static_cast<size_t>(written);
        }
        return true;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> sent_{false};
    int fd_ = -1;
    std::thread thread_;
};

} // namespace test_support
