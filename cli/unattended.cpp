#include "unattended.h"

#include "skin_installer.h"
#include "step_report.h"

#include <QString>

#include <algorithm>

namespace taltrove::cli {

namespace {

using installer::StepOutcome;
using installer::StepResults;

void writeLine(std::FILE *stream, const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// With --skin the lines say which file each item got, since the user did
// not name them all: "lvback.gif: replaced (from /skins/blue/Sky.GIF)".
QString skinLine(const installer::StepResult &step, const Request &request)
{
    const QString &source = request.sources[step.item];
    if (!source.isEmpty())
        return installer::stepLine(step) + QStringLiteral(" (from %1)").arg(source);
    if (!request.sourceGiven[step.item])
        return installer::fileName(step.item) + QStringLiteral(": kept (none found in the skin folder)");
    return installer::stepLine(step);
}

// Reports every step; true when none failed.
bool report(const StepResults &results, std::FILE *out, std::FILE *err, const Request *skin = nullptr)
{
    bool allWorked = true;
    for (const installer::StepResult &step : results) {
        writeLine(out, skin ? skinLine(step, *skin) : installer::stepLine(step));
        if (step.outcome == StepOutcome::Failed) {
            writeLine(err, QStringLiteral("taltrove: ") + installer::failureLine(step));
            allWorked = false;
        }
    }
    return allWorked;
}

} // namespace

int runUnattended(const Request &request, std::FILE *out, std::FILE *err)
{
    if (request.action == Request::Action::Restore)
        return report(installer::RestoreSkin(request.directory), out, err) ? 0 : 1;

    bool allWorked = true;
    if (request.backup) {
        const StepResults backup = installer::BackupCurrentSkin(request.directory, request.sources);
        allWorked = report(backup, out, err);
        // Installing over a file whose backup failed would destroy the only
        // copy of the user's original.
        if (!installer::backupAllowsInstall(backup, request.sources)) {
            writeLine(err, QStringLiteral("taltrove: nothing was installed, because a file it would "
                                          "replace could not be saved in the Backup folder"));
            return 1;
        }
    }
    const bool installed = report(installer::InstallSkin(request.directory, request.sources, {}), out, err,
                                  request.skin ? &request : nullptr);
    return allWorked && installed ? 0 : 1;
}

} // namespace taltrove::cli
