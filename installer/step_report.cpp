/*
 * Turns one StepResult into the text a report shows for it: stepLine gives every step a "subject:
 * outcome" line, and failureLine adds the path and system reason for a failed one. Both read the
 * step's kind, outcome and flags, and pick their words through the per-kind tables in the
 * anonymous namespace. Only the finished text passes through escapedForLine, so each result stays
 * on one line.
 */
#include "step_report.h"

#include "fs_reasons.h"

namespace taltrove::installer {

namespace {

// The folder step has no chosen file to name, so it is called "Backup"; every other kind is named
// by its item's file name.
QString subject(const StepResult &step)
{
    return step.kind == StepKind::BackupFolder ? QStringLiteral("Backup") : fileName(step.item);
}

QString doneText(StepKind kind)
{
    switch (kind) {
    case StepKind::BackupFolder:
        return QStringLiteral("folder made");
    case StepKind::Backup:
        return QStringLiteral("saved to Backup");
    case StepKind::Install:
        return QStringLiteral("replaced");
    case StepKind::Restore:
        return QStringLiteral("restored from Backup");
    }
    // Reached only for a value outside the four kinds, which gives empty words rather than none.
    return {};
}

QString failedText(StepKind kind)
{
    switch (kind) {
    case StepKind::BackupFolder:
        return QStringLiteral("folder could not be made");
    case StepKind::Backup:
        return QStringLiteral("could not be saved to Backup");
    case StepKind::Install:
        return QStringLiteral("could not be replaced");
    case StepKind::Restore:
        return QStringLiteral("could not be restored");
    }
    return {};
}

QString failedVerb(StepKind kind)
{
    switch (kind) {
    case StepKind::BackupFolder:
        return QStringLiteral("cannot make");
    case StepKind::Backup:
        return QStringLiteral("cannot save");
    case StepKind::Install:
        return QStringLiteral("cannot replace");
    case StepKind::Restore:
        return QStringLiteral("cannot restore");
    }
    return {};
}

// "Backup/Original" or "Backup\Original": with the separator the step's
// path is shown with.
QString originalFolderText(const StepResult &step)
{
    // A path with no forward slash, an empty one included, gets a backslash: "C:\Messenger\a.gif"
    // gives "Backup\Original".
    const QChar separator = step.path.contains(u'/') ? u'/' : u'\\';
    return QStringLiteral("Backup") + separator + QStringLiteral("Original");
}

} // namespace

QString stepLine(const StepResult &step)
{
    QString text;
    switch (step.outcome) {
    case StepOutcome::Done:
        text = step.alreadyInPlace ? QStringLiteral("unchanged (already this file)") : doneText(step.kind);
        // The original flag changes only a Backup, which keeps its words and gains a note, and a
        // Restore, whose words it replaces. Other kinds ignore it.
        if (step.original && step.kind == StepKind::Backup)
            text += QStringLiteral(" (the earlier copy kept in %1)").arg(originalFolderText(step));
        else if (step.original && step.kind == StepKind::Restore)
            text = QStringLiteral("restored from ") + originalFolderText(step);
        break;
    case StepOutcome::Failed:
        // Nothing was tried: the chosen file is at fault, not this step.
        text = step.sourceRefused   ? QStringLiteral("not tried, as a chosen file cannot be used")
            : step.helperStopped ? QStringLiteral("not tried, as the helper stopped first")
                                 : failedText(step.kind);
        break;
    case StepOutcome::NothingToDo:
        // An install and a restore leave a file alone for one reason each;
        // a backup for several (nothing there, already the chosen file, a
        // folder already made), which its reason tells.
        if (step.kind == StepKind::Install)
            text = QStringLiteral("kept (no file given)");
        else if (step.kind == StepKind::Restore)
            text = step.noBackupFolder ? QStringLiteral("kept (no Backup folder)")
                                       : QStringLiteral("kept (no copy in Backup)");
        else
            text = reasons::continued(step.reason);
        break;
    }
    return subject(step) + QStringLiteral(": ") + escapedForLine(text);
}

QString failureLine(const StepResult &step)
{
    // Done and NothingToDo steps have no failure to report.
    if (step.outcome != StepOutcome::Failed)
        return {};
    // A refused source names no target path, since the step's own path was never written.
    if (step.sourceRefused)
        return QStringLiteral("cannot use the chosen file: %1").arg(escapedForLine(step.reason));
    // The path and the reason are escaped separately, so a control character in either cannot
    // break the line.
    return QStringLiteral("%1 %2: %3").arg(failedVerb(step.kind), escapedForLine(step.path), escapedForLine(step.reason));
}

} // namespace taltrove::installer
