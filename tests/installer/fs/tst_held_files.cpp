// Windows: a messenger file that another program holds open, and what a
// copy of this program ended mid-replace leaves behind.
//
// A file held without delete sharing cannot be replaced nor renamed: the
// install waits a few seconds for it, then says it is in use, by whom when
// the system can tell (Restart Manager, which Wine only stubs, so its answer
// is given here through the file layer's table). A file held with delete
// sharing is renamed aside and replaced; a brief hold is waited out. The
// holder is a real second process (file_holder). The leftovers are made by
// a real copy of this test killed between the rename aside and the rename
// of the new file into place, and by names planted as a killed run leaves
// them.
#include "files.h"
#include "fs_windows_calls.h"
#include "outcomes.h"
#include "scratch_tree.h"
#include "skin_installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <windows.h>

using namespace taltrove::installer;
using namespace taltrove::testing;

namespace {

QString directoryText(const MessengerTree &tree)
{
    return QDir::toNativeSeparators(tree.messenger());
}

Sources skinSources(const MessengerTree &tree)
{
    Sources sources;
    for (int i = 0; i < SkinItemCount; ++i)
        sources[i] = tree.skinText(i);
    return sources;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList leftoversIn(const QString &folder)
{
    QStringList names = namesIn(folder).filter(QStringLiteral(".taltrove-"));
    names.sort();
    return names;
}

// A second process holding `path` open until it is ended.
class Holder
{
public:
    Holder(const QString &path, const QString &mode, int milliseconds)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + "/file_holder.exe");
        m_process.setArguments({QDir::toNativeSeparators(path), mode, QString::number(milliseconds)});
        m_process.start();
    }
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool holds()
    {
        return m_process.waitForReadyRead(20000) && m_process.readLine().trimmed() == "held";
    }
    qint64 id() const { return m_process.processId(); }
    void end()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

// What the file layer's table answers for the holders of a file.
QString holderAnswer;

constexpr int TypeItem = 3; // type.wav

} // namespace

class TestHeldFiles : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        win32::systemCalls() = win32::realSystemCalls();
        holderAnswer.clear();
    }
    void cleanup() { win32::systemCalls() = win32::realSystemCalls(); }

    void heldFile_data();
    void heldFile();
    void restartManagerAnswers();
    void killedBetweenRenames();
    void leftoversRemoved_data();
    void leftoversRemoved();
};

void TestHeldFiles::heldFile_data()
{
    QTest::addColumn<QString>("mode");     // how the holder shares the file
    QTest::addColumn<int>("hold");         // how long it holds it, ms
    QTest::addColumn<QString>("holders");  // what the system says holds it
    QTest::addColumn<QString>("outcome");  // of the install of type.wav
    QTest::addColumn<QString>("reason");   // a part of its reason

    QTest::newRow("no delete sharing, holder named")
        << "exclusive" << 60000 << "Messenger (process 1234)" << "F"
        << "type.wav\" is in use by Messenger (process 1234): close it and try again";
    QTest::newRow("no delete sharing, holder unknown")
        << "exclusive" << 60000 << "" << "F" << "type.wav\" is in use by another program: close it and try again";
    QTest::newRow("delete sharing") << "delete" << 60000 << "" << "D" << "";
    QTest::newRow("no delete sharing, let go within the wait") << "exclusive" << 400 << "" << "D" << "";
}

// The install of type.wav while another program holds it.
void TestHeldFiles::heldFile()
{
    QFETCH(QString, mode);
    QFETCH(int, hold);
    QFETCH(QString, holders);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);

    MessengerTree tree;
    QVERIFY(tree.isValid());
    holderAnswer = holders;
    win32::systemCalls().holdersOf = [](const QString &) { return holderAnswer; };
    Sources sources;
    sources[TypeItem] = tree.skinText(TypeItem);

    Holder holder(tree.messengerFile(TypeItem), mode, hold);
    QVERIFY(holder.holds());
    const StepResults results = InstallSkin(directoryText(tree), sources, {});
    holder.end();

    QCOMPARE(outcomes(results), QString("NNN") + outcome);
    QVERIFY2(results[TypeItem].reason.contains(reason), qPrintable(results[TypeItem].reason));
    QCOMPARE(contentOf(tree.messengerFile(TypeItem)),
             outcome == "D" ? skinContent(TypeItem) : messengerContent(TypeItem));
    // Nothing beside it once the holder has let go: no temporary file, no
    // old file renamed aside.
    QCOMPARE(leftoversIn(tree.messenger()), QStringList());
}

// The real question to Restart Manager: an answer that names the holder
// (on Windows) or nothing at all (Wine's stub), never a crash or a hang.
void TestHeldFiles::restartManagerAnswers()
{
    MessengerTree tree;
    QVERIFY(tree.isValid());
    Holder holder(tree.messengerFile(TypeItem), "exclusive", 60000);
    QVERIFY(holder.holds());
    const QString answer = win32::holdersByRestartManager(QDir::toNativeSeparators(tree.messengerFile(TypeItem)));
    if (!answer.isEmpty())
        QVERIFY2(answer.contains(QStringLiteral("(process %1)").arg(holder.id())), qPrintable(answer));
    QCOMPARE(win32::holdersByRestartManager(QDir::toNativeSeparators(tree.path("nothing here"))), QString());
}

// A copy killed after renaming a held messenger file aside and before
// renaming the new one into its place leaves the only original under the
// aside name. The next run, whatever it is, puts it back first.
void TestHeldFiles::killedBetweenRenames()
{
    MessengerTree tree;
    QVERIFY(tree.isValid());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--killed-install", directoryText(tree), tree.skinText(TypeItem)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 9); // killed where it was meant to be
    QVERIFY(!QFile::exists(tree.messengerFile(TypeItem)));
    QCOMPARE(leftoversIn(tree.messenger()).size(), 2); // the old file aside, the new one

    const StepResults backup = BackupCurrentSkin(directoryText(tree), skinSources(tree));
    QCOMPARE(outcomes(backup), QString("DDDDD"));
    QCOMPARE(contentOf(tree.messengerFile(TypeItem)), messengerContent(TypeItem));
    QCOMPARE(contentOf(tree.backupFile(TypeItem)), messengerContent(TypeItem));
    QCOMPARE(leftoversIn(tree.messenger()), QStringList());
}

void TestHeldFiles::leftoversRemoved_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("backup") << "backup";
    QTest::newRow("install") << "install";
    QTest::newRow("restore") << "restore";
}

// What a copy ended mid-replace left is put right by the next run, in the
// messenger's folder and in Backup; only that.
void TestHeldFiles::leftoversRemoved()
{
    QFETCH(QString, run);
    MessengerTree tree;
    QVERIFY(tree.isValid());
    QVERIFY(QDir(tree.messenger()).mkdir("Backup"));
    const QStringList kept{
        "type.wav.taltrove-fedcba9876543210.tmp",         // a folder
        "lvback.gif.taltrove-0123456789abcde.tmp",        // one digit short
        "lvback.gif.taltrove-0123456789abcdeg.tmp",       // not hex digits
        "lvback.gif.taltrove-0123456789abcdef",           // no ending
        ".taltrove-0123456789abcdef.tmp",                 // no name
        "online.wav.taltrove-aside-0123456789abcd.tmp",   // an aside copy, short
    };
    for (const QString &folder : {tree.messenger(), tree.backup()}) {
        QVERIFY(writeFile(folder + "/lvback.gif.taltrove-0123456789abcdef.tmp", "half a file"));
        QVERIFY(writeFile(folder + "/newemail.wav.taltrove-00000000000000ff.tmp", "another"));
        QVERIFY(QDir(folder).mkdir(kept[0]));
        for (const QString &name : kept.mid(1))
            QVERIFY(writeFile(folder + u'/' + name, "someone else's"));
    }
    // In the messenger's folder: online.wav renamed aside, its name empty;
    // newemail.wav renamed aside, the new one in place.
    QVERIFY(QFile::rename(tree.messengerFile(2), tree.messenger() + "/online.wav.taltrove-aside-00000000000000aa.tmp"));
    QVERIFY(writeFile(tree.messenger() + "/newemail.wav.taltrove-aside-00000000000000bb.tmp", "replaced"));
    // In Backup: a saved copy renamed aside, its name empty.
    QVERIFY(writeFile(tree.backup() + "/type.wav.taltrove-aside-00000000000000cc.tmp", "saved type"));

    if (run == "backup") {
        const StepResults results = BackupCurrentSkin(directoryText(tree), skinSources(tree));
        QCOMPARE(outcomes(results).left(1), QString("N"));
    } else if (run == "install") {
        InstallSkin(directoryText(tree), skinSources(tree), {});
    } else {
        RestoreSkin(directoryText(tree));
    }

    QStringList expected = kept;
    expected.sort();
    QCOMPARE(leftoversIn(tree.messenger()).join(" | "), expected.join(" | "));
    QCOMPARE(leftoversIn(tree.backup()).join(" | "), expected.join(" | "));
    if (run == "backup") {
        // Each put back before it was saved.
        QCOMPARE(contentOf(tree.messengerFile(2)), messengerContent(2));
        QCOMPARE(contentOf(tree.backupFile(2)), messengerContent(2));
        QCOMPARE(contentOf(tree.messengerFile(1)), messengerContent(1));
    } else if (run == "restore") {
        // The saved copy put back in Backup, and restored from there.
        QCOMPARE(contentOf(tree.messengerFile(TypeItem)), QByteArray("saved type"));
        QCOMPARE(contentOf(tree.backupFile(TypeItem)), QByteArray("saved type"));
    } else {
        QCOMPARE(contentOf(tree.messengerFile(2)), skinContent(2));
    }
}

namespace {

// The copy the test kills: it installs type.wav, told that the messenger
// holds the file (the replace answers "Access is denied."), so that the
// file is renamed aside; it ends itself as the new one is to take its name.
int killedInstall(const QString &directory, const QString &source)
{
    auto &calls = win32::systemCalls();
    calls.moveFileEx = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
        static int renames = 0;
        ++renames;
        if (renames == 1 && (flags & MOVEFILE_REPLACE_EXISTING)) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (renames == 3)
            ::TerminateProcess(::GetCurrentProcess(), 9);
        return ::MoveFileExW(from, to, flags);
    };
    Sources sources;
    sources[TypeItem] = source;
    InstallSkin(directory, sources, {});
    return 1; // the kill never came
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--killed-install") == 0)
        return killedInstall(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestHeldFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_held_files.moc"
