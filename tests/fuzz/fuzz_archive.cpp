// Archives as anyone may send them: the fuzzer's bytes are read as an
// archive in memory, listed, every file in it read whole against a small
// limit, and matched as a skin folder by folder. Checked: no entry over
// the limit is ever held, and one refused holds nothing; an accepted
// entry's bytes are as many as it declares; no name the listing gives
// climbs out or holds a separator; the same archive gives the same answer
// twice; and every match is one of its folder's own files.
#include "archive_reader.h"
#include "fuzz_text.h"
#include "skin_match.h"

#include <QMap>

using namespace taltrove::installer;
using taltrove::fuzzing::require;

#include <algorithm>

namespace {

// Small, so that the limit is met often; a deflated entry of a few
// kilobytes can claim or hold far more.
constexpr qint64 Limit = 64 << 10;

QString describe(const ArchiveListing &listing)
{
    QString text = QStringLiteral("%1 %2 %3\n").arg(listing.isArchive).arg(listing.result.ok).arg(listing.result.reason);
    for (const ArchiveEntry &entry : listing.entries)
        text += QStringLiteral("%1 %2 %3\n").arg(entry.name()).arg(entry.size).arg(entry.encrypted);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    taltrove::fuzzing::quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const MemoryBytes archive(bytes);
    const ArchiveListing listing = listArchive(archive, QStringLiteral("fuzzed.zip"));
    const QString listed = describe(listing);
    const auto check = [&](bool holds, const char *property) { require(holds, property, listed); };
    check(listed == describe(listArchive(archive, QStringLiteral("fuzzed.zip"))),
          "the same archive listed twice gives another answer");
    if (!listing.isArchive)
        check(listing.entries.isEmpty(), "content that is no archive lists entries");

    QList<QStringList> paths;
    QMap<QString, QList<SkinCandidate>> folders;
    for (const ArchiveEntry &entry : listing.entries) {
        check(!entry.path.isEmpty(), "an entry with no name is listed");
        for (const QString &part : entry.path)
            check(!part.isEmpty() && part != u"." && part != u".." && !part.contains(u'/') && !part.contains(u'\\'),
                    "a listed name climbs out or holds a separator");
        paths << entry.path;
        folders[entry.folder()] << SkinCandidate{entry.name(), entry.path.last()};
    }
    if (!listing.isArchive || !listing.result.ok || paths.isEmpty())
        return 0;

    const auto text = [](const QStringList &path) { return path.join(u'/'); };
    const QList<EntryContent> read = readArchiveEntries(archive, paths, text, QStringLiteral("fuzzed.zip"), Limit);
    check(read.size() == paths.size(), "not every entry asked for has an answer");
    for (qsizetype i = 0; i < read.size(); ++i) {
        const EntryContent &entry = read[i];
        check(entry.content.size() <= Limit, "an entry over the limit is held");
        if (!entry.result.ok) {
            check(entry.content.isEmpty(), "a refused entry still holds bytes");
            continue;
        }
        // The same path twice is two entries of one name, and refused; so
        // an accepted one is the entry listed at that path.
        const qint64 declared = listing.entries[i].size;
        check(declared < 0 || entry.content.size() == declared, "an accepted entry is not the size it declares");
    }
    const QList<EntryContent> again = readArchiveEntries(archive, paths, text, QStringLiteral("fuzzed.zip"), Limit);
    for (qsizetype i = 0; i < read.size(); ++i)
        check(again[i].result.ok == read[i].result.ok && again[i].result.reason == read[i].result.reason
                    && again[i].content == read[i].content,
                "the same archive read twice gives another answer");

    for (const QList<SkinCandidate> &candidates : std::as_const(folders)) {
        const SkinFiles found = matchSkinFiles(candidates);
        for (const QString &path : found)
            check(path.isEmpty()
                        || std::any_of(candidates.begin(), candidates.end(),
                                       [&](const SkinCandidate &candidate) { return candidate.path == path; }),
                    "a match is not one of its folder's files");
    }
    return 0;
}
