#include "common/cli/working_memory.h"

#if !defined(_WIN32)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include "common/cli/utf8_path.h"

namespace fcc::cli {
namespace {

// An extraction keeps about six bytes per image byte on the heap at its peak
// (the image, its padded working rasters and the skeleton's labels).
constexpr std::size_t kBytesPerImageByte = 6;
constexpr std::size_t kBase = std::size_t{256} << 10;
constexpr std::size_t kMost = std::size_t{24} << 20;
// The largest allocation glibc lets the heap serve instead of a mapping.
constexpr int kHeapServesUpTo = 32 << 20;

}  // namespace

void prefaultHeap(std::size_t bytes) {
#if defined(_WIN32)
    // Windows' heap keeps freed blocks for the next step as it is; nothing to
    // tune.
    (void)bytes;
    (void)kHeapServesUpTo;
#else
    if (bytes == 0) return;
    // Large buffers from the heap instead of one mapping each (freed ones are
    // reused by the next step rather than unmapped), and no trimming.
    mallopt(M_MMAP_THRESHOLD, kHeapServesUpTo);
    mallopt(M_TRIM_THRESHOLD, kHeapServesUpTo * 2);
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
    std::free(block);
#endif
}

void prefaultHeapForImage(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathFromUtf8(path), ec);
    if (ec || size > kMost / kBytesPerImageByte) return;
    prefaultHeap(kBase + static_cast<std::size_t>(size) * kBytesPerImageByte);
}

}  // namespace fcc::cli
