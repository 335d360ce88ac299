/*
 * Writes trace lines and assertion failures to stderr as "file(line): text", flushing each one at
 * once; a failed assertion then aborts the program.
 */
#include "dialogs/diagnostics.h"

#include <cstdio>
#include <cstdlib>

void AfxTrace(const char* file, int line, const char* text) {
  std::fprintf(stderr, "%s(%d): %s\n", file, line, text);
  std::fflush(stderr);
}

void AfxAssertFailed(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "%s(%d): assertion failed: %s\n", file, line, expression);
  std::fflush(stderr);
  std::abort();
}
