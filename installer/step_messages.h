#pragma once

#include "skin_installer.h"

#include <QString>

namespace taltrove::installer {

// The wizard's words for a backup or an install that did not go as asked.
// They must fit on the screen whatever the paths, so that the message box
// keeps its OK button in view: every path longer than a line loses its
// middle to an ellipsis.

// Why the install is held back after this backup, naming each file that is
// about to be replaced but could not be saved, and the Backup folder's own
// failure once, above them.
QString backupRefusalMessage(const StepResults &backup, const Sources &sources, const QString &directory);

// How many chosen files an install copied, and how many it could not.
struct InstallTally {
    int copied = 0;
    int failed = 0;
};
InstallTally tally(const StepResults &install);

// Each file an install could not copy, with its path and the reason; empty
// when none failed.
QString installFailureMessage(const StepResults &install);

// Why nothing was written into `directory`, for a writeAccess() that is
// not Allowed: the wizard's words, or (`commandLine`) those for a prompt.
QString accessRefusalMessage(WriteAccess access, const QString &directory, bool commandLine);

// A path, or the path a reason quotes (from the first quote on a line to
// the last), shortened to `limit` characters.
QString shortPath(const QString &path, int limit = 72);
QString shortPaths(const QString &reason, int limit = 72);

} // namespace taltrove::installer
