// The operator page's files, read once at start-up from the folder
// installed beside the program.
#pragma once

#include <filesystem>

#include "agent.h"

namespace fcc::agent {

// The page's folder for a program at exe: <exe folder>/../share/fingerprint-card-check/web,
// in the build tree and in the installed tree alike.
std::filesystem::path webFolder(const std::filesystem::path& exe);

// Reads index.html, app.css and app.js; throws std::runtime_error naming a
// missing file.
WebFiles loadWebFiles(const std::filesystem::path& folder);

}  // namespace fcc::agent
