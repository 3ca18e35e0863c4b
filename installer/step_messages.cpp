#include "step_messages.h"

#include "file_system.h"
#include "fs_reasons.h"
#include "step_report.h"

#include <QStringList>

#include <algorithm>

namespace taltrove::installer {

QString shortPath(const QString &path, int limit)
{
    if (path.size() <= limit)
        return path;
    qsizetype head = (limit - 1) / 2;
    qsizetype tail = limit - 1 - head;
    // Never cut a character that takes two code units in half.
    if (path[head - 1].isHighSurrogate())
        --head;
    if (path[path.size() - tail].isLowSurrogate())
        --tail;
    return path.left(head) + QChar(0x2026) + path.right(tail);
}

QString shortPaths(const QString &reason, int limit)
{
    // A reason quotes at most one path, and its own words hold no quote: so
    // on each line the path runs from the first quote to the last, whatever
    // quotes or ill-formed characters its name holds. The one reason with
    // a second path has it after a joint of its own.
    const auto shortened = [limit](QString line) {
        const qsizetype open = line.indexOf(u'"');
        const qsizetype close = line.lastIndexOf(u'"');
        if (open >= 0 && close > open)
            line = line.left(open + 1) + shortPath(line.mid(open + 1, close - open - 1), limit) + line.mid(close);
        return line;
    };
    const QString joint = reasons::messengerMayBeInJoint();
    QStringList lines = reason.split(u'\n');
    for (QString &line : lines) {
        const qsizetype at = line.lastIndexOf(joint + u'"');
        line = at < 0 ? shortened(line) : shortened(line.left(at)) + joint + shortened(line.mid(at + joint.size()));
    }
    return lines.join(u'\n');
}

static QString sourceRefusalMessage(const StepResults &steps, const QString &what, const QString &advice)
{
    const auto refused =
        std::find_if(steps.begin(), steps.end(), [](const StepResult &step) { return step.sourceRefused; });
    if (refused == steps.end())
        return {};
    return what + QStringLiteral(", because a chosen file cannot be used:\n\n")
        + shortPaths(escapedForLine(refused->reason)) + QStringLiteral("\n\n") + advice;
}

// A run that the helper with administrator rights did not finish: each
// step, done or not. Every file is whole either way: each one is replaced
// in one move or not at all.
static QString helperStopMessage(const StepResults &steps, const QString &what, const QString &advice)
{
    if (std::none_of(steps.begin(), steps.end(), [](const StepResult &step) { return step.helperStopped; }))
        return {};
    QStringList lines;
    for (const StepResult &step : steps)
        lines << shortPath(stepLine(step));
    return QStringLiteral("The helper that had administrator rights stopped before %1 was finished:\n\n").arg(what)
        + lines.join(u'\n')
        + QStringLiteral("\n\nEvery file is whole, either as it was or as it was replaced. ") + advice;
}

QString backupRefusalMessage(const StepResults &backup, const Sources &sources, const QString &directory)
{
    if (const QString stopped = helperStopMessage(
            backup, QStringLiteral("the backup"),
            QStringLiteral("Nothing has been installed. Press Next to try again: Windows will ask for "
                           "administrator rights again."));
        !stopped.isEmpty())
        return stopped;
    // The chosen file's fault is not the Backup folder's: nothing was made,
    // and unticking "Create Backup" would not help.
    if (const QString refused = sourceRefusalMessage(
            backup, QStringLiteral("Nothing has been saved or installed"),
            QStringLiteral("Choose another file, or a good copy of the archive, and press Next again."));
        !refused.isEmpty())
        return refused;
    QString folderFailure;
    QStringList failures;
    for (const StepResult &step : backup) {
        if (step.outcome != StepOutcome::Failed)
            continue;
        if (step.kind == StepKind::BackupFolder) {
            folderFailure = step.reason;
            continue;
        }
        if (sources[step.item].isEmpty())
            continue; // not about to be replaced, so at no risk
        // The step names the copy it could not make; the user knows the
        // messenger's file. The Backup folder's own failure is told once.
        // Names are shown as a step's line shows them, so that a newline
        // in one cannot add lines to the message.
        const QString target = shortPath(escapedForLine(displayPath(targetPath(directory, step.item))));
        failures << (step.reason == folderFailure ? target
                                                  : target + u'\n' + shortPaths(escapedForLine(step.reason)));
    }
    const QString cause = folderFailure.isEmpty()
        ? QString()
        : QStringLiteral("The Backup folder could not be used:\n") + shortPaths(escapedForLine(folderFailure))
            + QStringLiteral("\n\n");
    return cause
        + QStringLiteral("These files would be replaced, but they could not be saved in the "
                         "Backup folder first, so nothing has been installed:\n\n")
        + failures.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n\nPut right what is named above and press Next again, or untick "
                         "\"Create Backup\" to install without saving them.");
}

QString accessRefusalMessage(WriteAccess access, const QString &directory, bool commandLine)
{
    const QString folder = escapedForLine(displayPath(directory));
    const QString quotedFolder = u'"' + (commandLine ? folder : shortPath(folder)) + u'"';
    if (access == WriteAccess::NeedsAdministrator) {
        if (commandLine) {
            return QStringLiteral("Only administrators may change files in %1: run this from a command prompt "
                                  "opened with \"Run as administrator\"")
                .arg(quotedFolder);
        }
        return QStringLiteral("Only administrators may change files in %1, and Taltrove runs without "
                              "their rights, so nothing was changed.\n\nStart Taltrove with \"Run as "
                              "administrator\" to install there, or choose another folder on the Directory page.")
            .arg(quotedFolder);
    }
    // Denied: the folder's permissions, which no prompt here changes.
    if (commandLine) {
        return QStringLiteral("You may not change files in %1: its permissions do not let this user write in "
                              "it. Nothing was changed; run this as a user who may, or ask the folder's owner "
                              "for write permission.")
            .arg(quotedFolder);
    }
    return QStringLiteral("You may not change files in %1: its permissions do not let this user write in it, "
                          "so nothing was changed.\n\nAsk the folder's owner for write permission, or choose "
                          "another folder on the Directory page.")
        .arg(quotedFolder);
}

InstallTally tally(const StepResults &install)
{
    InstallTally counts;
    for (const StepResult &step : install) {
        if (step.outcome == StepOutcome::Done)
            ++counts.copied;
        else if (step.outcome == StepOutcome::Failed)
            ++counts.failed;
    }
    return counts;
}

QString installFailureMessage(const StepResults &install)
{
    if (const QString stopped = helperStopMessage(
            install, QStringLiteral("the install"),
            QStringLiteral("Press Next to try again: Windows will ask for administrator rights again."));
        !stopped.isEmpty())
        return stopped;
    if (const QString refused = sourceRefusalMessage(
            install, QStringLiteral("Nothing has been installed"),
            QStringLiteral("Press Back to choose another file, or a good copy of the archive."));
        !refused.isEmpty())
        return refused;
    QStringList failures;
    for (const StepResult &step : install) {
        if (step.outcome == StepOutcome::Failed) {
            failures << QStringLiteral("%1\n%2\n%3")
                            .arg(skinItems()[step.item].label, shortPath(escapedForLine(step.path)),
                                 shortPaths(escapedForLine(step.reason)));
        }
    }
    if (failures.isEmpty())
        return {};
    const QString intro = tally(install).copied == 0
        ? QStringLiteral("None of the chosen files could be installed:")
        : QStringLiteral("Some of the chosen files could not be installed:");
    return intro + QStringLiteral("\n\n") + failures.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n\nEach of these files was left as it was. Press Next to try again.");
}

} // namespace taltrove::installer
