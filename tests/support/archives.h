#pragma once

// Archives made at run time for the tests, with libarchive's writer: zip
// (stored or deflated, optionally with a password or names in the legacy
// code page), 7z, tar and tar.gz, holding files, folders and links under any
// name. Nothing is fetched; each fixture is written where the test says.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>

#ifndef Q_OS_WIN
#include <locale.h>
#endif

namespace taltrove::testing {

struct ArchiveItem {
    // HoleAtEnd: a sparse file (tar only) that declares twice its content,
    // the rest a hole at its end, which libarchive reads as nothing.
    enum class Kind { File, Folder, Link, HardLink, HoleAtEnd };
    QString name;       // as the archive holds it, "/" between folders
    QByteArray content; // a file's
    Kind kind = Kind::File;
    QString target;     // a link's
};

inline ArchiveItem archiveFile(const QString &name, const QByteArray &content)
{
    return {name, content, ArchiveItem::Kind::File, {}};
}

inline ArchiveItem archiveLink(const QString &name, const QString &target,
                               ArchiveItem::Kind kind = ArchiveItem::Kind::Link)
{
    return {name, {}, kind, target};
}

// "zip" (deflated), "zip-stored", "zip-encrypted", "zip-cp437" (names in
// the legacy code page, without the UTF-8 flag), "7z", "tar", "tar.gz" or
// "tar.gz-stored" (gzip's stored blocks). False when any step failed.
inline bool writeArchive(const QString &path, const QString &kind, const QList<ArchiveItem> &items)
{
#ifndef Q_OS_WIN
    // Names are given as UTF-8 whatever the test's locale.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t old = utf8 ? ::uselocale(utf8) : locale_t(nullptr);
#endif
    archive *a = archive_write_new();
    bool ok = true;
    const auto check = [&](int status) { ok = ok && status >= ARCHIVE_WARN; };
    if (kind.startsWith("zip")) {
        check(archive_write_set_format_zip(a));
        check(archive_write_set_format_option(a, "zip", "compression", kind == "zip" ? "deflate" : "store"));
        if (kind == "zip-encrypted") {
            check(archive_write_set_format_option(a, "zip", "encryption", "zipcrypt"));
            check(archive_write_set_passphrase(a, "secret"));
        }
        if (kind == "zip-cp437")
            check(archive_write_set_format_option(a, "zip", "hdrcharset", "CP437"));
    } else if (kind == "7z") {
        check(archive_write_set_format_7zip(a));
    } else if (kind == "tar.gz" || kind == "tar.gz-stored") {
        check(archive_write_set_format_pax_restricted(a));
        check(archive_write_add_filter_gzip(a));
        if (kind == "tar.gz-stored") // the tar's bytes as they are, in stored blocks
            check(archive_write_set_filter_option(a, "gzip", "compression-level", "0"));
    } else if (kind == "tar") {
        check(archive_write_set_format_pax_restricted(a));
    } else {
        ok = false;
    }
#ifdef Q_OS_WIN
    check(archive_write_open_filename_w(a, reinterpret_cast<const wchar_t *>(path.utf16())));
#else
    check(archive_write_open_filename(a, QFile::encodeName(path).constData()));
#endif
    for (const ArchiveItem &item : items) {
        archive_entry *entry = archive_entry_new();
        const QByteArray name = item.name.toUtf8();
        archive_entry_update_pathname_utf8(entry, name.constData());
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
        case ArchiveItem::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.content.size());
            break;
        case ArchiveItem::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveItem::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_update_symlink_utf8(entry, item.target.toUtf8().constData());
            break;
        case ArchiveItem::Kind::HoleAtEnd:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.content.size() * 2);
            archive_entry_sparse_add_entry(entry, 0, item.content.size());
            break;
        case ArchiveItem::Kind::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_update_hardlink_utf8(entry, item.target.toUtf8().constData());
            archive_entry_set_size(entry, 0);
            break;
        }
        check(archive_write_header(a, entry));
        if ((item.kind == ArchiveItem::Kind::File || item.kind == ArchiveItem::Kind::HoleAtEnd)
            && !item.content.isEmpty())
            ok = ok && archive_write_data(a, item.content.constData(), size_t(item.content.size()))
                    == la_ssize_t(item.content.size());
        archive_entry_free(entry);
    }
    check(archive_write_close(a));
    archive_write_free(a);
#ifndef Q_OS_WIN
    if (utf8) {
        ::uselocale(old);
        ::freelocale(utf8);
    }
#endif
    return ok;
}

// A plain tar's hard links made to declare `size` bytes, as tars before
// pax wrote them: libarchive then takes such an entry for a regular file
// that holds nothing, for the body is never there. False when the tar
// holds none.
inline bool hardLinksDeclaring(QByteArray &tar, int size)
{
    bool found = false;
    for (qsizetype at = 0; at + 512 <= tar.size(); at += 512) {
        char *header = tar.data() + at;
        if (header[156] != '1' || std::memcmp(header + 257, "ustar", 5) != 0)
            continue;
        const QByteArray field = QByteArray::number(size, 8).rightJustified(11, '0');
        std::memcpy(header + 124, field.constData(), 11);
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += uchar(header[i]);
        const QByteArray check = QByteArray::number(sum, 8).rightJustified(6, '0');
        std::memcpy(header + 148, check.constData(), 6);
        header[154] = '\0';
        found = true;
    }
    return found;
}

// `bytes` as one gzip member, as gzip writes it; empty when that failed.
inline QByteArray gzipped(const QByteArray &bytes)
{
    QByteArray out(bytes.size() + bytes.size() / 100 + 1024, '\0');
    size_t used = 0;
    archive *a = archive_write_new();
    bool ok = archive_write_set_format_raw(a) == ARCHIVE_OK && archive_write_add_filter_gzip(a) == ARCHIVE_OK
        && archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK
        && archive_write_open_memory(a, out.data(), size_t(out.size()), &used) == ARCHIVE_OK;
    archive_entry *entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, bytes.size());
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK
        && archive_write_data(a, bytes.constData(), size_t(bytes.size())) == la_ssize_t(bytes.size());
    archive_entry_free(entry);
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok ? out.left(qsizetype(used)) : QByteArray();
}

} // namespace taltrove::testing
