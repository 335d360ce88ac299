/*
 * Picks at compile time the Windows CRT call or the POSIX call for each of the two system needs.
 */
#include "cli/platform.h"

#if defined(_WIN32)
#include <io.h>
#include <stdlib.h>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include <cstdio>

namespace fcc::cli {

bool standardErrorIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// Both forms replace any existing value; their return codes are not checked.
void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

}  // namespace fcc::cli
