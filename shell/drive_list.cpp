#include "drive_list.h"

#include "dir_list.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <utility>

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

QString withLabel(const QString &drive, const QString &label)
{
    return label.isEmpty() ? drive : QStringLiteral("%1 [%2]").arg(drive, label);
}

DriveLabelLookup &labelLookup()
{
    static DriveLabelLookup lookup;
    return lookup;
}

// Asks each drive for its label in turn, away from the window's thread,
// and hands each answer over as it comes. Whatever list asked may be gone
// by then: the answers then go nowhere. It deletes itself when done.
class LabelAsker : public QThread
{
    Q_OBJECT
public:
    LabelAsker(QStringList drives, DriveLabelLookup lookup)
        : m_drives(std::move(drives)), m_lookup(std::move(lookup))
    {
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }

signals:
    void labelFound(const QString &drive, const QString &label);

protected:
    void run() override
    {
        for (const QString &drive : std::as_const(m_drives))
            emit labelFound(drive, m_lookup ? m_lookup(drive) : driveLabel(drive));
    }

private:
    const QStringList m_drives;
    const DriveLabelLookup m_lookup;
};

#ifndef Q_OS_WIN
// On AT-SPI, Qt 6.4 gives a combo box no way to tell a screen reader its
// value: Orca looks for the chosen entry through the Selection interface,
// which Qt does not offer before 6.5, and says nothing of a change but what
// that interface would tell it. This drive list names itself with its
// value ("Drive /media/usb"), which Orca speaks on focus, and holds its
// index as a value, whose change Orca speaks with that name.
class DriveListAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit DriveListAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::ComboBox)
    {
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return list()->accessibleName() + u' ' + list()->currentText();
        case QAccessible::Value:
            return list()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The popup's list, as a stock combo box has it, for a reader that
    // follows the entries there.
    int childCount() const override { return list()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && list()->view() ? QAccessible::queryAccessibleInterface(list()->view())
                                            : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && list()->view() && child->object() == list()->view() ? 0 : -1;
    }

    QVariant currentValue() const override { return list()->currentIndex(); }
    void setCurrentValue(const QVariant &value) override
    {
        list()->setCurrentIndex(qBound(0, value.toInt(), list()->count() - 1));
    }
    QVariant maximumValue() const override { return qMax(0, list()->count() - 1); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *driveListAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(DriveList::staticMetaObject.className()))
        return new DriveListAccessible(qobject_cast<QWidget *>(object));
    return nullptr;
}
#endif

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

QStringList machineDriveNames()
{
    QStringList drives;
#ifdef Q_OS_WIN
    // Every letter, ready or not, as Windows lists them (without asking any
    // drive); picking one without a medium is dealt with when it is picked.
    for (const QFileInfo &root : QDir::drives())
        drives << letterOf(root.absoluteFilePath());
#else
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (isPickableVolume(volume))
            drives << volume.rootPath();
    }
#endif
    drives.removeDuplicates();
    drives.sort();
    return drives;
}

QString driveLabel(const QString &drive)
{
#ifdef Q_OS_WIN
    const QStorageInfo volume(drive + QLatin1Char('/'));
#else
    const QStorageInfo volume(drive);
#endif
    // An empty drive (a card reader, a CD drive) has no label to show.
    return volume.isValid() && volume.isReady() ? volume.name() : QString();
}

void setDriveLabelLookup(DriveLabelLookup lookup)
{
    labelLookup() = std::move(lookup);
}

QList<DriveEntry> machineDrives()
{
    QList<DriveEntry> drives;
    for (const QString &drive : machineDriveNames())
        drives << DriveEntry{drive, withLabel(drive, driveLabel(drive))};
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
    QStringList drives = machineDriveNames();
    const QString current = driveOf(QDir::currentPath());
    // The working directory may lie on a volume not offered otherwise.
    if (!drives.contains(current)) {
        drives << current;
        drives.sort();
    }
    for (const QString &drive : std::as_const(drives))
        addItem(drive, drive);
    setDrive(current);
    askLabels(drives);

#ifndef Q_OS_WIN
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(driveListAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // While a reader listens, QComboBox's own constructor already made the
    // stock description, as this object was no more than a QComboBox then.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(this);
        made && !dynamic_cast<DriveListAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
#endif

    connect(this, &QComboBox::currentIndexChanged, this, [this] {
#ifndef Q_OS_WIN
        // The name holds the value (see DriveListAccessible); Qt itself
        // only says that the value changed.
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
#endif
        emit driveChanged(Drive());
    });
}

QString DriveList::Drive() const
{
    return currentData().toString();
}

void DriveList::setDrive(const QString &drive)
{
    int index = findData(drive);
    if (index < 0) {
        addItem(drive, drive);
        index = count() - 1;
        askLabels({drive});
    }
    setCurrentIndex(index);
}

void DriveList::askLabels(const QStringList &drives)
{
    auto *asker = new LabelAsker(drives, labelLookup());
    connect(asker, &LabelAsker::labelFound, this, &DriveList::showLabel);
    asker->start();
}

void DriveList::showLabel(const QString &drive, const QString &label)
{
    const int index = findData(drive);
    if (index < 0 || label.isEmpty())
        return;
    setItemText(index, withLabel(drive, label));
    if (index != currentIndex())
        return;
    // What a reader says of the list is its name and value, the chosen
    // drive's text (see DriveListAccessible): tell it they changed.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleValueChangeEvent changed(this, currentIndex());
    QAccessible::updateAccessibility(&changed);
}

} // namespace taltrove::shell

#include "drive_list.moc"
