#include "archive_reader.h"

#include "fs_reasons.h"

#include <QRegularExpression>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <clocale>
#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace taltrove::installer {

qint64 FileBytes::readAt(qint64 offset, char *data, qint64 size, QString *error) const
{
    FsResult result;
    const qint64 got = m_file.readAt(offset, data, size, &result);
    if (got < 0)
        *error = result.reason;
    return got;
}

qint64 MemoryBytes::readAt(qint64 offset, char *data, qint64 size, QString *) const
{
    if (offset < 0 || offset >= m_bytes.size())
        return 0;
    const qint64 n = std::min(size, qint64(m_bytes.size()) - offset);
    std::memcpy(data, m_bytes.constData() + offset, size_t(n));
    return n;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    const char *units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

std::optional<QStringList> entryPath(const QString &name)
{
    QStringList path;
    for (const QString &part : name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (part == u"..")
            return std::nullopt;
        if (part != u".")
            path << part;
    }
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

namespace {

// A filter libarchive was built without would still be taken, and run as
// an outside program (it says so only by ARCHIVE_WARN): a file someone sent
// must never start one. Each filter is tried on an archive of its own first.
bool builtIn(int (*support)(archive *))
{
    archive *probe = archive_read_new();
    const bool inside = support(probe) == ARCHIVE_OK;
    archive_read_free(probe);
    return inside;
}

// More entries than any skin needs: past this many, an archive is refused
// rather than listed, so that a small file of countless empty entries
// cannot take the memory its list would.
constexpr int MaxArchiveEntries = 10000;

FsResult tooManyEntries(const QString &text)
{
    return FsResult::failure(FsError::SourceRefused,
                             QStringLiteral("%1 holds more than %2 entries; a skin has a handful")
                                 .arg(quoted(text))
                                 .arg(MaxArchiveEntries));
}

// Entry names decoded as UTF-8 whatever the process's locale: libarchive
// turns each archive's own encoding into the locale's.
class Utf8Names
{
public:
#ifndef Q_OS_WIN
    Utf8Names()
    {
        // Made once, for the life of the process: every archive read uses it.
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_old = ::uselocale(utf8);
    }
    ~Utf8Names()
    {
        if (m_old)
            ::uselocale(m_old);
    }

private:
    locale_t m_old = locale_t(nullptr);
#endif
};

// One pass over an archive, through callbacks that read an ArchiveBytes.
class Reader
{
public:
    Reader(const ArchiveBytes &bytes) : m_bytes(bytes), m_archive(archive_read_new()), m_buffer(size_t(1) << 16)
    {
        archive *a = m_archive;
        archive_read_support_format_zip(a);
        archive_read_support_format_7zip(a);
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        archive_read_support_format_tar(a);
        // Only the filters built into the library: one that would start an
        // external program is not for a file someone sent.
        for (int (*support)(archive *) :
             {archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
              archive_read_support_filter_lzma, archive_read_support_filter_lzip, archive_read_support_filter_zstd,
              archive_read_support_filter_compress, archive_read_support_filter_lz4}) {
            if (builtIn(support))
                support(a);
        }
        // Zip names without the UTF-8 flag are in the legacy code page: the
        // one zip's own rules name, and on Windows the system's, in which
        // its tools write them.
#ifdef Q_OS_WIN
        const QByteArray legacy = "CP" + QByteArray::number(uint(::GetOEMCP()));
#else
        const QByteArray legacy = "CP437";
#endif
        archive_read_set_format_option(a, "zip", "hdrcharset", legacy.constData());
        archive_read_set_callback_data(a, this);
        archive_read_set_read_callback(a, &Reader::read);
        archive_read_set_seek_callback(a, &Reader::seek);
        archive_read_set_skip_callback(a, &Reader::skip);
        m_opened = archive_read_open1(a);
    }
    ~Reader() { archive_read_free(m_archive); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    archive *get() const { return m_archive; }
    int opened() const { return m_opened; }
    // Why the last call failed: a read of the file's own, else libarchive's.
    QString error() const
    {
        if (!m_readError.isEmpty())
            return m_readError;
        const char *text = archive_error_string(m_archive);
        return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
    }
    bool readFailed() const { return !m_readError.isEmpty(); }

private:
    static la_ssize_t read(archive *, void *data, const void **block)
    {
        auto *self = static_cast<Reader *>(data);
        const qint64 got = self->m_bytes.readAt(self->m_offset, self->m_buffer.data(),
                                                qint64(self->m_buffer.size()), &self->m_readError);
        if (got < 0)
            return ARCHIVE_FATAL;
        *block = self->m_buffer.data();
        self->m_offset += got;
        return la_ssize_t(got);
    }
    static la_int64_t seek(archive *, void *data, la_int64_t offset, int whence)
    {
        auto *self = static_cast<Reader *>(data);
        qint64 to = offset;
        if (whence == SEEK_CUR)
            to += self->m_offset;
        else if (whence == SEEK_END)
            to += self->m_bytes.size();
        if (to < 0)
            return ARCHIVE_FATAL;
        self->m_offset = to;
        return to;
    }
    static la_int64_t skip(archive *, void *data, la_int64_t request)
    {
        auto *self = static_cast<Reader *>(data);
        const qint64 left = std::max<qint64>(0, self->m_bytes.size() - self->m_offset);
        const qint64 skipped = std::min<qint64>(request, left);
        self->m_offset += skipped;
        return skipped;
    }

    Utf8Names m_names;
    const ArchiveBytes &m_bytes;
    archive *m_archive;
    std::vector<char> m_buffer;
    qint64 m_offset = 0;
    QString m_readError;
    int m_opened = ARCHIVE_OK;
};

FsResult refused(const QString &why)
{
    return FsResult::failure(FsError::SourceRefused, why);
}

FsResult damaged(const Reader &reader, const QString &text)
{
    if (reader.readFailed())
        return FsResult::failure(FsError::Other, reader.error());
    // A header encrypted with the rest: libarchive says so only as it fails.
    // Only an archive that opened is asked: where no reader took the
    // content, libarchive's pointer to the format it chose is not one.
    if (reader.opened() >= ARCHIVE_WARN && archive_read_has_encrypted_entries(reader.get()) > 0)
        return refused(QStringLiteral("%1 is protected by a password").arg(quoted(text)));
    return refused(QStringLiteral("%1 is damaged: %2").arg(quoted(text), reasons::continued(reader.error())));
}

// Whether the archive's first header failed because no reader knew the
// content at all. Compressed content that holds no archive it can read
// (a tar.gz cut short) is a damaged archive, not some other file.
bool unknownContent(archive *a)
{
    return archive_format(a) == 0 && archive_filter_code(a, 0) == ARCHIVE_FILTER_NONE;
}

// Windows-1252, byte by byte: the code page of a Windows user's tar of
// the years when tar held no encoding. The five bytes it leaves undefined
// give nothing.
std::optional<QString> fromWindows1252(const QByteArray &bytes)
{
    static const char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
        0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if (c >= 0x80 && c < 0xA0) {
            if (high[c - 0x80] == 0)
                return std::nullopt;
            text += QChar(high[c - 0x80]);
        } else {
            text += QChar(c);
        }
    }
    return text;
}

// An entry's name as text: as the archive declares it, or for a tar,
// which declares nothing, in Windows-1252 where it is not UTF-8. Nothing
// when it cannot be read: decoded some other way it would be another name.
std::optional<QString> entryName(archive *a, archive_entry *entry)
{
    if (const wchar_t *wide = archive_entry_pathname_w(entry)) {
        const QString name = QString::fromWCharArray(wide);
        if (!name.contains(QChar::ReplacementCharacter))
            return name;
        return std::nullopt;
    }
    const char *raw = archive_entry_pathname(entry);
    if (!raw || (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR)
        return std::nullopt;
    return fromWindows1252(QByteArray(raw));
}

// The entry as this program lists it, when it is a regular file with a
// usable name. `undecodable` is set for a file whose name cannot be read.
std::optional<ArchiveEntry> listed(archive *a, archive_entry *entry, bool *undecodable = nullptr)
{
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr
        || archive_entry_symlink(entry) != nullptr)
        return std::nullopt;
    const std::optional<QString> name = entryName(a, entry);
    if (!name) {
        if (undecodable)
            *undecodable = true;
        return std::nullopt;
    }
    const std::optional<QStringList> path = entryPath(*name);
    if (!path)
        return std::nullopt;
    ArchiveEntry listedEntry;
    listedEntry.path = *path;
    listedEntry.size = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
    listedEntry.encrypted = archive_entry_is_encrypted(entry);
    return listedEntry;
}

QString limitText(qint64 limit)
{
    return limit % (qint64(1) << 20) == 0 ? QStringLiteral("%1 MiB").arg(limit >> 20) : sizeText(limit);
}

// Maps the pages of `buffer` from `from` on, up to 1 MiB of them, in one
// call rather than one fault at a time as the entry is decoded into them:
// on a virtual machine those faults took nearly a third of reading an
// entry. A window at a time, so that an entry claiming more than it holds
// never has the rest of its claim mapped. Only a speed-up: where the
// kernel lacks it, the pages come as they are touched. Returns where it
// stopped.
qsizetype prefault(QByteArray &buffer, qsizetype from)
{
    const qsizetype to = std::min<qsizetype>(buffer.capacity(), from + (qsizetype(1) << 20));
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto begin = (quintptr(buffer.data() + from) + page - 1) & ~(page - 1);
    const auto end = quintptr(buffer.data() + to) & ~(page - 1);
    if (page > 0 && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
    return to;
}

// Reads the current entry's data whole, holding at most `limit` bytes (and
// no more than it declares).
EntryContent readData(const Reader &reader, archive_entry *header, const ArchiveEntry &entry, const QString &text,
                      qint64 limit)
{
    EntryContent read;
    archive *a = reader.get();
    if (entry.encrypted || archive_entry_is_data_encrypted(header)) {
        read.result = refused(QStringLiteral("%1 is protected by a password").arg(quoted(text)));
        return read;
    }
    const QString tooLarge = QStringLiteral("; a skin file is at most %1").arg(limitText(limit));
    if (entry.size > limit) {
        read.result = refused(QStringLiteral("%1 is %2").arg(quoted(text), sizeText(entry.size)) + tooLarge);
        return read;
    }
    // Never more than one byte past what may be accepted: past the declared
    // size it is damaged, past the limit too large.
    const qint64 cap = (entry.size >= 0 ? entry.size : limit) + 1;
    QByteArray &content = read.content;
    content.reserve(qsizetype(std::min<qint64>(cap, entry.size >= 0 ? cap : qint64(1) << 20)));
    qsizetype mapped = 0;
    for (;;) {
        const qint64 room = std::min<qint64>(cap - content.size(), qint64(1) << 16);
        if (room <= 0)
            break;
        const qsizetype at = content.size();
        if (at + room > mapped)
            mapped = prefault(content, at);
        content.resize(at + qsizetype(room));
        const la_ssize_t got = archive_read_data(a, content.data() + at, size_t(room));
        if (got < 0) {
            content.clear();
            read.result = damaged(reader, text);
            return read;
        }
        content.resize(at + qsizetype(got));
        if (got == 0)
            break;
    }
    if (content.size() > limit) {
        content.clear();
        read.result = refused(QStringLiteral("%1 is more than %2").arg(quoted(text), limitText(limit)) + tooLarge);
    } else if (entry.size >= 0 && content.size() != entry.size) {
        const qint64 held = content.size();
        content.clear();
        read.result = refused(
            held > entry.size ? QStringLiteral("%1 is damaged: it holds more than the %2 the archive says")
                                    .arg(quoted(text), sizeText(entry.size))
                              : QStringLiteral("%1 is damaged: it holds %2 where the archive says %3")
                                    .arg(quoted(text), sizeText(held), sizeText(entry.size)));
    } else {
        content.squeeze();
        read.result = FsResult::success();
    }
    return read;
}

// libarchive reads gzip without its trailer's check (the CRC-32 and the
// length of what a member holds), and neither tar nor deflate's stored
// blocks check anything: a changed byte would go unseen. So a file that is
// gzip on the outside is read once more here by zlib, which checks each
// member's trailer, holding nothing but its buffers. What follows the last
// member, when it is not another one, is left alone as libarchive leaves it.
FsResult checkGzip(const ArchiveBytes &bytes, const QString &text)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return FsResult::failure(FsError::Other, QStringLiteral("%1 cannot be checked: %2")
                                                     .arg(quoted(text), QString::fromLatin1(stream.msg)));
    std::vector<unsigned char> in(size_t(1) << 16);
    std::vector<unsigned char> out(size_t(1) << 16);
    qint64 offset = 0;
    // Moves what is left of the input to the front and reads on after it:
    // false on a failed read, with `failed` set.
    FsResult failed = FsResult::success();
    const auto fill = [&] {
        std::memmove(in.data(), stream.next_in, stream.avail_in);
        QString error;
        const qint64 got = bytes.readAt(offset, reinterpret_cast<char *>(in.data()) + stream.avail_in,
                                        qint64(in.size() - stream.avail_in), &error);
        if (got < 0) {
            failed = FsResult::failure(FsError::Other, error);
            return false;
        }
        offset += got;
        stream.next_in = in.data();
        stream.avail_in += uInt(got);
        return true;
    };
    stream.next_in = in.data();
    bool inMember = true;
    while (failed.ok) {
        if (stream.avail_in == 0 && !fill())
            break;
        if (!inMember) {
            // Another member, or the end: two bytes tell.
            if (stream.avail_in < 2 && !fill())
                break;
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b)
                break;
            inflateReset(&stream);
            inMember = true;
        }
        if (stream.avail_in == 0) {
            failed = refused(QStringLiteral("%1 is damaged: its compressed data ends too soon").arg(quoted(text)));
            break;
        }
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            inMember = false;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            failed = refused(QStringLiteral("%1 is damaged: %2")
                                 .arg(quoted(text), stream.msg ? QString::fromLatin1(stream.msg)
                                                               : QStringLiteral("its compressed data is wrong")));
    }
    inflateEnd(&stream);
    return failed;
}

// Whether the file is gzip on the outside, by its first bytes.
bool isGzip(const ArchiveBytes &bytes)
{
    char magic[2] = {};
    QString error;
    return bytes.readAt(0, magic, 2, &error) == 2 && uchar(magic[0]) == 0x1f && uchar(magic[1]) == 0x8b;
}

} // namespace

ArchiveListing listArchive(const ArchiveBytes &bytes, const QString &text,
                           const std::function<bool(const ArchiveEntry &)> &keep, qint64 keepBytes)
{
    ArchiveListing listing;
    QSet<QString> seen;
    qint64 keptBytes = 0;
    Reader reader(bytes);
    if (reader.opened() < ARCHIVE_WARN) {
        if (reader.readFailed() || !unknownContent(reader.get())) {
            listing.isArchive = !reader.readFailed();
            listing.result = damaged(reader, text);
        }
        return listing;
    }
    int headers = 0;
    for (bool first = true;; first = false) {
        archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            if (first && !reader.readFailed() && unknownContent(reader.get()))
                return {};
            listing.isArchive = !reader.readFailed() || !first;
            listing.result = damaged(reader, text);
            return listing;
        }
        listing.isArchive = true;
        if (++headers > MaxArchiveEntries) {
            listing.result = tooManyEntries(text);
            return listing;
        }
        bool undecodable = false;
        if (const std::optional<ArchiveEntry> file = listed(reader.get(), entry, &undecodable)) {
            listing.entries << *file;
            const QString name = file->name();
            if (seen.contains(name)) {
                // Which of the two was meant cannot be told: neither is kept.
                if (const auto at = listing.kept.constFind(name); at != listing.kept.cend()) {
                    keptBytes -= at->size();
                    listing.kept.erase(at);
                }
            } else if (keep && keep(*file) && keptBytes + std::max<qint64>(file->size, 0) <= keepBytes) {
                EntryContent read = readData(reader, entry, *file, name, std::min(MaxSkinFileBytes, keepBytes - keptBytes));
                if (read.result.ok) {
                    keptBytes += read.content.size();
                    listing.kept.insert(name, read.content);
                }
            }
            seen.insert(name);
        }
        if (undecodable)
            ++listing.undecodable;
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            listing.result = damaged(reader, text);
            return listing;
        }
    }
    // An archive with no entry at all is one too (an empty zip), if a reader took it.
    listing.isArchive = listing.isArchive || archive_format(reader.get()) != 0;
    listing.result = FsResult::success();
    // What was kept is only as good as gzip's own check says.
    if (!listing.kept.isEmpty() && isGzip(bytes) && !checkGzip(bytes, text).ok)
        listing.kept.clear();
    return listing;
}

QList<EntryContent> readArchiveEntries(const ArchiveBytes &bytes, const QList<QStringList> &paths,
                                       const std::function<QString(const QStringList &)> &entryText,
                                       const QString &archiveText, qint64 limit)
{
    QList<EntryContent> entries(paths.size());
    QList<bool> found(paths.size(), false);
    const auto failAll = [&](const FsResult &why) {
        for (EntryContent &entry : entries) {
            entry.content.clear();
            entry.result = why;
        }
        return entries;
    };

    Reader reader(bytes);
    if (reader.opened() < ARCHIVE_WARN)
        return failAll(damaged(reader, archiveText));
    int headers = 0;
    for (bool first = true;; first = false) {
        archive_entry *header = nullptr;
        const int status = archive_read_next_header(reader.get(), &header);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            if (first && !reader.readFailed() && unknownContent(reader.get()))
                return failAll(refused(QStringLiteral("%1 is not an archive").arg(quoted(archiveText))));
            return failAll(damaged(reader, archiveText));
        }
        if (++headers > MaxArchiveEntries)
            return failAll(tooManyEntries(archiveText));
        const std::optional<ArchiveEntry> file = listed(reader.get(), header);
        const qsizetype wanted = file ? paths.indexOf(file->path) : -1;
        if (wanted >= 0) {
            const QString text = entryText(paths[wanted]);
            if (found[wanted]) {
                // Which of two entries of one name was meant cannot be told,
                // for any item that names it.
                for (qsizetype same = wanted; same < paths.size(); ++same) {
                    if (paths[same] == paths[wanted]) {
                        entries[same].content.clear();
                        entries[same].result =
                            refused(QStringLiteral("%1 is in the archive twice").arg(quoted(text)));
                    }
                }
            } else {
                found[wanted] = true;
                entries[wanted] = readData(reader, header, *file, text, limit);
                // The same entry chosen for two items is read once.
                for (qsizetype other = wanted + 1; other < paths.size(); ++other) {
                    if (paths[other] == paths[wanted]) {
                        found[other] = true;
                        entries[other] = entries[wanted];
                    }
                }
            }
        }
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN)
            return failAll(damaged(reader, archiveText));
    }
    // The entries read are only as good as gzip's check says; when one was
    // refused already, the archive is refused whatever it would say.
    bool allRead = true;
    for (qsizetype i = 0; i < paths.size(); ++i)
        allRead = allRead && found[i] && entries[i].result.ok;
    if (allRead && isGzip(bytes)) {
        if (const FsResult checked = checkGzip(bytes, archiveText); !checked.ok)
            return failAll(checked);
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!found[i])
            entries[i].result = FsResult::failure(
                FsError::SourceMissing, reasons::cannotRead(entryText(paths[i]), QStringLiteral("the archive has no such file")));
    }
    return entries;
}

} // namespace taltrove::installer
