#include "skin_source.h"

#include "archive_reader.h"
#include "fs_reasons.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>

namespace taltrove::installer {

namespace {

// Whether `text` names something that is there, as the host finds it.
QFileInfo hostInfo(const QString &text)
{
    const ResolvedPath resolved = resolvePath(text);
    return resolved.ok ? QFileInfo(resolved.path) : QFileInfo();
}

// The part of a file's text before its name that is not there, when that
// is why the file cannot be read: an archive the file was chosen in,
// deleted since, leaves the text naming a file under it. Empty when the
// first part missing is the name itself.
QString missingPart(const QString &text)
{
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!isSeparator(text[at]) || isSeparator(text[at - 1]))
            continue;
        const QString prefix = text.left(at);
        if (prefix.size() == 2 && hasDriveLetter(prefix))
            continue;
        // A text that names nowhere on this host (a drive mapped to
        // nothing) already has its own reason.
        const ResolvedPath resolved = resolvePath(prefix);
        if (!resolved.ok)
            return {};
        const QFileInfo info(resolved.path);
        if (info.isDir())
            continue;
        return info.exists() || info.isSymLink() ? QString() : prefix;
    }
    return {};
}

// The files last read from an archive, kept while its file is unchanged
// (the same file, size and last change): a second tooltip on an entry of
// a big solid archive, or the install after the backup, decodes nothing.
// One archive at a time, and never more than MaxCachedBytes.
struct EntryCache {
    QString archive;
    QByteArray identity;
    QHash<QString, QByteArray> entries;
    qint64 bytes = 0;
};

constexpr qint64 MaxCachedBytes = qint64(128) << 20;

EntryCache &entryCache()
{
    static EntryCache cache;
    return cache;
}

void remember(const QString &archive, const QByteArray &identity, const QString &entry, const QByteArray &content)
{
    if (identity.isEmpty())
        return;
    EntryCache &cache = entryCache();
    if (cache.archive != archive || cache.identity != identity)
        cache = EntryCache{archive, identity, {}, 0};
    if (cache.entries.contains(entry) || cache.bytes + content.size() > MaxCachedBytes)
        return;
    cache.entries.insert(entry, content);
    cache.bytes += content.size();
}

// The kept content of `entries` of the archive, when every one is kept.
std::optional<QList<QByteArray>> recalled(const QString &archive, const QByteArray &identity,
                                          const QList<QStringList> &entries)
{
    const EntryCache &cache = entryCache();
    if (identity.isEmpty() || cache.archive != archive || cache.identity != identity)
        return std::nullopt;
    QList<QByteArray> contents;
    for (const QStringList &entry : entries) {
        const auto at = cache.entries.constFind(entry.join(u'/'));
        if (at == cache.entries.cend())
            return std::nullopt;
        contents << *at;
    }
    return contents;
}

// Whether a listed file may be one of a skin's, and worth reading while
// the archive is listed.
bool mayBeSkinFile(const ArchiveEntry &entry)
{
    if (isSystemLeftover(entry.path))
        return false;
    const QString name = entry.path.last().toLower();
    return name.endsWith(QStringLiteral(".gif")) || name.endsWith(QStringLiteral(".wav"));
}

} // namespace

SourceName sourceName(const QString &text)
{
    const QFileInfo whole = hostInfo(text);
    if (whole.exists() || whole.isSymLink())
        return {text, {}};
    // From the end back, the first part of the text that is a file: what
    // follows it can only be inside it. A folder on the way ends the search.
    qsizetype end = text.size();
    for (;;) {
        qsizetype separator = end - 1;
        while (separator >= 0 && !isSeparator(text[separator]))
            --separator;
        qsizetype prefixEnd = separator;
        while (prefixEnd > 0 && isSeparator(text[prefixEnd - 1]))
            --prefixEnd;
        if (separator < 0 || prefixEnd <= 0)
            break;
        const QString prefix = text.left(prefixEnd);
        if (prefix.size() == 2 && hasDriveLetter(prefix))
            break; // a drive's root; an entry's folder may end in a colon too
        const QFileInfo info = hostInfo(prefix);
        if (info.isFile()) {
            if (const std::optional<QStringList> entry = entryPath(text.mid(separator + 1)))
                return {prefix, *entry};
            break;
        }
        if (info.exists())
            break;
        end = prefixEnd;
    }
    return {text, {}};
}

QString entryText(const QString &archive, const QStringList &entry)
{
    const QChar separator = isWindowsForm(archive) ? u'\\' : u'/';
    return archive + separator + entry.join(separator);
}

QString sourceLineText(const QString &text)
{
    const SourceName name = sourceName(text);
    if (name.entry.isEmpty())
        return text;
    return name.file + QStringLiteral(": ") + name.entry.join(u'/');
}

std::vector<OpenedSource> openSources(const QStringList &texts, const FileOpener &openFile)
{
    std::vector<OpenedSource> opened(size_t(texts.size()));
    QMap<QString, QList<qsizetype>> archives; // the items of each archive
    QList<QStringList> entries(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts[i].isEmpty())
            continue;
        const SourceName name = sourceName(texts[i]);
        if (name.entry.isEmpty()) {
            FsResult &result = opened[size_t(i)].result;
            opened[size_t(i)].input = openFile(texts[i], &result);
            if (result.error == FsError::SourceMissing) {
                // The reason names that part alone: a reason quotes one path.
                if (const QString missing = missingPart(texts[i]); !missing.isEmpty())
                    result.reason = reasons::cannotRead(missing, notFoundText());
            }
        } else {
            archives[name.file] << i;
            entries[i] = name.entry;
        }
    }
    for (auto it = archives.cbegin(); it != archives.cend(); ++it) {
        const QString &archiveText = it.key();
        const QList<qsizetype> &items = it.value();
        FsResult result;
        const InputFile file = openFile(archiveText, &result);
        QList<EntryContent> contents;
        if (result.ok) {
            QList<QStringList> paths;
            for (qsizetype i : items)
                paths << entries[i];
            const QByteArray identity = file.identity();
            if (const std::optional<QList<QByteArray>> kept = recalled(archiveText, identity, paths)) {
                for (const QByteArray &content : *kept)
                    contents << EntryContent{FsResult::success(), content};
            } else {
                const FileBytes bytes(file);
                contents = readArchiveEntries(
                    bytes, paths, [&](const QStringList &entry) { return entryText(archiveText, entry); },
                    archiveText);
                // Read as it was when opened, or not at all.
                if (!file.unchanged()) {
                    result = FsResult::failure(FsError::SourceRefused, reasons::changedWhileRead(archiveText));
                } else {
                    for (qsizetype k = 0; k < paths.size(); ++k) {
                        if (contents[k].result.ok)
                            remember(archiveText, identity, paths[k].join(u'/'), contents[k].content);
                    }
                }
            }
        }
        // One unit: the first entry that cannot be had holds back the others.
        if (result.ok) {
            const auto failed = std::find_if(contents.cbegin(), contents.cend(),
                                             [](const EntryContent &content) { return !content.result.ok; });
            if (failed != contents.cend())
                result = failed->result;
        }
        for (qsizetype k = 0; k < items.size(); ++k) {
            OpenedSource &source = opened[size_t(items[k])];
            if (!result.ok) {
                source.result = !contents.isEmpty() && !contents[k].result.ok ? contents[k].result : result;
                continue;
            }
            source.input = InputFile::fromContent(contents[k].content, entryText(archiveText, entries[items[k]]));
            source.result = FsResult::success();
        }
    }
    return opened;
}

InputFile openSource(const QString &text, FsResult *result)
{
    std::vector<OpenedSource> opened = openSources({text}, &InputFile::open);
    *result = opened.front().result;
    return std::move(opened.front().input);
}

QString ArchiveSkins::leftOutText() const
{
    if (undecodable == 0)
        return {};
    return undecodable == 1
        ? QStringLiteral("1 file in it was left out, as its name cannot be read in any encoding known here")
        : QStringLiteral("%1 files in it were left out, as their names cannot be read in any encoding known here")
              .arg(undecodable);
}

QString ArchiveSkins::innerArchivesText() const
{
    static const char *const kinds[] = {".zip", ".7z", ".rar", ".tar", ".tgz", ".tar.gz", ".tar.xz", ".tar.bz2",
                                        ".tar.zst"};
    QStringList inner;
    for (auto it = everyFolder.cbegin(); it != everyFolder.cend(); ++it) {
        for (const SkinCandidate &file : it.value()) {
            if (std::any_of(std::begin(kinds), std::end(kinds), [&](const char *kind) {
                    return file.name.endsWith(QLatin1String(kind), Qt::CaseInsensitive);
                }))
                inner << u'"' + (it.key().isEmpty() ? file.name : it.key() + u'/' + file.name) + u'"';
        }
    }
    if (inner.isEmpty())
        return {};
    return (inner.size() == 1 ? QStringLiteral("it holds another archive, %1, which is not looked into: "
                                               "take it out and choose it instead")
                              : QStringLiteral("it holds other archives, %1, which are not looked into: "
                                               "take the skin's out and choose it instead"))
        .arg(inner.join(QStringLiteral(", ")));
}

ArchiveSkins archiveSkins(const QString &archiveText)
{
    ArchiveSkins skins;
    const InputFile file = InputFile::open(archiveText, &skins.result);
    if (!skins.result.ok)
        return skins;
    // The skin's files are read in the same pass, for the install or a
    // tooltip to take without reading the archive again.
    const ArchiveListing listing = listArchive(FileBytes(file), archiveText, &mayBeSkinFile, MaxCachedBytes);
    skins.isArchive = listing.isArchive;
    skins.result = listing.result;
    if (!listing.isArchive || !listing.result.ok)
        return skins;
    if (!file.unchanged()) {
        skins.result = FsResult::failure(FsError::SourceRefused, reasons::changedWhileRead(archiveText));
        return skins;
    }
    const QByteArray identity = file.identity();
    for (auto it = listing.kept.cbegin(); it != listing.kept.cend(); ++it)
        remember(archiveText, identity, it.key(), it.value());
    // The folder each file stands in; sorted, so that every run lists alike.
    QMap<QString, QList<SkinCandidate>> folders;
    for (const ArchiveEntry &entry : listing.entries) {
        if (!isSystemLeftover(entry.path))
            folders[entry.folder()] << SkinCandidate{entryText(archiveText, entry.path), entry.path.last()};
    }
    skins.everyFolder = folders;
    skins.undecodable = listing.undecodable;
    QStringList guessed;
    QList<QList<SkinCandidate>> guessedCandidates;
    QStringList guessedPictures;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        const SkinMatch match = matchSkin(it.value());
        if (match.isSkin()) {
            skins.folders << it.key();
            skins.candidates << it.value();
        } else if (!match.isEmpty()) {
            guessed << it.key();
            guessedCandidates << it.value();
            for (const SkinCandidate &candidate : it.value()) {
                if (candidate.path == match.files[0])
                    guessedPictures << (it.key().isEmpty() ? candidate.name : it.key() + u'/' + candidate.name);
            }
        }
    }
    if (skins.folders.isEmpty()) {
        skins.folders = guessed;
        skins.candidates = guessedCandidates;
    } else {
        for (const QString &picture : std::as_const(guessedPictures))
            skins.passedOver << QStringLiteral("%1 was not taken: a picture alone is no skin beside one")
                                    .arg(picture);
    }
    return skins;
}

} // namespace taltrove::installer
