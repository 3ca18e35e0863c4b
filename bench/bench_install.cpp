// Times InstallSkin against `cp` of the same four files followed by `sync`,
// the plain way to get the same bytes durably onto the disk. Rounds
// alternate which one goes first so neither always meets a warmer cache.

#include "bench_support.h"
#include "skin_installer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace taltrove::bench;
using namespace taltrove::installer;

namespace {

const QStringList fileNames{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Bytes that neither compress nor form holes, different for each file.
bool writeSource(const QString &path, qint64 size, int seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 << 20, Qt::Uninitialized);
    quint32 state = 2463534242u + quint32(seed);
    for (qint64 written = 0; written < size; written += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 4) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            std::memcpy(block.data() + i, &state, 4);
        }
        const qint64 chunk = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), chunk) != chunk)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("InstallSkin against cp + sync");
    parser.addHelpOption();
    parser.addOption({"dir", "Folder to work in (a temporary folder is made inside).", "folder",
                      QDir::tempPath()});
    parser.addOption({"size", "Size of each of the four files in MiB.", "MiB", "256"});
    parser.addOption({"rounds", "Number of counted rounds.", "count", "8"});
    parser.process(app);

    const qint64 size = parser.value("size").toLongLong() << 20;
    const int rounds = std::max(1, parser.value("rounds").toInt());

    // Sources, the installed copies and the cp copies, plus room for the
    // temporary file of the copy under way.
    const qint64 needed = (3 * SkinItemCount + 1) * size + (256 << 20);
    const QStorageInfo storage(parser.value("dir"));
    if (!storage.isValid() || !QFileInfo(parser.value("dir")).isDir()) {
        std::fprintf(stderr, "%s is not a folder\n", qPrintable(parser.value("dir")));
        return 2;
    }
    if (storage.bytesAvailable() < needed) {
        std::fprintf(stderr, "Not enough room in %s: %lld MiB free, %lld MiB needed\n",
                     qPrintable(parser.value("dir")), storage.bytesAvailable() >> 20,
                     needed >> 20);
        return 2;
    }

    QTemporaryDir work(parser.value("dir") + "/bench_install-XXXXXX");
    if (!work.isValid())
        return 2;
    const QString skin = work.filePath("skin");
    const QString installed = work.filePath("installed");
    const QString copied = work.filePath("copied");
    QDir().mkpath(skin);
    QDir().mkpath(installed);
    QDir().mkpath(copied);

    std::array<QString, SkinItemCount> sources;
    QStringList cpArguments{"-f"};
    for (int i = 0; i < SkinItemCount; ++i) {
        sources[i] = skin + "/" + fileNames[i];
        if (!writeSource(sources[i], size, i)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(sources[i]));
            return 2;
        }
        cpArguments << sources[i];
    }
    cpArguments << copied + "/";
    // The messenger folder text as the pages pass it.
    const QString directory = QDir::toNativeSeparators(installed).replace('/', '\\');

    auto timeInstall = [&] { return timedInstall(directory, sources); };
    auto timeCopy = [&] {
        QElapsedTimer timer;
        timer.start();
        if (!run("cp", cpArguments) || !run("sync", {})) {
            std::fprintf(stderr, "cp or sync failed\n");
            return -1.0;
        }
        return timer.nsecsElapsed() / 1e9;
    };

    std::printf("4 files of %lld MiB in %s, %d rounds\n", size >> 20, qPrintable(work.path()), rounds);
    std::printf("%-6s %14s %14s %8s\n", "round", "InstallSkin s", "cp+sync s", "ratio");
    // Round 0 fills the destination folders and is not counted: from then
    // on every round replaces four existing files of full size, as an
    // install over a previous skin does.
    QList<double> ratios;
    for (int round = 0; round <= rounds; ++round) {
        run("sync", {}); // start each round with nothing left to write back
        double install = 0;
        double copy = 0;
        if (round % 2) {
            install = timeInstall();
            run("sync", {});
            copy = timeCopy();
        } else {
            copy = timeCopy();
            run("sync", {});
            install = timeInstall();
        }
        if (install < 0 || copy < 0)
            return 1; // returning (not exiting) lets the temporary folder go
        if (round > 0)
            ratios << install / copy;
        std::printf("%-6d %14.3f %14.3f %8.3f%s\n", round, install, copy, install / copy,
                    round > 0 ? "" : "  (warm-up, not counted)");
        std::fflush(stdout);
    }
    const double result = median(ratios);
    std::printf("median ratio InstallSkin / (cp + sync): %.3f (target <= 1.15) %s\n", result,
                result <= 1.15 ? "OK" : "ABOVE TARGET");
    std::printf("RESULT bench_install %.3f 1.15\n", result);
    return 0;
}
