// Each file-system call of the backup, install and restore made to fail in
// turn, in the real program: a shim preloaded into it (fault_shim.c) fails
// the N-th call of one kind with one error, or kills the program just
// before it. After every run the messenger's files and their Backup copies
// must be whole, old or new, no original may be lost, exit status 0 must
// mean that everything asked for was done, and no temporary file may stay
// behind a failure that was reported. After a kill, one clean run must put
// everything right and leave no temporary file either.
//
// A clean run first counts the calls of each kind; then N is swept over
// each kind, all of it where the count is small and a sample drawn with a
// fixed seed where it is large. TALTROVE_FAULT_SEED draws another sample;
// TALTROVE_FAULT_SWEEP=full tries every N (some minutes).
#include "files.h"
#include "scenarios.h"
#include "scratch_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <memory>
#include <vector>

using namespace taltrove::testing;

namespace {

// The background large enough to need more than one read where the copy
// falls back to read and write.
constexpr ContentSizes Sizes{300 * 1024, 2000};
QByteArray original(int item) { return scenarioContent("original", item, Sizes); }
QByteArray skin(int item) { return scenarioContent("skin", item, Sizes); }
QByteArray saved(int item) { return scenarioContent("saved", item, Sizes); }

const Scenario Scenarios[] = {
    {"backup and install", Work::BackupAndInstall, false, false},
    {"install", Work::Install, false, false},
    {"restore", Work::Restore, true, false},
};

bool isTemporary(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.taltrove-"));
    return pattern.match(name).hasMatch();
}

// The entries of a folder, hidden ones too, by name.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// What a run left, checked. Returns the faults found, empty when none.
// `complete`: whether the state must be all the run was asked for.
QStringList check(const QString &root, Work work, bool complete, bool temporariesAllowed)
{
    QStringList faults;
    const QString messenger = root + "/Messenger";
    const QString backup = messenger + "/Backup";
    const QStringList inMessenger = entries(messenger);
    const bool hasBackup = inMessenger.contains("Backup");
    const QStringList inBackup = hasBackup ? entries(backup) : QStringList{};

    for (const QString &name : inMessenger + inBackup) {
        if (isTemporary(name) && !temporariesAllowed)
            faults << QStringLiteral("temporary file left: %1").arg(name);
    }
    // Exactly the four files (and Backup) in the messenger's folder, at
    // most one copy of each in Backup, whatever the letter case.
    auto matching = [](const QStringList &names, const QString &item) {
        QStringList found;
        for (const QString &name : names) {
            if (name.compare(item, Qt::CaseInsensitive) == 0)
                found << name;
        }
        return found;
    };
    for (const QString &name : inMessenger) {
        if (!isTemporary(name) && name != "Backup" && !MessengerNames.contains(name))
            faults << QStringLiteral("unexpected entry in the messenger's folder: %1").arg(name);
    }
    if (work == Work::Restore) {
        QStringList expectedBackup = SavedNames;
        expectedBackup.sort();
        QStringList actualBackup;
        for (const QString &name : inBackup) {
            if (!isTemporary(name))
                actualBackup << name;
        }
        if (actualBackup != expectedBackup)
            faults << QStringLiteral("Backup changed: %1").arg(actualBackup.join(u' '));
    }

    for (int i = 0; i < SkinFileNames.size(); ++i) {
        const QStringList here = matching(inMessenger, SkinFileNames[i]);
        if (here.size() != 1) {
            faults << QStringLiteral("%1: %2 files in the messenger's folder (%3)")
                          .arg(SkinFileNames[i]).arg(here.size()).arg(here.join(u' '));
            continue;
        }
        const QByteArray now = contentOf(messenger + u'/' + here.first());
        const QStringList there = matching(inBackup, SkinFileNames[i]);
        const QByteArray copy = there.size() == 1 ? contentOf(backup + u'/' + there.first()) : QByteArray();
        if (there.size() > 1)
            faults << QStringLiteral("%1: %2 copies in Backup").arg(SkinFileNames[i]).arg(there.size());

        switch (work) {
        case Work::BackupAndInstall:
            if (now != original(i) && now != skin(i))
                faults << SkinFileNames[i] + ": neither the original nor the skin's file";
            if (!there.isEmpty() && copy != original(i))
                faults << SkinFileNames[i] + ": the copy in Backup is not the original";
            // A file whose backup failed is never replaced.
            if (now == skin(i) && copy != original(i))
                faults << SkinFileNames[i] + ": replaced, but the original is not in Backup";
            if (complete && (now != skin(i) || copy != original(i)))
                faults << SkinFileNames[i] + ": not installed and saved as asked";
            break;
        case Work::Install:
            if (now != original(i) && now != skin(i))
                faults << SkinFileNames[i] + ": neither the original nor the skin's file";
            if (complete && now != skin(i))
                faults << SkinFileNames[i] + ": not installed";
            break;
        case Work::Restore: {
            const bool hasCopy = i < SavedNames.size();
            if (hasCopy && copy != saved(i))
                faults << SkinFileNames[i] + ": the copy in Backup changed";
            if (now != original(i) && !(hasCopy && now == saved(i)))
                faults << SkinFileNames[i] + ": neither the original nor the saved copy";
            if (complete && hasCopy && now != saved(i))
                faults << SkinFileNames[i] + ": not restored";
            break;
        }
        case Work::RestoreOriginals:
            // Not among this test's scenarios: one added must say what it checks.
            faults << QStringLiteral("no check for restoring the originals");
            break;
        }
    }
    return faults;
}

// One fault: the n-th call of `kind` fails with `error`.
struct Point {
    int scenario;
    QString kind;
    int n;
    QString error; // "EIO", ..., "short", "kill"
};

QString describe(const Point &point)
{
    return QStringLiteral("%1: %2 #%3 %4").arg(QString::fromLatin1(Scenarios[point.scenario].name), point.kind)
        .arg(point.n).arg(point.error);
}

const QMap<QString, int> Errors{{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EMFILE", EMFILE}, {"EINTR", EINTR}};

// The errors tried on each kind of call: EIO everywhere; a kill before a
// call that changes something; a full disk where something is written or
// named; no descriptor left where one is opened; an interruption where the
// call can be interrupted; a short transfer where bytes move.
QStringList errorsFor(const QString &kind)
{
    static const QStringList changes{"mkdirat", "linkat", "renameat", "unlinkat", "write", "copy_file_range",
                                     "fsync", "fchmod"};
    static const QStringList writes{"write", "copy_file_range", "fsync", "linkat", "mkdirat", "renameat",
                                    "openat"};
    static const QStringList opens{"open", "openat"};
    static const QStringList interruptible{"read", "write", "copy_file_range", "openat"};
    static const QStringList transfers{"read", "pread", "write", "copy_file_range"};
    QStringList errors{"EIO"};
    if (changes.contains(kind))
        errors << "kill";
    if (writes.contains(kind))
        errors << "ENOSPC";
    if (opens.contains(kind))
        errors << "EMFILE";
    if (interruptible.contains(kind))
        errors << "EINTR";
    if (transfers.contains(kind))
        errors << "short";
    return errors;
}

struct Run {
    Point point;
    QString root;
    std::unique_ptr<QProcess> process;
    bool followUp = false; // the clean run after a kill
};

QProcessEnvironment environment(const QString &root, const Point *fault, const QString &counts = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("none"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TALTROVE_FAULT_SHIM));
    env.insert(QStringLiteral("TALTROVE_FAULT_ROOT"), root);
    if (!counts.isEmpty())
        env.insert(QStringLiteral("TALTROVE_FAULT_COUNTS"), counts);
    if (fault) {
        env.insert(QStringLiteral("TALTROVE_FAULT_KIND"), fault->kind);
        env.insert(QStringLiteral("TALTROVE_FAULT_N"), QString::number(fault->n));
        env.insert(QStringLiteral("TALTROVE_FAULT_ERROR"),
                   Errors.contains(fault->error) ? QString::number(Errors[fault->error]) : fault->error);
    }
    return env;
}

void start(Run &run, Work work, const Point *fault)
{
    run.process = std::make_unique<QProcess>();
    run.process->setProcessEnvironment(environment(run.root, fault));
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    run.process->start(QStringLiteral(TALTROVE_PROGRAM), scenarioArguments(work, run.root));
}

} // namespace

class TestFaultInjection : public QObject
{
    Q_OBJECT

private slots:
    void everyCallFails_data();
    void everyCallFails();
    void cleanupTestCase();

private:
    qsizetype m_points = 0;
    int m_runs = 0;
    qint64 m_milliseconds = 0;
};

void TestFaultInjection::everyCallFails_data()
{
    QTest::addColumn<int>("scenario");
    for (int s = 0; s < int(std::size(Scenarios)); ++s)
        QTest::newRow(Scenarios[s].name) << s;
}

void TestFaultInjection::cleanupTestCase()
{
    qInfo("fault injection, in all: %lld points tried, %d runs, %.1f s", qlonglong(m_points), m_runs,
          m_milliseconds / 1000.0);
}

void TestFaultInjection::everyCallFails()
{
    QFETCH(int, scenario);
    QElapsedTimer timer;
    timer.start();
    const quint32 seed = sampleSeed("TALTROVE_FAULT_SEED", 18u);
    const bool full = qgetenv("TALTROVE_FAULT_SWEEP") == "full";
    // Where a kind has more calls than this, N is a sample: the first two
    // calls, the last one and some drawn between.
    const int sampled = 5;
    QRandomGenerator random(seed + quint32(scenario));

    ScratchTree tree;
    QVERIFY(tree.isValid());

    // The clean run: the scenario works, and its calls are counted.
    QList<Point> points;
    for (const int s : {scenario}) {
        const QString root = tree.path(QStringLiteral("count%1").arg(s));
        QVERIFY(buildScenarioTree(root, Scenarios[s], Sizes));
        const QString counts = tree.path(QStringLiteral("counts%1.txt").arg(s));
        QProcess child;
        child.setProcessEnvironment(environment(root, nullptr, counts));
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(TALTROVE_PROGRAM), scenarioArguments(Scenarios[s].work, root));
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAll().constData());
        const QStringList faults = check(root, Scenarios[s].work, true, false);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        QFile file(counts);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList line;
        QString countLine;
        while (!(line = QString::fromLatin1(file.readLine()).split(u' ')).value(0).isEmpty()) {
            const QString kind = line[0];
            const int count = line.value(1).trimmed().toInt();
            if (count == 0)
                continue;
            countLine += QStringLiteral(" %1 %2").arg(kind).arg(count);
            QList<int> ns;
            for (int n = 1; n <= count; ++n) {
                if (full || count <= sampled || n <= 2 || n == count)
                    ns << n;
            }
            while (!full && count > sampled && ns.size() < sampled) {
                const int n = 3 + int(random.bounded(count - 3));
                if (!ns.contains(n))
                    ns << n;
            }
            std::sort(ns.begin(), ns.end());
            for (int n : std::as_const(ns)) {
                for (const QString &error : errorsFor(kind))
                    points << Point{s, kind, n, error};
            }
        }
        qInfo("%s, calls below the scratch folder:%s", Scenarios[s].name, qPrintable(countLine));
    }

    // The sweep, as many runs at once as there are processors.
    const int parallel = qMax(2, QThread::idealThreadCount());
    std::vector<Run> running;
    qsizetype next = 0;
    int runs = 0;
    QStringList failures;
    while (next < points.size() || !running.empty()) {
        while (int(running.size()) < parallel && next < points.size()) {
            Run run;
            run.point = points[next];
            run.root = tree.path(QStringLiteral("point%1").arg(next));
            ++next;
            if (!buildScenarioTree(run.root, Scenarios[run.point.scenario], Sizes)) {
                failures << describe(run.point) + ": the tree could not be built";
                continue;
            }
            start(run, Scenarios[run.point.scenario].work, &run.point);
            ++runs;
            running.push_back(std::move(run));
        }
        for (size_t r = 0; r < running.size(); ++r) {
            Run &run = running[r];
            if (!run.process->waitForFinished(5))
                continue;
            const Work work = Scenarios[run.point.scenario].work;
            const bool killed = run.process->exitStatus() == QProcess::CrashExit;
            const int status = killed ? -1 : run.process->exitCode();
            const QString output = QString::fromLocal8Bit(run.process->readAll());
            QStringList faults;
            bool again = false;
            if (run.followUp) {
                if (status != 0)
                    faults << QStringLiteral("the clean run after the kill ended with %1").arg(status);
                faults << check(run.root, work, true, false);
            } else if (killed && run.point.error != "kill") {
                faults << QStringLiteral("the program crashed");
            } else if (killed) {
                // Whatever a kill left must be whole; the next run puts it right.
                faults << check(run.root, work, false, true);
                again = true;
            } else {
                faults << check(run.root, work, status == 0, false);
                // A failed fsync leaves no promise that the file survives a
                // power cut: that is not success.
                if (status == 0 && run.point.kind == "fsync" && run.point.error != "EINTR")
                    faults << QStringLiteral("exit status 0 although an fsync failed");
            }
            if (!faults.isEmpty()) {
                const QString text = describe(run.point) + (run.followUp ? " (then a clean run)" : "") + ": "
                    + faults.join(QStringLiteral("; ")) + "\n  output: " + output.trimmed().replace(u'\n', "\n  ");
                failures << text;
            }
            if (again) {
                run.followUp = true;
                start(run, work, nullptr);
                ++runs;
            } else {
                running.erase(running.begin() + qsizetype(r--));
            }
        }
    }

    const qint64 milliseconds = timer.elapsed();
    qInfo("fault injection, %s: %lld points tried, %d runs, %.1f s, seed %u, %s sweep",
          Scenarios[scenario].name, qlonglong(points.size()), runs, milliseconds / 1000.0, seed,
          full ? "full" : "sampled");
    m_points += points.size();
    m_runs += runs;
    m_milliseconds += milliseconds;
    if (!failures.isEmpty()) {
        QFAIL(qPrintable(QStringLiteral("%1 of %2 points went wrong (seed %3; run one again with "
                                        "TALTROVE_FAULT_KIND, TALTROVE_FAULT_N and TALTROVE_FAULT_ERROR):\n%4")
                             .arg(failures.size()).arg(points.size()).arg(seed).arg(failures.join(u'\n'))));
    }
}

QTEST_GUILESS_MAIN(TestFaultInjection)
#include "tst_fault_injection.moc"
