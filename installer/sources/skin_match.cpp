#include "skin_match.h"

#include "fs_reasons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace taltrove::installer {

namespace {

// Letter case folded for ASCII letters only, as the file layer matches the
// messenger's names: a wider fold would take look-alikes such as the
// Kelvin sign for a "k".
QString asciiLower(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return folded;
}

// The one candidate for `exact` among those named so in any case, or none.
int pick(const QList<SkinCandidate> &candidates, const QList<int> &found, const QString &exact)
{
    if (found.size() == 1)
        return found.front();
    int spelled = -1;
    for (int i : found) {
        if (candidates[i].name == exact) {
            if (spelled >= 0)
                return -1;
            spelled = i;
        }
    }
    return spelled;
}

// The folder text and a name, with the separator of the text's own form.
QString joined(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || isSeparator(folder.back()))
        return folder + name;
    return folder + (isWindowsForm(folder) ? u'\\' : u'/') + name;
}

// Why the link `path` is no file of `canonicalFolder` (both as the host
// names them); empty when it is one.
QString linkNotTaken(const QString &path, const QString &canonicalFolder)
{
    const QString targetPath = QFileInfo(path).canonicalFilePath();
    if (targetPath.isEmpty())
        return QStringLiteral("leads to nothing");
    const QFileInfo target(targetPath);
    if (target.isDir())
        return QStringLiteral("leads to a folder");
    if (!target.isFile())
        return QStringLiteral("leads to something that is not a file");
    if (canonicalFolder.isEmpty() || target.absolutePath() != canonicalFolder) {
        return targetPath.startsWith(canonicalFolder + u'/') ? QStringLiteral("leads into a subfolder")
                                                             : QStringLiteral("leads outside the skin folder");
    }
    return {};
}

QString countWord(qsizetype count)
{
    static const char *const words[] = {"no", "one", "two", "three", "four", "five",
                                         "six", "seven", "eight", "nine", "ten"};
    return count <= 10 ? QString::fromLatin1(words[count]) : QString::number(count);
}

// Names as a reason lists them: all of them up to four, else the first
// three and how many more; `last` joins the last two.
QString listed(const QStringList &names, const QString &last)
{
    if (names.size() > 4)
        return names.first(3).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - 3);
    if (names.size() < 2)
        return names.join(QString());
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + last + names.last();
}

// What a reason calls each of `chosen`: its name, or its path where two
// of them share the name (files dropped from two folders).
QStringList labels(const QList<SkinCandidate> &candidates, const QList<int> &chosen)
{
    QStringList names;
    for (int i : chosen)
        names << candidates[i].name;
    QStringList shown;
    for (int i : chosen)
        shown << (names.count(candidates[i].name) > 1 ? candidates[i].path : candidates[i].name);
    return shown;
}

} // namespace

bool isSystemLeftover(const QStringList &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString name = asciiLower(path[i]);
        // A Mac's zip puts each file's resource fork and attributes in a
        // tree of its own beside the real one, under the same names.
        if (name == u"__macosx")
            return true;
        if (i + 1 < path.size())
            continue;
        if (name.startsWith(QStringLiteral("._")) || name == u".ds_store" || name == u"thumbs.db"
            || name == u"desktop.ini")
            return true;
    }
    return false;
}

bool SkinMatch::isSkin() const
{
    for (int item = 0; item < SkinItemCount; ++item) {
        if (!files[item].isEmpty() && !(item == 0 && pictureGuessed))
            return true;
    }
    return false;
}

bool SkinMatch::isEmpty() const
{
    return std::all_of(files.begin(), files.end(), [](const QString &file) { return file.isEmpty(); });
}

SkinFiles matchSkinFiles(const QList<SkinCandidate> &input)
{
    return matchSkin(input).files;
}

SkinMatch matchSkin(const QList<SkinCandidate> &input)
{
    // The same file given twice (a folder and a file in it) is one candidate;
    // those that cannot be taken are only named.
    QList<SkinCandidate> candidates;
    QList<SkinCandidate> refused;
    QSet<QString> seen;
    for (const SkinCandidate &candidate : input) {
        if (isSystemLeftover({candidate.name}))
            continue;
        if (!seen.contains(candidate.path)) {
            seen.insert(candidate.path);
            (candidate.notTaken.isEmpty() ? candidates : refused) << candidate;
        }
    }

    SkinMatch match;
    for (int item = 0; item < SkinItemCount; ++item) {
        const QString exact = fileName(item);
        QList<int> found;
        for (int i = 0; i < candidates.size(); ++i) {
            if (asciiLower(candidates[i].name) == exact)
                found << i;
        }
        QStringList why;
        const int chosen = pick(candidates, found, exact);
        if (chosen >= 0) {
            match.files[item] = candidates[chosen].path;
            QList<int> left = found;
            left.removeOne(chosen);
            if (!left.isEmpty()) {
                why << QStringLiteral("%1 taken; %2 left")
                           .arg(labels(candidates, {chosen}).front(), listed(labels(candidates, left), " and "));
            }
        } else if (found.size() > 1) {
            QList<int> spelled;
            for (int i : found) {
                if (candidates[i].name == exact)
                    spelled << i;
            }
            why << (spelled.size() > 1
                        ? QStringLiteral("%1 files named %2 (%3), so none was taken")
                              .arg(countWord(spelled.size()), exact, listed(labels(candidates, spelled), ", "))
                        : QStringLiteral("%1 files named %2 in other letter case (%3), so none was taken")
                              .arg(countWord(found.size()), exact, listed(labels(candidates, found), ", ")));
        }
        for (const SkinCandidate &entry : std::as_const(refused)) {
            if (asciiLower(entry.name) == exact)
                why << QStringLiteral("%1 %2, so it was not taken").arg(entry.name, entry.notTaken);
        }

        // A skin's picture often keeps the name its author gave it.
        if (item == 0 && found.isEmpty()) {
            QList<int> gifs;
            for (int i = 0; i < candidates.size(); ++i) {
                if (asciiLower(candidates[i].name).endsWith(QStringLiteral(".gif")))
                    gifs << i;
            }
            if (gifs.size() == 1) {
                match.files[0] = candidates[gifs.front()].path;
                match.pictureGuessed = true;
                if (!why.isEmpty())
                    why << QStringLiteral("%1 taken, the only picture").arg(candidates[gifs.front()].name);
            } else if (gifs.size() > 1) {
                why << QStringLiteral("%1 pictures (%2) and no %3, so none was taken")
                           .arg(countWord(gifs.size()), listed(labels(candidates, gifs), ", "), exact);
            }
        }
        match.why[item] = why.join(QStringLiteral("; "));
    }
    return match;
}

FolderListing skinFolderFiles(const QString &folder)
{
    FolderListing listing;
    const ResolvedPath resolved = resolvePath(folder);
    if (!resolved.ok) {
        listing.result = FsResult::failure(resolved.nowhere ? FsError::FolderMissing : FsError::Other,
                                           resolved.reason);
        return listing;
    }
    const QFileInfo info(resolved.path);
    if (!info.exists()) {
        listing.result = FsResult::failure(FsError::FolderMissing, reasons::folderMissing(folder));
        return listing;
    }
    if (!info.isDir()) {
        listing.result = FsResult::failure(FsError::Other, reasons::notAFolder(folder));
        return listing;
    }
    const QString canonicalFolder = info.canonicalFilePath();
    const auto leaveOut = [&](const QString &name, const QString &why) {
        listing.leftOut << SkinCandidate{joined(folder, name), name, why};
    };

#ifdef Q_OS_UNIX
    // Read as bytes: a name that is not valid in the locale's encoding would
    // come back from QDir already decoded into some other name.
    const int fd = ::open(QFile::encodeName(resolved.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        listing.result = FsResult::failure(FsError::Other, reasons::cannotOpenFolder(folder, qt_error_string(error)));
        return listing;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw || isSystemLeftover({name}))
            continue;
        struct stat st {};
        if (::fstatat(fd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            listing.files << SkinCandidate{joined(folder, name), name};
        } else if (S_ISLNK(st.st_mode)) {
            const QString why = linkNotTaken(resolved.path + u'/' + name, canonicalFolder);
            if (why.isEmpty())
                listing.files << SkinCandidate{joined(folder, name), name};
            else
                leaveOut(name, why);
        } else {
            leaveOut(name, S_ISDIR(st.st_mode) ? QStringLiteral("is a folder")
                                               : QStringLiteral("is not a regular file"));
        }
    }
    ::closedir(dir);
#else
    const QFileInfoList entries = QDir(resolved.path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (isSystemLeftover({name}))
            continue;
        const QString why = entry.isSymLink() ? linkNotTaken(entry.filePath(), canonicalFolder)
                            : entry.isDir()   ? QStringLiteral("is a folder")
                            : entry.isFile()  ? QString()
                                              : QStringLiteral("is not a regular file");
        if (why.isEmpty())
            listing.files << SkinCandidate{joined(folder, name), name};
        else
            leaveOut(name, why);
    }
#endif
    // The order a folder lists its names in is the file system's; sorted,
    // every run reads alike.
    const auto byName = [](const SkinCandidate &a, const SkinCandidate &b) { return a.name < b.name; };
    std::sort(listing.files.begin(), listing.files.end(), byName);
    std::sort(listing.leftOut.begin(), listing.leftOut.end(), byName);
    return listing;
}

QString skinFilesLookedFor()
{
    return QStringLiteral("lvback.gif (or else the only .gif), newemail.wav, online.wav and type.wav, "
                          "in any letter case");
}

} // namespace taltrove::installer
