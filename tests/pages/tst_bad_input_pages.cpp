// Bad texts as a user types them: a directory into the Directory page, the
// sources into the Setup page, then Next and Next. Whatever the text, the
// wizard ends on the Setup page (the backup stopped it) or on the Install
// page, tells the user why in one "Error" message when something failed,
// leaves the messenger's files whole and writes nothing outside the
// messenger's folder and its Backup folder.
#include "file_system.h"
#include "forms.h"
#include "sandbox.h"
#include "skin_item.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace taltrove;
using installer::SkinItemCount;
using testing::contentOf;
using testing::messengerContent;
using testing::RootWatch;
using testing::Sandbox;
using testing::skinContent;
using testing::SkinFileNames;
using testing::Wizard;
using L = QStringList;

using taltrove::testing::runsAsRoot;

namespace {

// Types the directory and the fields, ticks the box or not, and presses the
// Setup page's Next, then the Install page's Next if it was reached.
void walk(Wizard &wizard, const QString &directory, const QStringList &fields, bool backup)
{
    wizard.run(testing::paths::toSetupNext(directory, fields, backup));
    if (wizard.visible() == L{"skin5"})
        wizard.click(forms::Install, "Command2");
}

// "skin" is the item's replacement in the sandbox; other texts are typed
// as they stand, "@" being the sandbox and "%1" the item's file name.
QStringList fieldTexts(const Sandbox &sandbox, const QStringList &fields)
{
    QStringList texts;
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString &field = fields.value(i);
        texts << (field == "skin" ? sandbox.path("skin/" + SkinFileNames[i])
                                  : sandbox.expand(field).replace("%1", SkinFileNames[i]));
    }
    return texts;
}

} // namespace

class TestBadInputPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void nextAndNext_data();
    void nextAndNext();
    void emptyDirectoryIsTheRoot();
    void noFolderGiven_data();
    void noFolderGiven();
};

void TestBadInputPages::initTestCase()
{
    shell::applyLook();
}

void TestBadInputPages::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

// One row for each way a bad text can take the walk: the backup stops it
// on the Setup page, or finds nothing to save and the install fails, or the
// text still names the messenger's folder and the install works. What each
// text means to the files, and in which words a failure is told, is the
// installer's; here the point is which page shows and which message.
// `status` is the Install page's status line, or "" when the Setup page's
// backup stops the walk. `named` is what the one message must quote from
// the row's own texts, "" for no message. `folder` is the messenger's folder
// in the sandbox whose files the row puts at risk, and `after` what each of
// them must hold at the end: o(ld) or n(ew). Only when `writes` may that
// folder change.
void TestBadInputPages::nextAndNext_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("bitsOnly"); // only permission bits stand in the way

    const L skin{"skin", "skin", "skin", "skin"};
    const QString messenger = "drive_c/Program Files/Messenger";
    const QString failed = "Installation failed";
    const QString longName = "C:\\Program Files\\" + QString(32000 - 17, u'x');

    // The text still names the messenger's folder.
    QTest::newRow("trailing backslash") << Sandbox::Messenger + "\\" << skin << true << "Installation Completed"
                                        << "" << messenger << "nnnn" << true << false;
    // The message shows the newline escaped, as a step's line does.
    QTest::newRow("trailing newline") << Sandbox::Messenger + "\n" << skin << true << failed << "Messenger\\n"
                                      << messenger << "oooo" << false << false;
#ifdef Q_OS_WIN
    // A letter with no drive is a folder that is not there. "C:" alone
    // would write into the root of the real drive C:, and a network path
    // would go out to the network, which Windows reaches by itself: neither
    // is tried here.
    const QString noDrive = testing::unusedDrive() + "\\Messenger";
    QTest::newRow("drive with no drive, backup") << noDrive << skin << true << failed << noDrive << "" << ""
                                                 << false << false;
#else
    QTest::newRow("drive with no drive, backup") << "Q:\\Messenger" << skin << true << failed << "Q:\\Messenger"
                                                 << "" << "" << false << false;
    // The backup cannot even be started.
    QTest::newRow("network path") << "\\\\server\\share\\Messenger" << skin << true << ""
                                  << "\\\\server\\share\\Messenger" << "" << "" << false << false;
#endif
    // The backup stops at its folder, or without it the install fails.
    QTest::newRow("32,000 characters, backup") << longName << skin << true << "" << "C:\\Program Files\\xxx" << ""
                                               << "" << false << false;
    QTest::newRow("32,000 characters") << longName << skin << false << failed << "C:\\Program Files\\xxx" << ""
                                       << "" << false << false;
#ifdef Q_OS_WIN
    // No permission bits on Windows: the files' read-only attribute stops
    // the install, not the backup, which only reads them.
    QTest::newRow("read-only files, backup") << "@\\ReadOnly" << skin << true << failed << "lvback.gif"
                                             << "ReadOnly" << "oooo" << true << false;
#else
    QTest::newRow("folder without write permission, backup") << "@\\ReadOnly" << skin << true << ""
                                                             << "ReadOnly/Backup" << "ReadOnly" << "oooo"
                                                             << false << true;
    QTest::newRow("folder without write permission") << "@\\ReadOnly" << skin << false << failed
                                                     << "ReadOnly/lvback.gif" << "ReadOnly" << "oooo" << false
                                                     << true;
#endif
#ifdef Q_OS_LINUX
    // No file may be made there, whoever asks: the page says so before the
    // backup or the install tries anything.
    QTest::newRow("folder on a file system without files") << "/proc/self" << skin << true << ""
                                                           << "\"/proc/self\"" << "" << "" << false << false;
#endif

    // The sources are the messenger's own files: the install leaves them as
    // they are, and the backup saves them as it saves any file.
    QTest::newRow("the targets themselves") << Sandbox::Messenger << L(SkinItemCount, Sandbox::Messenger + "\\%1")
                                            << true << "Installation Completed" << "" << messenger << "oooo"
                                            << true << false;
}

void TestBadInputPages::nextAndNext()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, fields);
    QFETCH(bool, backup);
    QFETCH(QString, status);
    QFETCH(QString, named);
    QFETCH(QString, folder);
    QFETCH(QString, after);
    QFETCH(bool, writes);
    QFETCH(bool, bitsOnly);
    if (bitsOnly && runsAsRoot())
        QSKIP("root writes through permission bits; the shapes in the other rows stop it");

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    directory = sandbox.expand(directory);
    named = sandbox.expand(named);
    const Sandbox::Snapshot before = sandbox.snapshot();

    Wizard wizard;
    walk(wizard, directory, fieldTexts(sandbox, fields), backup);

    if (status.isEmpty()) {
        QCOMPARE(wizard.visible(), L{"skin4"});
        QVERIFY(!wizard.page(forms::Install).isLoaded());
    } else {
        QCOMPARE(wizard.visible(), L{"skin5"});
        QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), status);
    }
    if (named.isEmpty()) {
        QVERIFY2(wizard.messages.isEmpty(), qPrintable(wizard.messages.value(0).text.left(500)));
    } else {
        QCOMPARE(wizard.messages.size(), 1);
        QCOMPARE(wizard.messages.first().title, QString("Error"));
        QVERIFY2(wizard.messages.first().text.contains(named), qPrintable(wizard.messages.first().text.left(500)));
    }

    if (!folder.isEmpty()) {
        for (int i = 0; i < SkinItemCount; ++i) {
            const QString file = sandbox.path(folder + "/" + SkinFileNames[i]);
            QCOMPARE(contentOf(file), after[i] == u'n' ? skinContent(i) : messengerContent(i));
        }
    }
    QStringList allowed;
    if (writes) {
        allowed << folder << folder + "/Backup";
        for (const QString &name : SkinFileNames)
            allowed << folder + "/" + name;
        if (backup) {
            // Every file is saved as it was, the messenger's own named as
            // its source too: the backup is of the folder's files.
            for (int i = 0; i < SkinItemCount; ++i)
                QCOMPARE(contentOf(sandbox.path(folder + "/Backup/" + SkinFileNames[i])), messengerContent(i));
        }
    }
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), allowed);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

// The path rules make the root of the current drive of an empty directory
// text: the host's root here. With a source that is missing, the install
// must fail, say which file it meant, and leave the root as it was.
void TestBadInputPages::emptyDirectoryIsTheRoot()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const Sandbox::Snapshot before = sandbox.snapshot();
    RootWatch root;

    Wizard wizard;
    walk(wizard, "", {sandbox.path("skin/missing.gif"), "", "", ""}, false);

    QCOMPARE(wizard.visible(), L{"skin5"});
    QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), QString("Installation failed"));
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY2(wizard.messages.first().text.contains(installer::displayPath("\\lvback.gif")),
             qPrintable(wizard.messages.first().text));
    QCOMPARE(root.appeared(), QStringList());
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), {});
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

// A directory text that is empty or blank names no folder. Whatever the
// user chose, nothing is written anywhere, the root included: the backup
// refuses and keeps the walk on the Setup page, or the install refuses each
// file, and the one message says why.
void TestBadInputPages::noFolderGiven_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("page");

    QTest::newRow("empty") << "" << false << "skin5";
    QTest::newRow("empty, backup") << "" << true << "skin4";
    QTest::newRow("blanks") << "   " << false << "skin5";
    QTest::newRow("blanks, backup") << "   " << true << "skin4";
}

void TestBadInputPages::noFolderGiven()
{
    QFETCH(QString, directory);
    QFETCH(bool, backup);
    QFETCH(QString, page);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const Sandbox::Snapshot before = sandbox.snapshot();
    RootWatch root;

    Wizard wizard;
    walk(wizard, directory, fieldTexts(sandbox, L{"skin", "skin", "skin", "skin"}), backup);

    QCOMPARE(wizard.visible(), L{page});
    if (page == "skin5")
        QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), QString("Installation failed"));
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY2(wizard.messages.first().text.contains("no folder was given for the messenger"),
             qPrintable(wizard.messages.first().text));
    QCOMPARE(root.appeared(), QStringList());
    const QStringList changed = Sandbox::changes(before, sandbox.snapshot(), {});
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
}

QTEST_MAIN(TestBadInputPages)
#include "tst_bad_input_pages.moc"
