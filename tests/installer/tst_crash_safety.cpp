// The install killed in the middle. A child process (this binary, run
// with --install-child) runs the install that the wizard's Next and the
// command line run, which replaces a messenger file with a file of several
// hundred MiB and then three more; the test kills it with SIGKILL at random
// moments and checks that every messenger file is whole, holding either its
// old content or its new. That one copy is atomic is the file layer's own
// test; this one is about the install as a whole. The backup is killed the
// same way (--backup-child), while it keeps earlier copies in
// Backup/Original.
#include "outcomes.h"
#include "skin_installer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

using namespace taltrove;
using installer::SkinItemCount;

namespace {

const QStringList fileNames{"lvback.gif", "newemail.wav", "online.wav", "type.wav"};
constexpr qint64 MiB = 1 << 20;
// The background is the big one. The sounds that follow it keep the
// install busy after the background's rename, so that kills land on both
// sides of it while the install is still running.
constexpr qint64 newSizes[] = {300 * MiB, 32 * MiB, 32 * MiB, 32 * MiB};
constexpr qint64 oldSize = 4 * MiB;

// Why `folder` lacks the room a run needs (sources, targets and one
// half-made copy at most); empty when it has it.
QString lackingRoom(const QString &folder)
{
    const qint64 needed = 3 * (newSizes[0] + newSizes[1] + newSizes[2] + newSizes[3]);
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= needed)
        return {};
    return QString("needs %1 MiB free in %2, has %3 MiB").arg(needed / MiB).arg(folder).arg(available / MiB);
}

// The seed of the kill times: TALTROVE_CRASH_SEED when set, printed so
// that a failed run can be repeated.
quint32 crashSeed()
{
    const quint32 seed = qEnvironmentVariableIsSet("TALTROVE_CRASH_SEED")
        ? qgetenv("TALTROVE_CRASH_SEED").toUInt()
        : QRandomGenerator::system()->generate();
    qInfo("seed %u (set TALTROVE_CRASH_SEED to repeat)", seed);
    return seed;
}

struct Content {
    qint64 size = -1;
    QByteArray hash;
    bool operator==(const Content &other) const = default;
};

// Writes `size` bytes from a seeded generator, so that the file is real
// data on disk (no holes) and differs from every other file here.
Content writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QRandomGenerator generator(seed);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray chunk(4 * MiB, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk.constData(), n) != n)
            return {};
        hash.addData(QByteArrayView(chunk.constData(), n));
        left -= n;
    }
    return {size, hash.result()};
}

// The size and hash of a file; the hash only when the size is one of
// `sizes`, since another size already tells the file is torn.
Content contentOf(const QString &path, std::initializer_list<qint64> sizes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (std::find(sizes.begin(), sizes.end(), file.size()) == sizes.end())
        return {file.size(), {}};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file))
        return {};
    return {file.size(), hash.result()};
}

// The child's side: the install, with its outcome letters once it returns.
int installChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::array<QString, SkinItemCount> sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = QString::fromLocal8Bit(argv[3 + i]);
    std::fputs("installing\n", stdout);
    std::fflush(stdout);
    const installer::StepResults results = installer::InstallSkin(QString::fromLocal8Bit(argv[2]), sources, {});
    std::printf("done: %s\n", qPrintable(testing::outcomes(results)));
    std::fflush(stdout);
    // Stays alive until the test closes our input, so that a kill after the
    // install still meets a live process.
    std::getchar();
    return 0;
}

// The child's side of a backup: the backup, with its outcome letters.
int backupChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::fputs("installing\n", stdout);
    std::fflush(stdout);
    const installer::StepResults results = installer::BackupCurrentSkin(QString::fromLocal8Bit(argv[2]), {});
    std::printf("done: %s\n", qPrintable(testing::outcomes(results)));
    std::fflush(stdout);
    std::getchar();
    return 0;
}

// One child, started; it says when it is about to install (or back up,
// with no sources).
class Child
{
public:
    Child(const QString &directory, const QStringList &sources, const QString &runtimeFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        sources.isEmpty() ? QStringList{"--backup-child", directory}
                                          : QStringList{"--install-child", directory} + sources);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next line the child prints, "" when it ends first.
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return {};
        }
        return m_process.readLine().trimmed();
    }
    bool saidDone() { return m_process.canReadLine() || m_process.waitForReadyRead(0); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool finishNormally()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT
private slots:
    void killedDuringInstall();
    void killedDuringBackup();
};

void TestCrashSafety::killedDuringInstall()
{
    QElapsedTimer total;
    total.start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (const QString lacking = lackingRoom(dir.path()); !lacking.isEmpty())
        QSKIP(qPrintable(lacking));
    const quint32 seed = crashSeed();
    QRandomGenerator random(seed);

    const QString messenger = dir.filePath("Messenger");
    QVERIFY(QDir().mkpath(messenger));
    QVERIFY(QDir().mkpath(dir.filePath("skin")));
    QList<Content> oldContent, newContent;
    QStringList sources;
    for (int i = 0; i < 4; ++i) {
        sources << dir.filePath("skin/" + fileNames[i]);
        newContent << writeRandomFile(sources[i], newSizes[i], seed + 1 + i);
        QCOMPARE(newContent[i].size, newSizes[i]);
    }
    auto restoreOldFiles = [&] {
        oldContent.clear();
        for (int i = 0; i < 4; ++i)
            oldContent << writeRandomFile(messenger + "/" + fileNames[i], oldSize, seed + 11 + i);
        return !oldContent.contains(Content{});
    };
    // Whatever a killed install left beside the four files (its half-made
    // copy, if the platform names it) is removed before the next round.
    int leftovers = 0;
    auto removeLeftovers = [&] {
        const QStringList names = QDir(messenger).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (!fileNames.contains(name)) {
                ++leftovers;
                QFile::remove(messenger + "/" + name);
            }
        }
    };

    // One whole install, to see that it works and how long it takes.
    QVERIFY(restoreOldFiles());
    qint64 fullInstall = 0;
    {
        Child child(messenger, sources, dir.path());
        QCOMPARE(child.readLine(), QByteArray("installing"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(child.readLine(), QByteArray("done: DDDD"));
        fullInstall = qMax<qint64>(timer.elapsed(), 1);
        QVERIFY(child.finishNormally());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(contentOf(messenger + "/" + fileNames[i], {newSizes[i]}), newContent[i]);
    }

    // Kills spread over the install, one in each sixth of its length; then,
    // while one side of the background's rename has not been seen yet,
    // more kills aimed at the part of the install where it must lie.
    constexpr int spread = 6, bound = 14;
    int kills = 0, sawOld = 0, sawNew = 0, afterReturn = 0;
    qint64 latestOld = 0, earliestNew = fullInstall;
    QStringList log;
    while (kills < spread || ((sawOld == 0 || sawNew == 0) && kills < bound)) {
        qint64 delay;
        if (kills < spread)
            delay = fullInstall * kills / spread + qint64(random.bounded(double(fullInstall) / spread));
        else if (sawOld == 0)
            delay = qint64(random.bounded(double(earliestNew)));
        else // a little past the whole install too, in case this one runs slower
            delay = latestOld + qint64(random.bounded(double(qMax<qint64>(fullInstall * 5 / 4 - latestOld, 1))));

        QVERIFY(restoreOldFiles());
        {
            Child child(messenger, sources, dir.path());
            QCOMPARE(child.readLine(), QByteArray("installing"));
            QThread::msleep(ulong(delay));
            const bool finished = child.saidDone();
            child.kill();
            ++kills;
            afterReturn += finished;
        }

        QString sides;
        for (int i = 0; i < 4; ++i) {
            const Content now = contentOf(messenger + "/" + fileNames[i], {oldSize, newSizes[i]});
            QVERIFY2(now == oldContent[i] || now == newContent[i],
                     qPrintable(QString("seed %1, kill after %2 ms: %3 is torn (%4 bytes)")
                                    .arg(seed).arg(delay).arg(fileNames[i]).arg(now.size)));
            sides += now == newContent[i] ? u'n' : u'o';
        }
        if (sides[0] == u'o') {
            ++sawOld;
            latestOld = qMax(latestOld, delay);
        } else {
            ++sawNew;
            earliestNew = qMin(earliestNew, delay);
        }
        log << QString("%1 ms %2").arg(delay).arg(sides);
        removeLeftovers();
    }
    for (int i = 0; i < 4; ++i)
        QCOMPARE(contentOf(sources[i], {newSizes[i]}), newContent[i]); // read, never written

    qInfo("seed %u: %d kills (%s), %d saw the old background, %d the new (%d of those after the install "
          "returned); whole install %lld ms, %d leftover files removed, %lld ms in all",
          seed, kills, qPrintable(log.join(", ")), sawOld, sawNew, afterReturn, fullInstall, leftovers,
          total.elapsed());
    QVERIFY2(sawOld > 0 && sawNew > 0,
             qPrintable(QString("seed %1: kills did not land on both sides of the rename: %2")
                            .arg(seed).arg(log.join(", "))));
}

// The backup killed in the middle, when every copy in Backup is about to
// be replaced by a different file, so that each is first kept in
// Backup/Original: at every moment each name in Backup holds the earlier
// copy or the new one, whole, and once the new one is there the earlier
// one is in Original. The messenger's files are the big ones here.
void TestCrashSafety::killedDuringBackup()
{
    QElapsedTimer total;
    total.start();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (const QString lacking = lackingRoom(dir.path()); !lacking.isEmpty())
        QSKIP(qPrintable(lacking));
    const quint32 seed = crashSeed();
    QRandomGenerator random(seed);

    const QString messenger = dir.filePath("Messenger");
    const QString backup = messenger + "/Backup";
    const QString original = backup + "/Original";
    QVERIFY(QDir().mkpath(backup));
    QList<Content> current, earlier;
    for (int i = 0; i < 4; ++i) {
        current << writeRandomFile(messenger + "/" + fileNames[i], newSizes[i], seed + 1 + i);
        QCOMPARE(current[i].size, newSizes[i]);
    }
    // Each round starts from the earlier copies in Backup and no Original.
    auto startOver = [&] {
        QDir(original).removeRecursively();
        for (const QString &name : QDir(backup).entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(backup + "/" + name);
        earlier.clear();
        for (int i = 0; i < 4; ++i)
            earlier << writeRandomFile(backup + "/" + fileNames[i], oldSize, seed + 11 + i);
        return !earlier.contains(Content{});
    };

    QVERIFY(startOver());
    qint64 fullBackup = 0;
    {
        Child child(messenger, {}, dir.path());
        QCOMPARE(child.readLine(), QByteArray("installing"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(child.readLine(), QByteArray("done: NDDDD"));
        fullBackup = qMax<qint64>(timer.elapsed(), 1);
        QVERIFY(child.finishNormally());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(contentOf(backup + "/" + fileNames[i], {newSizes[i]}), current[i]);
            QCOMPARE(contentOf(original + "/" + fileNames[i], {oldSize}), earlier[i]);
        }
    }

    constexpr int spread = 6, bound = 14;
    int kills = 0, sawOld = 0, sawNew = 0;
    qint64 latestOld = 0, earliestNew = fullBackup;
    QStringList log;
    while (kills < spread || ((sawOld == 0 || sawNew == 0) && kills < bound)) {
        qint64 delay;
        if (kills < spread)
            delay = fullBackup * kills / spread + qint64(random.bounded(double(fullBackup) / spread));
        else if (sawOld == 0)
            delay = qint64(random.bounded(double(earliestNew)));
        else
            delay = latestOld + qint64(random.bounded(double(qMax<qint64>(fullBackup * 5 / 4 - latestOld, 1))));

        QVERIFY(startOver());
        {
            Child child(messenger, {}, dir.path());
            QCOMPARE(child.readLine(), QByteArray("installing"));
            QThread::msleep(ulong(delay));
            child.kill();
            ++kills;
        }

        // Per item: o the earlier copy in Backup, n the new one; then k when
        // the earlier one is kept in Original, - when nothing is there.
        QString sides;
        for (int i = 0; i < 4; ++i) {
            const QString where = QString("seed %1, kill after %2 ms: ").arg(seed).arg(delay);
            const Content saved = contentOf(backup + "/" + fileNames[i], {oldSize, newSizes[i]});
            QVERIFY2(saved == earlier[i] || saved == current[i],
                     qPrintable(where + QString("Backup/%1 is torn or missing (%2 bytes)").arg(fileNames[i]).arg(saved.size)));
            const bool keptThere = QFileInfo::exists(original + "/" + fileNames[i]);
            if (keptThere) {
                QVERIFY2(contentOf(original + "/" + fileNames[i], {oldSize}) == earlier[i],
                         qPrintable(where + "Backup/Original/" + fileNames[i] + " is not the earlier copy"));
            }
            QVERIFY2(keptThere || saved == earlier[i],
                     qPrintable(where + "the earlier " + fileNames[i] + " is lost: Backup holds the new one and "
                                "Backup/Original none"));
            QCOMPARE(contentOf(messenger + "/" + fileNames[i], {newSizes[i]}), current[i]); // only read
            sides += saved == current[i] ? u'n' : u'o';
            sides += keptThere ? u'k' : u'-';
        }
        if (sides[0] == u'o') {
            ++sawOld;
            latestOld = qMax(latestOld, delay);
        } else {
            ++sawNew;
            earliestNew = qMin(earliestNew, delay);
        }
        log << QString("%1 ms %2").arg(delay).arg(sides);
    }
    qInfo("seed %u: %d kills (%s), %d saw the earlier background in Backup, %d the new; whole backup %lld ms, "
          "%lld ms in all",
          seed, kills, qPrintable(log.join(", ")), sawOld, sawNew, fullBackup, total.elapsed());
    QVERIFY2(sawOld > 0 && sawNew > 0,
             qPrintable(QString("seed %1: kills did not land on both sides of the rename: %2")
                            .arg(seed).arg(log.join(", "))));
}

int main(int argc, char **argv)
{
    if (argc == 7 && qstrcmp(argv[1], "--install-child") == 0)
        return installChild(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--backup-child") == 0)
        return backupChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_safety.moc"
