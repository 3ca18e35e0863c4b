// Times opening a folder of 100,000 subfolders in the directory list, until
// the list holds them all and has been painted, against
// `find DIR -mindepth 1 -maxdepth 1 -type d | sort` on the same folder.
// Rounds alternate which one goes first so neither always meets a warmer
// cache. Usage: bench_dir_list [--folders N] [--rounds N] [--under DIR]

#include "dir_list.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using taltrove::shell::DirList;
using taltrove::shell::subfolderNames;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double timeFind(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("find \"$1\" -mindepth 1 -maxdepth 1 -type d | sort"),
                 QStringLiteral("sh"), folder});
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "find failed\n");
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

// From another folder into the big one, up to the first paint of the list.
double timeOpen(DirList &list, const QString &folder, int expectedRows)
{
    list.setPath(QDir::rootPath());
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    list.setPath(folder);
    QApplication::processEvents(); // the delayed layout
    list.viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (list.model()->rowCount() != expectedRows) {
        std::fprintf(stderr, "listed %d rows, expected %d\n", list.model()->rowCount(), expectedRows);
        std::exit(1);
    }
    return ms;
}

// The listing and sorting alone, without the view.
double timeNames(const QString &folder, int expected)
{
    QElapsedTimer timer;
    timer.start();
    const auto names = subfolderNames(folder);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (names.size() != expected) {
        std::fprintf(stderr, "listed %lld names, expected %d\n", qlonglong(names.size()), expected);
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"folders", "Subfolders to create.", "n", "100000"});
    parser.addOption({"rounds", "Rounds of each.", "n", "7"});
    parser.addOption({"under", "Where to create the folder.", "dir", QDir::tempPath()});
    parser.process(app);
    const int folders = parser.value("folders").toInt();
    const int rounds = parser.value("rounds").toInt();

    QTemporaryDir scratch(parser.value("under") + QStringLiteral("/bench_dir_list-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a folder under %s\n", qPrintable(parser.value("under")));
        return 1;
    }
    const QString big = scratch.filePath(QStringLiteral("big"));
    QDir().mkpath(big);
    QDir bigDir(big);
    QElapsedTimer made;
    made.start();
    for (int i = 0; i < folders; ++i) {
        // Mixed case, so the case-insensitive order has work to do.
        const QString name = (i % 3 == 0 ? QStringLiteral("Folder %1") : QStringLiteral("folder %1")).arg(i * 7919 % folders);
        if (!bigDir.mkdir(name)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(bigDir.filePath(name)));
            return 1;
        }
    }
    std::printf("created %d folders in %s in %.0f ms\n", folders, qPrintable(big), made.nsecsElapsed() / 1e6);

    DirList list;
    list.resize(289, 231);
    list.show();
    QApplication::processEvents();
    list.setPath(big);
    const int expectedRows = list.dirModel()->openRow() + 1 + folders;

    std::vector<double> findMs, openMs, namesMs;
    timeFind(big); // warm-up of both
    timeOpen(list, big, expectedRows);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            findMs.push_back(timeFind(big));
            openMs.push_back(timeOpen(list, big, expectedRows));
        } else {
            openMs.push_back(timeOpen(list, big, expectedRows));
            findMs.push_back(timeFind(big));
        }
        namesMs.push_back(timeNames(big, folders));
    }

    const double find = median(findMs);
    const double open = median(openMs);
    std::printf("rounds: %d, folders: %d\n", rounds, folders);
    std::printf("find | sort             median %8.1f ms\n", find);
    std::printf("directory list (open)   median %8.1f ms\n", open);
    std::printf("  of which listing      median %8.1f ms\n", median(namesMs));
    std::printf("ratio list / find       %.2f (target: at most 2.00, and under 1000 ms)\n", open / find);
    // For bench/run.sh's table: name, value, target.
    std::printf("RESULT dir_list_ratio %.3f 2.00\n", open / find);
    std::printf("RESULT dir_list_ms %.1f 1000\n", open);
    return 0;
}
