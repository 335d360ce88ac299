// The few things the programs need from the operating system that POSIX and
// Windows spell differently.
#pragma once

#include <string>
#include <vector>

namespace fcc::cli {

// Whether standard error goes to a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Sets an environment variable of this process, for the libraries it calls.
void setEnvironment(const char* name, const char* value);

// The program's arguments as UTF-8 text. On Windows the narrow argv is in
// the ANSI code page, which cannot hold every file name: they are read again
// from the wide command line, and while this object lives the console shows
// UTF-8 output. Elsewhere argv as it is.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    ~Utf8Arguments();
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;  // argv-style, ending with a null pointer
    unsigned int consoleOutputCodePage_ = 0;
};

}  // namespace fcc::cli
