#pragma once

#include "file_system.h"
#include "skin_item.h"
#include "skin_source.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace taltrove::installer {

enum class StepOutcome { Done, NothingToDo, Failed };

// Which step a result tells of, and so which path it names.
enum class StepKind {
    BackupFolder, // making directory+"\Backup"
    Backup,       // saving an item's messenger file into it
    Install,      // copying a chosen file over an item's messenger file
    Restore,      // copying a saved file back over an item's messenger file
};

// What became of one step of a backup, an install or a restore.
struct StepResult {
    StepKind kind;
    int item;            // 0..3 index into skinItems(); -1 for the BackupFolder step
    QString path;        // the path the step writes, as the user wrote it (displayPath)
    StepOutcome outcome;
    QString reason;      // why it failed or why nothing was done; empty when Done
    // Backup and Install steps: what stood at the messenger's name when the
    // backup looked at it, or once the install had put its file there; the
    // next install replaces only that. Unset when the step failed.
    std::optional<Entry> seen;
    // Backup\Original took part: a backup kept the copy it replaced there
    // first; a restore put back the copy kept there.
    bool original = false;
    bool alreadyInPlace = false; // Done with nothing written: the file already is the chosen one
    bool noBackupFolder = false; // a restore's NothingToDo: the messenger's folder has no Backup folder at all
    // Failed before anything was tried: a chosen source was refused (an
    // archive damaged, protected by a password, too large, or changed while
    // read), which `reason` names. The fault is the source's, not the
    // messenger folder's nor the Backup folder's.
    bool sourceRefused = false;
    // Failed without being tried: the helper that had administrator rights
    // to write stopped before this step (it ended, or its pipe broke).
    bool helperStopped = false;
};
using StepResults = QList<StepResult>;
using Sources = std::array<QString, SkinItemCount>;
using ProgressCallback = std::function<void(int percent)>;
// Told of each step's result the moment it is known.
using StepCallback = std::function<void(const StepResult &step)>;

// Creates directory+"\Backup" and saves the messenger's current file of
// every item into it, replacing earlier backup copies. Every step runs
// whatever became of the ones before. Two copies are kept as they are, so
// that the backup never destroys what the install is about to need:
// - a copy that is (the same file as) one of the chosen sources, as when
//   the user restores by choosing the files in the Backup folder;
// - the copy of an item whose messenger file already holds its chosen
//   source, as when Next is pressed again after an install: saving it would
//   replace the original with the new skin. (A source that is the
//   messenger's file itself is saved like any other.)
// A messenger folder or file that is not there is nothing to save; one
// whose look-up failed might hold something, so its step fails.
// Results: the folder step, then one per item in table order.
//
// BackupCurrentSkin, InstallSkin and RestoreSkin each hold the messenger
// folder's lock for their run: while another copy of the program holds it,
// each waits a couple of seconds and then fails every step. Each first
// removes the temporary files a copy ended mid-replace left behind.
//
// Before a copy in Backup is replaced by different content, the copy is
// kept in directory+"\Backup\Original" when that folder has none of its
// name yet: the first copy ever saved of each file stays there for good.
// When it cannot be kept, the copy in Backup is not replaced and the item's
// step fails.
StepResults BackupCurrentSkin(const QString &directory, const Sources &sources);
// The same with the chosen sources read already, one per item in table
// order (by the copy of the program that runs as the user, for one that
// runs as an administrator): `sources` only names them, and content read
// elsewhere is no file here, so `chosenCopies` says which copies in Backup
// the reader found to be chosen files (chosenBackupCopies()).
using ChosenCopies = std::array<bool, SkinItemCount>;
StepResults BackupCurrentSkin(const QString &directory, const Sources &sources, std::vector<OpenedSource> read,
                              const ChosenCopies &chosenCopies, const StepCallback &onStep);
// Which copies in directory+"\Backup" are themselves among the chosen
// files, which the backup keeps as they are.
ChosenCopies chosenBackupCopies(const QString &directory, const Sources &sources);

// Whether the install may go ahead after this backup: not when a file that
// is about to be replaced (its source is chosen) is there but could not be
// saved, since the install would then destroy the only copy of it; nor
// after a backup whose helper stopped before it finished.
bool backupAllowsInstall(const StepResults &backup, const Sources &sources);

// Copies sources[i] over the messenger's file of item i, in table order; an
// empty source text leaves that item alone, and so does a source that is
// the messenger's file itself (Done, alreadyInPlace). Calls progress(25 * (i + 1))
// after each item, whether its copy worked or not. Nothing is rolled back.
// `seen`: the results of the backup before it, and of earlier tries of
// this install: an item's file is replaced only while it is what the last
// of them saw there (only made, when nothing was there).
// Results: one per item.
StepResults InstallSkin(const QString &directory, const Sources &sources, const ProgressCallback &progress,
                        const StepResults &seen = {});
// The same with the chosen sources read already, as for the backup.
StepResults InstallSkin(const QString &directory, const Sources &sources, std::vector<OpenedSource> read,
                        const ProgressCallback &progress, const StepResults &seen, const StepCallback &onStep);

// Copies each file saved in directory+"\Backup" back over the messenger's
// file, with the same safe replace as the install; an item with no saved
// copy is left alone, and with no Backup folder every item is, each result
// with noBackupFolder set. Results: one per item.
StepResults RestoreSkin(const QString &directory, const ProgressCallback &progress = {});

// Like RestoreSkin, from directory+"\Backup\Original", the first copies
// ever saved; an item with none kept there is restored from Backup. The
// result of an item restored from Original has `original` set.
StepResults RestoreOriginalSkin(const QString &directory, const ProgressCallback &progress = {});

} // namespace taltrove::installer
