// A skin installed straight from its zip against the same skin unpacked in
// a folder, alternating which goes first; then the peak memory of an
// install whose zip holds a 1 GiB bomb: honest about its size, and lying
// (claiming 60 MiB, so that it is read up to its claim). Each bomb runs in
// a child process of its own, whose peak resident memory the kernel keeps.

#include "archives.h"
#include "bench_support.h"
#include "skin_installer.h"
#include "skin_source.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>


using namespace taltrove::bench;
using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

const QStringList fileNames{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};

// Sound-like bytes: a slow wave with a little noise, which deflate shrinks
// somewhat, as it does real WAV files.
QByteArray soundLike(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(((i / 64) % 32) * 4 + (state & 7));
    }
    return bytes;
}

// The peak resident memory of this process since it started: VmHWM, which
// starts afresh at exec (getrusage's peak would count the parent's from
// before the fork).
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The child: installs `source` as the background into `directory`, says
// how it went and its peak memory.
int installOne(const QString &directory, const QString &source)
{
    const StepResults results = InstallSkin(directory, {source, QString(), QString(), QString()}, {});
    std::printf("%s\nPEAK %ld\n", qPrintable(results.front().reason.isEmpty() ? QStringLiteral("installed")
                                                                               : results.front().reason),
                peakKiB());
    return 0;
}

// The least any install that decodes the skin before writing it can cost
// over the folder's: libarchive alone decoding the zip's entries from
// memory into a buffer already in use, with nothing checked, held or
// written. Seconds, or -1 when the zip cannot be read.
double decodeOnly(const QByteArray &zip, QByteArray &buffer)
{
    QElapsedTimer timer;
    timer.start();
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    bool ok = archive_read_open_memory(a, zip.constData(), size_t(zip.size())) == ARCHIVE_OK;
    archive_entry *entry = nullptr;
    while (ok && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        for (la_ssize_t got = 1; got > 0;) {
            got = archive_read_data(a, buffer.data(), size_t(buffer.size()));
            ok = got >= 0;
        }
    }
    archive_read_free(a);
    return ok ? timer.nsecsElapsed() / 1e9 : -1.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("InstallSkin from a zip against from its folder; peak memory on a bomb");
    parser.addHelpOption();
    parser.addOption({"dir", "Folder to work in (a temporary folder is made inside).", "folder", QDir::tempPath()});
    parser.addOption({"size", "Size of each of the four files in KiB.", "KiB", "1024"});
    parser.addOption({"rounds", "Number of counted rounds.", "count", "15"});
    parser.addOption({"install-one", "(internal) install one source into a folder and print the peak memory.",
                      "directory|source"});
    parser.process(app);
    if (parser.isSet("install-one")) {
        const QString value = parser.value("install-one");
        return installOne(value.section(u'|', 0, 0), value.section(u'|', 1));
    }

    const qint64 size = parser.value("size").toLongLong() << 10;
    const int rounds = std::max(1, parser.value("rounds").toInt());
    QTemporaryDir work(parser.value("dir") + "/bench_archive-XXXXXX");
    if (!work.isValid())
        return 2;
    const QString skin = work.filePath("Blue Sky");
    const QString zip = work.filePath("Blue Sky.zip");
    const QString installed = work.filePath("installed");
    QDir().mkpath(skin);
    QDir().mkpath(installed);

    Sources fromFolder;
    Sources fromZip;
    QList<ArchiveItem> items;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray content = soundLike(size, i);
        fromFolder[i] = skin + "/" + fileNames[i];
        QFile file(fromFolder[i]);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 2;
        items << archiveFile("Blue Sky/" + fileNames[i], content);
        fromZip[i] = entryText(zip, {"Blue Sky", fileNames[i]});
    }
    if (!writeArchive(zip, "zip", items))
        return 2;
    const QString directory = QDir::toNativeSeparators(installed);

    auto timeInstall = [&](const Sources &sources) { return timedInstall(directory, sources); };

    std::printf("4 files of %lld KiB, zip of %lld KiB, in %s, %d rounds\n", size >> 10,
                QFileInfo(zip).size() >> 10, qPrintable(work.path()), rounds);
    std::printf("%-6s %12s %12s %8s\n", "round", "from zip s", "folder s", "ratio");
    QList<double> ratios;
    QList<double> folderTimes;
    for (int round = 0; round <= rounds; ++round) {
        double fromArchive = 0;
        double fromFiles = 0;
        if (round % 2) {
            fromArchive = timeInstall(fromZip);
            fromFiles = timeInstall(fromFolder);
        } else {
            fromFiles = timeInstall(fromFolder);
            fromArchive = timeInstall(fromZip);
        }
        if (fromArchive < 0 || fromFiles < 0)
            return 1;
        if (round > 0) {
            ratios << fromArchive / fromFiles;
            folderTimes << fromFiles;
        }
        std::printf("%-6d %12.4f %12.4f %8.3f%s\n", round, fromArchive, fromFiles, fromArchive / fromFiles,
                    round > 0 ? "" : "  (warm-up, not counted)");
        std::fflush(stdout);
    }
    const double ratio = median(ratios);
    std::printf("median ratio install from zip / from folder: %.3f (target <= 1.2) %s\n", ratio,
                ratio <= 1.2 ? "OK" : "ABOVE TARGET");
    std::printf("RESULT archive_install_ratio %.3f 1.2\n", ratio);

    // What decoding alone costs here, against the folder's whole install.
    QFile zipFile(zip);
    if (!zipFile.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray zipBytes = zipFile.readAll();
    QByteArray buffer(qsizetype(1) << 20, '\0');
    QList<double> decodeTimes;
    for (int round = 0; round <= rounds; ++round) {
        const double seconds = decodeOnly(zipBytes, buffer);
        if (seconds < 0)
            return 1;
        if (round > 0)
            decodeTimes << seconds;
    }
    const double decoding = median(decodeTimes);
    const double folder = median(folderTimes);
    std::printf("decoding the zip alone (libarchive, memory to memory): %.4f s; folder install: %.4f s\n", decoding,
                folder);
    std::printf("so no install that decodes before it writes can do better here than ratio %.3f\n",
                (decoding + folder) / folder);
    std::printf("RESULT archive_decode_floor_ratio %.3f -\n", (decoding + folder) / folder);

    // The bomb: 1 GiB of zeros, deflated to about a megabyte.
    const QString bomb = work.filePath("bomb.zip");
    const QString liar = work.filePath("liar.zip");
    if (!writeArchive(bomb, "zip", {archiveFile("lvback.gif", QByteArray(qsizetype(1) << 30, '\0'))}))
        return 2;
    QFile bombFile(bomb);
    if (!bombFile.open(QIODevice::ReadOnly))
        return 2;
    QByteArray bytes = bombFile.readAll();
    // The same bomb claiming 60 MiB, in every place a zip says a size.
    const auto claim = [&](const QByteArray &signature, int offset) {
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 4)) {
            const quint32 size = 60u << 20;
            std::memcpy(bytes.data() + at + offset, &size, 4);
        }
    };
    claim("PK\x01\x02", 24);
    claim("PK\x03\x04", 22);
    claim("PK\x07\x08", 12);
    QFile liarFile(liar);
    if (!liarFile.open(QIODevice::WriteOnly) || liarFile.write(bytes) != bytes.size())
        return 2;
    liarFile.close();

    long worst = 0;
    for (const QString &archive : {bomb, liar}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--install-one", directory + u'|' + entryText(archive, {"lvback.gif"})});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        const long peak = output.section("PEAK ", 1).trimmed().toLong();
        worst = std::max(worst, peak);
        std::printf("%s (%lld KiB): peak %ld KiB; %s\n", qPrintable(QFileInfo(archive).fileName()),
                    QFileInfo(archive).size() >> 10, peak, qPrintable(output.section(u'\n', 0, 0)));
    }
    std::printf("RESULT bomb_peak_MiB %.1f 128\n", worst / 1024.0);
    return 0;
}
