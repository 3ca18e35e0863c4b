#pragma once

// A scratch folder tree that stands in for everything a bad path text could
// reach: the Wine prefix, the working folder, the messenger's folder and
// the skin all live inside it, so that a snapshot of it shows any stray
// write. Qt Core only, for the installer's tests as well as the pages'.

#include "environment.h"
#include "files.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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
// WINEPREFIX and the working folder are put back when it goes. On Windows
// there is no prefix and no fifo or link: a drive letter names a real drive.
class Sandbox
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
    {
        if (!m_dir.isValid())
            return;
        bool ok = QDir().mkpath(path("drive_c/Program Files/Messenger")) && QDir().mkpath(path("skin"))
            && QDir().mkpath(path("cwd")) && QDir().mkpath(path("ReadOnly"))
            && writeFile(path("file.txt"), "a file, not a folder");
        for (int i = 0; i < SkinFileNames.size(); ++i) {
            ok = ok && writeFile(path("drive_c/Program Files/Messenger/" + SkinFileNames[i]), messengerContent(i))
                && writeFile(path("drive_c/" + SkinFileNames[i]), messengerContent(i))
                && writeFile(path("ReadOnly/" + SkinFileNames[i]), messengerContent(i))
                && writeFile(path("skin/" + SkinFileNames[i]), skinContent(i));
        }
#ifdef Q_OS_UNIX
        ok = ok && QDir().mkpath(path("prefix/dosdevices")) && QFile::link(path("drive_c"), path("prefix/dosdevices/c:"))
            && QFile::link(path("gone"), path("dangling"));
        ok = ok && ::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600) == 0;
        ok = ok && QFile::setPermissions(path("ReadOnly"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
#else
        for (const QString &name : SkinFileNames)
            ok = ok && QFile::setPermissions(path("ReadOnly/" + name), QFile::ReadOwner | QFile::ReadUser);
#endif
        qputenv("WINEPREFIX", QFile::encodeName(path("prefix")));
        m_valid = ok && QDir::setCurrent(path("cwd"));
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

    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool isValid() const { return m_valid; }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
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

    // Every entry below the root, links not followed, as "kind size
    // modification time (ns) inode", keyed by its path relative to the root.
    using Snapshot = QMap<QString, QString>;
    Snapshot snapshot() const
    {
        Snapshot entries;
        const QDir base(root());
        QDirIterator it(root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            entries.insert(base.relativeFilePath(file), describe(file));
        }
        return entries;
    }

    // The entries that appeared, went or changed, leaving out those inside
    // `allowed` (relative paths; a folder stands for itself and all below it).
    static QStringList changes(const Snapshot &before, const Snapshot &after, const QStringList &allowed)
    {
        auto isAllowed = [&](const QString &name) {
            for (const QString &a : allowed) {
                if (name == a || name.startsWith(a + u'/'))
                    return true;
            }
            return false;
        };
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!isAllowed(it.key()) && after.value(it.key()) != it.value())
                changed << it.key() + ": " + it.value() + " -> " + after.value(it.key(), "<gone>");
        }
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!isAllowed(it.key()) && !before.contains(it.key()))
                changed << it.key() + ": new " + it.value();
        }
        return changed;
    }

private:
    static QString describe(const QString &file)
    {
#ifdef Q_OS_UNIX
        struct stat st {};
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
            return QStringLiteral("<unreadable>");
        const char *kind = S_ISLNK(st.st_mode) ? "link" : S_ISDIR(st.st_mode) ? "folder" : S_ISREG(st.st_mode) ? "file" : "other";
        return QStringLiteral("%1 %2 %3.%4 #%5")
            .arg(QLatin1String(kind))
            .arg(qint64(st.st_size))
            .arg(qint64(st.st_mtim.tv_sec))
            .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QChar(u'0'))
            .arg(quint64(st.st_ino));
#else
        const QFileInfo info(file);
        return QStringLiteral("%1 %2 %3")
            .arg(info.isSymLink() ? "link" : info.isDir() ? "folder" : "file")
            .arg(info.size())
            .arg(info.lastModified().toMSecsSinceEpoch());
#endif
    }

    QTemporaryDir m_dir;
    bool m_valid = false;
    // Declared after the folder, so that they are put back before it goes.
    EnvironmentGuard m_prefix{"WINEPREFIX"};
    WorkingFolderGuard m_current;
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
