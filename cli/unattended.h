#pragma once

#include "command_line.h"

#include <cstdio>

namespace taltrove::cli {

// Runs an Install or Restore request through the installer, as the wizard
// does but without windows: one line per step on `out`, each failure on
// `err`. Returns 0 when every step asked for worked, 1 when one failed or
// a line could not be written to `out` (the work is done all the same,
// and `err` says what became of it).
int runUnattended(const Request &request, std::FILE *out, std::FILE *err);

// Writes `line` and a newline, flushed; returns 0, or the error that
// stopped it.
int writeLine(std::FILE *stream, const QString &line);

// What became of standard output, given the error that stopped a line:
// "standard output is closed" or "standard output could not be written
// (<reason>)".
QString outputLost(int error);

} // namespace taltrove::cli
