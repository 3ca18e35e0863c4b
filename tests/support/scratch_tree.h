#pragma once

// Temporary folder trees for one test. Everything the test reads or writes
// lives below one root that goes with the tree; the working folder and
// WINEPREFIX, when the tree changes them, are put back first. Qt Core only,
// for the installer's tests as well as the pages'.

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

#include <optional>

#ifdef Q_OS_UNIX
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace taltrove::testing {

class ScratchTree
{
public:
    ScratchTree()
        // Links resolved, so that a path compares equal with what a folder
        // list or a dialog shows for it.
        : m_root(m_dir.isValid() ? QDir(m_dir.path()).canonicalPath() : QString())
    {
        check(m_dir.isValid());
    }
    ~ScratchTree()
    {
#ifdef Q_OS_UNIX
        // QTemporaryDir removes the tree by names read as UTF-8, which
        // cannot reach a name that is not: such names go first, by their bytes.
        if (!m_root.isEmpty())
            ::nftw(QFile::encodeName(m_root).constData(), removeNameNotUtf8, 16, FTW_DEPTH | FTW_PHYS);
#endif
    }
    ScratchTree(const ScratchTree &) = delete;
    ScratchTree &operator=(const ScratchTree &) = delete;

    // False when any step of building the tree failed.
    bool isValid() const { return m_valid; }
    QString root() const { return m_root; }
    // A path below the root; an absolute path stays as it is.
    QString path(const QString &relative) const { return QDir(m_root).filePath(relative); }
    QString native(const QString &relative = {}) const { return QDir::toNativeSeparators(path(relative)); }

    // Folders, with their parents.
    ScratchTree &folders(const QStringList &relative)
    {
        for (const QString &folder : relative)
            check(QDir().mkpath(path(folder)));
        return *this;
    }
    ScratchTree &file(const QString &relative, const QByteArray &content = {})
    {
        check(writeFile(path(relative), content));
        return *this;
    }

    // The working folder is `relative` until the tree goes.
    ScratchTree &enter(const QString &relative = {})
    {
        if (!m_current)
            m_current.emplace();
        check(QDir::setCurrent(path(relative)));
        return *this;
    }

    // A Wine prefix of the tree's own, "prefix", whose drive C: is the
    // folder `driveC`: WINEPREFIX names it until the tree goes, so that
    // "C:\..." texts lead into the tree. Windows reaches its drives itself,
    // so there this does nothing.
    ScratchTree &mapDriveC(const QString &driveC = QStringLiteral("drive_c"))
    {
#ifdef Q_OS_UNIX
        if (!m_prefix)
            m_prefix.emplace("WINEPREFIX");
        folders({driveC, "prefix/dosdevices"});
        check(QFile::link(path(driveC), path("prefix/dosdevices/c:")));
        qputenv("WINEPREFIX", QFile::encodeName(path("prefix")));
#else
        Q_UNUSED(driveC);
#endif
        return *this;
    }

    // Every entry below the root, links not followed, as "kind size
    // modification time inode", keyed by its path relative to the root.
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
    static QStringList changes(const Snapshot &before, const Snapshot &after, const QStringList &allowed = {})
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

protected:
    void check(bool ok) { m_valid = m_valid && ok; }

private:
#ifdef Q_OS_UNIX
    // Removes `path` when its name, or a folder's it is in, is not UTF-8;
    // called for what is in a folder before the folder itself.
    static int removeNameNotUtf8(const char *path, const struct stat *, int type, struct FTW *)
    {
        const QByteArray bytes(path);
        if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
            (type == FTW_DP ? ::rmdir(path) : ::unlink(path));
        return 0;
    }
#endif

    static QString describe(const QString &file)
    {
#ifdef Q_OS_UNIX
        struct stat st {};
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
            return QStringLiteral("<unreadable>");
        const char *kind = S_ISLNK(st.st_mode) ? "link"
            : S_ISDIR(st.st_mode)                ? "folder"
            : S_ISREG(st.st_mode)                ? "file"
                                                 : "other";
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
    QString m_root;
    bool m_valid = true;
    // Declared after the folder, so that they are put back before it goes.
    std::optional<EnvironmentGuard> m_prefix;
    std::optional<WorkingFolderGuard> m_current;
};

// A messenger folder with its four files and a skin folder, "skin", with
// four replacements.
class MessengerTree : public ScratchTree
{
public:
    explicit MessengerTree(const QString &messenger = QStringLiteral("Messenger"))
        : m_messenger(messenger)
    {
        folders({messenger, "skin"});
        for (int i = 0; i < SkinFileNames.size(); ++i) {
            file(messenger + u'/' + SkinFileNames[i], messengerContent(i));
            file("skin/" + SkinFileNames[i], skinContent(i));
        }
    }

    QString messenger() const { return path(m_messenger); }
    QString messengerFile(int item) const { return messenger() + u'/' + SkinFileNames[item]; }
    QString backup() const { return messenger() + "/Backup"; }
    QString backupFile(int item) const { return backup() + u'/' + SkinFileNames[item]; }
    QString skinFile(int item) const { return path("skin/" + SkinFileNames[item]); }
    // A source text as the Setup page passes it: Windows separators below
    // the root.
    QString skinText(int item) const { return root() + "\\skin\\" + SkinFileNames[item]; }

private:
    QString m_messenger;
};

} // namespace taltrove::testing
