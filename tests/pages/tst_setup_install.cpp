// The Setup and Install pages doing their work: choosing the files, the
// backup, the install with its progress display, and what the user is told
// about the result. Every run works on a temporary messenger folder.
#include "file_system.h"
#include "files.h"
#include "scratch_tree.h"
#include "forms.h"
#include "install.h"
#include "skin_item.h"
#include "startup.h"
#include "step_messages.h"
#include "step_report.h"
#include "wizard_fixture.h"
#include "unprivileged.h"
#include "elevation.h"
#include "write_access.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace taltrove;
using installer::SkinItemCount;
using installer::skinItems;
using shell::MessageIcon;
using testing::Wizard;
using L = QStringList;

using namespace taltrove::testing;

namespace {

// The path text the pages build for an item's target: the directory text
// as typed, then the Windows suffix.
QString targetText(const QString &directory, int item)
{
    return directory + skinItems()[item].targetSuffix;
}

// Turns a field shorthand into the text typed into the Setup page: "skin" a
// good file, "missing" a file that is not there, "folder" a folder; anything
// else is typed as it stands ("" or " ").
QString field(const MessengerTree &tree, int item, const QString &shorthand)
{
    if (shorthand == "skin")
        return tree.skinFile(item);
    if (shorthand == "missing")
        return tree.path("skin/missing-" + SkinFileNames[item]);
    if (shorthand == "folder")
        return tree.path("skin");
    return shorthand;
}

// Records, in order, what the Install page's status line, bar and
// percentage showed each time one of them was painted. The install runs
// without a turn of the event loop, so only states painted on the spot
// show up here.
class PaintRecorder : public QObject
{
public:
    explicit PaintRecorder(QWidget *page)
        : m_label2(page->findChild<QLabel *>("Label2"))
        , m_bar(page->findChild<QProgressBar *>("ProgressBar1"))
        , m_label3(page->findChild<QLabel *>("Label3"))
    {
        for (QWidget *w : {static_cast<QWidget *>(m_label2), static_cast<QWidget *>(m_bar),
                           static_cast<QWidget *>(m_label3)})
            w->installEventFilter(this);
    }
    ~PaintRecorder() override
    {
        for (QWidget *w : {static_cast<QWidget *>(m_label2), static_cast<QWidget *>(m_bar),
                           static_cast<QWidget *>(m_label3)})
            w->removeEventFilter(this);
    }

    QStringList states; // consecutive repeats folded

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QString state;
            if (watched == m_bar)
                state = "bar " + QString::number(m_bar->value());
            else
                state = watched->objectName() + " " + static_cast<QLabel *>(watched)->text();
            if (states.isEmpty() || states.last() != state)
                states << state;
        }
        return false;
    }

private:
    QLabel *m_label2;
    QProgressBar *m_bar;
    QLabel *m_label3;
};

const QStringList fullProgress{"Label2 Installing...", "bar 25",  "Label3 25%", "bar 50",  "Label3 50%",
                               "bar 75",               "Label3 75%", "bar 100", "Label3 100%"};

// Presses the Install page's first Next and returns what was painted.
QStringList installAndRecord(Wizard &wizard)
{
    QWidget *page = wizard.window(forms::Install);
    if (!QTest::qWaitForWindowExposed(page))
        return {"install page not exposed"};
    QCoreApplication::processEvents(); // the page's first paint, out of the way
    PaintRecorder recorder(page);
    wizard.click(forms::Install, "Command2");
    return recorder.states;
}

struct InstallDisplay {
    QString status;
    QString percent;
    int bar;
    QString prompt;
};

InstallDisplay installDisplay(Wizard &wizard)
{
    return {wizard.control<QLabel>(forms::Install, "Label2")->text(),
            wizard.control<QLabel>(forms::Install, "Label3")->text(),
            wizard.control<QProgressBar>(forms::Install, "ProgressBar1")->value(),
            wizard.control<QLabel>(forms::Install, "Label1")->text()};
}

#define COMPARE_DISPLAY(actual, s, pc, b, pr)                                                      \
    do {                                                                                           \
        const InstallDisplay d = (actual);                                                         \
        QCOMPARE(d.status, QString(s));                                                            \
        QCOMPARE(d.percent, QString(pc));                                                          \
        QCOMPARE(d.bar, (b));                                                                      \
        QCOMPARE(d.prompt, QString(pr));                                                           \
    } while (false)

// A style whose shield is a known icon.
class ShieldStyle : public QProxyStyle
{
public:
    ShieldStyle()
    {
        QPixmap red(16, 16);
        red.fill(Qt::red);
        shield = QIcon(red);
    }
    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        return which == SP_VistaShield ? shield : QProxyStyle::standardIcon(which, option, widget);
    }
    QIcon shield;
};

} // namespace

class TestSetupInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void freshControls();

    void wholeInstallWithBackup();
    void nothingToInstall();
    void messageBoxHoldsEveryWindow_data();
    void messageBoxHoldsEveryWindow();
    void install_data();
    void install();
    void backup_data();
    void backup();

    void browse_data();
    void browse();
    void cancelOnFreshPageEmptiesTheField();
    void cancelGivesTheLastPickOfAnyButton();

    void secondNextOnlyShowsDone();
    void closedInstallWindowComesBackReady();
    void fieldChangedAfterInstallIsNeverInstalled();
    void closedSetupPageComesBackFresh();

    void restoreThroughTheWizard();
    void nextAgainAfterAnInstallKeepsTheOriginals_data();
    void nextAgainAfterAnInstallKeepsTheOriginals();
    void failedInstallCanBeRetried();
    void installReplacesOnlyWhatTheBackupSaw();

    void folderRefused_data();
    void folderRefused();
};

void TestSetupInstall::initTestCase()
{
    shell::applyLook();
}

void TestSetupInstall::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

// Where the controls sit and what they say is the look test's; here, the
// state the install starts from.
void TestSetupInstall::freshControls()
{
    Wizard wizard;
    QVERIFY(!wizard.control<QCheckBox>(forms::Setup, "Check1")->isChecked());
    auto *bar = wizard.control<QProgressBar>(forms::Install, "ProgressBar1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible()); // Label3 shows the percentage
}

void TestSetupInstall::wholeInstallWithBackup()
{
    MessengerTree scratch;
    Wizard wizard;
    L fields;
    for (int i = 0; i < SkinItemCount; ++i)
        fields << scratch.skinFile(i);
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), fields, true));
    QCOMPARE(wizard.visible(), L{"skin5"});
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
        QCOMPARE(contentOf(scratch.messengerFile(i)), messengerContent(i)); // not yet installed
    }
    COMPARE_DISPLAY(installDisplay(wizard), "Ready to install...", "", 0, "Press Next to install...");

    QCOMPARE(installAndRecord(wizard), fullProgress);
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(scratch.messengerFile(i)), skinContent(i));
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
        QCOMPARE(contentOf(scratch.skinFile(i)), skinContent(i)); // copied, not moved
    }
    COMPARE_DISPLAY(installDisplay(wizard), "Installation Completed", "100%", 100, "Press Next to continue");
    QCOMPARE(wizard.visible(), L{"skin5"});
    QVERIFY(wizard.messages.isEmpty());
    QVERIFY(wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);
}

void TestSetupInstall::nothingToInstall()
{
    MessengerTree scratch;
    const ScratchTree::Snapshot before = scratch.snapshot();
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {"", "", "", ""}, true));

    QCOMPARE(wizard.messages.size(), 1);
    const shell::MessageRequest &message = wizard.messages.first();
    QCOMPARE(message.text, QString("You have nothing to install"));
    QCOMPARE(message.title, QString("Error"));
    QCOMPARE(message.icon, MessageIcon::Information);
    QCOMPARE(message.parent, wizard.window(forms::Setup));
    QCOMPARE(wizard.visible(), L{"skin4"});
    QVERIFY(!wizard.page(forms::Install).isLoaded());
    QVERIFY(wizard.control<QCheckBox>(forms::Setup, "Check1")->isChecked());
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList()); // no Backup folder either
}

void TestSetupInstall::messageBoxHoldsEveryWindow_data()
{
    QTest::addColumn<QString>("action"); // on the Done page, while the box is open

    QTest::newRow("click on Exit") << "click";
    QTest::newRow("Enter on Back") << "Return";
}

// The real box, with the Done page on screen beside the Setup page: while
// the box is open no other window takes input, so its Exit cannot end the
// program under the box.
void TestSetupInstall::messageBoxHoldsEveryWindow()
{
    QFETCH(QString, action);

    Wizard wizard;
    wizard.run(testing::paths::ToDone + L{"skin6:Command1", "skin3:Command2", "skin4:set:Text3="});
    QCOMPARE(wizard.visible(), (L{"skin4", "skin6"}));
    shell::setMessageHandler({}); // the real box from here on

    QWidget *done = wizard.window(forms::Done);
    QVERIFY(QTest::qWaitForWindowExposed(done));
    QString seen;
    QStringList visibleMeanwhile;
    int endsMeanwhile = -1;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = box->text();
        if (action == "click") {
            auto *exit = wizard.control<QPushButton>(forms::Done, "Command3");
            QTest::mouseClick(done->windowHandle(), Qt::LeftButton, {}, exit->mapTo(done, exit->rect().center()));
        } else {
            const QKeyCombination key = QKeySequence(action)[0];
            QTest::keyClick(done->windowHandle(), key.key(), key.keyboardModifiers());
        }
        QCoreApplication::processEvents();
        endsMeanwhile = wizard.endCount;
        visibleMeanwhile = wizard.visible();
        box->button(QMessageBox::Ok)->click();
    });
    wizard.click(forms::Setup, "Command2");

    QCOMPARE(seen, QString("You have nothing to install"));
    QCOMPARE(endsMeanwhile, 0);
    QCOMPARE(visibleMeanwhile, (L{"skin4", "skin6"}));
    QCOMPARE(wizard.endCount, 0);
    QCOMPARE(wizard.visible(), (L{"skin4", "skin6"}));
}

void TestSetupInstall::install_data()
{
    // Per field, a shorthand of field(); the items expected to be
    // replaced; the labels the failure message must name; the status line.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("directoryExists");
    QTest::addColumn<QList<int>>("replaced");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("status");
    // The messenger folder's name when the directory does not exist.
    QTest::addColumn<QString>("missingName");

    QTest::newRow("all four") << L{"skin", "skin", "skin", "skin"} << true << QList<int>{0, 1, 2, 3} << L{}
                              << "Installation Completed" << "";
    QTest::newRow("only the third") << L{"", "", "skin", ""} << true << QList<int>{2} << L{}
                                    << "Installation Completed" << "";
    QTest::newRow("a blank counts as filled") << L{" ", "", "", ""} << true << QList<int>{}
                                              << L{"Buddy List Background"} << "Installation failed" << "";
    QTest::newRow("one of two missing") << L{"skin", "missing", "", ""} << true << QList<int>{0}
                                        << L{"New Email Sound"} << "Installation incomplete" << "";
    QTest::newRow("a folder as source") << L{"", "", "skin", "folder"} << true << QList<int>{2}
                                        << L{"Instant Message Sound"} << "Installation incomplete" << "";
    QTest::newRow("no such directory") << L{"skin", "", "", "skin"} << false << QList<int>{}
                                       << L{"Buddy List Background", "Instant Message Sound"}
                                       << "Installation failed" << "Elsewhere/Messenger";
    // Names that once broke the message's lines: a newline added lines, and
    // a quote or a lone surrogate kept a long path whole in the reason.
#ifndef Q_OS_WIN // Windows allows neither a newline nor a quote in a name.
    QTest::newRow("a newline in the name") << L{"skin", "", "", ""} << false << QList<int>{}
                                           << L{"Buddy List Background"} << "Installation failed"
                                           << "Mess\nenger\x1b[31m";
    QTest::newRow("a quote in a long name") << L{"skin", "", "", ""} << false << QList<int>{}
                                            << L{"Buddy List Background"} << "Installation failed"
                                            << "Messen\"ger" + QString(200, u'x');
#endif
    QTest::newRow("a lone surrogate in a long name")
        << L{"skin", "", "", ""} << false << QList<int>{} << L{"Buddy List Background"} << "Installation failed"
        << QString(1, QChar(0xd879)) + QString(200, u'y');
}

void TestSetupInstall::install()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, directoryExists);
    QFETCH(QList<int>, replaced);
    QFETCH(QStringList, failed);
    QFETCH(QString, status);
    QFETCH(QString, missingName);

    MessengerTree scratch;
    const QString directory = directoryExists ? scratch.messenger() : scratch.root() + "/" + missingName;
    L texts;
    for (int i = 0; i < SkinItemCount; ++i)
        texts << field(scratch, i, fields[i]);
    const ScratchTree::Snapshot before = scratch.snapshot();

    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(directory, texts, false));
    QCOMPARE(wizard.visible(), L{"skin5"});
    QVERIFY(wizard.messages.isEmpty());

    // Every item is tried whatever became of the ones before.
    QCOMPARE(installAndRecord(wizard), fullProgress);
    // After a failure Next tries again.
    COMPARE_DISPLAY(installDisplay(wizard), status, "100%", 100,
                    failed.isEmpty() ? "Press Next to continue" : "Press Next to try again");
    QCOMPARE(wizard.visible(), L{"skin5"});

    for (int i = 0; i < SkinItemCount; ++i) {
        const QByteArray expected = replaced.contains(i) ? skinContent(i) : messengerContent(i);
        QCOMPARE(contentOf(scratch.messengerFile(i)), expected);
    }
    if (!directoryExists)
        QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList()); // nothing made, not even the folder

    if (failed.isEmpty()) {
        QVERIFY(wizard.messages.isEmpty());
        return;
    }
    QCOMPARE(wizard.messages.size(), 1);
    const shell::MessageRequest &message = wizard.messages.first();
    QCOMPARE(message.title, QString("Error"));
    QCOMPARE(message.icon, MessageIcon::Warning);
    QCOMPARE(message.parent, wizard.window(forms::Install));
    // Each failure is three lines (its label, its file, why), one line
    // apart, between the two lines of the message's own words; a name's
    // control characters show escaped, as in a step's line, and every path
    // is cut short, so that no line is much longer than one of 72.
    const QStringList lines = message.text.split(u'\n');
    QCOMPARE(lines.size(), 4 * failed.size() + 3);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 120, qPrintable(line));
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString label = skinItems()[i].label;
        const QString target = installer::shortPath(
            installer::escapedForLine(installer::displayPath(targetText(directory, i))));
        if (failed.contains(label)) {
            QVERIFY2(message.text.contains(label + "\n" + target + "\n"), qPrintable(message.text));
        } else {
            QVERIFY2(!message.text.contains(label), qPrintable(message.text));
            QVERIFY2(!message.text.contains(target), qPrintable(message.text));
        }
    }
}

void TestSetupInstall::backup_data()
{
    // What the messenger folder holds besides the files listed in
    // `originals`: nothing, a Backup folder, a FILE named Backup, or a
    // Backup folder with a folder where lvback.gif's copy must go.
    QTest::addColumn<QStringList>("originals");
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("proceeds");
    QTest::addColumn<QStringList>("unsaved"); // messenger files the message names
    QTest::addColumn<QString>("messenger"); // the messenger folder's name

    const L all = SkinFileNames;
    QTest::newRow("fresh backup") << all << "none" << true << L{} << "Messenger";
    QTest::newRow("backup folder already there") << all << "folder" << true << L{} << "Messenger";
    QTest::newRow("messenger files missing are no failure") << L{"online.wav"} << "none" << true << L{} << "Messenger";
    QTest::newRow("a file named Backup") << L{"lvback.gif", "online.wav"} << "file" << false
                                         << L{"lvback.gif", "online.wav"} << "Messenger";
    QTest::newRow("a file named Backup, nothing to save") << L{} << "file" << true << L{} << "Messenger";
    QTest::newRow("a folder in a copy's place") << all << "blocked copy" << false << L{"lvback.gif"} << "Messenger";
    QTest::newRow("no such directory") << L{} << "no directory" << true << L{} << "Messenger";
#ifndef Q_OS_WIN // Windows allows neither a newline nor a quote in a name.
    // The folder's failure quotes a path with the name in it: a newline in
    // the name must not add lines, nor a quote keep a long path whole.
    QTest::newRow("a file named Backup, a newline in the name")
        << L{"lvback.gif"} << "file" << false << L{"lvback.gif"} << "Mess\nenger";
    QTest::newRow("a file named Backup, a quote in a long name")
        << L{"lvback.gif"} << "file" << false << L{"lvback.gif"} << "Messen\"ger" + QString(200, u'x');
#endif
}

void TestSetupInstall::backup()
{
    QFETCH(QStringList, originals);
    QFETCH(QString, shape);
    QFETCH(bool, proceeds);
    QFETCH(QStringList, unsaved);
    QFETCH(QString, messenger);

    MessengerTree scratch(messenger);
    for (int i = 0; i < SkinItemCount; ++i) {
        if (!originals.contains(SkinFileNames[i]))
            QVERIFY(QFile::remove(scratch.messengerFile(i)));
    }
    if (shape == "folder") {
        QVERIFY(QDir().mkdir(scratch.backup()));
        QVERIFY(writeFile(scratch.backupFile(0), "an earlier backup"));
    } else if (shape == "file") {
        QVERIFY(writeFile(scratch.backup(), "not a folder"));
    } else if (shape == "blocked copy") {
        QVERIFY(QDir().mkpath(scratch.backupFile(0)));
    } else if (shape == "no directory") {
        QVERIFY(QDir(scratch.messenger()).removeRecursively());
    }
    const ScratchTree::Snapshot before = scratch.snapshot();

    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {scratch.skinFile(0), "", scratch.skinFile(2), ""}, true));

    if (proceeds) {
        QCOMPARE(wizard.visible(), L{"skin5"});
        QVERIFY(wizard.messages.isEmpty());
        if (shape == "file" || shape == "no directory") {
            QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList()); // nothing to save, nothing written
        } else {
            for (int i = 0; i < SkinItemCount; ++i) {
                const bool there = originals.contains(SkinFileNames[i]);
                QCOMPARE(contentOf(scratch.backupFile(i)), there ? messengerContent(i) : QByteArray("<none>"));
            }
        }
        return;
    }

    QCOMPARE(wizard.visible(), L{"skin4"});
    QVERIFY(!wizard.page(forms::Install).isLoaded());
    for (int i = 0; i < SkinItemCount; ++i) {
        const bool there = originals.contains(SkinFileNames[i]);
        QCOMPARE(contentOf(scratch.messengerFile(i)), there ? messengerContent(i) : QByteArray("<none>"));
    }
    if (shape == "file")
        QCOMPARE(contentOf(scratch.backup()), QByteArray("not a folder"));
    QCOMPARE(wizard.messages.size(), 1);
    const shell::MessageRequest &message = wizard.messages.first();
    // The folder's own failure is named once, before the files it cost.
    QCOMPARE(message.text.startsWith("The Backup folder could not be used:\n\""
                                     + installer::shortPath(installer::escapedForLine(
                                         installer::displayPath(scratch.messenger() + "/Backup")))
                                     + "\" already exists and is not a folder\n"),
             shape == "file");
    QCOMPARE(message.title, QString("Error"));
    QCOMPARE(message.icon, MessageIcon::Warning);
    QCOMPARE(message.parent, wizard.window(forms::Setup));
    for (int i = 0; i < SkinItemCount; ++i) {
        const QString target = installer::shortPath(
            installer::escapedForLine(installer::displayPath(targetText(scratch.messenger(), i))));
        QCOMPARE(message.text.contains(target + "\n"), unsaved.contains(SkinFileNames[i]));
    }

    // Unticking the box lets the user go on without a backup.
    wizard.run({"skin4:set:Check1=0", "skin4:Command2"});
    QCOMPARE(wizard.visible(), L{"skin5"});
    QCOMPARE(wizard.messages.size(), 1);
}

void TestSetupInstall::browse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("item");

    QTest::newRow("Command4") << "Command4" << 0;
    QTest::newRow("Command5") << "Command5" << 1;
    QTest::newRow("Command6") << "Command6" << 2;
    QTest::newRow("Command7") << "Command7" << 3;
}

// Each "..." button asks with its item's filter and fills its own field
// with the pick, exactly as returned.
void TestSetupInstall::browse()
{
    QFETCH(QString, button);
    QFETCH(int, item);

    Wizard wizard;
    wizard.run(testing::paths::ToSetup);
    const QString picked = "C:\\Skins\\My Pick." + SkinFileNames[item].section('.', 1);
    wizard.openFileAnswers << picked;
    wizard.click(forms::Setup, button.toLatin1().constData());

    QCOMPARE(wizard.openFileRequests.size(), 1);
    const shell::OpenFileRequest &request = wizard.openFileRequests.first();
    QCOMPARE(request.filter, item == 0 ? QString("Image File|*.gif") : QString("Sound File|*.wav"));
    QCOMPARE(request.fileName, QString());
    QCOMPARE(request.parent, wizard.window(forms::Setup));
    for (int i = 0; i < SkinItemCount; ++i) {
        auto *field = wizard.control<QLineEdit>(forms::Setup, qPrintable(QString("Text%1").arg(i + 1)));
        QCOMPARE(field->text(), i == item ? picked : QString());
    }
    QCOMPARE(wizard.visible(), L{"skin4"});
}

void TestSetupInstall::cancelOnFreshPageEmptiesTheField()
{
    Wizard wizard;
    wizard.run(testing::paths::ToSetup + L{"skin4:set:Text3=D:\\typed by hand.wav", "skin4:Command6"});
    QCOMPARE(wizard.openFileRequests.size(), 1);
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text3")->text(), QString());
}

void TestSetupInstall::cancelGivesTheLastPickOfAnyButton()
{
    Wizard wizard;
    wizard.run(testing::paths::ToSetup);
    wizard.openFileAnswers << QString("C:\\Skins\\back.gif") << std::nullopt;
    wizard.run({"skin4:set:Text2=typed.wav", "skin4:Command4", "skin4:Command5"});

    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text1")->text(), QString("C:\\Skins\\back.gif"));
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text2")->text(), QString("C:\\Skins\\back.gif"));
    QCOMPARE(wizard.openFileRequests.size(), 2);
    // The second dialog opened on the first one's pick, with its own filter.
    QCOMPARE(wizard.openFileRequests[1].fileName, QString("C:\\Skins\\back.gif"));
    QCOMPARE(wizard.openFileRequests[1].filter, QString("Sound File|*.wav"));

    // Hidden and shown again, the page keeps the dialog's memory.
    wizard.run({"skin4:Command1", "skin3:Command2", "skin4:Command7"});
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text4")->text(), QString("C:\\Skins\\back.gif"));
}

void TestSetupInstall::secondNextOnlyShowsDone()
{
    MessengerTree scratch;
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {"", scratch.skinFile(1), "", ""}, false));
    wizard.click(forms::Install, "Command2");
    QCOMPARE(contentOf(scratch.messengerFile(1)), skinContent(1));

    QVERIFY(writeFile(scratch.skinFile(1), "edited after the install"));
    const ScratchTree::Snapshot before = scratch.snapshot();
    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.visible(), L{"skin6"});
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList());
    QVERIFY(wizard.messages.isEmpty());
}

void TestSetupInstall::closedInstallWindowComesBackReady()
{
    MessengerTree scratch;
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {scratch.skinFile(0), "", "", ""}, false));
    wizard.click(forms::Install, "Command2");
    QVERIFY(writeFile(scratch.skinFile(0), "edited after the install"));
    const ScratchTree::Snapshot before = scratch.snapshot();

    wizard.run(L{"skin5:close"} + testing::paths::ToDirectory + L{"skin3:Command2", "skin4:Command2"});
    QCOMPARE(wizard.visible(), L{"skin5"});
    COMPARE_DISPLAY(installDisplay(wizard), "Ready to install...", "", 0, "Press Next to install...");

    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.visible(), L{"skin6"});
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList());
}

void TestSetupInstall::fieldChangedAfterInstallIsNeverInstalled()
{
    MessengerTree scratch;
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {scratch.skinFile(0), "", "", ""}, false));
    wizard.click(forms::Install, "Command2");
    wizard.run({"skin5:Command1", "skin4:set:Text2=" + scratch.skinFile(1), "skin4:Command2"});
    QCOMPARE(wizard.visible(), L{"skin5"});
    wizard.click(forms::Install, "Command2");

    QCOMPARE(wizard.visible(), L{"skin6"});
    QCOMPARE(contentOf(scratch.messengerFile(0)), skinContent(0));
    QCOMPARE(contentOf(scratch.messengerFile(1)), messengerContent(1));
}

void TestSetupInstall::closedSetupPageComesBackFresh()
{
    Wizard wizard;
    wizard.openFileAnswers << QString("C:\\Skins\\back.gif");
    wizard.run(testing::paths::ToSetup
               + L{"skin4:Command4", "skin4:set:Text2=typed.wav", "skin4:set:Check1=1", "skin4:close"});
    QCOMPARE(wizard.visible(), L{"skin"});

    wizard.run(testing::paths::ToSetup);
    for (int i = 1; i <= SkinItemCount; ++i)
        QCOMPARE(wizard.control<QLineEdit>(forms::Setup, qPrintable(QString("Text%1").arg(i)))->text(), QString());
    QVERIFY(!wizard.control<QCheckBox>(forms::Setup, "Check1")->isChecked());

    // The new window's dialog remembers nothing: a cancel empties the field.
    wizard.run({"skin4:set:Text3=typed.wav", "skin4:Command6"});
    QCOMPARE(wizard.openFileRequests.last().fileName, QString());
    QCOMPARE(wizard.control<QLineEdit>(forms::Setup, "Text3")->text(), QString());
}


// After an install with a backup, the user puts the old skin back by
// choosing the Backup folder's files, the box still ticked: the backup must
// not first overwrite them with the skin it is about to remove.
void TestSetupInstall::restoreThroughTheWizard()
{
    MessengerTree scratch;
    {
        Wizard first;
        const L skin{scratch.skinFile(0), scratch.skinFile(1), scratch.skinFile(2), scratch.skinFile(3)};
        first.run(testing::paths::toSetupNext(scratch.messenger(), skin, true) + L{"skin5:Command2", "skin5:Command2"});
        QCOMPARE(first.visible(), L{"skin6"});
        QCOMPARE(contentOf(scratch.messengerFile(0)), skinContent(0));
    }

    // The next run, with the saved files as the sources.
    L saved;
    for (int i = 0; i < SkinItemCount; ++i)
        saved << scratch.messenger() + "\\Backup\\" + SkinFileNames[i];
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), saved, true) + L{"skin5:Command2"});

    QVERIFY2(wizard.messages.isEmpty(), qPrintable(wizard.messages.value(0).text));
    for (int i = 0; i < SkinItemCount; ++i) {
        QCOMPARE(contentOf(scratch.messengerFile(i)), messengerContent(i));
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
    }
}

// Back to the Setup page after an install and Next again runs the backup a
// second time: the files it finds are the skin just installed, and saving
// them would put the skin in place of the originals.
void TestSetupInstall::nextAgainAfterAnInstallKeepsTheOriginals_data()
{
    QTest::addColumn<L>("steps");
    QTest::newRow("Install page Back, Setup page Next") << L{"skin5:Command1", "skin4:Command2"};
    QTest::newRow("Done, Back, Next, Next") << L{"skin5:Command2", "skin6:Command1", "skin3:Command2", "skin4:Command2"};
}

void TestSetupInstall::nextAgainAfterAnInstallKeepsTheOriginals()
{
    QFETCH(L, steps);
    MessengerTree scratch;
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {scratch.skinFile(0), "", scratch.skinFile(2), ""}, true)
               + L{"skin5:Command2"});
    QCOMPARE(contentOf(scratch.messengerFile(0)), skinContent(0));

    wizard.run(steps);
    QVERIFY(wizard.visible().contains("skin5"));
    for (int i = 0; i < SkinItemCount; ++i)
        QCOMPARE(contentOf(scratch.backupFile(i)), messengerContent(i));
}

// After a failed install Next tries again, and only a full success leads on
// to the Done page.
void TestSetupInstall::failedInstallCanBeRetried()
{
    MessengerTree scratch;
    const QString later = scratch.root() + "/later.wav";
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {"", "", later, ""}, false) + L{"skin5:Command2"});
    COMPARE_DISPLAY(installDisplay(wizard), "Installation failed", "100%", 100, "Press Next to try again");
    QVERIFY(!wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);
    QCOMPARE(wizard.messages.size(), 1);

    // Still failing: still here, told again.
    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.visible(), L{"skin5"});
    QCOMPARE(wizard.messages.size(), 2);

    QVERIFY(writeFile(later, "the sound, now there"));
    wizard.click(forms::Install, "Command2");
    COMPARE_DISPLAY(installDisplay(wizard), "Installation Completed", "100%", 100, "Press Next to continue");
    QVERIFY(wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);
    QCOMPARE(contentOf(scratch.messengerFile(2)), QByteArray("the sound, now there"));
    QCOMPARE(wizard.messages.size(), 2);

    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.visible(), L{"skin6"});
}

// The backup found no picture; one that appears before Next on the Install
// page was never saved, so the install leaves it alone, however often
// Next is pressed, while the other files go in.
void TestSetupInstall::installReplacesOnlyWhatTheBackupSaw()
{
    MessengerTree scratch;
    QVERIFY(QFile::remove(scratch.messengerFile(0)));
    Wizard wizard;
    wizard.run(testing::paths::toSetupNext(scratch.messenger(), {scratch.skinFile(0), scratch.skinFile(1), "", ""},
                                           true));
    QCOMPARE(wizard.visible(), L{"skin5"});
    QCOMPARE(contentOf(scratch.backupFile(1)), messengerContent(1));
    QVERIFY(writeFile(scratch.messengerFile(0), "a picture the backup never saw"));

    wizard.click(forms::Install, "Command2");
    COMPARE_DISPLAY(installDisplay(wizard), "Installation incomplete", "100%", 100, "Press Next to try again");
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY2(wizard.messages[0].text.contains("appeared while it was being installed"),
             qPrintable(wizard.messages[0].text));
    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.messages.size(), 2);
    QCOMPARE(contentOf(scratch.messengerFile(0)), QByteArray("a picture the backup never saw"));
    QCOMPARE(contentOf(scratch.messengerFile(1)), skinContent(1));
}

QTEST_MAIN(TestSetupInstall)
void TestSetupInstall::folderRefused_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("Setup page's Next, with Create Backup") << true;
    QTest::newRow("Install page's Next") << false;
}

// A messenger folder this process may not change files in. On Windows only
// an administrator may (the facts come through the seam: under Wine every
// process is elevated): the button that will write carries the shield and
// says why in its tooltip and description. On Linux the folder's
// permissions refuse this user (nobody, when the test runs as root), and
// nothing elevates. Either way the press says so, writes nothing and the
// page stays.
void TestSetupInstall::folderRefused()
{
    QFETCH(bool, backup);
    MessengerTree scratch;
    const QString folder = scratch.messenger();
    L fields;
    for (int i = 0; i < SkinItemCount; ++i)
        fields << scratch.skinFile(i);
#ifdef Q_OS_WIN
    installer::setAccessProbe([](const QString &) { return installer::AccessFacts{true, false}; });
    // The press asks Windows for the rights, and the user declines.
    int asked = 0;
    shell::setHelperLauncher([&asked](const shell::HelperLaunch &, void **, unsigned long *error) {
        ++asked;
        *error = ERROR_CANCELLED;
        return false;
    });
    const auto noProbe = qScopeGuard([] {
        installer::setAccessProbe({});
        shell::setHelperLauncher({});
    });
    const installer::WriteAccess access = installer::WriteAccess::NeedsAdministrator;
#else
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                              | QFile::ReadOther | QFile::ExeOther));
    const auto writable = qScopeGuard(
        [folder] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    QVERIFY(testing::openToNobody(scratch.root()));
    const testing::AsNobody nobody;
    QVERIFY2(nobody.bound(), "the test could not take the user nobody's rights");
    const installer::WriteAccess access = installer::WriteAccess::Denied;
#endif
    const bool shielded = access == installer::WriteAccess::NeedsAdministrator;
    const QString line = shell::administratorLine(folder);
    // The style's shield, which Wine's system gives none of: a style that
    // has one shows which icon the buttons take.
    const QString styleName = QApplication::style()->name();
    auto *style = new ShieldStyle;
    QApplication::setStyle(style);
    const auto ownStyle = qScopeGuard([styleName] { QApplication::setStyle(styleName); });
    const qint64 shield = style->shield.cacheKey();
    // What a button carries: "shield", its tooltip and its description.
    const auto carries = [shield](QPushButton *button) {
        return L{button->icon().isNull() ? "" : button->icon().cacheKey() == shield ? "shield" : "another icon",
                 button->toolTip(), button->accessibleDescription()};
    };
    const L marked{"shield", line, line};
    const L plain{"", "", ""};
    const ScratchTree::Snapshot before = scratch.snapshot();

    Wizard wizard;
    L steps = testing::paths::toSetupNext(folder, fields, backup);
    QCOMPARE(steps.takeLast(), QString("skin4:Command2"));
    wizard.run(steps);
    // Next on the Setup page writes only when it backs up.
    auto *setupNext = wizard.control<QPushButton>(forms::Setup, "Command2");
    QCOMPARE(carries(setupNext), shielded && backup ? marked : plain);
    wizard.set(forms::Setup, backup ? "Check1=0" : "Check1=1");
    QCOMPARE(carries(setupNext), shielded && !backup ? marked : plain);
    wizard.set(forms::Setup, backup ? "Check1=1" : "Check1=0");
    QCOMPARE(carries(setupNext), shielded && backup ? marked : plain);

    const QString refusal =
        shielded ? shell::declinedMessage(folder) : installer::accessRefusalMessage(access, folder, false);
    QVERIFY(refusal.startsWith(shielded ? "Nothing was changed: Windows did not give administrator rights to change "
                                          "files in \"" + QDir::toNativeSeparators(folder)
                                        : "You may not change files in \"" + QDir::toNativeSeparators(folder)));
    wizard.click(forms::Setup, "Command2");
    if (backup) {
        QCOMPARE(wizard.visible(), L{"skin4"});
    } else {
        QCOMPARE(wizard.visible(), L{"skin5"});
        auto *installNext = wizard.control<QPushButton>(forms::Install, "Command2");
        QCOMPARE(carries(installNext), shielded ? marked : plain);
        QVERIFY(wizard.messages.isEmpty());
        wizard.click(forms::Install, "Command2");
        QCOMPARE(wizard.visible(), L{"skin5"});
        COMPARE_DISPLAY(installDisplay(wizard), "Ready to install...", "", 0, "Press Next to install...");
        QVERIFY(!wizard.registry.form<pages::InstallPage>(forms::Install).InstallDone);
    }
    QCOMPARE(wizard.messages.size(), 1);
    QCOMPARE(wizard.messages.first().text, refusal);
    // A declined prompt is the user's choice, not a fault.
    QCOMPARE(wizard.messages.first().icon, shielded ? MessageIcon::Information : MessageIcon::Warning);
    QCOMPARE(ScratchTree::changes(before, scratch.snapshot()), QStringList());
#ifdef Q_OS_WIN
    QCOMPARE(asked, 1);
#endif
}

#include "tst_setup_install.moc"
