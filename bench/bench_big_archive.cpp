// A skin in a big solid archive, a tar.xz of about 50 MB whose skin files
// come after a large file: how long a tooltip on one of its sounds takes
// the first time and the second (the second should decode nothing), after
// a drop (whose listing reads the skin's files as it goes) and without
// one; and how many bytes one --backup --skin run reads, against the
// archive's size (the run should read it once).
//
//   bench_big_archive [--size MB]   (the archive's size, about; default 50)

#include "command_line.h"
#include "skin_source.h"
#include "unattended.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using namespace taltrove;
using namespace taltrove::installer;

namespace {

const QStringList fileNames{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};

// Four bits of chance in each byte: xz halves it, and decoding it is real
// work, as a solid archive of sounds and pictures is.
QByteArray noise(qint64 size, unsigned seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 random(seed);
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        const quint32 word = (random() & 0x0F0F0F0Fu) | 0x40404040u;
        std::memcpy(bytes.data() + i, &word, 4);
    }
    return bytes;
}

bool writeTarXz(const QString &path, qint64 megabytes)
{
    archive *a = archive_write_new();
    bool ok = archive_write_set_format_pax_restricted(a) == ARCHIVE_OK && archive_write_add_filter_xz(a) == ARCHIVE_OK
        && archive_write_set_filter_option(a, "xz", "compression-level", "0") == ARCHIVE_OK
        && archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    const auto add = [&](const QString &name, const QByteArray &content) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.toUtf8().constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, content.size());
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK
            && archive_write_data(a, content.constData(), size_t(content.size())) == la_ssize_t(content.size());
        archive_entry_free(entry);
    };
    // xz makes it about three fifths of its size.
    add(QStringLiteral("Big Sky/Extras/video.bin"), noise((megabytes << 20) / 3 * 5, 1));
    add(QStringLiteral("Big Sky/lvback.gif"), "GIF89a" + noise(64 << 10, 2));
    for (int i = 1; i < 4; ++i)
        add(QStringLiteral("Big Sky/") + fileNames[i], "RIFF....WAVE" + noise(256 << 10, 2 + unsigned(i)));
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Bytes this process has read through read() and its kin so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Milliseconds one read of the entry takes, as the sound tooltip reads it.
double hover(const QString &entry)
{
    QElapsedTimer timer;
    timer.start();
    FsResult result;
    const InputFile file = openSource(entry, &result);
    const QByteArray content = result.ok ? file.read(qint64(64) << 20, &result) : QByteArray();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!result.ok || content.isEmpty()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(entry), qPrintable(result.reason));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("The archive's size, about, in MB."),
                                        QStringLiteral("MB"), QStringLiteral("50"));
    parser.addOption(sizeOption);
    parser.process(app);
    const qint64 megabytes = parser.value(sizeOption).toLongLong();

    QTemporaryDir work;
    const QString archive = work.filePath(QStringLiteral("Big Sky.tar.xz"));
    if (!writeTarXz(archive, megabytes))
        return 1;
    const qint64 archiveSize = QFileInfo(archive).size();
    // Each measure on a copy of its own: what one kept, another must not find.
    for (const char *copy : {"dropped.tar.xz", "typed.tar.xz"}) {
        if (!QFile::copy(archive, work.filePath(QString::fromLatin1(copy))))
            return 1;
    }
    const QString messenger = work.filePath(QStringLiteral("Messenger"));
    QDir().mkpath(messenger);
    for (const QString &name : fileNames) {
        QFile file(messenger + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write("the messenger's own " + name.toUtf8()) < 0)
            return 1;
    }

    // One --backup --skin run, as the command line makes it.
    cli::Request request = cli::parseArguments(
        {QStringLiteral("taltrove"), QStringLiteral("--backup"), QStringLiteral("--directory"), messenger,
         QStringLiteral("--skin"), archive});
    std::FILE *sink = std::fopen("/dev/null", "w");
    const qint64 before = bytesRead();
    QElapsedTimer runTimer;
    runTimer.start();
    const bool filled = cli::fillFromSkin(request);
    const int status = filled ? cli::runUnattended(request, sink, stderr) : 2;
    const double runSeconds = runTimer.nsecsElapsed() / 1e9;
    const qint64 read = bytesRead() - before;
    std::fclose(sink);
    if (status != 0) {
        std::fprintf(stderr, "the --backup --skin run failed (%d): %s\n", status, qPrintable(request.text));
        return 1;
    }

    // A drop, then two hovers on type.wav.
    const QString dropped = work.filePath(QStringLiteral("dropped.tar.xz"));
    QElapsedTimer dropTimer;
    dropTimer.start();
    const ArchiveSkins skins = archiveSkins(dropped);
    const double dropMs = dropTimer.nsecsElapsed() / 1e6;
    if (skins.folders != QStringList{QStringLiteral("Big Sky")})
        return 1;
    const double droppedFirst = hover(entryText(dropped, {QStringLiteral("Big Sky"), fileNames[3]}));
    const double droppedSecond = hover(entryText(dropped, {QStringLiteral("Big Sky"), fileNames[3]}));
    // A path typed into the box, with no drop before: the first hover decodes.
    const QString typed = work.filePath(QStringLiteral("typed.tar.xz"));
    const double typedFirst = hover(entryText(typed, {QStringLiteral("Big Sky"), fileNames[3]}));
    const double typedSecond = hover(entryText(typed, {QStringLiteral("Big Sky"), fileNames[3]}));

    std::printf("archive: %.1f MB tar.xz (a %lld MB file before the skin's)\n", archiveSize / 1e6, megabytes * 5 / 3);
    std::printf("backup_skin_run_seconds %.2f\n", runSeconds);
    std::printf("backup_skin_run_bytes_read %lld (%.2fx the archive)\n", read, double(read) / double(archiveSize));
    std::printf("drop_listing_ms %.1f\n", dropMs);
    std::printf("tooltip_after_drop_ms first %.1f second %.1f\n", droppedFirst, droppedSecond);
    std::printf("tooltip_typed_ms first %.1f second %.1f\n", typedFirst, typedSecond);
    std::printf("RESULT big_archive_second_tooltip_ms %.1f 50\n", std::max(droppedSecond, typedSecond));
    std::printf("RESULT big_archive_backup_skin_read_ratio %.3f 1.1\n", double(read) / double(archiveSize));
    const bool met = droppedSecond >= 0 && droppedSecond < 50 && typedSecond >= 0 && typedSecond < 50
        && double(read) <= 1.1 * double(archiveSize);
    std::printf("targets (second tooltip < 50 ms, run reads <= 1.1x): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
