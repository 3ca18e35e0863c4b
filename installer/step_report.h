#pragma once

#include "skin_installer.h"

#include <QString>

namespace taltrove::installer {

// What became of one step, as one line: "lvback.gif: replaced",
// "online.wav: kept (no file given)", "type.wav: saved to Backup". Named by
// the messenger's file (or "Backup" for the folder), so the four lines of a
// run read alike whatever folder they went to. Control characters in a
// name show as \n, \t, \xNN: a step is always one line.
QString stepLine(const StepResult &step);

// A failed step, with the path it was writing and the reason the system
// gave: "cannot replace C:\Messenger\lvback.gif: <reason>", escaped as
// above. Empty for a step that did not fail.
QString failureLine(const StepResult &step);

} // namespace taltrove::installer
