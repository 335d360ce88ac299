// The few things the programs need from the operating system that POSIX and
// Windows spell differently.
#pragma once

namespace fcc::cli {

// Whether standard error goes to a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Sets an environment variable of this process, for the libraries it calls.
void setEnvironment(const char* name, const char* value);

}  // namespace fcc::cli
