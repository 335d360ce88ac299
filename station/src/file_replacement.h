// Replacing files without losing the old ones: every new content is written
// to a temporary file in its target's folder, and only when all of them are
// written completely are they renamed over their targets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary files that were not committed.
  ~FileReplacement();

  // Writes content to a temporary file next to path. False when it cannot be
  // written completely; the replacement as a whole then fails.
  bool Stage(const std::string& path, std::span<const uint8_t> content);

  // Renames the staged files over their targets in staging order. False,
  // and no target touched, when any staging failed or nothing was staged;
  // false as well when a rename fails.
  bool Commit();

 private:
  struct Staged {
    std::string target;
    std::string temporary;
  };
  std::vector<Staged> m_staged;
  bool m_failed = false;
};
