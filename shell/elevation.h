#pragma once

// Writing with an administrator's rights, and nothing else with them: on
// Windows, when only an administrator may change files in the messenger's
// folder, the pages' backup and install run in a second copy of this
// program that Windows starts elevated (the helper), connected to the
// wizard by a named pipe. The wizard reads the chosen files itself, in the
// user's own right, and sends their bytes; the helper writes them with the
// installer's own steps and sends back each step's result as it happens.
// The helper lives as long as the wizard stays on its writing pages, so one
// consent covers the backup and the install. Elsewhere no helper is ever
// started and everything is written here.

#include "skin_installer.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace taltrove::shell {

// Whether this build can start the helper at all (Windows only).
bool elevationAvailable();

// Makes sure a helper with administrator rights runs for `directory`,
// asking Windows for them unless one does already. When there is none (the
// user declined, or it could not start), says why in a message box over
// `page` and answers false: nothing was changed.
bool startElevatedHelper(QWidget *page, const QString &directory);

// Ends the helper, if one runs: the next writing asks again.
void endElevatedHelper();

// The pages' backup and install: through the helper when one runs for
// `directory`, else in this process. A helper that stops part-way leaves
// the steps it did not report failed, each marked helperStopped.
installer::StepResults backUpSkin(const QString &directory, const installer::Sources &sources);
installer::StepResults installSkin(const QString &directory, const installer::Sources &sources,
                                   const installer::ProgressCallback &progress, const installer::StepResults &seen);

// When the command line asks for the helper (an argument no user is given,
// paired with the pipe's name and the wizard's process id), runs it and
// gives its exit status; otherwise nothing, and the command line goes on
// as usual.
std::optional<int> runElevatedHelper(int argc, char *argv[]);

// The message when Windows did not give administrator rights.
QString declinedMessage(const QString &directory);

// Test seams. The launcher starts the helper in place of the system's
// elevation (ShellExecuteExW with "runas"): given the program and its
// parameters, it gives the new process's handle, or false and the system
// error (ERROR_CANCELLED: the user declined). The program is the one that
// runs the helper: this program's own when empty.
struct HelperLaunch {
    QString program;
    QString parameters;
};
using HelperLauncher = std::function<bool(const HelperLaunch &launch, void **process, unsigned long *error)>;
void setHelperLauncher(HelperLauncher launcher);
void setHelperProgram(const QString &program);
// The system's own launch, owned by `page`'s window: a seam may start the
// helper this way after looking on (Windows only).
bool launchWithRunas(QWidget *page, const HelperLaunch &launch, void **process, unsigned long *error);

} // namespace taltrove::shell
