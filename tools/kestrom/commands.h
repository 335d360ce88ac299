// The `kestrom` subcommands.
#pragma once

#include <span>

#include "common/cli/command_line.h"

namespace fcc::kestromtool {

// kestrom check: the card check of a card scan and a live image.
int runCheck(const cli::Arguments& args);
// kestrom scan: one scan into finger.bmp and finger.raw.
int runScan(const cli::Arguments& args);
// kestrom serve: replaces this process with kestrom-agent, given the same arguments.
int runServe(std::span<char* const> args);

}  // namespace fcc::kestromtool
