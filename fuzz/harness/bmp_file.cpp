// Convert24BmpToRaw on arbitrary file bytes. The target buffer is exactly as
// large as a careful host would make it from the file's header, so any write
// beyond the image is caught; a file the bridge must refuse leaves the
// target unchanged.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "kestrom.h"

namespace fcc::fuzz {

namespace {

constexpr std::string_view kTarget = "Convert24BmpToRaw";
constexpr uint8_t kUntouched = 0xA5;
constexpr int64_t kMaxTargetBytes = int64_t{16} << 20;

// One scratch file per process, in memory-backed storage where there is
// some; removed when the process ends.
class ScratchFile {
public:
    ScratchFile() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path dir = "/dev/shm";
        if (!fs::is_directory(dir, error) || access(dir.c_str(), W_OK) != 0) {
            dir = fs::temp_directory_path();
        }
        path_ = (dir / ("fcc-fuzz-bmp-" + std::to_string(getpid()) + ".bmp")).string();
    }
    ~ScratchFile() {
        std::error_code error;
        std::filesystem::remove(path_, error);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& write(Input bytes) const {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            contractBroken(kTarget, "cannot write the scratch file");
        }
        return path_;
    }

private:
    std::string path_;
};

int32_t fieldAt(Input bytes, std::size_t offset) {
    InputReader reader(offset + 4 <= bytes.size() ? bytes.subspan(offset) : Input{});
    return reader.i32();
}

}  // namespace

void fuzzBmpFile(Input input) {
    static const ScratchFile scratch;
    const std::string& path = scratch.write(input);

    // Width and height as the information header states them.
    // Sides beyond kMaxSide are clamped: such a file cannot be read anyway.
    constexpr int64_t kMaxSide = int64_t{1} << 24;
    const int64_t width = std::clamp<int64_t>(fieldAt(input, 18), 0, kMaxSide);
    const int64_t storedHeight = fieldAt(input, 22);
    const int64_t height = std::min(storedHeight < 0 ? -storedHeight : storedHeight, kMaxSide);
    const int64_t bytes = 3 * width * height;
    // A file whose image could not fit in the input cannot be read completely.
    const bool mayBeRead = bytes > 0 && bytes <= kMaxTargetBytes;
    std::vector<uint8_t> target(mayBeRead ? static_cast<std::size_t>(bytes) : 16, kUntouched);
    Convert24BmpToRaw(path.c_str(), target.data());
    if (!mayBeRead && std::any_of(target.begin(), target.end(),
                                  [](uint8_t b) { return b != kUntouched; })) {
        contractBroken(kTarget, "a file without a readable image changed the target");
    }
    Convert24BmpToRaw(path.c_str(), nullptr);
    Convert24BmpToRaw(nullptr, target.data());
}

}  // namespace fcc::fuzz
