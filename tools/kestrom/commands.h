// The `kestrom` subcommands.
#pragma once

#include "cli/command_line.h"

namespace fcc::kestromtool {

// kestrom check: the card check of a card scan and a live image.
int runCheck(const cli::Arguments& args);
// kestrom scan: one scan into finger.bmp and finger.raw.
int runScan(const cli::Arguments& args);

}  // namespace fcc::kestromtool
