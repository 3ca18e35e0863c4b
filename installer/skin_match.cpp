#include "skin_match.h"

#include "fs_reasons.h"
#include "skin_installer.h"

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

// Whether the link `path` leads to a file directly in `folder` (both as
// the host names them).
bool leadsToOwnFile(const QString &path, const QString &canonicalFolder)
{
    const QFileInfo target(QFileInfo(path).canonicalFilePath());
    return !canonicalFolder.isEmpty() && target.exists() && target.isFile() && !target.isSymLink()
        && target.absolutePath() == canonicalFolder;
}

} // namespace

SkinFiles matchSkinFiles(const QList<SkinCandidate> &input)
{
    // The same file given twice (a folder and a file in it) is one candidate.
    QList<SkinCandidate> candidates;
    QSet<QString> seen;
    for (const SkinCandidate &candidate : input) {
        if (!seen.contains(candidate.path)) {
            seen.insert(candidate.path);
            candidates << candidate;
        }
    }

    SkinFiles files;
    bool backgroundNamed = false;
    for (int item = 0; item < SkinItemCount; ++item) {
        const QString exact = fileName(item);
        QList<int> found;
        for (int i = 0; i < candidates.size(); ++i) {
            if (asciiLower(candidates[i].name) == exact)
                found << i;
        }
        if (item == 0)
            backgroundNamed = !found.isEmpty();
        if (const int chosen = pick(candidates, found, exact); chosen >= 0)
            files[item] = candidates[chosen].path;
    }
    // A skin's picture often keeps the name its author gave it.
    if (!backgroundNamed) {
        QList<int> gifs;
        for (int i = 0; i < candidates.size(); ++i) {
            if (asciiLower(candidates[i].name).endsWith(QStringLiteral(".gif")))
                gifs << i;
        }
        if (gifs.size() == 1)
            files[0] = candidates[gifs.front()].path;
    }
    return files;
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
        if (QFile::encodeName(name) != raw)
            continue;
        struct stat st {};
        if (::fstatat(fd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString host = resolved.path + u'/' + name;
        if (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && leadsToOwnFile(host, canonicalFolder)))
            listing.files << SkinCandidate{joined(folder, name), name};
    }
    ::closedir(dir);
#else
    const QFileInfoList entries = QDir(resolved.path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const bool taken = entry.isSymLink() ? leadsToOwnFile(entry.filePath(), canonicalFolder) : entry.isFile();
        if (taken)
            listing.files << SkinCandidate{joined(folder, name), name};
    }
#endif
    // The order a folder lists its names in is the file system's; sorted,
    // every run reads alike.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const SkinCandidate &a, const SkinCandidate &b) { return a.name < b.name; });
    return listing;
}

QString skinFilesLookedFor()
{
    return QStringLiteral("lvback.gif (or else the only .gif), newemail.wav, online.wav and type.wav, "
                          "in any letter case");
}

} // namespace taltrove::installer
