/*
 * Finds the operator page's folder from the program's path and reads the page's three files into
 * memory, each keyed by the URL path that serves it and paired with its Content-Type.
 */
#include "web_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fcc::agent {

std::filesystem::path webFolder(const std::filesystem::path& exe) {
    // Two levels up from the executable: /opt/fcc/bin/kestrom-agent gives
    // /opt/fcc/share/fingerprint-card-check/web.
    return exe.parent_path().parent_path() / "share" / "fingerprint-card-check" / "web";
}

WebFiles loadWebFiles(const std::filesystem::path& folder) {
    struct Entry {
        const char* url;
        const char* file;
        const char* type;
    };
    static constexpr Entry kFiles[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/app.css", "app.css", "text/css; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    };
    WebFiles files;
    for (const Entry& entry : kFiles) {
        std::ifstream in(folder / entry.file, std::ios::binary);
        // Any file that cannot be opened stops the whole load.
        if (!in) throw std::runtime_error("the operator page's file " + (folder / entry.file).string() + " is missing");
        files[entry.url] = WebFile{entry.type, std::string(std::istreambuf_iterator<char>(in), {})};
    }
    return files;
}

}  // namespace fcc::agent
