#pragma once

// Archives read in place, with libarchive: what entries an archive holds,
// and the bytes of chosen entries, read whole and checked. Nothing is ever
// unpacked to disk, and no entry's name is ever used as a path.

#include "file_system.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace taltrove::installer {

// The largest file a skin may hold. An entry is never held past it,
// whatever the archive says of its size.
inline constexpr qint64 MaxSkinFileBytes = qint64(64) << 20;

// Random access to an archive's bytes.
class ArchiveBytes
{
public:
    virtual ~ArchiveBytes() = default;
    virtual qint64 size() const = 0;
    // Up to `size` bytes at `offset`: how many, 0 at the end, -1 on failure
    // with the reason in `error`.
    virtual qint64 readAt(qint64 offset, char *data, qint64 size, QString *error) const = 0;
};

// An opened file's bytes.
class FileBytes : public ArchiveBytes
{
public:
    explicit FileBytes(const InputFile &file) : m_file(file) {}
    qint64 size() const override { return m_file.size(); }
    qint64 readAt(qint64 offset, char *data, qint64 size, QString *error) const override;

private:
    const InputFile &m_file;
};

// Bytes in memory.
class MemoryBytes : public ArchiveBytes
{
public:
    explicit MemoryBytes(const QByteArray &bytes) : m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    qint64 readAt(qint64 offset, char *data, qint64 size, QString *error) const override;

private:
    const QByteArray &m_bytes;
};

// A regular file in an archive. Links, hard links, devices and folders are
// never listed, nor are entries whose name cannot be decoded or climbs out
// with "..". A tar declares no encoding: a name that is not UTF-8 is read
// as Windows-1252, as a Windows user's tar of that era holds it.
struct ArchiveEntry {
    QStringList path; // the names on the way to it; the last is its own
    qint64 size = -1; // as the archive declares it; -1 when it does not
    bool encrypted = false;

    QString name() const { return path.join(u'/'); }
    QString folder() const { return path.mid(0, path.size() - 1).join(u'/'); }
};

struct ArchiveListing {
    // The content is an archive of a kind this program reads (known by its
    // content, not its name). When not, nothing else is set.
    bool isArchive = false;
    // Whether it could be listed to its end: a damaged, truncated or
    // password-protected listing fails, naming the archive.
    FsResult result;
    QList<ArchiveEntry> entries;
    // Files left out because their names cannot be read: not in the
    // encoding the archive declares, nor, in a tar, UTF-8 or Windows-1252.
    int undecodable = 0;
    // The files `keep` chose, read in the same pass (listArchive): by
    // their names, "/" between folders.
    QHash<QString, QByteArray> kept;
};

// Lists an archive; `text` names it in messages. The files `keep` says
// yes to are read whole and checked as readArchiveEntries reads them, in
// the same pass, up to `keepBytes` in all: a solid archive is decoded
// whole to be listed anyway, and the skin's files are then at hand without
// a second pass. A file that fails, or whose name is there twice, is not
// kept; the listing goes on.
ArchiveListing listArchive(const ArchiveBytes &bytes, const QString &text,
                           const std::function<bool(const ArchiveEntry &)> &keep = {}, qint64 keepBytes = 0);

// An entry read whole: its bytes, or why it was refused (FsError::SourceRefused:
// damaged, protected by a password, larger than `limit`; SourceMissing:
// no such entry).
struct EntryContent {
    FsResult result;
    QByteArray content;
};

// Reads the entries at `paths` in one pass, each whole and checked: its
// size against the declared one and the archive's own check where it has
// one (zip's, 7z's and rar's CRC), with never more than `limit` bytes of it
// held. The archive is then read to its end. A tar has no check of its
// entries' bytes, and libarchive does not check gzip's trailer: a file
// that is gzip on the outside is read once more, by zlib, for its CRC and
// length, and fails every entry when they are wrong. Other outer filters
// are checked as their libraries check them (xz, bzip2, zstd with its
// checksum), or not at all (compress has no check). `entryText(path)`
// names an entry in messages.
QList<EntryContent> readArchiveEntries(const ArchiveBytes &bytes, const QList<QStringList> &paths,
                                       const std::function<QString(const QStringList &)> &entryText,
                                       const QString &archiveText, qint64 limit = MaxSkinFileBytes);

// A size as a person reads it: "512 bytes", "3.5 KiB", "1.0 GiB".
QString sizeText(qint64 bytes);

// An entry's name as the archive holds it, split into the names on the way:
// both slashes separate, empty names and "." are dropped; nothing when a
// name is "..".
std::optional<QStringList> entryPath(const QString &name);

} // namespace taltrove::installer
