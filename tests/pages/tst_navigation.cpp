// Where every button and every closed window leads, and the life of the
// page windows behind it.
#include "directory.h"
#include "forms.h"
#include "install.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace taltrove;
using testing::Wizard;

using testing::paths::ToDone;

class TestNavigation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void startsWithWelcomeOnly();
    void table_data();
    void table();
    void welcomeNextHidesBeforeShowing();
    void hiddenPageKeepsItsContents();
    void closedPageIsRebuiltFresh_data();
    void closedPageIsRebuiltFresh();
    void installDoneOutlivesTheWindow();
    void oneWindowPerForm();
    void nothingRunsAfterTheEnd();
};

void TestNavigation::initTestCase()
{
    shell::applyLook();
}

// Runs after every test function and every data row. Any page window still alive once that test's
// Wizard is gone fails here, so the closing and rebuilding rules are checked for each row too.
void TestNavigation::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

// A fresh Wizard builds and shows only the welcome window "skin"; no other page window exists yet.
void TestNavigation::startsWithWelcomeOnly()
{
    Wizard wizard;
    QCOMPARE(wizard.visible(), QStringList{"skin"});
    QCOMPARE(wizard.loaded(), QStringList{"skin"});
}

// Each row gives the steps in Wizard::run() form ("form:button" or "form:close"), the forms
// expected on screen afterwards, and whether the program ended. For example, "information exit"
// walks to skin2 and presses Command3, which leaves only skin visible and the program still
// running.
void TestNavigation::table_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<bool>("ended");

    const QStringList toInfo = testing::paths::ToInformation;
    const QStringList toDir = testing::paths::ToDirectory;
    const QStringList toSetup = testing::paths::ToSetup;
    const QStringList toInstall = testing::paths::ToInstall;
    using L = QStringList;

    // Command1 on the welcome page is disabled, so pressing it changes nothing.
    QTest::newRow("welcome back is disabled") << L{"skin:Command1"} << L{"skin"} << false;
    QTest::newRow("welcome next") << toInfo << L{"skin2"} << false;
    QTest::newRow("welcome exit ends") << L{"skin:Command3"} << L{} << true;
    QTest::newRow("welcome closed ends") << L{"skin:close"} << L{} << true;

    QTest::newRow("information back") << toInfo + L{"skin2:Command1"} << L{"skin"} << false;
    QTest::newRow("information next") << toDir << L{"skin3"} << false;
    QTest::newRow("information exit") << toInfo + L{"skin2:Command3"} << L{"skin"} << false;
    QTest::newRow("information closed") << toInfo + L{"skin2:close"} << L{"skin"} << false;

    QTest::newRow("directory back") << toDir + L{"skin3:Command1"} << L{"skin2"} << false;
    QTest::newRow("directory next") << toSetup << L{"skin4"} << false;
    QTest::newRow("directory exit") << toDir + L{"skin3:Command3"} << L{"skin"} << false;
    QTest::newRow("directory closed") << toDir + L{"skin3:close"} << L{"skin"} << false;

    QTest::newRow("setup back") << toSetup + L{"skin4:Command1"} << L{"skin3"} << false;
    QTest::newRow("setup next") << toInstall << L{"skin5"} << false;
    QTest::newRow("setup exit") << toSetup + L{"skin4:Command3"} << L{"skin"} << false;
    QTest::newRow("setup closed") << toSetup + L{"skin4:close"} << L{"skin"} << false;

    QTest::newRow("install back") << toInstall + L{"skin5:Command1"} << L{"skin4"} << false;
    QTest::newRow("install first next stays") << toInstall + L{"skin5:Command2"} << L{"skin5"} << false;
    QTest::newRow("install second next") << ToDone << L{"skin6"} << false;
    QTest::newRow("install exit") << toInstall + L{"skin5:Command3"} << L{"skin"} << false;
    QTest::newRow("install closed") << toInstall + L{"skin5:close"} << L{"skin"} << false;

    // Back from skin6 shows skin3 beside it instead of replacing it. A second Back leaves the same
    // pair, so no duplicate window appears.
    QTest::newRow("done back keeps done") << ToDone + L{"skin6:Command1"} << L{"skin3", "skin6"} << false;
    QTest::newRow("done back twice") << ToDone + L{"skin6:Command1", "skin6:Command1"}
                                     << L{"skin3", "skin6"} << false;
    QTest::newRow("done next is disabled") << ToDone + L{"skin6:Command2"} << L{"skin6"} << false;
    QTest::newRow("done exit ends") << ToDone + L{"skin6:Command3"} << L{} << true;
    QTest::newRow("done exit ends beside directory")
        << ToDone + L{"skin6:Command1", "skin6:Command3"} << L{} << true;
    QTest::newRow("done closed") << ToDone + L{"skin6:close"} << L{"skin"} << false;

    // Exit from setup only returns to the welcome page. The welcome page's own exit then ends the
    // program, exactly once.
    QTest::newRow("exit twice ends") << toSetup + L{"skin4:Command3", "skin:Command3"} << L{} << true;
    // Exit on skin3 returns to skin and leaves skin6 on screen. The program ends only through the
    // welcome or done page.
    QTest::newRow("directory exit beside done")
        << ToDone + L{"skin6:Command1", "skin3:Command3"} << L{"skin", "skin6"} << false;
    QTest::newRow("welcome exit beside done")
        << ToDone + L{"skin6:Command1", "skin3:Command3", "skin:Command3"} << L{} << true;
    QTest::newRow("welcome closed while others hidden")
        << toSetup + L{"skin4:Command3", "skin:close"} << L{} << true;
    // After Back from Done, a single Next on skin5 goes straight to skin6, because the earlier
    // install still counts as done.
    QTest::newRow("second walk after done")
        << ToDone + L{"skin6:Command1", "skin3:Command2", "skin4:Command2", "skin5:Command2"}
        << L{"skin6"} << false;
}

void TestNavigation::table()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, visible);
    QFETCH(bool, ended);

    Wizard wizard;
    wizard.run(steps);
    QCOMPARE(wizard.visible(), visible);
    QCOMPARE(wizard.registry.isEnded(), ended);
    // The end signal must fire exactly once when ended and never otherwise, so ending twice also
    // fails.
    QCOMPARE(wizard.endCount, ended ? 1 : 0);
}

// The welcome page hides itself before Information appears, so at show time only skin2 is visible.
// Information instead shows skin3 while skin2 is still up.
void TestNavigation::welcomeNextHidesBeforeShowing()
{
    Wizard wizard;
    // Record what is on screen when the Information window appears.
    QStringList visibleAtShow;
    // The filter is parented to the watched window, so it is deleted along with it.
    wizard.window(forms::Information)->installEventFilter(new testing::OnShow(
        [&] { visibleAtShow = wizard.visible(); }, wizard.window(forms::Information)));
    wizard.click(forms::Welcome, "Command2");
    QCOMPARE(visibleAtShow, QStringList{"skin2"});

    // Every other page shows the next page first.
    wizard.window(forms::Directory)->installEventFilter(new testing::OnShow(
        [&] { visibleAtShow = wizard.visible(); }, wizard.window(forms::Directory)));
    wizard.click(forms::Information, "Command2");
    QCOMPARE(visibleAtShow, (QStringList{"skin2", "skin3"}));
}

// Edits on pages that were only hidden survive going forward to setup and then back twice.
void TestNavigation::hiddenPageKeepsItsContents()
{
    Wizard wizard;
    wizard.run({"skin:Command2"});
    auto *text = wizard.control<QPlainTextEdit>(forms::Information, "Text1");
    text->setPlainText("my notes");
    wizard.run({"skin2:Command2"});
    auto *dir = wizard.control<QLineEdit>(forms::Directory, "Text1");
    dir->setText("D:\\Apps\\Messenger");
    wizard.run({"skin3:Command2", "skin4:Command1", "skin3:Command1"});
    QCOMPARE(wizard.visible(), QStringList{"skin2"});
    QCOMPARE(wizard.control<QPlainTextEdit>(forms::Information, "Text1")->toPlainText(), "my notes");
    QCOMPARE(wizard.control<QLineEdit>(forms::Directory, "Text1")->text(), "D:\\Apps\\Messenger");
}

void TestNavigation::closedPageIsRebuiltFresh_data()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");

    QTest::newRow("information") << testing::paths::ToInformation << "skin2";
    QTest::newRow("directory") << testing::paths::ToDirectory << "skin3";
}

// Closing a page unloads it. After the deferred delete, walking the same path again builds a new
// window whose Text1 shows its starting text instead of "changed".
void TestNavigation::closedPageIsRebuiltFresh()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);

    Wizard wizard;
    wizard.run(reach);
    QWidget *before = wizard.window(form);
    QPointer<QWidget> old(before);
    // Text1 is a QLineEdit on one of these forms and a QPlainTextEdit on the other, so both
    // lookups are tried.
    const QString startingText = [&] {
        if (auto *edit = before->findChild<QLineEdit *>("Text1"))
            return edit->text();
        return before->findChild<QPlainTextEdit *>("Text1")->toPlainText();
    }();
    if (auto *edit = before->findChild<QLineEdit *>("Text1"))
        edit->setText("changed");
    else
        before->findChild<QPlainTextEdit *>("Text1")->setPlainText("changed");

    wizard.close(form);
    QCOMPARE(wizard.visible(), QStringList{"skin"});
    QVERIFY(!wizard.page(form).isLoaded());
    // The closed window is removed by a deferred delete, so the QPointer becomes null only after
    // the pending deletes are flushed.
    testing::flushDeletes();
    QVERIFY(old.isNull());

    wizard.run(reach);
    QWidget *after = wizard.window(form);
    const QString text = after->findChild<QLineEdit *>("Text1")
                             ? after->findChild<QLineEdit *>("Text1")->text()
                             : after->findChild<QPlainTextEdit *>("Text1")->toPlainText();
    QCOMPARE(text, startingText);
}

// InstallDone lives on the page object held by the registry, not on its window. After closing
// skin5 and reaching it again, the flag is still set, so one Next goes straight to skin6.
void TestNavigation::installDoneOutlivesTheWindow()
{
    Wizard wizard;
    wizard.run(testing::paths::ToInstall + QStringList{"skin5:Command2"});
    auto &install = wizard.registry.form<pages::InstallPage>(forms::Install);
    QVERIFY(install.InstallDone);
    wizard.run(QStringList{"skin5:close"} + testing::paths::ToInstall);
    QVERIFY(install.InstallDone);
    wizard.run({"skin5:Command2"});
    QCOMPARE(wizard.visible(), QStringList{"skin6"});
}

// Repeated Back, close and rebuild steps must never leave two windows for one form. A duplicate
// name among the leftover windows would show one.
void TestNavigation::oneWindowPerForm()
{
    Wizard wizard;
    wizard.run(ToDone + QStringList{"skin6:Command1", "skin6:Command1", "skin3:close", "skin6:Command1",
                                   "skin3:Command1", "skin2:Command1", "skin:Command2", "skin2:close",
                                   "skin:Command2"});
    const QStringList windows = testing::leftoverWindows();
    QSet<QString> unique(windows.begin(), windows.end());
    QCOMPARE(unique.size(), windows.size());
}

// Once the program has ended, later steps are ignored. Nothing becomes visible, and the end signal
// stays at one.
void TestNavigation::nothingRunsAfterTheEnd()
{
    Wizard wizard;
    wizard.run(ToDone + QStringList{"skin6:Command1", "skin6:Command3"});
    QVERIFY(wizard.registry.isEnded());
    // A late click or close (an access key's delayed click, say) does nothing.
    wizard.run({"skin3:Command3", "skin3:close", "skin6:Command1"});
    QCOMPARE(wizard.visible(), QStringList());
    QCOMPARE(wizard.endCount, 1);
}

// Builds a main that creates the application object and runs each private slot in declaration
// order.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
