// Test helper: plays the finger for libfprint's virtual image reader. The
// reader listens on the socket named by FP_VIRTUAL_IMAGE once it is opened;
// the feeder connects from a thread of its own and sends images and commands.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "test_images.h" // fingerLike

namespace test_support {



// A socket of its own for one of libfprint's virtual readers, in a fresh
// temporary folder, named in the reader's environment variable:
// FP_VIRTUAL_IMAGE (a reader that delivers images) or FP_VIRTUAL_DEVICE (one
// that only compares fingers on the device). The variable and the folder are
// removed again at the end.
class VirtualReaderSocket {
public:
    explicit VirtualReaderSocket(const char *variable = "FP_VIRTUAL_IMAGE") : variable_(variable) {
        // A socket path must fit a sockaddr_un: a long TMPDIR gives way to /tmp.
        std::string base = std::filesystem::temp_directory_path().string();
        if (base.size() > 60) {
            base = "/tmp";
        }
        std::string pattern = base + "/fcc-reader-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
        }
        path_ = folder_ + "/reader.sock";
        ::setenv(variable_.c_str(), path_.c_str(), 1);
    }
    ~VirtualReaderSocket() {
        ::unsetenv(variable_.c_str());
        std::error_code ignored;
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    VirtualReaderSocket(const VirtualReaderSocket &) = delete;
    VirtualReaderSocket &operator=(const VirtualReaderSocket &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string variable_;
    std::string folder_;
    std::string path_;
};

// What the feeder sends, after a pause: an image or a command of the virtual
// image reader's wire format (native-endian 32-bit integers).
struct FeederPacket {
    std::chrono::milliseconds pause;
    std::vector<uint8_t> bytes;
};

// Bytes are copied into buffers of their final size: GCC 12 at -O3 warns
// falsely (-Wstringop-overflow, -Warray-bounds) about vector insertions here.
inline std::vector<uint8_t> int32Bytes(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(int32_t));
    std::size_t at = 0;
    for (const int32_t value : values) {
        std::memcpy(bytes.data() + at, &value, sizeof(value));
        at += sizeof(value);
    }
    return bytes;
}

inline FeederPacket imagePacket(int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                                std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
    FeederPacket packet{pause, int32Bytes({width, height})};
    const std::size_t header = packet.bytes.size();
    packet.bytes.resize(header + pixels.size());
    std::copy(pixels.begin(), pixels.end(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(header));
    return packet;
}

// The reader asks for another try; code is libfprint's retry reason
// (0 general, 1 too short, 2 centre the finger, 3 remove the finger).
inline FeederPacket retryPacket(int32_t code, std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
    return FeederPacket{pause, int32Bytes({-1, code})};
}

class VirtualImageFeeder {
public:
    // Connects to path (waiting up to 5 s for the reader to listen) and sends
    // the packets, each after its pause; the connection stays open until
    // destruction.
    VirtualImageFeeder(const std::string &path, std::vector<FeederPacket> packets)
        : thread_([this, path, packets = std::move(packets)] { run(path, packets); }) {}
    // One image after delay.
    VirtualImageFeeder(const std::string &path, int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(50))
        : VirtualImageFeeder(path, {imagePacket(width, height, pixels, delay)}) {}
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
    void run(const std::string &path, const std::vector<FeederPacket> &packets) {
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
        bool written = true;
        for (const FeederPacket &packet : packets) {
            std::this_thread::sleep_for(packet.pause);
            written = written && !stop_ && writeAll(packet.bytes.data(), packet.bytes.size());
        }
        sent_ = written;
    }

    bool writeAll(const void *data, size_t length) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        while (length > 0) {
            const ssize_t written = ::send(fd_, bytes, length, MSG_NOSIGNAL);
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
