#pragma once

#include "skin_item.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace taltrove::installer {

enum class StepOutcome { Done, NothingToDo, Failed };

// What became of one step of a backup or an install.
struct StepResult {
    int item;            // 0..3 index into skinItems(), or -1 for the Backup-folder step
    QString path;        // the path text as built (Windows form)
    StepOutcome outcome;
    QString reason;      // why it failed or why nothing was done; empty when Done
};
using StepResults = QList<StepResult>;
using ProgressCallback = std::function<void(int percent)>;

// Creates directory+"\Backup" and saves the messenger's current file of
// every item into it, replacing earlier backup copies. Every step runs
// whatever became of the ones before. Results: the folder step (item -1),
// then one per item in table order.
StepResults BackupCurrentSkin(const QString &directory);

// Copies sources[i] over the messenger's file of item i, in table order; an
// empty source text leaves that item alone. Calls progress(25 * (i + 1))
// after each item, whether its copy worked or not. Nothing is rolled back.
// Results: one per item.
StepResults InstallSkin(const QString &directory, const std::array<QString, SkinItemCount> &sources,
                        const ProgressCallback &progress);

} // namespace taltrove::installer
