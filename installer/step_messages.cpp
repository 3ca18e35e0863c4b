#include "step_messages.h"

#include "file_system.h"

#include <QRegularExpression>
#include <QStringList>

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
    static const QRegularExpression quoted(QStringLiteral("\"([^\"\\n]*)\""));
    QString shortened;
    qsizetype from = 0;
    for (auto it = quoted.globalMatch(reason); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        shortened += reason.mid(from, match.capturedStart() - from);
        shortened += u'"' + shortPath(match.captured(1), limit) + u'"';
        from = match.capturedEnd();
    }
    return shortened + reason.mid(from);
}

QString backupRefusalMessage(const StepResults &backup, const Sources &sources, const QString &directory)
{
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
        const QString target = shortPath(displayPath(targetPath(directory, step.item)));
        failures << (step.reason == folderFailure ? target : target + u'\n' + shortPaths(step.reason));
    }
    const QString cause = folderFailure.isEmpty()
        ? QString()
        : QStringLiteral("The Backup folder could not be used:\n") + shortPaths(folderFailure)
            + QStringLiteral("\n\n");
    return cause
        + QStringLiteral("These files would be replaced, but they could not be saved in the "
                         "Backup folder first, so nothing has been installed:\n\n")
        + failures.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n\nPut right what is named above and press Next again, or untick "
                         "\"Create Backup\" to install without saving them.");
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
    QStringList failures;
    for (const StepResult &step : install) {
        if (step.outcome == StepOutcome::Failed) {
            failures << QStringLiteral("%1\n%2\n%3")
                            .arg(skinItems()[step.item].label, shortPath(step.path), shortPaths(step.reason));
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
