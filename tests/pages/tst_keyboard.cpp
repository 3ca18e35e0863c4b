// The keyboard on every page, driven through the windows as a user would.
#include "forms.h"
#include "startup.h"
#include "wizard_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace taltrove;
using testing::Wizard;
using L = QStringList;

namespace {
// Step lists from the fixture that drive the wizard from the welcome page to a given page; the
// data rows pair ToInfo with skin2 and ToDir with skin3, and append their own steps with +.
const L ToInfo = testing::paths::ToInformation;
const L ToDir = testing::paths::ToDirectory;
using testing::paths::ToDone;
using testing::paths::ToInstall;
using testing::paths::ToSetup;

// Returns the object name of the control that has the focus in the form's window, or an empty
// string when nothing there has it, so a comparison fails with a readable value instead of
// dereferencing a null pointer.
QString focusName(Wizard &wizard, const QString &form)
{
    QWidget *focus = wizard.window(form)->focusWidget();
    return focus ? focus->objectName() : QString();
}

// Shared data for tests that only need to reach a page: one row per wizard page, giving the steps
// that reach it and the form name of the window to type into.
void addPages()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");
    QTest::newRow("welcome") << L{} << "skin";
    QTest::newRow("information") << ToInfo << "skin2";
    QTest::newRow("directory") << ToDir << "skin3";
    QTest::newRow("setup") << ToSetup << "skin4";
    QTest::newRow("install") << ToInstall << "skin5";
    QTest::newRow("done") << ToDone << "skin6";
}
} // namespace

// Each test builds its own Wizard and presses keys into a form's window the way a user would,
// reading the result back through the fixture.
class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void firstFocusAndTabOrder_data();
    void firstFocusAndTabOrder();
    void keys_data();
    void keys();
    void escapeDoesNothing_data();
    void escapeDoesNothing();
    void accessKeys_data();
    void accessKeys();
    void unusedAltLetterTypesNothing_data();
    void unusedAltLetterTypesNothing();
    void ctrlEnterStartsANewLine();
    void ctrlEnterMovesTheViewOnlyForTheCaret_data();
    void ctrlEnterMovesTheViewOnlyForTheCaret();
    void focusMarkFromTheStart_data();
    void focusMarkFromTheStart();
};

// Runs once, before any test makes a window.
void TestKeyboard::initTestCase()
{
    shell::applyLook();
}

// Runs after every test function and every data row, so a window left over by one row fails that
// row instead of disturbing the next.
void TestKeyboard::cleanup()
{
    QCOMPARE(testing::leftoverWindows(), QStringList());
}

void TestKeyboard::firstFocusAndTabOrder_data()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("order"); // focus on creation, then after each Tab

    // Each list ends on the name it starts with, which shows that Tab wraps around the page. On
    // the welcome page only Command2 and Command3 take part, since Back (Command1) is disabled
    // there, as sharedFrame checks.
    QTest::newRow("welcome") << L{} << "skin" << L{"Command2", "Command3", "Command2"};
    QTest::newRow("information") << ToInfo << "skin2"
                                 << L{"Text1", "Command3", "Command2", "Command1", "Text1"};
    QTest::newRow("directory") << ToDir << "skin3"
                               << L{"Command3", "Command2", "Command1", "Text1", "Command4", "Command3"};
    // The setup page has twelve stops: the four page buttons, then each text box before its browse
    // button, and Check1 last.
    QTest::newRow("setup") << ToSetup << "skin4"
                           << L{"Command1", "Command2", "Command3", "Command4", "Text1", "Text2", "Command5",
                                "Text3", "Command6", "Text4", "Command7", "Check1", "Command1"};
    QTest::newRow("install") << ToInstall << "skin5" << L{"Command3", "Command2", "Command1", "Command3"};
    QTest::newRow("done") << ToDone << "skin6" << L{"Command1", "Command3", "Command1"};
}

// Entry 0 is the focus right after the page is reached; each later entry is checked after one more
// Tab.
void TestKeyboard::firstFocusAndTabOrder()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);
    QFETCH(QStringList, order);

    Wizard wizard;
    wizard.run(reach);
    QCOMPARE(focusName(wizard, form), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        wizard.type(form, QKeySequence(Qt::Key_Tab));
        QCOMPARE(focusName(wizard, form), order.at(i));
    }
}

void TestKeyboard::keys_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("visible");

    // Enter presses the focused button, else the default button Next.
    QTest::newRow("welcome enter presses next") << L{"skin:key:Return"} << L{"skin2"};
    QTest::newRow("keypad enter too") << L{"skin:key:Enter"} << L{"skin2"};
    QTest::newRow("information enter in text presses next") << ToInfo + L{"skin2:key:Return"} << L{"skin3"};
    // The directory page opens with the focus on Command3 (Exit), so a plain Return presses it and
    // the welcome page comes back.
    QTest::newRow("directory enter presses exit") << ToDir + L{"skin3:key:Return"} << L{"skin"};
    // Three Tabs move the focus Command3, Command2, Command1, Text1 (see the tab order rows); from
    // the text box Return falls through to the default Next.
    QTest::newRow("directory enter in text presses next")
        << ToDir + L{"skin3:key:Tab", "skin3:key:Tab", "skin3:key:Tab", "skin3:key:Return"} << L{"skin4"};
    // The setup page opens on Command1 (Back), so Return goes back to the directory page.
    QTest::newRow("setup enter presses back") << ToSetup + L{"skin4:key:Return"} << L{"skin3"};
    QTest::newRow("install enter presses exit") << ToInstall + L{"skin5:key:Return"} << L{"skin"};
    // Back from the Done page shows the directory page while skin6 stays visible, hence two names.
    QTest::newRow("done enter presses back") << ToDone + L{"skin6:key:Return"} << L{"skin3", "skin6"};
    // One Tab moves from Command1 to Command3 (Exit); pressing it ends the run with no window left
    // visible.
    QTest::newRow("done enter on exit ends") << ToDone + L{"skin6:key:Tab", "skin6:key:Return"} << L{};
    // Space presses the focused button, never the default one.
    QTest::newRow("welcome space") << L{"skin:key:Space"} << L{"skin2"};
    QTest::newRow("directory space presses exit") << ToDir + L{"skin3:key:Space"} << L{"skin"};
    // With Text3 filled, Tab moves the focus from Command1 to Command2 (Next) and Space advances
    // to the install page.
    QTest::newRow("setup tab space presses next")
        << ToSetup + L{"skin4:set:Text3=" + testing::paths::SampleSource, "skin4:key:Tab", "skin4:key:Space"}
        << L{"skin5"};
    // The same keys as the row above without Text3 filled leave the setup page in place.
    QTest::newRow("setup next refuses empty fields") << ToSetup + L{"skin4:key:Tab", "skin4:key:Space"} << L{"skin4"};
}

// Runs the steps through the fixture and compares the names of the visible windows with the
// expected list.
void TestKeyboard::keys()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, visible);

    Wizard wizard;
    wizard.run(steps);
    QCOMPARE(wizard.visible(), visible);
}

void TestKeyboard::escapeDoesNothing_data()
{
    addPages();
}

// Escape is tried twice: once where the page puts the focus, and once after a Tab.
void TestKeyboard::escapeDoesNothing()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);

    Wizard wizard;
    wizard.run(reach);
    const QStringList before = wizard.visible();
    wizard.type(form, QKeySequence(Qt::Key_Escape));
    // Move the focus onto a button and try again.
    wizard.type(form, QKeySequence(Qt::Key_Tab));
    wizard.type(form, QKeySequence(Qt::Key_Escape));
    QCOMPARE(wizard.visible(), before);
    // Besides leaving the same windows visible, the page must still be loaded.
    QVERIFY(wizard.page(form).isLoaded());
}

void TestKeyboard::accessKeys_data()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<bool>("ended");

    // The access keys come from the mnemonics in the captions "< &Back", "&Next >" and "E&xit"
    // that sharedFrame checks.
    QTest::newRow("welcome alt+n") << L{} << "skin" << "Alt+N" << L{"skin2"} << false;
    // A disabled button's access key does nothing.
    QTest::newRow("welcome alt+b disabled") << L{} << "skin" << "Alt+B" << L{"skin"} << false;
    // Exit on the welcome page ends the run, while Exit on the directory page (below) only returns
    // to the welcome page.
    QTest::newRow("welcome alt+x") << L{} << "skin" << "Alt+X" << L{} << true;
    // From inside the disclaimer text the access keys still reach the buttons.
    QTest::newRow("information alt+b from text") << ToInfo << "skin2" << "Alt+B" << L{"skin"} << false;
    QTest::newRow("information alt+n from text") << ToInfo << "skin2" << "Alt+N" << L{"skin3"} << false;
    QTest::newRow("directory alt+x") << ToDir << "skin3" << "Alt+X" << L{"skin"} << false;
    QTest::newRow("directory alt+n") << ToDir << "skin3" << "Alt+N" << L{"skin4"} << false;
    QTest::newRow("setup alt+b") << ToSetup << "skin4" << "Alt+B" << L{"skin3"} << false;
    QTest::newRow("install alt+b") << ToInstall << "skin5" << "Alt+B" << L{"skin4"} << false;
    QTest::newRow("done alt+n disabled") << ToDone << "skin6" << "Alt+N" << L{"skin6"} << false;
    QTest::newRow("done alt+b") << ToDone << "skin6" << "Alt+B" << L{"skin3", "skin6"} << false;
    QTest::newRow("done alt+x") << ToDone << "skin6" << "Alt+X" << L{} << true;
}

void TestKeyboard::accessKeys()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);
    QFETCH(QString, key);
    QFETCH(QStringList, visible);
    QFETCH(bool, ended);

    Wizard wizard;
    wizard.run(reach);
    wizard.type(form, QKeySequence(key));
    // The press is immediate, and nothing follows it later.
    QCOMPARE(wizard.visible(), visible);
    // A click queued for later would show up as a change after this wait.
    QTest::qWait(150);
    QCOMPARE(wizard.visible(), visible);
    QCOMPARE(wizard.registry.isEnded(), ended);
}

void TestKeyboard::unusedAltLetterTypesNothing_data()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("focusKeys");
    QTest::addColumn<QString>("key");

    // focusKeys bring the focus to Text1: the information page starts there, the directory page
    // needs three Tabs. Neither key matches any caption's mnemonic.
    QTest::newRow("information alt+q") << ToInfo << "skin2" << L{} << "Alt+Q";
    QTest::newRow("directory alt+q") << ToDir << "skin3" << L{"Tab", "Tab", "Tab"} << "Alt+Q";
    QTest::newRow("directory alt+7") << ToDir << "skin3" << L{"Tab", "Tab", "Tab"} << "Alt+7";
}

void TestKeyboard::unusedAltLetterTypesNothing()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);
    QFETCH(QStringList, focusKeys);
    QFETCH(QString, key);

    Wizard wizard;
    wizard.run(reach);
    for (const QString &k : focusKeys)
        wizard.type(form, QKeySequence(k));
    QWidget *focus = wizard.window(form)->focusWidget();
    // Without this check an unchanged text would prove nothing, since the key might have gone to a
    // button.
    QCOMPARE(focus->objectName(), QString("Text1"));
    // Reads the text from whichever of the two editor types Text1 is on this page.
    auto text = [focus] {
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            return line->text();
        return qobject_cast<QPlainTextEdit *>(focus)->toPlainText();
    };
    const QString before = text();
    wizard.type(form, QKeySequence(key));
    QTest::qWait(150);
    QCOMPARE(text(), before);
    // Only this form is visible, so the Alt key pressed no button either.
    QCOMPARE(wizard.visible(), QStringList{form});
}

// The disclaimer takes the focus with the caret at its start, so the new line goes in front of the
// first line.
void TestKeyboard::ctrlEnterStartsANewLine()
{
    Wizard wizard;
    wizard.run(ToInfo);
    auto *text = wizard.control<QPlainTextEdit>(forms::Information, "Text1");
    const int blocks = text->blockCount();
    wizard.type(forms::Information, QKeySequence("Ctrl+Return"));
    // QKeySequence("X") carries no Shift, so the character typed is a lower-case x; an empty line
    // and then x means the caret sat at the very start.
    wizard.type(forms::Information, QKeySequence("X"));
    QCOMPARE(text->blockCount(), blocks + 1);
    QCOMPARE(text->toPlainText().left(2), QString("\nx"));
    // Ctrl+Return did not reach the default Next button.
    QCOMPARE(wizard.visible(), QStringList{"skin2"});
}

void TestKeyboard::ctrlEnterMovesTheViewOnlyForTheCaret_data()
{
    QTest::addColumn<QString>("caretAt"); // a key that puts the caret there first

    // An empty entry presses no key, so the caret stays at the start where the page puts it.
    QTest::newRow("at the start") << "";
    QTest::newRow("at the end") << "Ctrl+End";
}

// New lines typed into the disclaimer until it no longer fits the box: the
// caret stays in sight, and the view moves only when the caret would leave
// it, and then by no more than the caret needs.
void TestKeyboard::ctrlEnterMovesTheViewOnlyForTheCaret()
{
    QFETCH(QString, caretAt);

    Wizard wizard;
    wizard.run(ToInfo);
    auto *text = wizard.control<QPlainTextEdit>(forms::Information, "Text1");
    // Until the window is exposed, the viewport height and the caret rectangle are not real
    // geometry.
    QVERIFY(QTest::qWaitForWindowExposed(text->window()));
    if (!caretAt.isEmpty())
        wizard.type(forms::Information, QKeySequence(caretAt));
    // In both rows the view starts at the top, so the untouched disclaimer fits the box.
    QCOMPARE(text->verticalScrollBar()->value(), 0);
    const int boxHeight = text->viewport()->height();
    for (int press = 1; press <= 12; ++press) {
        wizard.type(forms::Information, QKeySequence("Ctrl+Return"));
        // Lets the editor lay out and scroll before the caret rectangle is read.
        QCoreApplication::processEvents();
        const QRect caret = text->cursorRect();
        const QString where = QString("after press %1: caret at %2-%3 in a box %4 high, view at line %5")
                                  .arg(press).arg(caret.top()).arg(caret.bottom()).arg(boxHeight)
                                  .arg(text->verticalScrollBar()->value());
        // The whole caret must lie inside the viewport.
        QVERIFY2(caret.top() >= 0 && caret.bottom() < boxHeight, qPrintable(where));
        // Once the view has moved, the caret must sit within one caret height of the bottom edge;
        // with a 300-pixel box and a 16-pixel caret its bottom must be at least 284. This shows
        // that the view moved no further than the caret needed.
        if (text->verticalScrollBar()->value() > 0)
            QVERIFY2(caret.bottom() + caret.height() >= boxHeight, qPrintable(where));
    }
    QVERIFY(text->verticalScrollBar()->maximum() > 0); // the text outgrew the box
    // The disclaimer's 14 blocks (see TestLook::disclaimer) plus one per press.
    QCOMPARE(text->blockCount(), 14 + 12);
}

void TestKeyboard::focusMarkFromTheStart_data()
{
    QTest::addColumn<QStringList>("reach");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("button"); // the first focus

    // The last row opens the folder dialog (addir) through the directory page's Command4; its
    // first focus is Command2, the CANCEL button in the look tests.
    QTest::newRow("welcome") << L{} << "skin" << "Command2";
    QTest::newRow("directory") << ToDir << "skin3" << "Command3";
    QTest::newRow("setup") << ToSetup << "skin4" << "Command1";
    QTest::newRow("install") << ToInstall << "skin5" << "Command3";
    QTest::newRow("done") << ToDone << "skin6" << "Command1";
    QTest::newRow("change directory") << ToDir + L{"skin3:Command4"} << "addir" << "Command2";
}

// The button that has the focus when a window opens shows it at once, as
// it does after a key has moved the focus there, so that what Enter will
// press is in sight.
void TestKeyboard::focusMarkFromTheStart()
{
    QFETCH(QStringList, reach);
    QFETCH(QString, form);
    QFETCH(QString, button);

    Wizard wizard;
    wizard.run(reach);
    QWidget *window = wizard.window(form);
    // Waits until the window is active, so its focus widget also holds the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *focused = wizard.control<QPushButton>(form, qPrintable(button));
    QCOMPARE(window->focusWidget(), focused);
    // The button's picture is taken before any key touches the focus.
    const QImage atStart = focused->grab().toImage();

    // Tab then Shift+Tab moves the focus away and back by keyboard; an unchanged picture means the
    // focus mark was already drawn when the window opened.
    wizard.type(form, QKeySequence(Qt::Key_Tab));
    wizard.type(form, QKeySequence(Qt::SHIFT | Qt::Key_Tab));
    QCOMPARE(window->focusWidget(), focused);
    QVERIFY(focused->grab().toImage() == atStart);
}

// QTEST_MAIN makes the application object and runs every private slot. Unlike the home-folder
// test, nothing in the environment is set beforehand.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
