#pragma once

#include <QString>

#include <array>

namespace taltrove::installer {

// One of the four files a skin replaces in the messenger's folder.
struct SkinItem {
    QString label;        // heading on the Setup page
    QString targetSuffix; // appended to the install directory text
    QString backupSuffix; // appended to the install directory text
    QString filter;       // open-file dialog filter, "Description|*.ext"
};

inline constexpr int SkinItemCount = 4;

// The fixed table; its order is the order of every loop over the items.
const std::array<SkinItem, SkinItemCount> &skinItems();

// The messenger's folder until the user names another: the Directory
// page's preset text, and the command line's when no --directory is given.
QString defaultInstallDirectory();

// Folder that receives the backup copies, appended to the directory text.
QString backupFolderSuffix();

// Paths are plain concatenation: nothing is inserted, removed or resolved,
// so "C:\" yields a doubled separator and "" yields the bare suffix.
QString targetPath(const QString &directory, int item);
QString backupPath(const QString &directory, int item);
QString backupFolderPath(const QString &directory);

// The folder inside Backup that keeps the first copy ever saved of each
// file, and that copy of an item: directory+"\Backup\Original", ...
QString originalFolderPath(const QString &directory);
QString originalPath(const QString &directory, int item);

// The messenger's file name of an item: "lvback.gif", ...
QString fileName(int item);

} // namespace taltrove::installer
