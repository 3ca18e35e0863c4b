#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QStorageInfo;

namespace taltrove::shell {

// One entry of the drive list.
struct DriveEntry {
    QString drive; // "c:" on Windows, the mount point elsewhere
    QString text;  // as shown: "c: [SYSTEM]", "/media/usb [STICK]", "/"
};

// The drives a person would pick from: on Windows the drive letters, on
// other systems the mounted file systems that hold files (the root, /home,
// removable media), never the kernel's pseudo file systems. With their
// labels, which may take long to ask (an offline network drive): the
// drive list asks them in a thread of its own.
QList<DriveEntry> machineDrives();

// The same drives, sorted, without asking any for its label.
QStringList machineDriveNames();

// A drive's label, empty when it has none or cannot say (no medium); may
// block for as long as the system takes to ask the drive.
QString driveLabel(const QString &drive);

// What a drive list asks for a label, from a thread of its own: driveLabel
// unless replaced (tests replace it to hold the answer back). Takes effect
// for lists made afterwards.
using DriveLabelLookup = std::function<QString(const QString &drive)>;
void setDriveLabelLookup(DriveLabelLookup lookup);

// Whether a mounted volume is one to offer; the root always is.
bool isPickableVolume(const QStorageInfo &volume);

// The drive that holds a folder, in the form DriveEntry::drive has.
QString driveOf(const QString &folder);

// A drive's current folder, in native form. Each drive keeps one for the
// whole run, as Windows keeps one per drive for a program: the working
// directory's drive is at the working directory, any other at its root.
QString currentFolderOf(const QString &drive);

// A drive list: starts on the drive of the working directory, exposes the
// chosen drive as Drive() and says when the user picks another one. It
// shows the drives at once and each label as it comes ("c: [SYSTEM]"), so
// that a drive slow to answer never holds the window up.
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    explicit DriveList(QWidget *parent = nullptr);

    QString Drive() const;
    // Selects the entry of this drive, adding it when the list lacks it.
    void setDrive(const QString &drive);

signals:
    void driveChanged(const QString &drive);

private:
    void askLabels(const QStringList &drives);
    void showLabel(const QString &drive, const QString &label);
};

} // namespace taltrove::shell
