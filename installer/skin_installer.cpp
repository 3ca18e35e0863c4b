#include "skin_installer.h"

#include "file_system.h"

namespace taltrove::installer {

StepResults BackupCurrentSkin(const QString &directory)
{
    StepResults results;

    const QString folder = backupFolderPath(directory);
    const FsResult made = makeDirectory(folder);
    if (made.ok)
        results.append({-1, folder, StepOutcome::Done, {}});
    else if (made.error == FsError::AlreadyExists)
        results.append({-1, folder, StepOutcome::NothingToDo, made.reason});
    else
        results.append({-1, folder, StepOutcome::Failed, made.reason});

    // Carry on even when the folder could not be made: each copy then
    // reports its own failure, which tells the user more than a skip would.
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString backup = backupPath(directory, i);
        const FsResult copied = copyFile(targetPath(directory, i), backup);
        if (copied.ok)
            results.append({i, backup, StepOutcome::Done, {}});
        else if (copied.error == FsError::SourceMissing)
            results.append({i, backup, StepOutcome::NothingToDo,
                            QStringLiteral("Nothing to save: ") + copied.reason});
        else
            results.append({i, backup, StepOutcome::Failed, copied.reason});
    }
    return results;
}

StepResults InstallSkin(const QString &directory, const std::array<QString, SkinItemCount> &sources,
                        const ProgressCallback &progress)
{
    StepResults results;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString target = targetPath(directory, i);
        if (sources[i].isEmpty()) {
            results.append({i, target, StepOutcome::NothingToDo,
                            QStringLiteral("No file was chosen, so the messenger's file is kept")});
        } else {
            const FsResult copied = copyFile(sources[i], target);
            results.append({i, target, copied.ok ? StepOutcome::Done : StepOutcome::Failed,
                            copied.reason});
        }
        if (progress)
            progress(25 * (i + 1));
    }
    return results;
}

} // namespace taltrove::installer
