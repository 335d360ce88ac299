/*
 * Implements FileReplacement with POSIX calls. Stage makes a unique temporary next to the target,
 * gives it umask-based permissions, writes it completely, syncs and closes it. Any failure removes
 * that temporary and marks the whole replacement failed, so Commit then refuses to rename
 * anything. Commit renames in staging order and stops at the first failure. The entries not
 * renamed stay in m_staged, and the destructor unlinks them.
 */
#include "file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// write may accept fewer bytes than asked: 1000 bytes written as 600 then 400 take two calls.
bool writeAll(int fd, std::span<const uint8_t> content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A zero return would loop forever, so it counts as failure.
    if (written == 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

FileReplacement::~FileReplacement() {
  for (const Staged& staged : m_staged) ::unlink(staged.temporary.c_str());
}

bool FileReplacement::Stage(const std::string& path, std::span<const uint8_t> content) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the six X's in place and creates the file with mode 0600.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    m_failed = true;
    return false;
  }
  // The new file gets the permissions a newly created file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With umask 022, 0666 & ~022 gives 0644.
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
  // close runs even after a failed write, so the descriptor is never leaked, and a close error
  // fails the stage too.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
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
    // Once one rename fails, the later entries are not attempted and are kept in remaining as
    // well.
    if (ok && std::rename(staged.temporary.c_str(), staged.target.c_str()) == 0) continue;
    ok = false;
    remaining.push_back(std::move(staged));
  }
  m_staged = std::move(remaining);
  return ok;
}
