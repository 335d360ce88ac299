// File names as the programs take and print them: UTF-8 text. On Windows
// libstdc++ turns a narrow std::string into a path byte by byte, which
// garbles every name outside ASCII (a Korean folder name, say); going
// through char8_t gives the wide name that the file API opens. On every
// other system these are plain conversions.
#pragma once

#include <filesystem>
#include <string>

namespace fcc::cli {

inline std::filesystem::path pathFromUtf8(const std::string& text) {
#if defined(_WIN32)
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
    return std::filesystem::path(text);
#endif
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
#if defined(_WIN32)
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

}  // namespace fcc::cli
