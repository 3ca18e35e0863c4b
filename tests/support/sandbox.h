#pragma once

// A scratch tree that stands in for everything a bad path text could
// reach: the Wine prefix, the working folder, the messenger's folder and
// the skin all live inside it, so that a snapshot of it shows any stray
// write. Qt Core only, for the installer's tests as well as the pages'.

#include "scratch_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace taltrove::testing {

// Root writes through permission bits, so rows that rely on them skip.
inline bool runsAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// The tree, relative to root():
//   prefix/dosdevices/c:  -> <root>/drive_c (no other drive)
//   drive_c/              the messenger's four files, so "C:" is a messenger folder too
//   drive_c/Program Files/Messenger/   the messenger's four files
//   skin/                 four replacements
//   cwd/                  the working folder while the sandbox lives
//   file.txt, fifo, dangling (a link to nothing)
//   ReadOnly/             the messenger's four files in a folder without write
//                         permission; on Windows, which has no such bits, the
//                         files themselves carry the read-only attribute
// On Windows there is no prefix and no fifo or link: a drive letter names a
// real drive.
class Sandbox : public MessengerTree
{
public:
    // The messenger's folder as a user types it. On Windows "C:" is the real
    // drive, so the text names the sandbox's own copy instead: a full path
    // with a drive letter and backslashes, once expand() has replaced "@".
#ifdef Q_OS_WIN
    static inline const QString Messenger = QStringLiteral("@\\drive_c\\Program Files\\Messenger");
#else
    static inline const QString Messenger = QStringLiteral("C:\\Program Files\\Messenger");
#endif

    Sandbox()
        : MessengerTree(QStringLiteral("drive_c/Program Files/Messenger"))
    {
        folders({"cwd", "ReadOnly"}).file("file.txt", "a file, not a folder");
        for (int i = 0; i < SkinFileNames.size(); ++i)
            file("drive_c/" + SkinFileNames[i], messengerContent(i))
                .file("ReadOnly/" + SkinFileNames[i], messengerContent(i));
        mapDriveC();
#ifdef Q_OS_UNIX
        check(QFile::link(path("gone"), path("dangling")));
        check(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600) == 0);
        check(QFile::setPermissions(path("ReadOnly"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
#else
        for (const QString &name : SkinFileNames)
            check(QFile::setPermissions(path("ReadOnly/" + name), QFile::ReadOwner | QFile::ReadUser));
#endif
        enter("cwd");
    }

    ~Sandbox()
    {
        // Or the temporary folder cannot be removed by a user who is not root.
        QFile::setPermissions(path("ReadOnly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef Q_OS_WIN
        for (const QString &name : SkinFileNames)
            QFile::setPermissions(path("ReadOnly/" + name), QFile::ReadOwner | QFile::WriteOwner);
#endif
    }

    // "@" in a text stands for the root. On Windows the text is then written
    // with backslashes throughout, as a user there types it.
    QString expand(QString text) const
    {
        text.replace(u'@', root());
#ifdef Q_OS_WIN
        text.replace(u'/', u'\\');
#endif
        return text;
    }
};

#ifdef Q_OS_WIN
// A drive letter this machine has no drive for, as "Q:".
inline QString unusedDrive()
{
    QStringList used;
    for (const QFileInfo &drive : QDir::drives())
        used << drive.absoluteFilePath().left(1).toUpper();
    for (char letter = 'Q'; letter <= 'Y'; ++letter) {
        if (!used.contains(QString(QLatin1Char(letter))))
            return QString(QLatin1Char(letter)) + u':';
    }
    return QStringLiteral("B:");
}
#endif

// The host's root, watched for names that appear while a test runs: an
// empty directory text leads there, and nothing may be written to it.
class RootWatch
{
public:
    RootWatch()
        : m_before(listing())
    {
    }

    // Names at the root now that were not there before.
    QStringList appeared() const
    {
        QStringList names;
        for (const QString &name : listing()) {
            if (!m_before.contains(name))
                names << name;
        }
        return names;
    }

private:
    static QStringList listing()
    {
        return QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                   | QDir::NoDotAndDotDot);
    }

    QStringList m_before;
};

} // namespace taltrove::testing
