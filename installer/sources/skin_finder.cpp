/*
 * Turns each path given into skin candidates. A path that lists as a skin folder is taken as it
 * stands. Otherwise it is tried as an archive: the whole archive, an entry path inside one, or its
 * top folder when the path ends in separators and "." after the file. A folder named inside an
 * archive is matched by its exact spelling, then in any letter case. Anything else is taken as a
 * loose file, and refusals name the folders that do exist.
 */
#include "skin_finder.h"

#include "fs_reasons.h"
#include "native_names.h"
#include "skin_source.h"

#include <QFileInfo>

#include <optional>

namespace taltrove::installer {

namespace {

// The archive a path names when it ends in separators and "." after a
// file, as "Skins.zip/" and "Skins.zip/." do: its top folder is meant.
std::optional<QString> archiveTop(const QString &path)
{
    // Trims from the end until neither rule applies: "Skins.zip/." drops "/." and "Skins.zip//"
    // drops one separator each turn, both giving "Skins.zip"; "a/.." stops at once, since the "."
    // before the last one is no separator.
    QString text = path;
    bool trimmed = false;
    for (;;) {
        if (!text.isEmpty() && isSeparator(text.back())) {
            text.chop(1);
        } else if (text.size() >= 2 && text.back() == u'.' && isSeparator(text[text.size() - 2])) {
            text.chop(2);
        } else {
            break;
        }
        trimmed = true;
    }
    // Nothing trimmed means the path is not in this form. A path of only separators trims to empty
    // and is refused too.
    if (!trimmed || text.isEmpty())
        return std::nullopt;
    const ResolvedPath resolved = resolvePath(text);
    // Only trimmed text that resolves to an existing file counts; "folder/" falls through to the
    // other readings.
    if (!resolved.ok || !QFileInfo(resolved.path).isFile())
        return std::nullopt;
    return text;
}

QString folderSpelling(const QString &archive, const QString &folder)
{
    const QChar separator = isWindowsForm(archive) ? u'\\' : u'/';
    // A folder held with "/" between its names is respelled with the separator the archive's path
    // uses, so "a/b" in "C:\Skins.zip" shows as "C:\Skins.zip\a\b"; the top folder shows as ".".
    const QString named = folder.isEmpty() ? QStringLiteral(".") : QStringList(folder.split(u'/')).join(separator);
    return u'"' + escapedForLine(displayPath(archive + separator + named)) + u'"';
}

// The folder of `skins` that `folder` names: as it is spelled, else in any
// letter case when only one folder is so named.
void takeNamedFolder(FoundSkins &found, const ArchiveSkins &skins, const QString &archive, const QString &folder)
{
    const QString shown = displayPath(archive);
    // An exact spelling wins even when other folders differ from it only in letter case.
    if (skins.everyFolder.contains(folder)) {
        found.candidates = {skins.everyFolder.value(folder)};
        return;
    }
    QStringList alike;
    for (auto it = skins.everyFolder.cbegin(); it != skins.everyFolder.cend(); ++it) {
        if (it.key().compare(folder, Qt::CaseInsensitive) == 0)
            alike << it.key();
    }
    if (alike.size() == 1) {
        found.candidates = {skins.everyFolder.value(alike.front())};
        return;
    }
    // Two or more case-only matches are refused rather than guessed, listing each spelling to
    // choose from.
    if (alike.size() > 1) {
        found.refused = FsResult::failure(
            FsError::SourceRefused,
            QStringLiteral("\"%1\" has more than one folder named \"%2\" in other letter case; name one as it is "
                           "spelled: %3")
                .arg(shown, escapedForLine(folder), folderSpellings(archive, alike)));
        return;
    }
    // No match at all: the reason carries what was left out, if anything, and every folder that
    // holds files.
    const QString leftOut = skins.leftOutText();
    const QStringList has = skins.everyFolder.keys();
    const QString what = folder.isEmpty() ? QStringLiteral("\"%1\" holds no file in its top folder").arg(shown)
                                          : QStringLiteral("\"%1\" has no folder \"%2\"").arg(shown, escapedForLine(folder));
    found.refused = FsResult::failure(
        FsError::SourceMissing,
        what + (leftOut.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(leftOut))
            + (has.isEmpty() ? QStringLiteral("; it holds no file at all")
                             : QStringLiteral("; the folders with files in it are %1")
                                   .arg(folderSpellings(archive, has, QStringLiteral(" and ")))));
}

FoundSkins findSkin(const QString &path)
{
    FoundSkins found;
    found.path = path;
    found.name = splitPath(path).name;
    const FolderListing listing = skinFolderFiles(path);
    if (listing.result.ok) {
        // What was left out goes along, so that the match can say why.
        found.candidates = {listing.files + listing.leftOut};
        return found;
    }
    // In the trailing-separator form the trimmed text is the archive and the empty entry names its
    // top folder.
    const std::optional<QString> top = archiveTop(path);
    const SourceName name = top ? SourceName{*top, {}} : sourceName(path);
    const ArchiveSkins skins = archiveSkins(name.file);
    if (!skins.isArchive) {
        // A failed archive check, a named entry or a named top folder reports the folder listing's
        // failure. The path is still offered as a loose file when it is not a folder.
        if (!skins.result.ok || !name.entry.isEmpty() || top) {
            // Nothing there, or not a file: the folder's own reason.
            found.unreadable = listing.result;
            if (!QFileInfo(path).isDir())
                found.candidates = {{SkinCandidate{path, found.name}}};
            found.looseFile = !QFileInfo(path).isDir();
            return found;
        }
        found.looseFile = true;
        found.candidates = {{SkinCandidate{path, found.name}}};
        return found;
    }
    if (!skins.result.ok) {
        found.refused = skins.result;
        return found;
    }
    if (!name.entry.isEmpty() || top) {
        takeNamedFolder(found, skins, name.file, name.entry.join(u'/'));
        return found;
    }
    found.skins = skins.folders;
    found.candidates = skins.candidates;
    found.leftOut = skins.leftOutText();
    // Inner archives are mentioned only when no skin folder was found; otherwise the folders
    // passed over go along.
    if (skins.folders.isEmpty())
        found.innerArchives = skins.innerArchivesText();
    else
        found.passedOver = skins.passedOver;
    return found;
}

} // namespace

QList<FoundSkins> findSkins(const QStringList &paths)
{
    QList<FoundSkins> found;
    for (const QString &path : paths)
        found << findSkin(path);
    return found;
}

QString folderSpellings(const QString &archive, const QStringList &folders, const QString &last)
{
    QStringList spelled;
    for (const QString &folder : folders)
        spelled << folderSpelling(archive, folder);
    // With fewer than two folders the one spelling, or nothing, is returned. Three with `last` "
    // and " give "A", "B" and "C".
    return spelled.size() < 2 ? spelled.join(QString())
                              : spelled.mid(0, spelled.size() - 1).join(QStringLiteral(", ")) + last + spelled.last();
}

} // namespace taltrove::installer
