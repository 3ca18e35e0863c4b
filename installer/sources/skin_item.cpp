/*
 * Holds the fixed table of the four files a skin replaces and builds every path for them by
 * appending a table suffix to the directory text. Backup and original copies nest under the same
 * directory, so each path follows from the directory text and an item index alone.
 */
#include "skin_item.h"

namespace taltrove::installer {

const std::array<SkinItem, SkinItemCount> &skinItems()
{
    // Built once on first call; its order fixes which index names which file.
    static const std::array<SkinItem, SkinItemCount> items{{
        {QStringLiteral("Buddy List Background"), QStringLiteral("\\lvback.gif"),
         QStringLiteral("\\Backup\\lvback.gif"), QStringLiteral("Image File|*.gif")},
        {QStringLiteral("New Email Sound"), QStringLiteral("\\newemail.wav"),
         QStringLiteral("\\Backup\\newemail.wav"), QStringLiteral("Sound File|*.wav")},
        {QStringLiteral("Buddy Online Sound"), QStringLiteral("\\online.wav"),
         QStringLiteral("\\Backup\\online.wav"), QStringLiteral("Sound File|*.wav")},
        {QStringLiteral("Instant Message Sound"), QStringLiteral("\\type.wav"),
         QStringLiteral("\\Backup\\type.wav"), QStringLiteral("Sound File|*.wav")},
    }};
    return items;
}

QString defaultInstallDirectory()
{
    return QStringLiteral("C:\\Program Files\\Messenger");
}

QString backupFolderSuffix()
{
    return QStringLiteral("\\Backup");
}

QString targetPath(const QString &directory, int item)
{
    // std::array::at throws std::out_of_range for an item outside 0 to 3.
    return directory + skinItems().at(item).targetSuffix;
}

QString backupPath(const QString &directory, int item)
{
    return directory + skinItems().at(item).backupSuffix;
}

QString backupFolderPath(const QString &directory)
{
    return directory + backupFolderSuffix();
}

QString originalFolderPath(const QString &directory)
{
    // "C:\M" gives "C:\M\Backup\Original".
    return backupFolderPath(directory) + QStringLiteral("\\Original");
}

QString originalPath(const QString &directory, int item)
{
    return originalFolderPath(directory) + skinItems().at(item).targetSuffix;
}

QString fileName(int item)
{
    // For item 0 the empty directory gives "\lvback.gif", and the part after the last backslash is
    // "lvback.gif".
    return targetPath(QString(), item).section(u'\\', -1);
}

} // namespace taltrove::installer
