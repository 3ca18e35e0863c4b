#pragma once

#include "command_line.h"

#include <cstdio>

namespace taltrove::cli {

// Runs an Install or Restore request through the installer, as the wizard
// does but without windows: one line per step on `out`, each failure on
// `err`. Returns 0 when every step asked for worked, 1 when one failed.
int runUnattended(const Request &request, std::FILE *out, std::FILE *err);

} // namespace taltrove::cli
