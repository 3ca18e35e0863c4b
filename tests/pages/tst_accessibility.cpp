// What a screen reader gets: a name for every control that takes the focus,
// and the install's progress and outcome as they happen.
#include "accessibility.h"
#include "dir_list.h"
#include "drive_list.h"
#include "forms.h"
#include "install.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace taltrove;
using pages::InstallPage;
using testing::Wizard;

namespace {
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void everyFocusableControlHasAName();
    void names_data();
    void names();
    void progressReachesAssistiveTechnology();
    void outcomeIsAnnounced_data();
    void outcomeIsAnnounced();
    void installLetsTheEventLoopRun();
    void driveAndFolderListsSayTheirValues();
};

void TestAccessibility::initTestCase()
{
    shell::applyLook();
}

void TestAccessibility::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestAccessibility::everyFocusableControlHasAName()
{
    Wizard wizard;
    for (auto *page : wizard.registry.pages()) {
        for (auto *w : page->window()->findChildren<QWidget *>()) {
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            const QString name = accessibleName(w);
            const QString where = page->formName() + ":" + w->objectName() + " ("
                                  + w->metaObject()->className() + ")";
            QVERIFY2(!name.trimmed().isEmpty(), qPrintable(where + " has no accessible name"));
            QVERIFY2(name != "...", qPrintable(where + " does not say what it browses for"));
        }
    }
}

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    QTest::newRow("directory field") << "skin3" << "Text1"
        << "Your Msn Messenger Skins will be installed to the following directory:";
    QTest::newRow("setup field") << "skin4" << "Text2" << "New Email Sound";
    QTest::newRow("setup browse") << "skin4" << "Command7" << "Browse for Instant Message Sound";
    QTest::newRow("check box") << "skin4" << "Check1" << "Create Backup";
    QTest::newRow("access key stripped") << "skin" << "Command3" << "Exit";
    // Readers spell out "<" and ">" as "less" and "greater".
    QTest::newRow("back without its arrow") << "skin2" << "Command1" << "Back";
    QTest::newRow("next without its arrow") << "skin" << "Command2" << "Next";
}

void TestAccessibility::names()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);

    Wizard wizard;
    QCOMPARE(accessibleName(wizard.control<QWidget>(form, control.toLatin1().constData())), name);
}

void TestAccessibility::progressReachesAssistiveTechnology()
{
    // What a screen reader reads from the bar must be the page's real
    // progress, and it must hear of each step; the bar is the program's to
    // move, so a reader can set no value and has no action of its own
    // (Increase and Decrease, which Qt adds for a value, set the value).
    QTemporaryDir messenger;
    QVERIFY(messenger.isValid());
    Wizard wizard;
    wizard.run(testing::paths::ToInstall);
    auto *bar = wizard.control<QProgressBar>(forms::Install, "ProgressBar1");
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Installation progress"));
    QVERIFY(iface->state().readOnly);
    QVERIFY(!iface->actionInterface());
    QAccessibleValueInterface *value = iface->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(value->currentValue().toInt(), 0);
    value->setCurrentValue(50);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("0%"));

    QStringList seen;
    connect(bar, &QProgressBar::valueChanged, this, [&] {
        seen << value->currentValue().toString() + " " + iface->text(QAccessible::Value);
    });
    wizard.run({"skin3:set:Text1=" + messenger.path(), "skin5:Command2"});
    QCOMPARE(seen, (QStringList{"25 25%", "50 50%", "75 75%", "100 100%"}));
}

void TestAccessibility::outcomeIsAnnounced_data()
{
    QTest::addColumn<bool>("newEmailToo");
    QTest::addColumn<bool>("onlineBlocked");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("success") << false << false << "Installation Completed";
    QTest::newRow("partial success") << true << true << "Installation incomplete";
    QTest::newRow("failure") << false << true << "Installation failed";
}

void TestAccessibility::outcomeIsAnnounced()
{
    // A changed label is not read out, nor a changed description (Orca with
    // Qt 6.4): the outcome is a notification, which a reader speaks when it
    // shows, whatever has the focus. Shown again with its page, it would
    // be heard again. (Qt sends the events only while a reader listens:
    // what is shown stands for what is sent.)
    QFETCH(bool, newEmailToo);
    QFETCH(bool, onlineBlocked);
    QFETCH(QString, outcome);

    QTemporaryDir messenger;
    QVERIFY(messenger.isValid());
    if (onlineBlocked) // a folder where the sound goes: its copy fails
        QVERIFY(QDir(messenger.path()).mkdir("online.wav"));
    Wizard wizard;
    QStringList steps = testing::paths::ToInstall;
    steps.insert(steps.size() - 1, "skin4:set:Text2=" + (newEmailToo ? testing::paths::SampleSource : ""));
    steps << "skin3:set:Text1=" + messenger.path();
    wizard.run(steps);
    QWidget *page = wizard.window(forms::Install);
    QCOMPARE(shell::lastAnnouncement(page), QString());

    wizard.click(forms::Install, "Command2");
    QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), outcome);
    QCOMPARE(shell::lastAnnouncement(page), outcome);
    auto *note = page->findChild<shell::Announcement *>();
    QVERIFY(note);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(note);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), outcome);
    QVERIFY(!(note->focusPolicy() & Qt::TabFocus));
    QCOMPARE(note->size(), QSize(0, 0));
    QVERIFY(note->isVisible());
    QCOMPARE(wizard.messages.size(), outcome == InstallPage::completedCaption() ? 0 : 1);

    // Away and back: the page says nothing anew.
    wizard.run({"skin5:Command1", "skin4:Command2"});
    QCOMPARE(wizard.visible(), QStringList{"skin5"});
    QVERIFY(!note->isVisible());
}

void TestAccessibility::installLetsTheEventLoopRun()
{
    // Between its steps the install lets the event loop run, so that the
    // progress reaches a reader; a press or a close that comes meanwhile
    // neither installs again, nor moves on, nor takes the page away. Here
    // the install fails, so that a second Next would install again.
    QTemporaryDir messenger;
    QVERIFY(messenger.isValid());
    QVERIFY(QDir(messenger.path()).mkdir("online.wav"));
    Wizard wizard;
    wizard.run(testing::paths::ToInstall);
    wizard.run({"skin3:set:Text1=" + messenger.path()});
    auto *bar = wizard.control<QProgressBar>(forms::Install, "ProgressBar1");
    QStringList seen;
    connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        seen << QString::number(value);
        if (value != 25)
            return;
        QTimer::singleShot(0, this, [&] {
            seen << "loop ran";
            wizard.click(forms::Install, "Command2");
            wizard.click(forms::Install, "Command1");
            wizard.click(forms::Install, "Command3");
            wizard.close(forms::Install);
        });
    });
    wizard.click(forms::Install, "Command2");
    QCOMPARE(seen, (QStringList{"25", "loop ran", "50", "75", "100"}));
    QCOMPARE(wizard.visible(), QStringList{"skin5"});
    QCOMPARE(wizard.messages.size(), 1);
    QVERIFY(!wizard.registry.form<InstallPage>(forms::Install).InstallDone);
    QCOMPARE(wizard.control<QLabel>(forms::Install, "Label2")->text(), InstallPage::failedCaption());
    // Once it has run, the page's buttons work again.
    wizard.click(forms::Install, "Command1");
    QCOMPARE(wizard.visible(), QStringList{"skin4"});
}

void TestAccessibility::driveAndFolderListsSayTheirValues()
{
    // A reader says a list's name when the list takes the focus. The drive
    // list names the chosen drive (on AT-SPI, where Qt 6.4 gives a combo
    // box's value no other way, and tells of a change only as a new value)
    // and the folder list the open folder, in full.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(QDir(tree.path()).mkpath("one/two"));
    const QString one = QDir::toNativeSeparators(QDir(tree.path()).canonicalPath() + "/one");
    Wizard wizard;
    wizard.run(testing::paths::ToDirectory);
    wizard.run({"skin3:Command4"});
    auto *drives = wizard.control<shell::DriveList>(forms::ChangeDirectory, "Drive1");
    auto *folders = wizard.control<shell::DirList>(forms::ChangeDirectory, "Dir1");
    folders->setPath(one);

    QAccessibleInterface *folderList = QAccessible::queryAccessibleInterface(folders);
    QCOMPARE(folderList->role(), QAccessible::List);
    QCOMPARE(folderList->text(QAccessible::Name), "Folder " + one);
    folders->setPath(one + QDir::separator() + "two");
    QCOMPARE(folderList->text(QAccessible::Name), "Folder " + one + QDir::separator() + "two");

    QAccessibleInterface *driveList = QAccessible::queryAccessibleInterface(drives);
    QCOMPARE(driveList->role(), QAccessible::ComboBox);
    drives->addItem("other drive", "other");
    for (const int index : {drives->count() - 1, 0}) {
        drives->setCurrentIndex(index);
        QCOMPARE(driveList->text(QAccessible::Value), drives->currentText());
#ifdef Q_OS_WIN
        QCOMPARE(driveList->text(QAccessible::Name), QStringLiteral("Drive"));
#else
        QCOMPARE(driveList->text(QAccessible::Name), "Drive " + drives->currentText());
        QAccessibleValueInterface *value = driveList->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), index);
#endif
    }
#ifndef Q_OS_WIN
    // The popup's entries, as on a stock combo box, and a value a reader sets
    // is a drive picked.
    QCOMPARE(driveList->childCount(), 1);
    QCOMPARE(driveList->child(0)->object(), drives->view());
    driveList->valueInterface()->setCurrentValue(drives->count() - 1);
    QCOMPARE(drives->Drive(), QStringLiteral("other"));
#endif
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
