#include "skin_installer.h"

#include "file_system.h"
#include "fs_reasons.h"
#include "skin_source.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace taltrove::installer {

namespace {

// The folder the path rules put the messenger's files in: what the
// directory text becomes once a file name is appended ("" is the root,
// "C:" is the root of C:).
QString messengerFolderText(const QString &directory)
{
    return splitPath(targetPath(directory, 0)).folder;
}

QString backupFolderName()
{
    return splitPath(backupFolderPath(QString())).name;
}

QString originalFolderName()
{
    return splitPath(originalFolderPath(QString())).name;
}

StepResult step(StepKind kind, int item, const QString &path, StepOutcome outcome, const QString &reason = {},
                std::optional<Entry> seen = std::nullopt)
{
    return {kind, item, displayPath(path), outcome, reason, std::move(seen)};
}

// How long a run waits for another copy of the program to finish with the
// same folder before it gives up.
constexpr std::chrono::milliseconds lockWait{2000};

// Takes the messenger folder's lock, then removes what a copy that was
// ended mid-replace left there, in its Backup folder and in Backup\Original.
FsResult lockAndTidy(const Folder &messenger)
{
    const FsResult locked = messenger.lock(lockWait);
    if (!locked.ok)
        return locked;
    messenger.removeLeftovers();
    if (messenger.entry(backupFolderName()).kind == EntryKind::Folder) {
        FsResult opened;
        const Folder backup = messenger.openFolder(backupFolderName(), &opened);
        backup.removeLeftovers();
        if (backup.isOpen() && backup.entry(originalFolderName()).kind == EntryKind::Folder)
            backup.openFolder(originalFolderName(), &opened).removeLeftovers();
    }
    return locked;
}

// The same folder under the other of "Program Files" and "Program Files
// (x86)" on the same drive, for a text with one of them as its first folder.
std::optional<QString> otherProgramFiles(const QString &folder)
{
    if (!hasDriveLetter(folder) || folder.size() < 3 || !isSeparator(folder[2]))
        return std::nullopt;
    qsizetype start = 3;
    while (start < folder.size() && isSeparator(folder[start]))
        ++start;
    qsizetype end = start;
    while (end < folder.size() && !isSeparator(folder[end]))
        ++end;
    const QString name = folder.mid(start, end - start);
    const QString plain = QStringLiteral("Program Files");
    const QString x86 = QStringLiteral("Program Files (x86)");
    QString other;
    if (name.compare(plain, Qt::CaseInsensitive) == 0)
        other = x86;
    else if (name.compare(x86, Qt::CaseInsensitive) == 0)
        other = plain;
    else
        return std::nullopt;
    return folder.left(start) + other + folder.mid(end);
}

// Opens and locks the messenger's folder. A directory text with nothing in
// it names no folder at all: the path rules would turn it into the root
// folder's files, so every step refuses it instead.
Folder openMessenger(const QString &directory, FsResult *result)
{
    if (directory.trimmed().isEmpty()) {
        *result = FsResult::failure(FsError::Other, QStringLiteral("no folder was given for the messenger"));
        return {};
    }
    const QString folderText = messengerFolderText(directory);
    Folder messenger = Folder::open(folderText, result);
    if (result->ok) {
        *result = lockAndTidy(messenger);
    } else if (result->error == FsError::FolderMissing) {
        // A 32-bit messenger on 64-bit Windows is under "Program Files
        // (x86)", while the usual text names "Program Files": say where it
        // may be rather than only that it is not here.
        if (const std::optional<QString> other = otherProgramFiles(folderText)) {
            FsResult found;
            if (Folder::open(*other, &found).isOpen())
                result->reason = reasons::messengerMayBeIn(result->reason, *other);
        }
    }
    return messenger;
}

QString nothingToSave(const QString &why)
{
    return QStringLiteral("Nothing to save: ") + why;
}

// Opens a chosen source. Links along its path are followed, as the user
// chose it, except inside the messenger's folder and its Backup folder,
// where anyone who can write there could have planted a link to a file the
// user may not read: a file there is opened as a name of that folder.
InputFile openChosen(const QString &text, const Folder &messenger, FsResult *result)
{
    if (messenger.isOpen()) {
        const SplitPath split = splitPath(text);
        FsResult opened;
        const Folder where = Folder::open(split.folder, &opened);
        if (opened.ok && !split.name.isEmpty()) {
            if (where.isSameFolder(messenger))
                return messenger.openFile(split.name, result);
            const Entry backupEntry = messenger.entry(backupFolderName());
            const Folder backup = Folder::open(messenger.childText(backupEntry.name), &opened);
            if (opened.ok && where.isSameFolder(backup)) {
                const Folder safe = messenger.openFolder(backupEntry.name, result);
                if (!result->ok)
                    return {};
                return safe.openFile(split.name, result);
            }
            // Backup\Original likewise, reached only through a Backup that
            // is a real folder.
            if (opened.ok) {
                const Entry originalEntry = backup.entry(originalFolderName());
                const Folder original = Folder::open(backup.childText(originalEntry.name), &opened);
                if (opened.ok && where.isSameFolder(original)) {
                    const Folder safeBackup = messenger.openFolder(backupEntry.name, result);
                    const Folder safe =
                        result->ok ? safeBackup.openFolder(originalEntry.name, result) : Folder();
                    if (!result->ok)
                        return {};
                    return safe.openFile(split.name, result);
                }
            }
        }
    }
    return InputFile::open(text, result);
}

// Every chosen source, each opened once (a file inside the messenger's
// folders as openChosen does; an archive's entries read whole and checked).
std::vector<OpenedSource> openAllChosen(const Sources &sources, const Folder &messenger)
{
    return openSources(QStringList(sources.begin(), sources.end()),
                       [&](const QString &text, FsResult *result) { return openChosen(text, messenger, result); });
}

// The first source whose content was refused (damaged, protected, too
// large): then nothing at all is backed up or installed, so that a bad
// skin changes nothing.
const FsResult *refusedSource(const std::vector<OpenedSource> &opened)
{
    for (const OpenedSource &source : opened) {
        if (source.result.error == FsError::SourceRefused)
            return &source.result;
    }
    return nullptr;
}

// Backup\Original, made and opened the first time a copy is to be kept in
// it, so that a backup that replaces no earlier copy leaves no trace.
class OriginalFolder
{
public:
    explicit OriginalFolder(const Folder &backup) : m_backup(backup) {}

    const Folder *open(FsResult *result)
    {
        if (!m_tried) {
            m_tried = true;
            // Made when missing, used when a real folder; a link or a file
            // in its place is refused, as for Backup.
            m_result = m_backup.makeFolder(originalFolderName());
            if (m_result.ok || m_result.error == FsError::AlreadyExists)
                m_folder = m_backup.openFolder(originalFolderName(), &m_result);
        }
        *result = m_result;
        return m_result.ok ? &m_folder : nullptr;
    }

private:
    const Folder &m_backup;
    bool m_tried = false;
    FsResult m_result;
    Folder m_folder;
};

// Before the copy of `name` in Backup is replaced by `input`: when it holds
// something else and Backup\Original has no copy of that name yet, keeps
// it there. *kept tells whether it did. A failure means the copy in Backup
// must not be replaced, or the oldest copy would be lost.
FsResult keepEarlierCopy(const Folder &backup, OriginalFolder &originals, const QString &name,
                         const InputFile &input, bool *kept)
{
    *kept = false;
    // Nothing saved there, or something that is not a saved copy (a link,
    // a folder), which the replace judges.
    if (backup.entry(name).kind != EntryKind::File || backup.hasSameContent(name, input))
        return FsResult::success();
    FsResult result;
    const Folder *original = originals.open(&result);
    if (!original)
        return result;
    result = backup.keep(name, *original);
    if (result.ok)
        *kept = true;
    else if (result.error == FsError::AlreadyExists)
        return FsResult::success(); // the first copy is there already, and stays
    return result;
}

} // namespace

namespace {

// The results of a run, each also told to `onStep` the moment it is known.
class Steps
{
public:
    explicit Steps(const StepCallback &onStep) : m_onStep(onStep) {}
    void append(const StepResult &result)
    {
        m_results.append(result);
        if (m_onStep)
            m_onStep(result);
    }
    StepResults take() { return std::move(m_results); }

private:
    const StepCallback &m_onStep;
    StepResults m_results;
};

// `read`: the chosen sources as another copy of the program read them, one
// per item; when unset they are opened here, once the messenger's folder is.
StepResults backUp(const QString &directory, const Sources &sources, std::optional<std::vector<OpenedSource>> read,
                   const ChosenCopies &chosenCopies, const StepCallback &onStep)
{
    Steps results(onStep);
    const QString folderPath = backupFolderPath(directory);

    FsResult opened;
    const Folder messenger = openMessenger(directory, &opened);
    if (!opened.ok) {
        // A folder that is not there holds nothing to save; one that cannot
        // be looked into might.
        const bool missing = opened.error == FsError::FolderMissing;
        const StepOutcome outcome = missing ? StepOutcome::NothingToDo : StepOutcome::Failed;
        const QString reason = missing ? nothingToSave(opened.reason) : opened.reason;
        results.append(step(StepKind::BackupFolder, -1, folderPath, outcome, reason));
        // Nothing was seen at any name: an install told so only makes new
        // files, so that a folder found only after this backup (a drive
        // that came back) has none of its files replaced unsaved.
        for (int i = 0; i < SkinItemCount; ++i)
            results.append(step(StepKind::Backup, i, backupPath(directory, i), outcome, reason,
                                missing ? std::optional<Entry>(Entry{}) : std::nullopt));
        return results.take();
    }

    // The chosen files, opened once: a source that cannot be read is the
    // install's to report, but one whose content is refused stops it all.
    const std::vector<OpenedSource> chosenOpened = read ? std::move(*read) : openAllChosen(sources, messenger);
    // Nothing is made, not even the Backup folder, and each step says the
    // fault is the source's.
    if (const FsResult *refused = refusedSource(chosenOpened)) {
        const auto refusedStep = [&](StepKind kind, int item, const QString &path) {
            StepResult result = step(kind, item, path, StepOutcome::Failed, refused->reason);
            result.sourceRefused = true;
            return result;
        };
        results.append(refusedStep(StepKind::BackupFolder, -1, folderPath));
        for (int i = 0; i < SkinItemCount; ++i)
            results.append(refusedStep(StepKind::Backup, i, backupPath(directory, i)));
        return results.take();
    }

    // The Backup folder is made when missing and used when it is a real
    // folder; a link or a file in its place is never written through.
    const FsResult made = messenger.makeFolder(backupFolderName());
    FsResult backupOpened = made;
    Folder backup;
    if (made.ok || made.error == FsError::AlreadyExists)
        backup = messenger.openFolder(backupFolderName(), &backupOpened);
    if (!backupOpened.ok)
        results.append(step(StepKind::BackupFolder, -1, folderPath, StepOutcome::Failed, backupOpened.reason));
    else if (made.ok)
        results.append(step(StepKind::BackupFolder, -1, folderPath, StepOutcome::Done));
    else
        results.append(step(StepKind::BackupFolder, -1, folderPath, StepOutcome::NothingToDo, made.reason));

    std::array<const InputFile *, SkinItemCount> chosen{};
    for (int i = 0; i < SkinItemCount; ++i) {
        if (chosenOpened[size_t(i)].result.ok && chosenOpened[size_t(i)].input.isOpen())
            chosen[i] = &chosenOpened[size_t(i)].input;
    }

    OriginalFolder originals(backup);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString copyPath = backupPath(directory, i);
        const QString name = fileName(i);
        const Entry current = messenger.entry(name);
        if (current.kind == EntryKind::Missing) {
            results.append(step(StepKind::Backup, i, copyPath, StepOutcome::NothingToDo,
                                nothingToSave(QStringLiteral("%1 does not exist")
                                                  .arg(quoted(messenger.childText(name)))),
                                current));
            continue;
        }
        if (!current.problem.ok) {
            results.append(step(StepKind::Backup, i, copyPath, StepOutcome::Failed, current.problem.reason));
            continue;
        }
        // The messenger's file itself named as the source is saved like any
        // other: the backup is of the files as they are.
        const bool chosenItself =
            chosen[i] && current.kind == EntryKind::File && messenger.isSameFile(name, *chosen[i]);
        if (chosen[i] && !chosenItself && messenger.hasSameContent(name, *chosen[i])) {
            results.append(step(StepKind::Backup, i, copyPath, StepOutcome::NothingToDo,
                                QStringLiteral("%1 already holds the chosen file, so it is not saved again")
                                    .arg(quoted(messenger.childText(current.name))),
                                current));
            continue;
        }
        if (!backup.isOpen()) {
            results.append(step(StepKind::Backup, i, copyPath, StepOutcome::Failed, backupOpened.reason));
            continue;
        }
        // Content read elsewhere is no file here: the reader said which
        // copies it opened.
        const bool isChosen = chosenCopies[size_t(i)]
            || std::any_of(chosen.begin(), chosen.end(),
                           [&](const auto &input) { return input && backup.isSameFile(name, *input); });
        if (isChosen) {
            results.append(step(StepKind::Backup, i, copyPath, StepOutcome::NothingToDo,
                                QStringLiteral("%1 is one of the chosen files, so it is kept as it is")
                                    .arg(quoted(backup.childText(backup.entry(name).name))),
                                current));
            continue;
        }
        FsResult saved;
        const InputFile input = messenger.openFile(name, &saved);
        bool kept = false;
        if (saved.ok)
            saved = keepEarlierCopy(backup, originals, name, input, &kept);
        if (saved.ok)
            saved = backup.replace(name, input, Folder::Permissions::OfInput);
        StepResult result = step(StepKind::Backup, i, copyPath, saved.ok ? StepOutcome::Done : StepOutcome::Failed,
                                 saved.reason, saved.ok ? std::optional<Entry>(current) : std::nullopt);
        result.original = kept;
        results.append(result);
    }
    return results.take();
}

} // namespace

StepResults BackupCurrentSkin(const QString &directory, const Sources &sources)
{
    return backUp(directory, sources, std::nullopt, {}, {});
}

StepResults BackupCurrentSkin(const QString &directory, const Sources &sources, std::vector<OpenedSource> read,
                              const ChosenCopies &chosenCopies, const StepCallback &onStep)
{
    return backUp(directory, sources, std::move(read), chosenCopies, onStep);
}

ChosenCopies chosenBackupCopies(const QString &directory, const Sources &sources)
{
    ChosenCopies chosen{};
    FsResult opened;
    const Folder messenger = Folder::open(messengerFolderText(directory), &opened);
    const Folder backup = opened.ok ? messenger.openFolder(backupFolderName(), &opened) : Folder();
    if (!opened.ok)
        return chosen;
    std::vector<InputFile> inputs;
    for (const QString &text : sources) {
        // An entry of an archive is never a file of the Backup folder.
        if (text.isEmpty() || !sourceName(text).entry.isEmpty())
            continue;
        InputFile input = InputFile::open(text, &opened);
        if (opened.ok)
            inputs.push_back(std::move(input));
    }
    for (int i = 0; i < SkinItemCount; ++i) {
        if (backup.entry(fileName(i)).kind != EntryKind::File)
            continue;
        chosen[size_t(i)] = std::any_of(inputs.begin(), inputs.end(),
                                        [&](const InputFile &input) { return backup.isSameFile(fileName(i), input); });
    }
    return chosen;
}

bool backupAllowsInstall(const StepResults &backup, const Sources &sources)
{
    return std::none_of(backup.begin(), backup.end(), [&](const StepResult &result) {
        // A backup its helper did not finish is told of before anything else.
        if (result.helperStopped)
            return true;
        return result.kind == StepKind::Backup && result.outcome == StepOutcome::Failed
            && !sources[result.item].isEmpty();
    });
}

namespace {

StepResults install(const QString &directory, const Sources &sources, std::optional<std::vector<OpenedSource>> read,
                    const ProgressCallback &progress, const StepResults &seen, const StepCallback &onStep)
{
    FsResult folderOpened;
    const Folder messenger = openMessenger(directory, &folderOpened);

    // What the last backup or install saw at each name.
    std::array<std::optional<Entry>, SkinItemCount> expected;
    for (const StepResult &result : seen) {
        if ((result.kind == StepKind::Backup || result.kind == StepKind::Install) && result.seen
            && result.item >= 0 && result.item < SkinItemCount)
            expected[result.item] = result.seen;
    }

    // Every chosen file is opened before any is written: when one item's
    // source is another item's messenger file (two sounds swapped), each
    // copy must read the file as it was, not as an earlier step left it.
    std::vector<OpenedSource> sourcesOpened = read ? std::move(*read) : openAllChosen(sources, messenger);
    const FsResult *refused = refusedSource(sourcesOpened);
    std::array<InputFile, SkinItemCount> inputs;
    std::array<FsResult, SkinItemCount> opened;
    for (int i = 0; i < SkinItemCount; ++i) {
        inputs[i] = std::move(sourcesOpened[size_t(i)].input);
        // A refused source holds back every item, each saying why.
        opened[i] = refused && sourcesOpened[size_t(i)].result.ok ? *refused : sourcesOpened[size_t(i)].result;
    }

    Steps results(onStep);
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString target = targetPath(directory, i);
        if (sources[i].isEmpty()) {
            results.append(step(StepKind::Install, i, target, StepOutcome::NothingToDo,
                                QStringLiteral("No file was chosen, so the messenger's file is kept")));
        } else {
            FsResult copied = opened[i];
            if (copied.ok)
                copied = folderOpened;
            // The messenger's file itself, by any spelling of its name or a
            // hard link, needs no copy. A link in its place is still
            // replaced by a file of its own.
            const bool inPlace = copied.ok && messenger.entry(fileName(i)).kind == EntryKind::File
                && messenger.isSameFile(fileName(i), inputs[i]);
            if (copied.ok && !inPlace)
                copied = messenger.replace(fileName(i), inputs[i], Folder::Permissions::OfReplaced,
                                           expected[i] ? &*expected[i] : nullptr);
            std::optional<Entry> now;
            if (copied.ok)
                now = messenger.entry(fileName(i));
            StepResult result = step(StepKind::Install, i, target,
                                     copied.ok ? StepOutcome::Done : StepOutcome::Failed, copied.reason, now);
            result.alreadyInPlace = inPlace;
            result.sourceRefused = refused && !copied.ok && opened[i].error == FsError::SourceRefused;
            results.append(result);
        }
        if (progress)
            progress(25 * (i + 1));
    }
    return results.take();
}

} // namespace

StepResults InstallSkin(const QString &directory, const Sources &sources, const ProgressCallback &progress,
                        const StepResults &seen)
{
    return install(directory, sources, std::nullopt, progress, seen, {});
}

StepResults InstallSkin(const QString &directory, const Sources &sources, std::vector<OpenedSource> read,
                        const ProgressCallback &progress, const StepResults &seen, const StepCallback &onStep)
{
    return install(directory, sources, std::move(read), progress, seen, onStep);
}

namespace {

// Puts the saved copies back: from Backup, or with `originals` from
// Backup\Original where it holds a copy of the item, else from Backup.
StepResults restore(const QString &directory, bool originals, const ProgressCallback &progress)
{
    StepResults results;
    FsResult opened;
    const Folder messenger = openMessenger(directory, &opened);
    Folder backup;
    if (opened.ok)
        backup = messenger.openFolder(backupFolderName(), &opened);
    // Original may be missing (no copy was ever replaced): then every item
    // comes from Backup. A link or a file in its place is never read
    // through, and none of its copies is replaced by a later one.
    Folder original;
    FsResult originalOpened;
    if (opened.ok && originals) {
        original = backup.openFolder(originalFolderName(), &originalOpened);
        if (originalOpened.error == FsError::FolderMissing)
            originalOpened = FsResult::success();
    }
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString target = targetPath(directory, i);
        const QString name = fileName(i);
        // A look-up that failed is not "no copy there": opening it reports why.
        const bool fromOriginal = original.isOpen() && original.entry(name).kind != EntryKind::Missing;
        if (!opened.ok) {
            // No Backup folder: nothing was saved. No messenger folder: there
            // is nowhere to put anything back.
            const bool nothingSaved = messenger.isOpen() && opened.error == FsError::FolderMissing;
            results.append(step(StepKind::Restore, i, target,
                                nothingSaved ? StepOutcome::NothingToDo : StepOutcome::Failed,
                                nothingSaved ? QStringLiteral("There is no %1 folder in %2")
                                                   .arg(backupFolderName(), quoted(messenger.text()))
                                             : opened.reason));
            results.back().noBackupFolder = nothingSaved;
        } else if (!originalOpened.ok) {
            results.append(step(StepKind::Restore, i, target, StepOutcome::Failed, originalOpened.reason));
        } else if (!fromOriginal && backup.entry(name).kind == EntryKind::Missing) {
            results.append(step(StepKind::Restore, i, target, StepOutcome::NothingToDo,
                                QStringLiteral("No saved copy: %1 does not exist")
                                    .arg(quoted(backup.childText(name)))));
        } else {
            FsResult restored;
            const InputFile input = (fromOriginal ? original : backup).openFile(name, &restored);
            if (restored.ok)
                restored = messenger.replace(name, input);
            results.append(step(StepKind::Restore, i, target,
                                restored.ok ? StepOutcome::Done : StepOutcome::Failed, restored.reason));
            results.back().original = fromOriginal;
        }
        if (progress)
            progress(25 * (i + 1));
    }
    return results;
}

} // namespace

StepResults RestoreSkin(const QString &directory, const ProgressCallback &progress)
{
    return restore(directory, false, progress);
}

StepResults RestoreOriginalSkin(const QString &directory, const ProgressCallback &progress)
{
    return restore(directory, true, progress);
}

} // namespace taltrove::installer
