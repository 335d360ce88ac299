// FileReplacement on Windows: temporary files made through the wide API
// (names are UTF-8 in the program), flushed, then moved over their targets.
#include <windows.h>

#include <algorithm>
#include <string>

#include "file_replacement.h"

namespace {

// The first call measures and the second converts; empty text returns early because a zero length
// would read as failure.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Creates a new file named path plus a suffix no file has yet; the name
// taken goes to temporary.
HANDLE createTemporary(const std::string& path, std::string& temporary) {
  // Only a name clash leads to another attempt, at most 100; any other error returns at once.
  for (uint32_t attempt = 0; attempt < 100; ++attempt) {
    temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt);
    // CREATE_NEW fails if the name exists, and share mode 0 keeps others out while it is being
    // written.
    HANDLE file = CreateFileW(widen(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool writeAll(HANDLE file, std::span<const uint8_t> content) {
  size_t done = 0;
  while (done < content.size()) {
    // WriteFile takes a DWORD count, so content is written in chunks of at most 1 GiB: 3 GiB takes
    // three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

FileReplacement::~FileReplacement() {
  for (const Staged& staged : m_staged) DeleteFileW(widen(staged.temporary).c_str());
}

bool FileReplacement::Stage(const std::string& path, std::span<const uint8_t> content) {
  std::string temporary;
  HANDLE file = createTemporary(path, temporary);
  if (file == INVALID_HANDLE_VALUE) {
    m_failed = true;
    return false;
  }
  // Flushing before the move makes sure the content is on disk before it replaces the target.
  bool ok = writeAll(file, content) && FlushFileBuffers(file);
  // CloseHandle runs even after a failure, so the handle is always released.
  ok = CloseHandle(file) && ok;
  if (!ok) {
    DeleteFileW(widen(temporary).c_str());
    m_failed = true;
    return false;
  }
  m_staged.push_back(Staged{path, std::move(temporary)});
  return true;
}

bool FileReplacement::Commit() {
  if (m_failed || m_staged.empty()) return false;
  bool ok = true;
  std::vector<Staged> remaining;
  for (Staged& staged : m_staged) {
    // REPLACE_EXISTING overwrites the target, and WRITE_THROUGH returns only once the move is
    // flushed.
    if (ok && MoveFileExW(widen(staged.temporary).c_str(), widen(staged.target).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      continue;
    }
    ok = false;
    // Moves that were not done keep their temporaries listed, so the destructor deletes them.
    remaining.push_back(std::move(staged));
  }
  m_staged = std::move(remaining);
  return ok;
}
