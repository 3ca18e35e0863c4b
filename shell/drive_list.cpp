#include "drive_list.h"

#include "dir_list.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace taltrove::shell {

namespace {

// File systems that hold no user files, or only parts of other ones: the
// kernel's views, memory-backed scratch space, package images, desktop
// helpers. A container's root may be an overlay; the root is kept anyway.
const QList<QByteArray> &pseudoFileSystems()
{
    static const QList<QByteArray> types{
        "autofs",     "binfmt_misc", "bpf",       "cgroup",          "cgroup2",     "configfs",
        "debugfs",    "devpts",      "devtmpfs",  "efivarfs",        "fusectl",     "fuse.gvfsd-fuse",
        "fuse.lxcfs", "fuse.portal", "hugetlbfs", "mqueue",          "nsfs",        "overlay",
        "proc",       "pstore",      "ramfs",     "rpc_pipefs",      "securityfs",  "selinuxfs",
        "squashfs",   "sysfs",       "tmpfs",     "tracefs",
    };
    return types;
}

#ifdef Q_OS_WIN
// "C:/" or "c:\\x" -> "c:"
QString letterOf(const QString &path)
{
    return path.left(2).toLower();
}
#endif

DriveEntry describe(const QString &drive)
{
    DriveEntry entry{drive, drive};
#ifdef Q_OS_WIN
    const QStorageInfo volume(drive + QLatin1Char('/'));
#else
    const QStorageInfo volume(drive);
#endif
    // An empty drive (a card reader, a CD drive) has no label to show.
    if (volume.isValid() && volume.isReady() && !volume.name().isEmpty())
        entry.text += QStringLiteral(" [%1]").arg(volume.name());
    return entry;
}

} // namespace

bool isPickableVolume(const QStorageInfo &volume)
{
    if (volume.rootPath() == QLatin1String("/"))
        return true;
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0)
        return false;
    if (pseudoFileSystems().contains(volume.fileSystemType()))
        return false;
    const QString root = volume.rootPath();
    for (const char *kernel : {"/proc/", "/sys/", "/dev/"}) {
        if (root.startsWith(QLatin1String(kernel)))
            return false;
    }
    // Containers bind single files such as /etc/hosts.
    return QFileInfo(root).isDir();
}

QList<DriveEntry> machineDrives()
{
    QList<DriveEntry> drives;
#ifdef Q_OS_WIN
    // Every letter, ready or not, as Windows lists them; picking one without
    // a medium is dealt with when it is picked.
    for (const QFileInfo &root : QDir::drives())
        drives << describe(letterOf(root.absoluteFilePath()));
#else
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!isPickableVolume(volume))
            continue;
        const QString drive = volume.rootPath();
        if (std::none_of(drives.cbegin(), drives.cend(),
                         [&](const DriveEntry &known) { return known.drive == drive; }))
            drives << describe(drive);
    }
#endif
    std::sort(drives.begin(), drives.end(),
              [](const DriveEntry &a, const DriveEntry &b) { return a.drive < b.drive; });
    return drives;
}

QString driveOf(const QString &folder)
{
#ifdef Q_OS_WIN
    const QString absolute = QDir::fromNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (absolute.size() >= 2 && absolute.at(1) == QLatin1Char(':'))
        return letterOf(absolute);
#endif
    const QStorageInfo volume(folder);
    if (!volume.isValid() || volume.rootPath().isEmpty())
        return QDir::rootPath();
    return QDir::toNativeSeparators(volume.rootPath());
}

QString currentFolderOf(const QString &drive)
{
#ifdef Q_OS_WIN
    // "c:" alone names the drive's current folder, which Windows keeps.
    return QDir::toNativeSeparators(QFileInfo(drive).absoluteFilePath());
#else
    const QString current = currentFolder();
    return driveOf(current) == drive ? QDir::toNativeSeparators(current) : drive;
#endif
}

DriveList::DriveList(QWidget *parent)
    : QComboBox(parent)
{
    QList<DriveEntry> drives = machineDrives();
    const QString current = driveOf(QDir::currentPath());
    if (std::none_of(drives.cbegin(), drives.cend(),
                     [&](const DriveEntry &known) { return known.drive == current; })) {
        // The working directory may lie on a volume not offered otherwise.
        drives << describe(current);
        std::sort(drives.begin(), drives.end(),
                  [](const DriveEntry &a, const DriveEntry &b) { return a.drive < b.drive; });
    }
    for (const DriveEntry &entry : drives)
        addItem(entry.text, entry.drive);
    setDrive(current);

    connect(this, &QComboBox::currentIndexChanged, this, [this] { emit driveChanged(Drive()); });
}

QString DriveList::Drive() const
{
    return currentData().toString();
}

void DriveList::setDrive(const QString &drive)
{
    int index = findData(drive);
    if (index < 0) {
        const DriveEntry entry = describe(drive);
        addItem(entry.text, entry.drive);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

} // namespace taltrove::shell
